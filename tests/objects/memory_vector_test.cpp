// Growable vectors: growth by a fifth, element storage and reading, sizes,
// and the resize of arrays of vectors and entries.
#include "objects/memory_vector.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using trv::intcoor;
using trv::intvec;
using trv::strvec;
namespace memory_vector = trv::memory_vector;

namespace {

// Storing past the capacity grows it to capacity + capacity/5, or to the index if that is larger.
// For example, 10 at index 11 grows to 12 and 100 at index 101 grows to 120. For 4 at index 5, 4/5
// is 0, so the need of 5 wins. For 10 at index 30, 12 is too small, so the result is 30. Growth
// from 0 always lands on the index.
TEST(VectorGrowth, StoringBeyondTheCapacityGrowsByAFifthAtLeastToTheNeed)
{
  struct Case {
    std::int32_t capacity;
    std::int32_t index;
    std::int32_t grown;
  };
  const Case cases[] = {{0, 1, 1}, {0, 7, 7}, {4, 5, 5}, {5, 6, 6}, {10, 11, 12}, {100, 101, 120}, {10, 30, 30}};
  for (const Case& c : cases) {
    intvec v;
    memory_vector::init1intvec(v, "test", c.capacity);
    memory_vector::set1intvec(v, c.index, 42, "test");
    EXPECT_EQ(memory_vector::capacity(v), c.grown) << "capacity " << c.capacity << ", index " << c.index;
    EXPECT_EQ(memory_vector::getdim1intvec(v), c.index);
    EXPECT_EQ(memory_vector::get1intvec(v, c.index), 42);
    // Slots below the stored index that were never written read back as zero.
    for (std::int32_t i = 1; i < c.index; ++i) EXPECT_EQ(memory_vector::get1intvec(v, i), 0);
  }
}

// A default vector has size 0 and no array. init1realvec reserves the capacity but leaves the size
// at 0.
TEST(VectorGrowth, ANewVectorHasNoStorage)
{
  trv::realvec v;
  EXPECT_EQ(memory_vector::getdim1realvec(v), 0);
  EXPECT_FALSE(v.array.allocated());
  memory_vector::init1realvec(v, "test", 5);
  EXPECT_EQ(memory_vector::capacity(v), 5);
  EXPECT_EQ(v.size, 0);
}

// setdim1intvec with a smaller size only lowers the size. Capacity stays 12, and slot 5 still
// reads 50 although the size is 3.
TEST(VectorGrowth, SmallerSizesNeverShrinkTheStorage)
{
  intvec v;
  memory_vector::init1intvec(v, "test", 12);
  for (std::int32_t i = 1; i <= 8; ++i) memory_vector::set1intvec(v, i, 10 * i, "test");
  memory_vector::setdim1intvec(v, 3, "test");
  EXPECT_EQ(memory_vector::capacity(v), 12);
  EXPECT_EQ(memory_vector::getdim1intvec(v), 3);
  EXPECT_EQ(memory_vector::get1intvec(v, 5), 50);
}

// set11logvec stores values[0..2] at indices 2 to 4 and raises the size to the upper index, 4.
// Index 1, never written, reads false. A stored true reads back with bits -1.
TEST(VectorRanges, Set11StoresInOrderAndNothingForAnEmptyRange)
{
  trv::logvec v;
  const std::vector<trv::logical> values = {true, false, true};
  memory_vector::set11logvec(v, 2, 4, values, "test");
  EXPECT_EQ(v.size, 4);
  const auto back = memory_vector::get11logvec(v, 1, 4);
  ASSERT_EQ(back.size(), 4u);
  EXPECT_FALSE(back[0]);
  EXPECT_TRUE(back[1]);
  EXPECT_FALSE(back[2]);
  EXPECT_EQ(back[3].bits, -1);

  intvec w;
  memory_vector::set1intvec(w, 2, 5, "test");
  const std::vector<std::int32_t> none;
  // The range 5..4 is empty, so nothing is stored and element 2 is untouched. The size still
  // becomes the upper index, 4, and reading the same empty range gives an empty result.
  memory_vector::set11intvec(w, 5, 4, none, "test");
  EXPECT_EQ(w.size, 4);
  EXPECT_EQ(memory_vector::get1intvec(w, 2), 5);
  EXPECT_TRUE(memory_vector::get11intvec(w, 5, 4).empty());
}

// Each slot holds a fixed 150 characters. A 200-character text is cut to 150, "abc" is padded with
// 147 blanks, and the unwritten slot 2 reads as 150 blanks.
TEST(VectorTexts, TextsAreCutOrPaddedTo150Characters)
{
  strvec v;
  const std::string long_text(200, 'x');
  memory_vector::set1strvec(v, 1, long_text, "test");
  memory_vector::set1strvec(v, 3, "abc", "test");
  EXPECT_EQ(memory_vector::get1strvec(v, 1).padded(), std::string(150, 'x'));
  EXPECT_EQ(memory_vector::get1strvec(v, 2).padded(), std::string(150, ' '));
  EXPECT_EQ(memory_vector::get1strvec(v, 3).padded(), "abc" + std::string(147, ' '));

  const std::vector<std::string_view> codes = {"1abc", "2xyz"};
  memory_vector::set11strvec(v, 4, 5, codes, "addgrp");
  const auto back = memory_vector::get11strvec(v, 3, 5);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[1], "1abc");
  EXPECT_EQ(back[2], "2xyz");
}

