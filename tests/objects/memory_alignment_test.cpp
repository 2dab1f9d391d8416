// Alignments: creation values, growth and shrinking of positions and
// entries, optional arrays, templates following their sequences, release
// and measurement.
#include "objects/memory_alignment.hpp"

#include "objects/dynmem_common.hpp"
#include "objects/memory_array.hpp"
#include "objects/special_common.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace trv;

namespace {

// Each test gets a fresh alignment from new_alignment, which the first test shows becomes
// dynmem_common::first_alignment, and TearDown frees it again, so every test begins from the
// one-slot state checked below.
class Alignment : public testing::Test {
protected:
  void SetUp() override
  {
    // The library is marked started before new_alignment runs, so creation happens as it would in
    // a started program.
    special_common::tarvesse_initialized = true;
    memory_alignment::new_alignment(aln);
  }
  void TearDown() override { memory_alignment::free_alignment(aln); }

  // Sets the entry capacity (maxseq) and the position capacity (maxaln), then lets alloc_alignment
  // bring every array to them; for example, resize(2, 10) makes ialn 10 positions by 2 entries,
  // indexed as ialn(position, entry).
  void resize(std::int32_t entries, std::int32_t positions)
  {
    aln->maxseq = entries;
    aln->maxaln = positions;
    memory_alignment::alloc_alignment(*aln);
  }

  // Gives entry i everything it can own: C strings, a loaded template and
  // a marked position range.
  void fill_entry(std::int32_t i)
  {
    // Strings built from the tag, such as "e2" and "/d/e2.pdb", let later tests tell which entry
    // survived a resize.
    const std::string tag = "e" + std::to_string(i);
    alnsequence& h = aln->alnseq(i);
    cstring_assign_(h.code, tag.c_str());
    cstring_assign_(h.atom_file, (tag + ".pdb").c_str());
    cstring_assign_(h.found_file, ("/d/" + tag + ".pdb").c_str());
    // All six cache slots get an owned string, so any release path has to free every one of them.
    for (cstring& f : h.cache_file) cstring_assign_(f, "cached");
    sequence& s = aln->seq(i);
    cstring_assign_(s.name, tag.c_str());
    cstring_assign_(s.source, "src");
    cstring_assign_(s.prottyp, "structureX");
    // Entry 2 holds 12 here, which the growth test checks after the move.
    s.irestyp(1) = 10 + i;
    // The template is sized to the sequence's maxres and marked read, so it counts as loaded;
    // acc(1) = 1.5 * i gives 3.0 for entry 2.
    memory_structure::alloc_structure(aln->struc(i), s.maxres);
    aln->struc(i).acc(1) = 1.5f * static_cast<float>(i);
    aln->struc(i).struc_read = true;
    // Every position up to maxaln gets values unlike the defaults: entry 2, position 3 holds ialn
    // 203, invaln 403 and "A" instead of the gap "-".
    for (std::int32_t p = 1; p <= aln->maxaln; ++p) {
      aln->ialn(p, i) = 100 * i + p;
      aln->invaln(p, i) = 200 * i + p;
      aln->caln(p, i) = std::string_view("A");
    }
  }

