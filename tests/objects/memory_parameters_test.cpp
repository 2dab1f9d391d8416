// The parameters part: creation values, growth of the bonded tables with
// their counts and of the non-bonded arrays with the atom types of the
// libraries record, release and measurement.
#include "objects/memory_parameters.hpp"

#include "objects/memory_libraries.hpp"

#include <gtest/gtest.h>

#include <memory>

using namespace trv;

namespace {

// Each test starts from init_parameters and ends with dealloc_parameters. libs is held so tests
// can change maxatmtyp before reallocating.
class Parameters : public testing::Test {
protected:
  void SetUp() override { memory_parameters::init_parameters(par, *libs); }
  void TearDown() override { memory_parameters::dealloc_parameters(par); }

  std::unique_ptr<libraries> libs = std::make_unique<libraries>();  // only maxatmtyp is read
  parameters par;
};

TEST_F(Parameters, StartsEmptyWithOneRowPerTable)
{
  EXPECT_EQ(par.nbndprm + par.nangprm + par.ndihprm + par.nimpprm, 0);
  EXPECT_EQ(par.maxbndprm, 1);
  EXPECT_EQ(par.maxangprm, 1);
  EXPECT_EQ(par.maxdihprm, 1);
  EXPECT_EQ(par.maximpprm, 1);
  // Each bonded table has one row per atom of its term: 2 for bonds, 3 for angles and 4 for
  // dihedrals and impropers.
  EXPECT_EQ(par.bnd.extent(1), 2);
  EXPECT_EQ(par.ang.extent(1), 3);
  EXPECT_EQ(par.dih.extent(1), 4);
  EXPECT_EQ(par.imp.extent(1), 4);
  for (const auto* a : {&par.bnd, &par.ang, &par.dih, &par.imp}) EXPECT_EQ(a->extent(2), 1);
  for (const auto* a : {&par.fbnd, &par.fang, &par.fdih, &par.fimp, &par.abnd, &par.aang, &par.adih, &par.aimp,
                        &par.eminat, &par.eminat2, &par.rminat, &par.rminat2})
    EXPECT_EQ(a->count(), 1);
  EXPECT_EQ(par.idih.count(), 1);
  EXPECT_EQ(par.iimp.count(), 1);
  // 32 + names 4 * (2 + 3 + 4 + 4) + twelve reals and two integers.
  EXPECT_EQ(memory_parameters::mem1parameters(par, "", 0), 32 + 52 + 56);
}

TEST_F(Parameters, MoreAtomTypesResizeOnlyTheNonBondedArrays)
{
  par.eminat(1) = -0.1f;
  par.rminat2(1) = 1.9f;
  // Data pointers are captured to show that alloc_parameters leaves the bonded and force arrays in
  // place when their capacities are unchanged.
  const auto* bonded = par.bnd.data();
  const auto* force = par.fdih.data();
  // A maxatmtyp of 50 resizes only the four non-bonded arrays, keeping entry 1 and zero-filling up
  // to 50.
  libs->maxatmtyp = 50;
  memory_parameters::alloc_parameters(par, *libs);
  EXPECT_EQ(par.bnd.data(), bonded);
  EXPECT_EQ(par.fdih.data(), force);
  for (const auto* a : {&par.eminat, &par.eminat2, &par.rminat, &par.rminat2}) EXPECT_EQ(a->ubound(), 50);
  EXPECT_FLOAT_EQ(par.eminat(1), -0.1f);
  EXPECT_FLOAT_EQ(par.rminat2(1), 1.9f);
  EXPECT_FLOAT_EQ(par.eminat(50), 0.0f);
}

TEST_F(Parameters, GrowthRaisesEachTableToItsCount)
{
  par.bnd(2, 1) = std::string_view("CT");
  par.abnd(1) = 1.53f;
  par.nbndprm = 2;
  par.nimpprm = 7;
  // amaxparameters raises each table's capacity to its count, bonds to 2 and impropers to 7, while
  // angles stay at 1. Existing names and values survive, and new rows are blank.
  alloc_routines::amaxparameters(par, *libs);
  EXPECT_EQ(par.maxbndprm, 2);
  EXPECT_EQ(par.maximpprm, 7);
  EXPECT_EQ(par.maxangprm, 1);
  EXPECT_EQ(par.bnd.extent(2), 2);
  EXPECT_EQ(par.bnd(2, 1), "CT");
  EXPECT_TRUE(par.bnd(1, 2).blank());
  EXPECT_FLOAT_EQ(par.abnd(1), 1.53f);
  EXPECT_EQ(par.imp.extent(2), 7);
  EXPECT_EQ(par.iimp.ubound(), 7);
  EXPECT_EQ(par.aimp.ubound(), 7);
}

TEST_F(Parameters, DeallocThenAllocGivesZeroFilledArraysOfTheCapacities)
{
  par.maxdihprm = 200;
  memory_parameters::alloc_parameters(par, *libs);
  par.fdih(200) = 3.0f;
  par.idih(200) = 2;
  // The capacity of 200 survives dealloc, so the next alloc rebuilds at 200, but with zeros rather
  // than the earlier 3.0 and 2.
  memory_parameters::dealloc_parameters(par);
  EXPECT_FALSE(par.fdih.allocated());
  EXPECT_FALSE(par.eminat.allocated());
  EXPECT_EQ(par.maxdihprm, 200);
  memory_parameters::alloc_parameters(par, *libs);
  EXPECT_EQ(par.fdih.ubound(), 200);
  EXPECT_FLOAT_EQ(par.fdih(200), 0.0f);
  EXPECT_EQ(par.idih(200), 0);
}

}  // namespace