// The byte count is 4 for the size field plus the array. An empty intvec gives 4, and a capacity
// of 10 gives 10 × 4 + 4 = 44. The intcoor of 3 reports 40 per element and 120 in all.
TEST(VectorSizes, BytesCountTheArrayAndTheSizeField)
{
  intvec v;
  EXPECT_EQ(memory_vector::mem1intvec(v, "", 0), 4);
  memory_vector::init1intvec(v, "test", 10);
  intcoor ic;
  memory_vector::setdim1intcoor(ic, 3, "test");

  // Logging is switched on before the capture starts, so each mem1 call with a label leaves one
  // fixed-width record with its label, count, per-element bytes and total.
  trv_log_set(4, 1);
  trv::test::LogCapture log;
  EXPECT_EQ(memory_vector::mem1intvec(v, "ivec", 2), 44);
  EXPECT_EQ(memory_vector::mem1strvec(strvec{}, "codes", 2), 4);
  EXPECT_EQ(memory_vector::mem1intcoor(ic, "intcoor", 2), 120);
  const std::vector<std::string> expected = {
      "           ivec s    1      10                                  40         44",
      "          codes s    1       0                                   0          4",
      "        intcoor s    1       3                                  40        120",
  };
  EXPECT_EQ(log.records(), expected);
}

// Growing an array of entries moves each entry as a whole. Entry 2's wmat keeps its very buffer
// (same data pointer), and npos and title keep their values. Entries 3 to 5 start with npos 0, no
// wmat and a blank title.
TEST(VectorArrays, GrowingAnEntryArrayKeepsEachEntrysOwnStorage)
{
  trv::Array<trv::pssmobj, 1> ipssm;
  memory_vector::alloc1pssmobj(ipssm, 1, 2, true, "read_pssmdb", "ipssm");
  for (std::int32_t e = 1; e <= 2; ++e) {
    ipssm(e).npos = e + 1;
    ipssm(e).wmat.resize({trv::Bounds{1, e + 1}, trv::Bounds{1, 20}}, false, "read_pssmdb", "pssmdb%ipssm%wmat");
    ipssm(e).wmat(e + 1, 20) = static_cast<std::int16_t>(100 * e);
    ipssm(e).title = "entry " + std::to_string(e);
  }
  const void* wmat2 = ipssm(2).wmat.data();

  memory_vector::alloc1pssmobj(ipssm, 1, 5, true, "read_pssmdb", "ipssm");
  EXPECT_EQ(ipssm(2).wmat.data(), wmat2);
  for (std::int32_t e = 1; e <= 2; ++e) {
    EXPECT_EQ(ipssm(e).npos, e + 1);
    EXPECT_EQ(ipssm(e).wmat(e + 1, 20), 100 * e);
    EXPECT_EQ(ipssm(e).title, "entry " + std::to_string(e));
  }
  for (std::int32_t e = 3; e <= 5; ++e) {
    EXPECT_EQ(ipssm(e).npos, 0);
    EXPECT_FALSE(ipssm(e).wmat.allocated());
    EXPECT_TRUE(ipssm(e).title.blank());
  }

  // An array of vectors behaves the same way: vector 1 keeps its stored 1.5 after growing to 4,
  // and the new vector 4 is empty.
  trv::Array<trv::realvec, 1> arrays;
  memory_vector::alloc1realvec(arrays, 1, 1, true, "alloc_restraints", "arrays");
  memory_vector::set1realvec(arrays(1), 3, 1.5f, "trv_restraints_add_f");
  memory_vector::alloc1realvec(arrays, 1, 4, true, "alloc_restraints", "arrays");
  EXPECT_EQ(memory_vector::get1realvec(arrays(1), 3), 1.5f);
  EXPECT_EQ(arrays(4).size, 0);
}

// The next allocation is made to fail. Growth then ends the process with exit code 1 and an error
// line carrying the routine name passed as the last argument, here "addgrp".
TEST(VectorGrowthDeathTest, GrowthThatCannotGetStorageEndsTheRunNamingTheVector)
{
  const auto grow = [] {
    trv::test::load_messages();
    trv::test::log_to_stderr();
    intvec v;
    trv::memory_array::fail_next_allocation();
    memory_vector::set1intvec(v, 3, 1, "addgrp");
  };
  EXPECT_EXIT(grow(), testing::ExitedWithCode(1), "addgrp__215E> .*vec%d.* 2 \\(");
}

}  // namespace
