// Sequence parts: creation values, release, measurement and the resize of
// arrays of sequences.
#include "objects/memory_sequence.hpp"

#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace trv;

namespace {

TEST(Sequence, FreshPartHasTheCreationValues)
{
  sequence seq;
  memory_sequence::init_sequence(seq);
  EXPECT_EQ(seq.nres, 0);
  EXPECT_EQ(seq.maxres, 1);
  EXPECT_EQ(seq.nseg, 0);
  EXPECT_EQ(seq.maxseg, 1);
  // nchange starts at 1, and resolution and rfactor at -1, whereas the counts start at 0.
  EXPECT_EQ(seq.nchange, 1);
  EXPECT_EQ(seq.resolution, -1.0f);
  EXPECT_EQ(seq.rfactor, -1.0f);
  // name, source and prottyp are C strings that stay null until assigned.
  EXPECT_EQ(seq.name, nullptr);
  EXPECT_EQ(seq.source, nullptr);
  EXPECT_EQ(seq.prottyp, nullptr);
  for (const auto& t : seq.rng_res) EXPECT_EQ(t.padded(), std::string(14, ' '));
  for (const auto& t : seq.rng_chain) EXPECT_EQ(t.padded(), std::string(20, ' '));
  EXPECT_FALSE(seq.segid.allocated());
  // Never sized: only the fixed fields count.
  EXPECT_EQ(memory_sequence::mem1sequence(seq, "", 0), 120);

  memory_sequence::alloc_sequence(seq);
  EXPECT_EQ(seq.segid(1).padded(), std::string(20, ' '));
  // alloc_sequence adds one 20-character segid and three 4-byte elements for the capacities of 1.
  EXPECT_EQ(memory_sequence::mem1sequence(seq, "", 0), 120 + 20 + 3 * 4);
}

TEST(Sequence, DeallocZeroesTheCapacitiesAndKeepsTheCounts)
{
  sequence seq;
  memory_sequence::init_sequence(seq);
  // Counts equal capacities, so alloc_sequence sizes 6 residues and 2 segments.
  seq.nres = seq.maxres = 6;
  seq.nseg = seq.maxseg = 2;
  memory_sequence::alloc_sequence(seq);
  // cstring_assign_ gives the sequence its own strings, and dealloc_sequence has to release them
  // and null the pointers.
  cstring_assign_(seq.name, "1abc");
  cstring_assign_(seq.prottyp, "structureX");
  seq.rng_res[0] = "12";

  memory_sequence::dealloc_sequence(seq);
  // dealloc_sequence zeroes the capacities but keeps the counts and fixed text such as rng_res.
  EXPECT_EQ(seq.maxres, 0);
  EXPECT_EQ(seq.maxseg, 0);
  EXPECT_EQ(seq.nres, 6);
  EXPECT_EQ(seq.nseg, 2);
  EXPECT_EQ(seq.name, nullptr);
  EXPECT_EQ(seq.prottyp, nullptr);
  EXPECT_EQ(seq.rng_res[0], "12");
  EXPECT_FALSE(seq.irestyp.allocated());
  EXPECT_FALSE(seq.segid.allocated());
}

TEST(Sequence, GrowthRaisesEachCapacityToItsCount)
{
  sequence seq;
  memory_sequence::init_sequence(seq);
  memory_sequence::alloc_sequence(seq);
  seq.irestyp(1) = 17;
  seq.nres = 9;
  seq.nseg = -3;  // a negative count changes nothing
  alloc_routines::amaxsequence(seq);
  EXPECT_EQ(seq.maxres, 9);
  // maxseg stays at 1 and segid keeps one slot, while maxres grows to 9 with the new slots zero.
  EXPECT_EQ(seq.maxseg, 1);
  EXPECT_EQ(seq.irestyp(1), 17);
  EXPECT_EQ(seq.irestyp(9), 0);
  EXPECT_EQ(seq.segid.ubound(), 1);
  memory_sequence::dealloc_sequence(seq);
}

class SequenceArray : public testing::Test {
protected:
  void TearDown() override
  {
    // Releases each entry's arrays and strings before the Array is destroyed.
    for (sequence& s : seqs.elements()) memory_sequence::dealloc_sequence(s);
  }
  Array<sequence, 1> seqs;
};

TEST_F(SequenceArray, GrowingKeepsEntriesWithTheirArraysAndStrings)
{
  memory_sequence::alloc1sequence(seqs, 1, 2, true, "alloc_alignment", "seq");
  for (std::int32_t i = 1; i <= 2; ++i) {
    sequence& s = seqs(i);
    memory_sequence::alloc_sequence(s);
    s.irestyp(1) = 40 + i;
    s.nres = i;
    cstring_assign_(s.name, ("entry" + std::to_string(i)).c_str());
  }
  // The pointer is saved so the check after regrowth can show that entry 1 was moved with its
  // strings.
  const char* name1 = seqs(1).name;

  memory_sequence::alloc1sequence(seqs, 1, 4, true, "alloc_alignment", "seq");
  ASSERT_EQ(seqs.extent(), 4);
  EXPECT_EQ(seqs(1).name, name1);  // moved whole, not copied
  EXPECT_STREQ(seqs(2).name, "entry2");
  EXPECT_EQ(seqs(1).irestyp(1), 41);
  EXPECT_EQ(seqs(2).irestyp(1), 42);
  EXPECT_EQ(seqs(2).nres, 2);
  // Entries 3 and 4 carry the creation values that init_sequence gives a fresh part.
  for (std::int32_t i = 3; i <= 4; ++i) {
    const sequence& s = seqs(i);
    EXPECT_EQ(s.nres, 0);
    EXPECT_EQ(s.maxres, 1);
    EXPECT_EQ(s.nchange, 1);
    EXPECT_EQ(s.resolution, -1.0f);
    EXPECT_EQ(s.name, nullptr);
    EXPECT_FALSE(s.irestyp.allocated());
    EXPECT_EQ(s.rng_chain[1].padded(), std::string(20, ' '));
  }
}

TEST(SequenceArrayDeathTest, UpperBoundBelowLowerEndsWithMessage215Code3)
{
  const auto shrink_to_nothing = [] {
    test::load_messages();
    test::log_to_stderr();
    Array<sequence, 1> seqs;
    // An upper bound of 0 below the lower bound of 1 ends the process with code 1 and message 215
    // with code 3, as matched below.
    memory_sequence::alloc1sequence(seqs, 1, 0, true, "alloc_alignment", "seq");
  };
  EXPECT_EXIT(shrink_to_nothing(), testing::ExitedWithCode(1), "alloc_a_215E> .*seq.* 3 \\(.*ABNORMAL TERMINATION");
}

}  // namespace
