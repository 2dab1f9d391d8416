// Model topologies: the bonded lists follow their own capacities, the bond
// partner tables the model's atom capacity.
#include "objects/memory_model_topology.hpp"

#include <gtest/gtest.h>

using namespace trv;

namespace {

// alloc_model_topology sizes the partner tables by the atom count it is given, 5 partners by 10
// atoms. The bond, angle, dihedral and improper lists keep their own capacity of one entry of 2,
// 3, 4 and 4 atoms.
TEST(ModelTopology, PartnerTablesFollowTheAtomCapacityOnly)
{
  model_topology t;
  memory_model_topology::init_model_topology(t);
  EXPECT_EQ(t.nbond, 0);
  EXPECT_EQ(t.maxbond, 1);
  memory_model_topology::alloc_model_topology(t, 10);
  EXPECT_EQ(t.iatc.extent(1), 5);
  EXPECT_EQ(t.iatc.extent(2), 10);
  EXPECT_EQ(t.natc.extent(), 10);
  EXPECT_EQ(t.iata.extent(1), 3);
  EXPECT_EQ(t.iatb.extent(1), 2);
  EXPECT_EQ(t.iatd.extent(1), 4);
  EXPECT_EQ(t.iati.extent(1), 4);
  for (const auto* a : {&t.iata, &t.iatb, &t.iatd, &t.iati}) EXPECT_EQ(a->extent(2), 1);
  // 3 + 2 + 4 + 4 list entries, 10 + 50 partner entries, 4 bytes each, + 32.
  EXPECT_EQ(memory_model_topology::mem1model_topology(t, "", 0), (13 + 60) * 4 + 32);
}

TEST(ModelTopology, ListsGrowWithTheirCapacitiesAndKeepTheirAtoms)
{
  model_topology t;
  memory_model_topology::init_model_topology(t);
  memory_model_topology::alloc_model_topology(t, 2);
  t.iatb(1, 1) = 1;
  t.iatb(2, 1) = 2;
  t.maxbond = 3;
  t.maxdihe = 2;
  // Allocating again with the same atom count grows only the lists whose capacities were raised,
  // iatb to 3 and iatd to 2; iata stays at 1 and existing bond atoms are kept.
  memory_model_topology::alloc_model_topology(t, 2);
  EXPECT_EQ(t.iatb.extent(2), 3);
  EXPECT_EQ(t.iatd.extent(2), 2);
  EXPECT_EQ(t.iata.extent(2), 1);
  EXPECT_EQ(t.iatb(2, 1), 2);
  EXPECT_EQ(t.iatb(1, 3), 0);

  // dealloc_model_topology keeps the capacities, such as maxbond 3, and releases the partner
  // tables along with the lists.
  memory_model_topology::dealloc_model_topology(t);
  EXPECT_EQ(t.maxbond, 3);
  EXPECT_FALSE(t.natc.allocated());
  EXPECT_FALSE(t.iatc.allocated());
}

}  // namespace
