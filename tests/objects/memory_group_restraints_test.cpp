// Group restraints and their atom classes: creation values, growth of the
// class tables, release and measurement.
#include "objects/memory_group_restraints.hpp"

#include "model_records_fixture.hpp"
#include "objects/dynmem_common.hpp"
#include "objects/memory_array.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace trv;

namespace {

// Each test gets a new group restraints record, which TearDown frees.
class GroupRestraints : public test::StartedLibrary {
protected:
  void SetUp() override
  {
    StartedLibrary::SetUp();
    memory_group_restraints::new_group_restraints(gr);
  }
  void TearDown() override { memory_group_restraints::free_group_restraints(gr); }
  group_restraints* gr = nullptr;
};

// A fresh record has zero counts, one class slot, attmod of 2 by 1 and 30-character blank texts.
TEST_F(GroupRestraints, NewRecordHasOneClassSlotAndNoRestraints)
{
  EXPECT_EQ(dynmem_common::first_group_restraints, gr);
  EXPECT_EQ(gr->owner, nullptr);
  for (const std::int32_t count : {gr->ngrsr, gr->nindatt, gr->npacsr, gr->nitacsr, gr->classes.natmcls,
                                   gr->classes.ncls})
    EXPECT_EQ(count, 0);
  EXPECT_EQ(gr->iarsr2.extent(1), 1);
  EXPECT_EQ(gr->iarsr2.extent(2), 1);
  ASSERT_EQ(gr->classes.attmod.extent(1), 2);
  ASSERT_EQ(gr->classes.attmod.extent(2), 1);
  EXPECT_EQ(gr->classes.attmod(1, 1).padded(), std::string(30, ' '));
  EXPECT_EQ(gr->classes.attmod(2, 1).padded(), std::string(30, ' '));
  EXPECT_EQ(gr->classes.grpatm(1).padded(), std::string(30, ' '));
  for (const auto* a : {&gr->iarsr, &gr->iatt, &gr->indatt, &gr->ipacsr, &gr->itacsr, &gr->ispec})
    EXPECT_EQ(a->extent(), 1);
}

// A class count of 3 raises maxcls to 3, which widens iarsr2 to 3 x 3 (keeping the 42 at (1, 1),
// with zeros elsewhere) and sizes iarsr, grpatm and iattmod to 3.
TEST_F(GroupRestraints, MoreClassesWidenThePairTableAndKeepItsCorner)
{
  gr->iarsr2(1, 1) = 42;
  gr->classes.grpatm(1) = "CA_GLY";
  gr->classes.ncls = 3;
  alloc_routines::amaxgroup_restraints(*gr);
  EXPECT_EQ(gr->classes.maxcls, 3);
  EXPECT_EQ(gr->iarsr2.extent(1), 3);
  EXPECT_EQ(gr->iarsr2.extent(2), 3);
  EXPECT_EQ(gr->iarsr2(1, 1), 42);
  EXPECT_EQ(gr->iarsr2(3, 3), 0);
  EXPECT_EQ(gr->iarsr.extent(), 3);
  EXPECT_EQ(gr->classes.grpatm(1), "CA_GLY");
  EXPECT_EQ(gr->classes.iattmod.extent(), 3);
  EXPECT_EQ(gr->classes.attmod.extent(2), 1);  // entries have their own capacity
}

// Each count raises its own capacity: nitacsr to itacsr, ngrsr to iatt, ipacsr and ispec, nindatt
// to indatt, npacsr to pacsr, and natmcls to iatmgrp and the columns of attmod.
TEST_F(GroupRestraints, GrowthRaisesAllSixCapacitiesToTheirCounts)
{
  gr->nitacsr = 2;
  gr->ngrsr = 3;
  gr->nindatt = 4;
  gr->npacsr = 5;
  gr->classes.natmcls = 6;
  gr->classes.ncls = -1;  // a negative count changes nothing
  alloc_routines::amaxgroup_restraints(*gr);
  EXPECT_EQ(gr->itacsr.extent(), 2);
  EXPECT_EQ(gr->iatt.extent(), 3);
  EXPECT_EQ(gr->ipacsr.extent(), 3);
  EXPECT_EQ(gr->ispec.extent(), 3);
  EXPECT_EQ(gr->indatt.extent(), 4);
  EXPECT_EQ(gr->pacsr.extent(), 5);
  EXPECT_EQ(gr->classes.iatmgrp.extent(), 6);
  EXPECT_EQ(gr->classes.attmod.extent(2), 6);
  // A class count of -1 leaves maxcls at 1.
  EXPECT_EQ(gr->classes.maxcls, 1);

  // The atom classes alone grow the same way.
  gr->classes.ncls = 2;
  // amaxatom_classes grows the class tables on their own, here grpatm to 2.
  alloc_routines::amaxatom_classes(gr->classes);
  EXPECT_EQ(gr->classes.grpatm.extent(), 2);
}

TEST_F(GroupRestraints, MemoryReportCountsArraysClassesAndForty)
{
  // pacsr, iarsr, iarsr2, iatt, indatt, ipacsr, itacsr, ispec: 8 x 4; the
  // classes: iatmgrp, iattmod 4 each, attmod 60, grpatm 30, plus 16.
  const std::int64_t fresh = 32 + (4 + 4 + 60 + 30 + 16) + 40;
  // A fresh record measures 32 + 114 + 40 = 186 bytes.
  EXPECT_EQ(memory_group_restraints::mem1group_restraints(gr, "", 0), fresh);

  group_restraints* other = nullptr;
  memory_group_restraints::new_group_restraints(other);
  other->classes.ncls = 2;
  alloc_routines::amaxgroup_restraints(*other);
  // Two classes add one iarsr int, 2 * 2 - 1 = 3 more iarsr2 ints, one iattmod int and a
  // 30-character grpatm entry, 50 bytes in all.
  const std::int64_t grown = fresh + 4 + 3 * 4 + 4 + 30;  // iarsr, iarsr2, iattmod, grpatm
  trv_log_set(4, 2);
  test::LogCapture log;
  // Measuring the second record returns the total for both records, and the row shows the second's
  // own bytes and that total.
  EXPECT_EQ(memory_group_restraints::mem1group_restraints(other, "group_restraints", 2), fresh + grown);
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_EQ(log.records()[0], memory_array::report_row("group_restraints", 's', std::vector<Bounds>{{1, 2}},
                                                       grown, fresh + grown));
  memory_group_restraints::free_group_restraints(other);
}

TEST_F(GroupRestraints, DeallocReleasesTheClassesAndTheRecordArrays)
{
  // Releases the class arrays and the record's arrays but leaves maxcls at 1.
  memory_group_restraints::dealloc_group_restraints(*gr);
  EXPECT_FALSE(gr->classes.attmod.allocated());
  EXPECT_FALSE(gr->iarsr2.allocated());
  EXPECT_FALSE(gr->ispec.allocated());
  EXPECT_EQ(gr->classes.maxcls, 1);
  // Only the fixed 16 bytes of the classes and the 40 of the record remain.
  EXPECT_EQ(memory_group_restraints::mem1group_restraints(gr, "", 0), 16 + 40);
}

}  // namespace
