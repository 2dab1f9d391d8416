// Coordinates parts: creation values, sizing to the atom and residue
// capacities, growth and measurement.
#include "objects/memory_coordinates.hpp"

#include <gtest/gtest.h>

using namespace trv;

namespace {

// init_coordinates sets the counts to 0 and maxatm and nchange to 1 without allocating anything;
// alloc_coordinates(cd, 1) then gives each array one zero or blank element.
TEST(Coordinates, FreshPartSizedToOneIsZeroAndBlank)
{
  coordinates cd;
  memory_coordinates::init_coordinates(cd);
  EXPECT_EQ(cd.natm, 0);
  EXPECT_EQ(cd.natmtot, 0);
  EXPECT_EQ(cd.maxatm, 1);
  EXPECT_EQ(cd.nchange, 1);
  EXPECT_FALSE(cd.x.allocated());

  memory_coordinates::alloc_coordinates(cd, 1);
  for (const auto* a : {&cd.occ, &cd.biso, &cd.x, &cd.y, &cd.z, &cd.atmacc}) {
    ASSERT_EQ(a->extent(), 1);
    EXPECT_EQ((*a)(1), 0.0f);
  }
  for (const auto* a : {&cd.iresatm, &cd.iatmr1, &cd.resnum}) {
    ASSERT_EQ(a->extent(), 1);
    EXPECT_EQ((*a)(1), 0);
  }
  EXPECT_EQ(cd.atmnam(1).padded(), "    ");
  EXPECT_EQ(cd.element(1).padded(), "  ");
  EXPECT_EQ(cd.inscode(1).padded(), " ");
  // Twelve arrays of one element: 9 of 4 bytes, texts of 4, 2 and 1, plus 16.
  EXPECT_EQ(memory_coordinates::mem1coordinates(cd, "", 0), 9 * 4 + 4 + 2 + 1 + 16);
}

// Growth raises maxatm to natm (7) and sizes the atom arrays to it, while iatmr1, resnum and
// inscode follow the residue capacity passed in (3).
TEST(Coordinates, PerResidueArraysFollowTheGivenResidueCapacity)
{
  coordinates cd;
  memory_coordinates::init_coordinates(cd);
  cd.natm = 7;
  alloc_routines::amaxcoordinates(cd, 3);
  EXPECT_EQ(cd.maxatm, 7);
  EXPECT_EQ(cd.x.ubound(), 7);
  EXPECT_EQ(cd.atmnam.ubound(), 7);
  EXPECT_EQ(cd.iatmr1.ubound(), 3);
  EXPECT_EQ(cd.resnum.ubound(), 3);
  EXPECT_EQ(cd.inscode.ubound(), 3);
}

// Deallocation releases every array but keeps natm and maxatm, so only the fixed 16 bytes are
// measured afterwards.
TEST(Coordinates, DeallocKeepsCountsAndCapacities)
{
  coordinates cd;
  memory_coordinates::init_coordinates(cd);
  cd.natm = cd.maxatm = 5;
  memory_coordinates::alloc_coordinates(cd, 2);
  memory_coordinates::dealloc_coordinates(cd);
  EXPECT_EQ(cd.natm, 5);
  EXPECT_EQ(cd.maxatm, 5);
  for (const auto* a : {&cd.occ, &cd.biso, &cd.x, &cd.y, &cd.z, &cd.atmacc}) EXPECT_FALSE(a->allocated());
  EXPECT_FALSE(cd.atmnam.allocated());
  EXPECT_FALSE(cd.inscode.allocated());
  EXPECT_EQ(memory_coordinates::mem1coordinates(cd, "", 0), 16);
}

}  // namespace
