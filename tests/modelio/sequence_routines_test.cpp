// Change counters of the residues of a model or alignment entry.
#include "modelio/sequence_routines.hpp"

#include "support/residue_fixtures.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SequenceDirty, EachMarkRaisesTheChangeCounterByOne)
{
  trv::sequence seq;
  trv::memory_sequence::init_sequence(seq);
  trv::sequence_routines::sequence_mark_dirty(seq);
  trv::sequence_routines::sequence_mark_dirty(seq);
  // init_sequence leaves the counter at 1, so two marks give 3.
  EXPECT_EQ(seq.nchange, 3);
}

}  // namespace

namespace {

TEST(ChainMatching, SameTypesInTheSameOrder)
{
  trv::test::Libraries libs;
  ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
  trv::sequence seq;
  trv::memory_sequence::init_sequence(seq);
  // Slashes separate chains of one-letter codes.
  trv::test::set_sequence(seq, "ACD/WY/ACD/ACD", *libs);
  std::vector<int> found;
  // Returns 0 when no earlier chain has the same types in the same order. Chains 3 and 4 both
  // report chain 1, the earliest match, not the nearest.
  for (int i = 1; i <= 4; ++i) found.push_back(trv::sequence_routines::find_matching_previous_chain(seq, i));
  EXPECT_EQ(found, (std::vector<int>{0, 0, 1, 1}));

  struct Case {
    const char* codes;
    bool match;
  };
  // The chains differ in length, in their last type, or in a single residue; only W/W has the same
  // types in the same order.
  for (const Case c : {Case{"AC/ACD", false}, Case{"ACD/ACE", false}, Case{"A/W", false}, Case{"W/W", true}}) {
    trv::test::set_sequence(seq, c.codes, *libs);
    EXPECT_EQ(trv::sequence_routines::chains_match_sequence(seq, 1, 2), c.match) << c.codes;
  }
  // Two empty chains match.
  seq.iress1(1) = 1, seq.iress2(1) = 0, seq.iress1(2) = 1, seq.iress2(2) = 0;
  // Setting iress2 below iress1 gives each chain zero residues.
  EXPECT_TRUE(trv::sequence_routines::chains_match_sequence(seq, 1, 2));
  trv::memory_sequence::dealloc_sequence(seq);
}

}  // namespace
