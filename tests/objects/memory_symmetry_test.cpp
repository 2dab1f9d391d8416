// Symmetry parts: creation, growth of pairs and segments, release.
#include "objects/memory_symmetry.hpp"

#include <gtest/gtest.h>

using namespace trv;

namespace {

// amaxsymmetry sizes the three per-atom arrays from natmsym and isegsym from nsegsym, each on its
// own. It records both capacities and keeps values already stored: wghsym(1) is still 0.5 after
// growing to 23.
TEST(Symmetry, GrowthFollowsPairsAndSegmentsSeparately)
{
  symmetry s;
  memory_symmetry::init_symmetry(s);
  EXPECT_FALSE(s.wghsym.allocated());
  memory_symmetry::alloc_symmetry(s);
  EXPECT_EQ(memory_symmetry::mem1symmetry(s, "", 0), 4 * 4 + 16);
  s.wghsym(1) = 0.5f;
  s.natmsym = 23;
  s.nsegsym = 2;
  alloc_routines::amaxsymmetry(s);
  EXPECT_EQ(s.maxatmsym, 23);
  EXPECT_EQ(s.maxsegsym, 2);
  for (const auto* a : {&s.iatsym1, &s.iatsym2}) EXPECT_EQ(a->ubound(), 23);
  EXPECT_EQ(s.wghsym.ubound(), 23);
  EXPECT_EQ(s.isegsym.ubound(), 2);
  EXPECT_EQ(s.wghsym(1), 0.5f);

  // Release frees the arrays but leaves the recorded capacities, so maxatmsym still reads 23
  // afterwards.
  memory_symmetry::dealloc_symmetry(s);
  EXPECT_EQ(s.maxatmsym, 23);
  EXPECT_FALSE(s.isegsym.allocated());
}

}  // namespace
