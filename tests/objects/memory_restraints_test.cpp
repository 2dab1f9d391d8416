// Restraint parts: creation values, sizing of the pools and lists, growth
// to the counts, release of the real vectors and measurement.
#include "objects/memory_restraints.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace trv;

namespace {

class Restraints : public testing::Test {
protected:
  void SetUp() override
  {
    // init_restraints sets the counts and capacities, and alloc_restraints then sizes each array
    // from those capacities, so init must come first.
    memory_restraints::init_restraints(rsr);
    memory_restraints::alloc_restraints(rsr);
  }
  restraints rsr;
};

TEST_F(Restraints, FreshPartHasOneSlotOfEverythingAndOneEmptyVector)
{
  for (const std::int32_t count : {rsr.nindatm, rsr.ncsr, rsr.nitcsr, rsr.nexcl, rsr.npick, rsr.npairs,
                                   rsr.npcsr, rsr.narrays})
    EXPECT_EQ(count, 0);
  for (const std::int32_t capacity : {rsr.maxindatm, rsr.maxcsr, rsr.maxitcsr, rsr.maxexcl, rsr.maxpairs,
                                      rsr.maxpcsr, rsr.maxarrays})
    EXPECT_EQ(capacity, 1);
  // pairs_update starts at 1, unlike the counts, which all start at 0.
  EXPECT_EQ(rsr.pairs_update, 1);
  // The pair and exclusion lists hold two atom indices per column, so they are 2 by capacity.
  for (const auto* pairs : {&rsr.iapairs, &rsr.iexcl}) {
    EXPECT_EQ(pairs->extent(1), 2);
    EXPECT_EQ(pairs->extent(2), 1);
  }
  ASSERT_EQ(rsr.arrays.extent(), 1);
  EXPECT_EQ(rsr.arrays(1).size, 0);
  // arrays holds real vectors; with maxarrays 1 there is one vector, and that vector has size 0
  // and no storage.
  EXPECT_FALSE(rsr.arrays(1).array.allocated());
  // Nine arrays of 1, 2, 1, 1, 1, 1, 1, 2, 1 elements, 60, one empty vector.
  EXPECT_EQ(memory_restraints::mem1restraints(rsr, "", 0), 11 * 4 + 60 + 4);
}

TEST_F(Restraints, RaisingTheRestraintCapacityKeepsTheFirstRestraint)
{
  rsr.iatm(1) = 11;
  rsr.indcsr(1) = 12;
  rsr.ipcsr(1) = 13;
  rsr.ispec(1) = 14;
  // Only maxcsr is raised. The four arrays indexed by restraint grow to 2048, while itcsr, which
  // follows maxitcsr, stays at 1.
  rsr.maxcsr = 2048;
  memory_restraints::alloc_restraints(rsr);
  for (const auto* a : {&rsr.iatm, &rsr.indcsr, &rsr.ipcsr, &rsr.ispec}) {
    ASSERT_EQ(a->ubound(), 2048);
    EXPECT_EQ((*a)(2), 0);
    EXPECT_EQ((*a)(2048), 0);
  }
  EXPECT_EQ(rsr.iatm(1), 11);
  EXPECT_EQ(rsr.indcsr(1), 12);
  EXPECT_EQ(rsr.ipcsr(1), 13);
  EXPECT_EQ(rsr.ispec(1), 14);
  EXPECT_EQ(rsr.itcsr.ubound(), 1);
}

TEST_F(Restraints, GrowthRaisesEachCapacityExactlyToItsCount)
{
  // Each case pairs a count with its capacity through member pointers so one loop covers all
  // seven. extent reads the array that capacity sizes, the second dimension for the two-row pair
  // lists.
  struct pair_case {
    const char* name;
    std::int32_t restraints::*count;
    std::int32_t restraints::*capacity;
    std::function<std::int32_t(const restraints&)> extent;
  };
  const pair_case cases[] = {
      {"indatm", &restraints::nindatm, &restraints::maxindatm, [](const restraints& r) { return r.indatm.extent(); }},
      {"csr", &restraints::ncsr, &restraints::maxcsr, [](const restraints& r) { return r.ispec.extent(); }},
      {"itcsr", &restraints::nitcsr, &restraints::maxitcsr, [](const restraints& r) { return r.itcsr.extent(); }},
      {"excl", &restraints::nexcl, &restraints::maxexcl, [](const restraints& r) { return r.iexcl.extent(2); }},
      {"pairs", &restraints::npairs, &restraints::maxpairs, [](const restraints& r) { return r.iapairs.extent(2); }},
      {"pcsr", &restraints::npcsr, &restraints::maxpcsr, [](const restraints& r) { return r.pcsr.extent(); }},
      {"arrays", &restraints::narrays, &restraints::maxarrays, [](const restraints& r) { return r.arrays.extent(); }},
  };
  for (const pair_case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh part per case, so raising one capacity cannot leak into another case's checks.
    restraints r;
    memory_restraints::init_restraints(r);
    memory_restraints::alloc_restraints(r);
    r.*c.capacity = 5;
    // The capacity of 5 is applied before the growth calls, so growth starts from 5 rather than 1.
    memory_restraints::alloc_restraints(r);
    // A count below the capacity changes nothing; a negative one neither.
    r.*c.count = 3;
    alloc_routines::amaxrestraints(r);
    EXPECT_EQ(r.*c.capacity, 5);
    r.*c.count = -4;
    alloc_routines::amaxrestraints(r);
    EXPECT_EQ(r.*c.capacity, 5);
    // One above: exactly the count.
    r.*c.count = 6;
    alloc_routines::amaxrestraints(r);
    EXPECT_EQ(r.*c.capacity, 6);
    // The capacity grows exactly to the count, 6. Per-atom residue-type arrays add headroom
    // instead.
    EXPECT_EQ(c.extent(r), 6);
  }
}

TEST_F(Restraints, ReleaseFreesTheVectorsUpToTheCapacity)
{
  // Three vectors are allocated although only one is counted in narrays.
  rsr.maxarrays = 3;
  rsr.narrays = 1;
  memory_restraints::alloc_restraints(rsr);
  // Vector 2 lies beyond narrays, yet it is still measured and released.
  memory_vector::set1realvec(rsr.arrays(2), 10, 2.5f, "read_restraints");
  // Vectors count up to maxarrays, not narrays: 3 x 4 + the 10 reals of vector 2.
  EXPECT_EQ(memory_restraints::mem1restraints(rsr, "", 0), 11 * 4 + 60 + 3 * 4 + 40);

  memory_restraints::dealloc_restraints(rsr);
  EXPECT_FALSE(rsr.arrays.allocated());
  EXPECT_FALSE(rsr.pcsr.allocated());
  EXPECT_FALSE(rsr.iexcl.allocated());
  // dealloc_restraints releases the arrays but keeps maxarrays and narrays.
  EXPECT_EQ(rsr.maxarrays, 3);
  EXPECT_EQ(rsr.narrays, 1);
  // With every array released, only the fixed 60 bytes are left.
  EXPECT_EQ(memory_restraints::mem1restraints(rsr, "", 0), 60);
}

}  // namespace
