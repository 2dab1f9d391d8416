// Residue-type entries of a topology: creation values, the growth rule of
// the per-atom and IC arrays, and moves inside entry arrays.
#include "objects/memory_residue_type.hpp"

#include <gtest/gtest.h>

using namespace trv;

namespace {

TEST(ResidueType, PerAtomArraysGrowByTheirRule)
{
  // capacity is the size before the growth call, natm is the new count, and expected is the
  // resulting upper bound of every per-atom array.
  struct Case {
    std::int32_t capacity;  // 0: no arrays yet
    std::int32_t natm;
    std::int32_t expected;
  };
  // From nothing, natm 3 gives 10 and natm 12 gives 12. From 10, natm 11 gives 15 (headroom rather
  // than 11), while natm 40 is taken as is. natm 10 or 4 leaves the arrays unchanged, so they
  // never shrink.
  const Case cases[] = {{0, 3, 10}, {0, 12, 12}, {10, 11, 15}, {10, 40, 40}, {10, 10, 10}, {10, 4, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << ", natm " << c.natm);
    residue_type e;
    if (c.capacity > 0) {
      e.natm = c.capacity;
      // Pre-sizes the entry to the case's capacity and marks slot 1, so the checks below can tell
      // whether growth kept the old contents.
      memory_residue_type::alloc_natm_restyp(e);
      ASSERT_EQ(e.charge.ubound(), c.capacity);
      e.charge(1) = 0.25f;
      e.atiuprt(1) = std::string_view("CA");
    }
    // The buffer address is taken before growth. When no growth is needed the same buffer must
    // remain, which shows nothing was reallocated.
    const float* before = e.charge.data();
    e.natm = c.natm;
    memory_residue_type::alloc_natm_restyp(e);
    EXPECT_EQ(e.charge.ubound(), c.expected);
    EXPECT_EQ(e.atiuprt.ubound(), c.expected);
    EXPECT_EQ(e.atresrt.ubound(), c.expected);
    // atmmod has one row per atom and 11 columns; only the atom dimension grows.
    EXPECT_EQ(e.atmmod.extent(1), c.expected);
    EXPECT_EQ(e.atmmod.extent(2), 11);
    if (c.capacity >= c.natm) {
      EXPECT_EQ(e.charge.data(), before);  // untouched
    } else if (c.capacity > 0) {
      EXPECT_FLOAT_EQ(e.charge(1), 0.25f);
      EXPECT_EQ(e.atiuprt(1), "CA");
      EXPECT_FLOAT_EQ(e.charge(c.expected), 0.0f);
      EXPECT_TRUE(e.atmmod(c.expected, 11).blank());
    }
  }
}

TEST(ResidueType, InternalCoordinateArraysGrowByTheSameRule)
{
  residue_type e;
  // An nic of 1 from nothing gives 10 columns, the same first size as the per-atom arrays; nic 11
  // then gives 15.
  e.nic = 1;
  memory_residue_type::alloc_nic_restyp(e);
  EXPECT_EQ(e.ricrt.extent(1), 5);
  EXPECT_EQ(e.ricrt.extent(2), 10);
  EXPECT_EQ(e.icart.extent(1), 4);
  EXPECT_EQ(e.icart.extent(2), 10);
  e.ricrt(5, 10) = 1.5f;
  e.icart(4, 10) = std::string_view("*CB");
  e.nic = 11;
  memory_residue_type::alloc_nic_restyp(e);
  EXPECT_EQ(e.ricrt.extent(2), 15);
  EXPECT_EQ(e.icart.extent(2), 15);
  EXPECT_FLOAT_EQ(e.ricrt(5, 10), 1.5f);
  EXPECT_EQ(e.icart(4, 10), "*CB");
  // alloc_nic_restyp touches only the IC arrays, so the per-atom arrays stay unallocated until
  // alloc_natm_restyp is called.
  EXPECT_FALSE(e.charge.allocated());
}

TEST(ResidueType, NewEntriesHaveTheCreationValuesAndKeptOnesMoveWhole)
{
  Array<residue_type, 1> entries;
  memory_residue_type::alloc1restyp(entries, 1, 5, true, "alloc_topology", "restyp");
  entries(5).natm = 3;
  entries(5).defined = true;
  memory_residue_type::alloc_natm_restyp(entries(5));
  // The same charge address after regrowing to 8 entries shows that entry 5 was moved with its
  // arrays rather than copied.
  const float* charge = entries(5).charge.data();
  memory_residue_type::alloc1restyp(entries, 1, 8, true, "alloc_topology", "restyp");
  EXPECT_EQ(entries(5).charge.data(), charge);
  EXPECT_EQ(entries(5).natm, 3);
  EXPECT_TRUE(entries(5).defined);
  for (std::int32_t i : {6, 7, 8}) {
    const residue_type& e = entries(i);
    // The seven counts are summed in one check; new entries 6 to 8 start with zero counts and the
    // NONE patch names.
    EXPECT_EQ(e.natm + e.nang + e.nbnd + e.ndih + e.nic + e.nimp + e.iname, 0);
    EXPECT_FLOAT_EQ(e.totchg, 0.0f);
    EXPECT_FALSE(e.defined);
    EXPECT_FALSE(e.charge.allocated());
    EXPECT_EQ(e.patchrt[0].padded(), "NONE");
    EXPECT_EQ(e.patchrt[1].padded(), "NONE");
  }

  // Measured: 36 + 8 per empty entry; entry 5 adds its per-atom arrays.
  const std::int64_t atoms = 10 * (4 + 6 + 4 + 4 * 11);
  // Entry 5 has natm 3, but the growth rule sized its per-atom arrays to 10, hence the factor 10
  // in atoms; each of the eight entries also adds 44.
  EXPECT_EQ(memory_residue_type::mem1restyp(entries, "", 0), 8 * 44 + atoms);

  // init_restyp on a sized entry releases its arrays and zeroes natm, returning it to creation
  // values.
  memory_residue_type::init_restyp(entries(5));
  EXPECT_FALSE(entries(5).charge.allocated());
  EXPECT_EQ(entries(5).natm, 0);
}

}  // namespace
