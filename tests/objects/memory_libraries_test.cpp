// The libraries record: creation values, growth of the residue-type and
// derived capacities, the live list, the random state and measurement.
#include "objects/memory_libraries.hpp"

#include "numerics/ranlib_routines.hpp"
#include "objects/dynmem_common.hpp"
#include "objects/special_common.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace trv;

namespace {

// Each test starts with one fresh libraries record, which is also the head of the live list.
// TearDown frees it unless the test freed it itself and set libs to null.
class Libraries : public testing::Test {
protected:
  void SetUp() override
  {
    special_common::tarvesse_initialized = true;
    memory_libraries::new_libraries(libs);
  }
  void TearDown() override
  {
    if (libs) memory_libraries::free_libraries(libs);
  }

  // Draws n values from the record's own random state, so sequences can be compared after ranstate
  // or its seed changes.
  std::vector<float> draws(int n)
  {
    std::vector<float> out;
    for (int i = 0; i < n; ++i) out.push_back(ranlib_routines::ran3(libs->ranstate));
    return out;
  }

  libraries* libs = nullptr;
};

// Creation gives every capacity the value 1 and sizes each residue-type table for that single
// type; the counts below are the fixed leading extents times that one type.
TEST_F(Libraries, NewRecordHoldsOneEntryOfEveryTable)
{
  EXPECT_EQ(libs->nrestyp, 0);
  EXPECT_EQ(libs->maxrestyp, 1);
  EXPECT_EQ(libs->maxatmtyp, 1);
  EXPECT_EQ(libs->maxdihcls, 1);
  EXPECT_EQ(libs->maxsslib, 1);
  EXPECT_EQ(libs->maxresss, 1);
  EXPECT_EQ(libs->ranstate.raniff, 0);
  EXPECT_EQ(libs->owner, nullptr);
  EXPECT_EQ(dynmem_common::first_libraries, libs);

  EXPECT_EQ(libs->brkres.count(), 1);
  EXPECT_TRUE(libs->brkres(1).blank());
  EXPECT_TRUE(libs->chmres(1).blank());
  EXPECT_TRUE(libs->trvres(1).blank());
  EXPECT_FALSE(libs->hetatm(1));
  EXPECT_EQ(libs->stdres(1), 0);
  EXPECT_EQ(libs->stdres_nodef(1), 0);
  EXPECT_EQ(libs->amnch.count(), 6 * 2);
  EXPECT_EQ(libs->rrwght.count(), 1);
  EXPECT_EQ(libs->dihcls.count(), 2 * 9);
  EXPECT_EQ(libs->dihlib.count(), 4 * 9);
  EXPECT_EQ(libs->ndihopt.count(), 9);
  EXPECT_EQ(libs->vdwcnt.count(), 11);
  EXPECT_EQ(libs->dstss.count(), 1);
  EXPECT_EQ(libs->sscut.count(), 6);
  EXPECT_EQ(libs->topology.restyp.count(), 1);
  EXPECT_EQ(libs->topology.amrt.count(), 1);
  EXPECT_EQ(libs->parameters.eminat.count(), 1);

  EXPECT_TRUE(libs->mnchsym.blank());
  for (const auto& name : libs->dihnam) EXPECT_TRUE(name.blank());
  // Counts nonzero class entries over every plane and row of mnchmap, so a single nonzero cell
  // anywhere fails the check.
  int nonzero = 0;
  for (const auto& plane : libs->mnchmap)
    for (const auto& row : plane)
      for (std::int32_t cls : row) nonzero += cls != 0;
  EXPECT_EQ(nonzero, 0);
}

// Values written at residue type 1 before growth must still be there after nrestyp 30 makes
// amaxlibraries raise maxrestyp to 30.
TEST_F(Libraries, MoreResidueTypesKeepTheFirstEntry)
{
  libs->brkres(1) = std::string_view("ALA");
  libs->chmres(1) = std::string_view("ALA");
  libs->trvres(1) = std::string_view("A");
  libs->hetatm(1) = true;
  libs->stdres(1) = 1;
  libs->rrwght(1, 1) = 4.0f;
  libs->dihlib(4, 9, 1) = std::string_view("CD");
  libs->topology.restyp(1).natm = 5;
  libs->nrestyp = 30;
  alloc_routines::amaxlibraries(*libs);
  // ASSERT rather than EXPECT, because the loop below indexes types up to 30 and would run past
  // the arrays if growth had not happened.
  ASSERT_EQ(libs->maxrestyp, 30);

  EXPECT_EQ(libs->brkres(1), "ALA");
  EXPECT_EQ(libs->trvres(1), "A");
  EXPECT_TRUE(libs->hetatm(1));
  EXPECT_EQ(libs->stdres(1), 1);
  EXPECT_FLOAT_EQ(libs->rrwght(1, 1), 4.0f);
  EXPECT_EQ(libs->dihlib(4, 9, 1), "CD");
  EXPECT_EQ(libs->topology.restyp(1).natm, 5);
  for (std::int32_t t = 2; t <= 30; ++t) {
    EXPECT_TRUE(libs->brkres(t).blank());
    EXPECT_FALSE(libs->hetatm(t));
    EXPECT_EQ(libs->stdres(t), 0);
    EXPECT_FLOAT_EQ(libs->rrwght(t, t), 0.0f);
    // New topology entries start with the patch name "NONE" rather than blank, unlike the name
    // arrays checked above.
    EXPECT_EQ(libs->topology.restyp(t).patchrt[0], "NONE");
  }
  EXPECT_EQ(libs->rrwght.extent(1), 30);
  EXPECT_EQ(libs->amnch.extent(3), 30);
  EXPECT_EQ(libs->dihcls.extent(4), 30);
  EXPECT_EQ(libs->topology.restyp.ubound(), 30);
}

TEST_F(Libraries, GrowthRaisesDerivedCapacitiesFromTheTables)
{
  struct Case {
    std::int32_t maxdihcls, largest_ndihopt, maxresss, largest_nresss;
    std::int32_t want_dihcls, want_resss;
  };
  // Worked cases: maxdihcls 3 with ndihopt 4 becomes 5; an all-zero table leaves both capacities
  // at 1; maxdihcls 8 stays above ndihopt 2, while nresss 6 lifts maxresss from 2 to 6.
  const Case cases[] = {{3, 4, 1, 0, 5, 1}, {1, 0, 1, 0, 1, 1}, {8, 2, 2, 6, 8, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ndihopt " << c.largest_ndihopt << ", nresss " << c.largest_nresss);
    libs->maxdihcls = c.maxdihcls;
    libs->maxresss = c.maxresss;
    // Allocation comes before the writes, so ndihopt(9, 1) and nresss(1) exist at the chosen
    // capacities in every case.
    memory_libraries::alloc_libraries(*libs);
    libs->ndihopt(9, 1) = c.largest_ndihopt;
    libs->nresss(1) = c.largest_nresss;
    alloc_routines::amaxlibraries(*libs);
    EXPECT_EQ(libs->maxdihcls, c.want_dihcls);
    EXPECT_EQ(libs->maxresss, c.want_resss);
    // The derived capacities must reach the array extents as well as the counters.
    EXPECT_EQ(libs->adihlib.extent(1), c.want_dihcls);
    EXPECT_EQ(libs->dihcls.extent(2), c.want_dihcls);
    EXPECT_EQ(libs->dstss.extent(1), c.want_resss);
  }
}

// new_libraries pushes onto the head of the list. Freeing the older record unlinks it and leaves
// second with null links, and libs takes second so TearDown frees it.
TEST_F(Libraries, LiveListKeepsTheNewestFirst)
{
  libraries* second = nullptr;
  memory_libraries::new_libraries(second);
  EXPECT_EQ(dynmem_common::first_libraries, second);
  EXPECT_EQ(second->next, libs);
  memory_libraries::free_libraries(libs);
  libs = nullptr;
  EXPECT_EQ(dynmem_common::first_libraries, second);
  EXPECT_EQ(second->prev, nullptr);
  EXPECT_EQ(second->next, nullptr);
  libs = second;
}

TEST_F(Libraries, StoringANegativeSeedReplaysTheDraws)
{
  // A negative seed makes the next ran3 call rebuild its table, so storing the same negative seed
  // twice replays the same five draws.
  libs->ranstate.ranseed = -12345;
  const std::vector<float> first = draws(5);
  libs->ranstate.ranseed = -12345;
  EXPECT_EQ(draws(5), first);

  // A positive seed stored after draws does not rebuild the table.
  const std::vector<float> continued = [&] {
    // The copy advances from the same point without moving libs->ranstate, which gives the
    // expected continuation.
    random_state copy = libs->ranstate;
    std::vector<float> out;
    for (int i = 0; i < 5; ++i) out.push_back(ranlib_routines::ran3(copy));
    return out;
  }();
  libs->ranstate.ranseed = 777;
  EXPECT_EQ(draws(5), continued);
}

TEST_F(Libraries, MeasuresArraysFixedTablesAndParts)
{
  // 156 for the scalars; the 24 arrays of one entry (632 bytes); the fixed
  // tables ichrtab 1024, ranma 220, ranauxtab 388, mnchmap 108864, dihnam
  // 36, nrescls 20, resgrp 7040; the topology 146 and the parameters 140.
  constexpr std::int64_t fresh = 156 + 632 + 117592 + 146 + 140;
  EXPECT_EQ(memory_libraries::mem1libraries(libs, "", 0), fresh);
  libs->nrestyp = 2;
  alloc_routines::amaxlibraries(*libs);
  // Only an increase is checked after growth to two residue types, because the per-type arrays
  // lengthen their last extent.
  EXPECT_GT(memory_libraries::mem1libraries(libs, "", 0), fresh);
}

}  // namespace
