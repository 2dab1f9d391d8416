// Pseudo-atom parts: sized from creation on, grown to their counts.
#include "objects/memory_pseudo_atoms.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace trv;

namespace {

// Collects the data pointers of all seven arrays so a test can tell whether any of them was
// replaced.
std::vector<const void*> storage_of(const pseudo_atoms& p)
{
  return {p.psdsv.data(), p.iatpsd.data(), p.indpsd.data(), p.ipsd.data(),
          p.ipsdsv.data(), p.ipstyp.data(), p.npsdef.data()};
}

TEST(PseudoAtoms, FreshPartAlreadyHasEveryArray)
{
  pseudo_atoms p;
  memory_pseudo_atoms::init_pseudo_atoms(p);
  EXPECT_EQ(p.npsd, 0);
  EXPECT_EQ(p.maxpsd, 1);
  for (const void* storage : storage_of(p)) EXPECT_NE(storage, nullptr);
  for (const auto* a : {&p.iatpsd, &p.indpsd, &p.ipsd, &p.ipsdsv, &p.ipstyp, &p.npsdef}) EXPECT_EQ(a->extent(), 1);
  EXPECT_EQ(p.psdsv.extent(), 1);

  // Sizing again with the same capacities touches nothing.
  const auto before = storage_of(p);
  // The capacities equal the current extents, so nothing is reallocated and every pointer stays
  // the same.
  memory_pseudo_atoms::alloc_pseudo_atoms(p);
  EXPECT_EQ(storage_of(p), before);
  EXPECT_EQ(memory_pseudo_atoms::mem1pseudo_atoms(p, "", 0), 7 * 4 + 24);
}

TEST(PseudoAtoms, GrowthRaisesTheThreeCapacities)
{
  pseudo_atoms p;
  memory_pseudo_atoms::init_pseudo_atoms(p);
  p.ipstyp(1) = 3;
  p.npsd = 2;
  p.nindpsd = 6;
  // An npsdsv of 0 leaves maxpsdsv at its creation value of 1, because growth only raises a
  // capacity.
  p.npsdsv = 0;
  alloc_routines::amaxpseudo_atoms(p);
  EXPECT_EQ(p.maxpsd, 2);
  EXPECT_EQ(p.maxindpsd, 6);
  EXPECT_EQ(p.maxpsdsv, 1);
  EXPECT_EQ(p.ipstyp(1), 3);
  EXPECT_EQ(p.ipstyp(2), 0);
  // npsdef follows maxpsd (2) and indpsd follows maxindpsd (6), which shows which count sizes
  // which array.
  EXPECT_EQ(p.npsdef.ubound(), 2);
  EXPECT_EQ(p.indpsd.ubound(), 6);
}

}  // namespace
