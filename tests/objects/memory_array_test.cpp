// Array size reporters, report rows and the 64-bit-bound request.
#include "objects/memory_array.hpp"
#include "runtime/failure.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

using trv::Array;
using trv::Bounds;
using trv::FixedText;
namespace memory_array = trv::memory_array;

namespace {

// Each test starts with the memory log switch on and a capture of the log records, so it can
// compare the rows the reporters write.
class MemoryRows : public testing::Test {
protected:
  void SetUp() override { trv_log_set(4, 1); }  // memory switch on
  // The capture is a member, so it exists before SetUp turns the switch on.
  trv::test::LogCapture log;
};

// A reporter returns the element count times the element size: dihcls has 2 * 3 * 4 * 5 = 120
// floats, or 480 bytes, and dihlib has 4 * 9 * 10 = 360 texts of 4 characters, or 1440 bytes.
TEST_F(MemoryRows, ReportersShowExtentsSizeAndBytes)
{
  Array<float, 4> dihcls;
  memory_array::alloc4real(dihcls, 1, 2, 1, 3, 1, 4, 1, 5, true, "alloc_libraries", "dihcls");
  Array<FixedText<4>, 3> dihlib;
  memory_array::alloc3chr<4>(dihlib, 1, 4, 1, 9, 1, 10, true, "alloc_libraries", "dihlib");
  Array<std::int32_t, 1> counts;
  // Bounds 0..9 hold 10 ints, 40 bytes; the row shows them as 1..10.
  memory_array::alloc1int(counts, 0, 9, true, "test", "counts");
  Array<trv::logical, 2> flags;
  // Bounds -1..1 by 1..2 give 6 logicals of 4 bytes each, 24 bytes; the row shows 1..3.
  memory_array::alloc2log(flags, -1, 1, 1, 2, true, "test", "flags");

  EXPECT_EQ(memory_array::mem4real(dihcls, "dihcls", 2), 480);
  EXPECT_EQ(memory_array::mem3chr<4>(dihlib, "dihlib", 2), 1440);
  // The blanks around the label do not reach the row, which shows "counts" right-aligned.
  EXPECT_EQ(memory_array::mem1int(counts, "  counts  ", 2), 40);
  EXPECT_EQ(memory_array::mem2log(flags, "flags", 2), 24);
  // An unallocated array reports bounds 1..0 and no bytes.
  EXPECT_EQ(memory_array::mem1real(Array<float, 1>{}, "unallocated", 2), 0);

  // Each row holds the label right-aligned in 15 columns, a type letter, the bounds of each
  // dimension, the element count and the bytes.
  const std::vector<std::string> expected = {
      "         dihcls R    1       2    1       3    1       4       120        480",
      "         dihlib S    1       4    1       9    1      10       360       1440",
      "         counts I    1      10                                  10         40",
      "          flags L    1       3    1       2                      6         24",
      "    unallocated R    1       0                                   0          0",
  };
  EXPECT_EQ(log.records(), expected);
}

// At level 0 or 1 the reporter still returns the 3 * 3 * 8 = 72 bytes but writes no row.
TEST_F(MemoryRows, RecordReportersAskForNoRows)
{
  Array<double, 2> a;
  memory_array::alloc2real8(a, 1, 3, 1, 3, true, "test", "a");
  EXPECT_EQ(memory_array::mem2real8(a, "", 0), 72);
  EXPECT_EQ(memory_array::mem2real8(a, "a", 1), 72);
  EXPECT_TRUE(log.records().empty());
}

// Labels longer than 15 characters are cut to 15, and a number too wide for its field fills that
// field with asterisks while the row stays 77 characters long.
TEST(MemoryRowLayout, NamesAreCutAndWideNumbersShowAsAsterisks)
{
  const Bounds none[1] = {{1, 0}};
  EXPECT_EQ(memory_array::report_row("sequence_db_window", 's', none, 0, 0),
            "sequence_db_win s    1       0                                   0          0");
  EXPECT_EQ(memory_array::report_row("group_restraints", 's', none, 0, 0).substr(0, 15), "group_restraint");

  // Both bound fields (4 and 7 columns), the count (9) and the bytes (10) overflow here.
  const Bounds wide[1] = {{-1234, 12345678}};
  const std::string row = memory_array::report_row("models", 's', wide, 1234567890, 12345678901);
  EXPECT_EQ(row.size(), 77u);
  EXPECT_EQ(row.substr(18, 4), "****");
  EXPECT_EQ(row.substr(23, 7), "*******");
  EXPECT_EQ(row.substr(57, 9), "*********");
  EXPECT_EQ(row.substr(67, 10), "**********");
}

// An upper bound of 2^32 does not fit a 32-bit bound, so the request fails with TRV_MEMORY_ERROR
// and the array keeps its 100 elements and its contents.
TEST(MemoryArrayWideBounds, BoundsBeyondThirtyTwoBitsAreAFailedRequest)
{
  trv::test::load_messages();
  Array<std::int8_t, 1> seq;
  memory_array::alloc1int1_8(seq, 1, 100, true, "alloc_sequence_db_window", "seq");
  seq(100) = 7;
  const std::int64_t beyond = std::int64_t{1} << 32;
  // With alloc_failure::report the failure raises a nonzero flag.
  EXPECT_NE(trv::flag_of([&] {
              memory_array::alloc1int1_8(seq, 1, beyond, true, "alloc_sequence_db_window", "seq",
                                         trv::alloc_failure::report);
            }),
            0);
  EXPECT_EQ(seq.ubound(), 100);
  EXPECT_EQ(seq(100), 7);
  EXPECT_EQ(trv::test::current_error().code, TRV_MEMORY_ERROR);
}

// Two failing requests, one for too many elements and one whose storage is refused, both leave the
// 3 x 2 table and its value in place.
TEST(MemoryArrayWideBounds, TwoDimensionalRequestsCanReportFailure)
{
  trv::test::load_messages();
  Array<float, 2> table;
  memory_array::alloc2real(table, 1, 3, 1, 2, false, "dendrogram", "dista");
  table(3, 2) = 5.0f;
  // Too many elements, and storage that cannot be had: 215, the table kept.
  EXPECT_NE(trv::flag_of([&] {
              // 50000 * 50000 = 2.5e9 elements exceeds the largest 32-bit count, 2147483647.
              table.resize({Bounds{1, 50000}, Bounds{1, 50000}}, true, "dendrogram", "dista",
                           trv::alloc_failure::report);
            }),
            0);
  // Forces the next storage request to fail even though a 4 x 4 table is small.
  memory_array::fail_next_allocation();
  EXPECT_NE(trv::flag_of([&] {
              memory_array::alloc2real(table, 1, 4, 1, 4, true, "dendrogram", "dista", trv::alloc_failure::report);
            }),
            0);
  EXPECT_EQ(table.ubound(1), 3);
  EXPECT_EQ(table(3, 2), 5.0f);
  EXPECT_EQ(trv::test::current_error().code, TRV_MEMORY_ERROR);
}

// Storage in bulk, the smallest expected size set to 0 or restored.
class BulkStorage : public testing::Test {
protected:
  // Puts back the least size that was in force before the test.
  void TearDown() override { memory_array::set_bulk_storage_least(least_); }
  // The call returns the previous least size, which is kept for TearDown; a least size of 0 lets
  // every request inside a bulk scope use the bulk blocks.
  std::size_t least_ = memory_array::set_bulk_storage_least(0);
};

// While a bulk_storage scope is alive, arrays take their storage from mapped blocks and keep it
// after the scope ends; each block goes back when the last piece in it is released.
TEST_F(BulkStorage, PiecesComeEmptyAlignedAndGoBackWithTheLastOne)
{
  const std::size_t before = memory_array::bulk_blocks_mapped();
  Array<std::int32_t, 2> kept;
  memory_array::alloc2int(kept, 1, 3, 1, 2, true, "test", "kept");
  kept(3, 2) = 7;
  Array<FixedText<3>, 1> texts;
  Array<double, 1> large;
  {
    const memory_array::bulk_storage bulk(1000);
    // Growing moves kept off the heap into a piece; (3, 2) keeps its 7 and the new elements are
    // zero.
    memory_array::alloc2int(kept, 1, 300, 1, 2, true, "test", "kept");  // from the heap into a piece
    texts.resize(1, 5, true, "test", "texts");
    // 400000 doubles (3.2 million bytes) do not fit the first block, so a second block is mapped.
    memory_array::alloc1real8(large, 1, 400000, true, "test", "large");  // beyond the first block
    EXPECT_EQ(memory_array::bulk_blocks_mapped(), before + 2);
  }
  EXPECT_EQ(kept(3, 2), 7);
  EXPECT_EQ(kept(300, 2), 0);
  EXPECT_EQ(texts(5), "   ");
  EXPECT_EQ(large(400000), 0.0);
  // Every piece starts at a multiple of alignof(std::max_align_t).
  for (const void* p : {static_cast<const void*>(kept.data()), static_cast<const void*>(texts.data()),
                        static_cast<const void*>(large.data())})
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0U);
  // Releasing large returns its block, and releasing kept and texts returns the other.
  large.release();
  EXPECT_EQ(memory_array::bulk_blocks_mapped(), before + 1);
  kept.release();
  texts.release();
  EXPECT_EQ(memory_array::bulk_blocks_mapped(), before);

  // Below the least size a scope leaves requests to the heap; a failing
  // request still fails.
  memory_array::set_bulk_storage_least(std::size_t{1} << 20);
  {
    const memory_array::bulk_storage bulk(1000);
    // At a least size of 1 MiB this small request stays on the heap, so no block is mapped.
    texts.resize(1, 5, true, "test", "texts");
  }
  EXPECT_EQ(memory_array::bulk_blocks_mapped(), before);
  memory_array::set_bulk_storage_least(0);
  trv::test::load_messages();
  // The scope lasts to the end of the test; inside it a forced failure is still reported, and
  // texts keeps its 5 elements.
  const memory_array::bulk_storage bulk(1000);
  memory_array::fail_next_allocation();
  EXPECT_NE(trv::flag_of([&] { texts.resize(1, 9, true, "test", "texts", trv::alloc_failure::report); }), 0);
  EXPECT_EQ(texts.ubound(), 5);
}

}  // namespace