  // Set by new_alignment in SetUp and released in TearDown.
  alignment* aln = nullptr;
};

TEST_F(Alignment, NewAlignmentHoldsOneEmptySlot)
{
  EXPECT_EQ(dynmem_common::first_alignment, aln);
  EXPECT_EQ(aln->owner, nullptr);
  EXPECT_EQ(aln->nseq, 0);
  EXPECT_EQ(aln->naln, 0);
  EXPECT_EQ(aln->ncomment, 0);
  EXPECT_EQ(aln->maxseq, 1);
  EXPECT_EQ(aln->maxaln, 1);
  EXPECT_EQ(aln->maxcomment, 1);

  EXPECT_EQ(aln->ialn.count(), 1);
  EXPECT_EQ(aln->ialn(1, 1), 0);
  EXPECT_EQ(aln->invaln.count(), 1);
  EXPECT_EQ(aln->invaln(1, 1), 0);
  EXPECT_EQ(aln->caln.count(), 1);
  // A fresh position holds the gap character "-".
  EXPECT_EQ(aln->caln(1, 1).padded(), "-");
  ASSERT_EQ(aln->comment.count(), 1);
  // Comment lines are 80 characters, blank on creation.
  EXPECT_EQ(aln->comment(1).padded(), std::string(80, ' '));
  // prof is sized positions by 4.
  EXPECT_EQ(aln->prof.extent(1), 1);
  EXPECT_EQ(aln->prof.extent(2), 4);
  EXPECT_EQ(aln->alnacc.count(), 1);

  // These optional arrays stay unallocated until something allocates them explicitly.
  EXPECT_FALSE(aln->fix_position.allocated());
  EXPECT_FALSE(aln->iconf.allocated());
  EXPECT_FALSE(aln->pred_ss.allocated());
  EXPECT_FALSE(aln->fractglsim.allocated());

  ASSERT_EQ(aln->seq.count(), 1);
  ASSERT_EQ(aln->struc.count(), 1);
  ASSERT_EQ(aln->alnseq.count(), 1);
  EXPECT_EQ(aln->seq(1).irestyp.count(), 1);
  EXPECT_FALSE(aln->struc(1).struc_read);
  EXPECT_TRUE(aln->struc(1).lookup_flag);
  EXPECT_FALSE(aln->struc(1).acc.allocated());

  const alnsequence& h = aln->alnseq(1);
  EXPECT_FALSE(h.filled);
  EXPECT_EQ(h.code, nullptr);
  EXPECT_EQ(h.found_file, nullptr);
  EXPECT_EQ(h.atom_file, nullptr);
  // Each of the six cache slots has two ends; cache_res pads "12@" to 14 characters and
  // cache_chain pads "#" to 20.
  for (int slot = 0; slot < 6; ++slot) {
    EXPECT_EQ(h.cache_file[slot], nullptr);
    for (int end = 0; end < 2; ++end) {
      EXPECT_EQ(h.cache_res[slot][end].padded(), "12@" + std::string(11, ' '));
      EXPECT_EQ(h.cache_chain[slot][end].padded(), "#" + std::string(19, ' '));
    }
  }
}

TEST_F(Alignment, MorePositionsKeepTheOldOnesAndOpenGaps)
{
  resize(2, 10);
  fill_entry(1);
  fill_entry(2);
  // A count above the capacity (25 > 10) is what makes amaxalignment grow maxaln to 25.
  aln->naln = 25;
  alloc_routines::amaxalignment(*aln);
  ASSERT_EQ(aln->maxaln, 25);
  for (std::int32_t i = 1; i <= 2; ++i) {
    for (std::int32_t p = 1; p <= 10; ++p) {
      EXPECT_EQ(aln->ialn(p, i), 100 * i + p);
      EXPECT_EQ(aln->invaln(p, i), 200 * i + p);
      EXPECT_EQ(aln->caln(p, i), "A");
    }
    // Positions 11 to 25 are new, so they carry the creation values, zero and the gap.
    for (std::int32_t p = 11; p <= 25; ++p) {
      EXPECT_EQ(aln->ialn(p, i), 0);
      EXPECT_EQ(aln->invaln(p, i), 0);
      EXPECT_EQ(aln->caln(p, i), "-") << "entry " << i << " position " << p;
    }
  }
  // prof and alnacc follow the position capacity too.
  EXPECT_EQ(aln->prof.extent(1), 25);
  EXPECT_EQ(aln->alnacc.ubound(), 25);
}

TEST_F(Alignment, MoreEntriesKeepTheOldOnesWholeAndAddFreshOnes)
{
  resize(2, 3);
  fill_entry(1);
  fill_entry(2);
  // The addresses are taken before the growth, so the equal pointers checked below show that the
  // surviving entries keep their own buffers.
  const char* code2 = aln->alnseq(2).code;
  const float* acc2 = aln->struc(2).acc.data();
  // An entry count of 4 above maxseq 2 makes amaxalignment add two entries.
  aln->nseq = 4;
  alloc_routines::amaxalignment(*aln);
  ASSERT_EQ(aln->maxseq, 4);

  EXPECT_EQ(aln->alnseq(2).code, code2);
  EXPECT_STREQ(aln->alnseq(1).code, "e1");
  EXPECT_STREQ(aln->seq(2).name, "e2");
  EXPECT_EQ(aln->seq(2).irestyp(1), 12);
  EXPECT_EQ(aln->struc(2).acc.data(), acc2);
  EXPECT_TRUE(aln->struc(2).struc_read);
  EXPECT_EQ(aln->caln(3, 2), "A");

  // Entries 3 and 4 look like the slot of a new alignment: no strings, maxres 1, an unloaded
  // template and gaps at every position.
  for (std::int32_t i = 3; i <= 4; ++i) {
    EXPECT_EQ(aln->seq(i).name, nullptr);
    EXPECT_EQ(aln->seq(i).maxres, 1);
    EXPECT_EQ(aln->seq(i).irestyp.count(), 1);
    EXPECT_FALSE(aln->struc(i).acc.allocated());
    EXPECT_TRUE(aln->struc(i).lookup_flag);
    EXPECT_EQ(aln->alnseq(i).code, nullptr);
    EXPECT_EQ(aln->alnseq(i).cache_res[5][1], "12@");
    for (std::int32_t p = 1; p <= 3; ++p) EXPECT_EQ(aln->caln(p, i), "-");
  }
}

// Shrinking from 4 entries to 2 must free everything entries 3 and 4 own, while entries 1 and 2
// keep their contents.
TEST_F(Alignment, FewerEntriesReleaseTheDroppedOnesFirst)
{
  // The dropped entries own C strings, sequence arrays and template
  // arrays; the sanitizer build reports any of them lost.
  resize(4, 2);
  for (std::int32_t i = 1; i <= 4; ++i) fill_entry(i);
  resize(2, 2);
  EXPECT_EQ(aln->seq.ubound(), 2);
  EXPECT_EQ(aln->struc.ubound(), 2);
  EXPECT_EQ(aln->alnseq.ubound(), 2);
  EXPECT_EQ(aln->ialn.extent(2), 2);
  EXPECT_STREQ(aln->alnseq(2).found_file, "/d/e2.pdb");
  EXPECT_STREQ(aln->seq(1).prottyp, "structureX");
  // The value 3.0 is the 1.5 * 2 that fill_entry stored for entry 2.
  EXPECT_FLOAT_EQ(aln->struc(2).acc(1), 3.0f);
}

TEST_F(Alignment, OptionalArraysFollowTheCapacitiesOnceAllocated)
{
  // While the optional arrays are unallocated, resizing, including a shrink to 2 positions, leaves
  // them unallocated.
  for (std::int32_t n : {3, 7, 2}) {
    resize(1, n);
    EXPECT_FALSE(aln->fix_position.allocated());
    EXPECT_FALSE(aln->iconf.allocated());
  }
  // After the loop maxaln is 2, so fix_position starts with 2 positions.
  aln->fix_position.resize(1, aln->maxaln, false, "test", "fix_position");
  aln->fix_position(2) = 5;
  memory_array::alloc2int(aln->iconf, 1, aln->maxaln, 1, aln->maxseq, false, "test", "iconf");
  memory_array::alloc2chr<1>(aln->pred_ss, 1, aln->maxaln, 1, aln->maxseq, false, "test", "pred_ss");
  aln->iconf(2, 1) = 9;
  aln->pred_ss(2, 1) = std::string_view("H");
  memory_array::alloc2real(aln->fractglsim, 1, 1, 1, 1, false, "test", "fractglsim");

  // Once allocated, fix_position, iconf and pred_ss follow the new capacities of 6 positions and 3
  // entries and keep the values stored at position 2.
  resize(3, 6);
  EXPECT_EQ(aln->fix_position.ubound(), 6);
  EXPECT_EQ(aln->fix_position(2), 5);
  EXPECT_EQ(aln->iconf.extent(1), 6);
  EXPECT_EQ(aln->iconf.extent(2), 3);
  EXPECT_EQ(aln->iconf(2, 1), 9);
  EXPECT_EQ(aln->pred_ss.extent(1), 6);
  EXPECT_EQ(aln->pred_ss(2, 1), "H");
  EXPECT_EQ(aln->fractglsim.count(), 1);  // keeps the size its command gave it
}

// Only a loaded template follows its sequence: struc(1) is allocated here, while struc(2) is not.
TEST_F(Alignment, LoadedTemplatesFollowTheirSequences)
{
  resize(2, 1);
  memory_structure::alloc_structure(aln->struc(1), aln->seq(1).maxres);
  aln->struc(1).acc(1) = 7.0f;
  aln->seq(1).nres = 30;
  // With nres 30, amaxsequence raises the sequence's capacity, and the alloc_alignment that
  // follows resizes struc(1)'s acc, ineigh and cd.iatmr1 to 30.
  alloc_routines::amaxsequence(aln->seq(1));
  memory_alignment::alloc_alignment(*aln);
  EXPECT_EQ(aln->struc(1).acc.ubound(), 30);
  EXPECT_EQ(aln->struc(1).ineigh.extent(2), 30);
  EXPECT_EQ(aln->struc(1).cd.iatmr1.ubound(), 30);
  EXPECT_FLOAT_EQ(aln->struc(1).acc(1), 7.0f);
  EXPECT_FALSE(aln->struc(2).acc.allocated());
}

// dealloc_alignment releases the arrays and zeroes nseq but keeps naln and the capacities;
// alloc_alignment then builds fresh arrays of those sizes with creation contents, not the old
// data.
TEST_F(Alignment, DeallocThenAllocGivesFreshArraysOfTheOldSize)
{
  // Set before resize, so alloc_alignment sizes comment to two lines.
  aln->maxcomment = 2;
  resize(3, 5);
  for (std::int32_t i = 1; i <= 3; ++i) fill_entry(i);
  aln->comment(2) = std::string_view("a comment");
  aln->nseq = 3;
  aln->naln = 5;

  memory_alignment::dealloc_alignment(*aln);
  EXPECT_EQ(aln->nseq, 0);
  EXPECT_EQ(aln->naln, 5);
  EXPECT_EQ(aln->maxseq, 3);
  EXPECT_EQ(aln->maxaln, 5);
  EXPECT_FALSE(aln->ialn.allocated());
  EXPECT_FALSE(aln->seq.allocated());
  EXPECT_FALSE(aln->struc.allocated());
  EXPECT_FALSE(aln->alnseq.allocated());
  EXPECT_FALSE(aln->comment.allocated());

  memory_alignment::alloc_alignment(*aln);
  EXPECT_EQ(aln->ialn.extent(1), 5);
  EXPECT_EQ(aln->ialn.extent(2), 3);
  EXPECT_EQ(aln->comment.ubound(), 2);
  EXPECT_TRUE(aln->comment(2).blank());
  for (std::int32_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(aln->seq(i).name, nullptr);
    EXPECT_EQ(aln->seq(i).irestyp(1), 0);
    EXPECT_EQ(aln->alnseq(i).code, nullptr);
    EXPECT_FALSE(aln->struc(i).acc.allocated());
    for (std::int32_t p = 1; p <= 5; ++p) {
      EXPECT_EQ(aln->ialn(p, i), 0);
      EXPECT_EQ(aln->caln(p, i), "-");
    }
  }
}

TEST_F(Alignment, MeasuresArraysEntriesAndCommentLines)
{
  // 32 + 80 per comment line, the position arrays (ialn 4, invaln 4, caln 1,
  // alnacc 4, prof 16, comment 80), an unloaded template 4, a sized fresh
  // sequence 152 and the entry header 412.
  constexpr std::int64_t fresh = 32 + 80 + 4 + 4 + 1 + 4 + 16 + 80 + 4 + 152 + 412;
  // An empty label at level 0 only returns the byte count.
  EXPECT_EQ(memory_alignment::mem1alignment(aln, "", 0), fresh);

  alignment* second = nullptr;
  memory_alignment::new_alignment(second);
  // A 2 x 2 real table (16 bytes) and a 1-position fix_position (1 byte) make the second alignment
  // 17 bytes larger than a fresh one.
  memory_array::alloc2real(second->fractglsim, 1, 2, 1, 2, false, "test", "fractglsim");
  second->fix_position.resize(1, 1, false, "test", "fix_position");

  test::LogCapture log;
  // Turns the memory log switch on, so the level-2 call writes its row.
  trv_log_set(4, 1);
  // Measuring the second alignment returns the total for both alignments, 2 * fresh + 17.
  EXPECT_EQ(memory_alignment::mem1alignment(second, "alnment", 2), 2 * fresh + 16 + 1);
  const Bounds shown[1] = {{1, 2}};
  // The row shows two alignments, fresh + 17 bytes for the one passed and 2 * fresh + 17 in all.
  EXPECT_TRUE(log.contains(memory_array::report_row("alnment", 's', shown, fresh + 17, 2 * fresh + 17)));
  memory_alignment::free_alignment(second);
}

}  // namespace
