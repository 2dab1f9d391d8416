// Energy data: creation values, release of everything registered on it,
// and the bytes the memory report counts.
#include "objects/memory_energy_data.hpp"

#include "model_records_fixture.hpp"
#include "objects/dynmem_common.hpp"
#include "objects/memory_array.hpp"
#include "support/trv_test.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace trv;

namespace {

// Holds the data of each freed item in call order, so tests can check what was freed and in which
// order.
std::vector<std::string> freed;
// The data are the fixture's char arrays, so this only records the name and frees nothing.
void record_free(void* data) { freed.emplace_back(static_cast<const char*>(data)); }

// Links a term at the tail of the list.
void add_term(energy_data& ed, void* data, energy_term_free_func free_func)
{
  auto* term = g_new(energy_term, 1);
  *term = {nullptr, free_func, data, 6.0f, 1, nullptr};
  // Follows the next links through a pointer to the link itself, so an empty list sets user_terms
  // directly and a second call goes after the first.
  energy_term** tail = &ed.user_terms;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = term;
}

// Builds a callback that holds only the given data and free function.
similarity_callback* new_callback(void* data, similarity_free_func free_func)
{
  auto* cb = g_new(similarity_callback, 1);
  *cb = {nullptr, free_func, data};
  return cb;
}

// Each test gets a new energy record and an empty freed list; TearDown frees the record unless the
// test freed it and set ed to null.
class EnergyData : public test::StartedLibrary {
protected:
  void SetUp() override
  {
    StartedLibrary::SetUp();
    freed.clear();
    memory_energy_data::new_energy_data(ed);
  }
  void TearDown() override
  {
    if (ed != nullptr) memory_energy_data::free_energy_data(ed);
  }
  energy_data* ed = nullptr;
  char head[5] = "head";
  char tail[5] = "tail";
  char local[6] = "local";
  char distance[9] = "distance";
};

TEST_F(EnergyData, NewRecordHasNothingAttached)
{
  EXPECT_EQ(dynmem_common::first_energy_data, ed);
  EXPECT_EQ(ed->group_cutoff, 25.0f);
  EXPECT_EQ(ed->user_terms, nullptr);
  EXPECT_EQ(ed->simloc_cb, nullptr);
  EXPECT_EQ(ed->distsimloc_cb, nullptr);
  EXPECT_EQ(ed->density, nullptr);
  EXPECT_EQ(ed->saxs_list, nullptr);
  EXPECT_FALSE(ed->aij.allocated());
  EXPECT_FALSE(ed->bij.allocated());
  EXPECT_FALSE(ed->svdwcnt.allocated());
}

// Terms are released in list order, head then tail, and then simloc_cb and distsimloc_cb, each
// through its own free function.
TEST_F(EnergyData, FreeingReleasesTermsHeadFirstAndBothCallbacks)
{
  add_term(*ed, head, record_free);
  add_term(*ed, tail, record_free);
  ed->simloc_cb = new_callback(local, record_free);
  ed->distsimloc_cb = new_callback(distance, record_free);
  memory_energy_data::free_energy_data(ed);
  // Set to null so TearDown does not free the record a second time.
  ed = nullptr;
  EXPECT_EQ(freed, (std::vector<std::string>{"head", "tail", "local", "distance"}));
}

// Deallocation empties the saxs list, the terms, the callbacks and the arrays, calls no free
// function when none is set, and leaves group_cutoff at 25.
TEST_F(EnergyData, ReleaseLeavesTheSaxsDataSetsAndCallsNothingWithoutFreeFunctions)
{
  // The list refers to data sets it does not own; only their addresses matter here.
  int saxs_sets[2] = {};
  // Two list nodes, each pointing at one of the two ints above.
  ed->saxs_list = new saxsdata_pt{reinterpret_cast<saxsdata*>(&saxs_sets[0]),
                                  new saxsdata_pt{reinterpret_cast<saxsdata*>(&saxs_sets[1]), nullptr}};
  add_term(*ed, head, nullptr);
  ed->simloc_cb = new_callback(local, nullptr);
  ed->aij.resize({{{1, 3}, {1, 3}}}, false, "preppdf", "aij");
  ed->svdwcnt.resize(1, 3, false, "preppdf", "svdwcnt");

  memory_energy_data::dealloc_energy_data(*ed);
  EXPECT_TRUE(freed.empty());
  EXPECT_EQ(ed->saxs_list, nullptr);
  EXPECT_EQ(ed->user_terms, nullptr);
  EXPECT_EQ(ed->simloc_cb, nullptr);
  EXPECT_FALSE(ed->aij.allocated());
  EXPECT_FALSE(ed->svdwcnt.allocated());
  EXPECT_EQ(ed->group_cutoff, 25.0f);
}

TEST_F(EnergyData, MemoryReportCountsArraysFixedArraysAndScalars)
{
  // Two switching windows (2 x 8), the exclusion switches (16), the
  // counters (40) and 88 bytes of scalars.
  const std::int64_t fresh = 16 + 16 + 40 + 88;
  // A fresh record comes to 16 + 16 + 40 + 88 = 160 bytes.
  EXPECT_EQ(memory_energy_data::mem1energy_data(ed, "", 0), fresh);

  energy_data* other = nullptr;
  memory_energy_data::new_energy_data(other);
  other->aij.resize({{{1, 3}, {1, 3}}}, false, "preppdf", "aij");
  other->bij.resize({{{1, 3}, {1, 3}}}, false, "preppdf", "bij");
  other->svdwcnt.resize(1, 3, false, "preppdf", "svdwcnt");
  // aij and bij of 3 x 3 and svdwcnt of 3 elements add 21 * 4 = 84 bytes.
  const std::int64_t sized = fresh + (9 + 9 + 3) * 4;
  trv_log_set(4, 2);
  test::LogCapture log;
  // Measuring the second record returns the total for both records.
  EXPECT_EQ(memory_energy_data::mem1energy_data(other, "energy_data", 2), fresh + sized);
  ASSERT_EQ(log.records().size(), 1u);
  // The row shows two records, the bytes of the record passed and the total.
  EXPECT_EQ(log.records()[0],
            memory_array::report_row("energy_data", 's', std::vector<Bounds>{{1, 2}}, sized, fresh + sized));
  memory_energy_data::free_energy_data(other);
}

}  // namespace
