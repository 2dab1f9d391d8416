// Change counters of the residues of a model or alignment entry.
#include "modelio/sequence_routines.hpp"

#include <gtest/gtest.h>

namespace {

TEST(SequenceDirty, EachMarkRaisesTheChangeCounterByOne)
{
  trv::sequence seq;
  trv::memory_sequence::init_sequence(seq);
  trv::sequence_routines::sequence_mark_dirty(seq);
  trv::sequence_routines::sequence_mark_dirty(seq);
  EXPECT_EQ(seq.nchange, 3);
}

}  // namespace
