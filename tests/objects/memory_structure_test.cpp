// Template structures: sizing to the residue capacity, keeping values when
// growing, release, moves inside entry arrays, growth with the entry's
// sequence and measurement.
#include "objects/memory_structure.hpp"

#include <gtest/gtest.h>

using namespace trv;

namespace {

TEST(Structure, SizesPerResidueArraysToTheResidueCapacity)
{
  structure s;
  // For a residue capacity of 120, ineigh is 50 by 120, idihc and dih are 120 by 9, and the 1-D
  // per-residue arrays reach 120.
  memory_structure::alloc_structure(s, 120);
  EXPECT_EQ(s.ineigh.extent(1), 50);
  EXPECT_EQ(s.ineigh.extent(2), 120);
  EXPECT_EQ(s.idihc.extent(1), 120);
  EXPECT_EQ(s.idihc.extent(2), 9);
  EXPECT_EQ(s.dih.extent(1), 120);
  EXPECT_EQ(s.dih.extent(2), 9);
  for (const auto* a : {&s.imnchw, &s.idsta1, &s.idsta2, &s.neigh, &s.isstruc}) EXPECT_EQ(a->ubound(), 120);
  EXPECT_EQ(s.acc.ubound(), 120);
  EXPECT_EQ(s.curvn.ubound(), 120);
  EXPECT_EQ(s.cd.iatmr1.ubound(), 120);
  EXPECT_EQ(s.cd.x.ubound(), 1);  // atoms follow the atom capacity

  // Writes the last neighbour slot and the last dihedral of every residue, so regrowing to 200
  // must keep both dimensions' old contents.
  for (std::int32_t r = 1; r <= 120; ++r) {
    s.ineigh(50, r) = r;
    s.dih(r, 9) = 0.5f * static_cast<float>(r);
    s.idihc(r, 1) = -r;
    s.acc(r) = 2.0f;
  }
  // Growing to 200 keeps residues 1 to 120 and zeroes 121 to 200.
  memory_structure::alloc_structure(s, 200);
  for (std::int32_t r = 1; r <= 120; ++r) {
    ASSERT_EQ(s.ineigh(50, r), r);
    ASSERT_FLOAT_EQ(s.dih(r, 9), 0.5f * static_cast<float>(r));
    ASSERT_EQ(s.idihc(r, 1), -r);
    ASSERT_FLOAT_EQ(s.acc(r), 2.0f);
  }
  for (std::int32_t r = 121; r <= 200; ++r) {
    ASSERT_EQ(s.ineigh(50, r), 0);
    ASSERT_FLOAT_EQ(s.dih(r, 9), 0.0f);
    ASSERT_FLOAT_EQ(s.acc(r), 0.0f);
  }
  memory_structure::dealloc_structure(s);
}

TEST(Structure, DeallocLeavesNoArraysAndCanBeRepeated)
{
  structure s;
  memory_structure::alloc_structure(s, 5);
  s.struc_read = true;
  s.lookup_flag = false;
  // dealloc_structure runs twice on the same record, showing that a second call on released arrays
  // is accepted and leaves the same state.
  for (int round = 0; round < 2; ++round) {
    memory_structure::dealloc_structure(s);
    EXPECT_FALSE(s.struc_read);
    EXPECT_FALSE(s.lookup_flag);
    EXPECT_FALSE(s.acc.allocated());
    EXPECT_FALSE(s.ineigh.allocated());
    EXPECT_FALSE(s.cd.x.allocated());
    EXPECT_FALSE(s.cd.iatmr1.allocated());
  }
}

TEST(Structure, GrowingTheEntryArrayMovesLoadedStructuresWhole)
{
  Array<structure, 1> strucs;
  memory_structure::alloc1struc(strucs, 1, 2, true, "test", "struc");
  memory_structure::alloc_structure(strucs(2), 4);
  strucs(2).struc_read = true;
  strucs(2).neigh(4) = 3;
  // The same address after regrowing to 5 entries shows that entry 2 was moved whole.
  const float* acc = strucs(2).acc.data();
  memory_structure::alloc1struc(strucs, 1, 5, true, "test", "struc");
  EXPECT_TRUE(strucs(2).struc_read);
  EXPECT_EQ(strucs(2).acc.data(), acc);
  EXPECT_EQ(strucs(2).neigh(4), 3);
  for (std::int32_t i : {1, 3, 4, 5}) {
    EXPECT_FALSE(strucs(i).struc_read);
    EXPECT_TRUE(strucs(i).lookup_flag);
    EXPECT_FALSE(strucs(i).acc.allocated());
    // New entries are unloaded: nothing sized, lookup_flag true, and an atom capacity of 1.
    EXPECT_EQ(strucs(i).cd.maxatm, 1);
  }
  // Unloaded templates count 4 bytes each.
  const std::int64_t loaded = memory_structure::mem1struc(strucs, "", 0) - 4 * 4;
  EXPECT_GT(loaded, 4);
  memory_structure::dealloc_structure(strucs(2));
  // After dealloc_structure, entry 2 counts as unloaded again, so all five entries give 4 bytes
  // each.
  EXPECT_EQ(memory_structure::mem1struc(strucs, "", 0), 5 * 4);
}

TEST(Structure, GrowthSizesTheTemplateToItsSequence)
{
  structure s;
  sequence seq;
  memory_sequence::alloc_sequence(seq);
  memory_structure::alloc_structure(s, seq.maxres);
  seq.nres = 40;
  seq.nseg = 2;
  // amaxstructure grows the sequence (maxres 40, 2 segids) and the template's per-residue arrays
  // to 40, while atoms stay at capacity 1 until cd.natm rises.
  alloc_routines::amaxstructure(s, seq);
  EXPECT_EQ(seq.maxres, 40);
  EXPECT_EQ(seq.irestyp.ubound(), 40);
  EXPECT_EQ(seq.segid.ubound(), 2);
  EXPECT_EQ(s.cd.maxatm, 1);
  EXPECT_EQ(s.acc.ubound(), 40);
  EXPECT_EQ(s.cd.resnum.ubound(), 40);

  s.cd.natm = 300;
  // Raising cd.natm to 300 makes the same call grow the atom capacity and the coordinates to 300.
  alloc_routines::amaxstructure(s, seq);
  EXPECT_EQ(s.cd.maxatm, 300);
  EXPECT_EQ(s.cd.x.ubound(), 300);
  memory_structure::dealloc_structure(s);
  memory_sequence::dealloc_sequence(seq);
}

}  // namespace
