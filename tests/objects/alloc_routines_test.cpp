// Live lists, the not-initialized stop, start-up and tear-down of the
// object world, the growth mechanism and the memory report.
#include "objects/alloc_routines.hpp"
#include "objects/dynmem_common.hpp"
#include "objects/em_common.hpp"
#include "objects/residues_common.hpp"
#include "objects/special_common.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace alloc_routines = trv::alloc_routines;
namespace dynmem_common = trv::dynmem_common;

namespace {

// A top-level record as far as the list helpers see it.
struct record {
  // The list helpers link records through prev and next, with the newest record at the head.
  int id = 0;
  trv::Array<float, 1> values;
  void* owner = nullptr;
  record* prev = nullptr;
  record* next = nullptr;
};

// Head of the test list: null when empty and replaced by each new record.
record* first_record = nullptr;

record* new_test_record(int id)
{
  // new_record allocates a record, runs the initializer on it and pushes it at the head. values is
  // sized (1:id), so ubound() equals id.
  return alloc_routines::new_record(first_record, [id](record& r) {
    r.id = id;
    r.values.resize(1, id, true, "alloc_record", "values");
  });
}

void free_test_record(record* r)
{
  // free_record unlinks r from first_record and runs the cleanup, which releases values.
  alloc_routines::free_record(first_record, r, [](record& rec) { rec.values.release(); });
}

std::vector<int> ids_from_head()
{
  // Collects ids from head to tail, newest first.
  std::vector<int> ids;
  for (const record* r = first_record; r != nullptr; r = r->next) ids.push_back(r->id);
  return ids;
}

// The list read backwards from the oldest record must mirror it.
bool links_agree()
{
  const record* last = nullptr;
  // Each record's prev must be the record visited just before it, and the head's prev must be
  // null.
  for (const record* r = first_record; r != nullptr; r = r->next) {
    if (r->prev != last) return false;
    last = r;
  }
  return true;
}

class LiveList : public testing::Test {
protected:
  void SetUp() override { trv::special_common::tarvesse_initialized = true; }
  // Frees every record left over, so the next test starts from an empty list.
  void TearDown() override { alloc_routines::free_all(first_record, free_test_record); }
};

TEST_F(LiveList, TheNewestRecordIsTheHead)
{
  record* a = new_test_record(1);
  record* b = new_test_record(2);
  EXPECT_EQ(first_record, b);
  EXPECT_EQ(b->next, a);
  EXPECT_EQ(b->prev, nullptr);
  EXPECT_EQ(a->prev, b);
  EXPECT_EQ(a->next, nullptr);
  EXPECT_EQ(a->values.ubound(), 1);
  EXPECT_EQ(b->values.ubound(), 2);
  // Numeric code's temporaries keep no owner; only the creating wrapper of
  // the exported interface sets one.
  EXPECT_EQ(a->owner, nullptr);
  EXPECT_EQ(b->owner, nullptr);
}

TEST_F(LiveList, FreeingRelinksTheNeighbours)
{
  struct Case {
    const char* what;
    int records;
    int freed;  // id of the record to free
    std::vector<int> left;
  };
  // The remaining ids are listed newest first, as ids_from_head reports them.
  const Case cases[] = {
      {"head", 3, 3, {2, 1}},
      {"middle", 3, 2, {3, 1}},
      {"oldest", 3, 1, {3, 2}},
      {"only record", 1, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<record*> made;
    for (int id = 1; id <= c.records; ++id) made.push_back(new_test_record(id));
    free_test_record(made[static_cast<std::size_t>(c.freed - 1)]);
    EXPECT_EQ(ids_from_head(), c.left);
    EXPECT_TRUE(links_agree());
    // Empties the list between cases, so each case starts from a null head.
    alloc_routines::free_all(first_record, free_test_record);
    EXPECT_EQ(first_record, nullptr);
  }
}

TEST(LiveListDeathTest, CreatingBeforeStartUpStopsWithStatusOne)
{
  const auto create = [] {
    // Sends the log to stderr so that EXPECT_EXIT can match the fatal message there.
    trv::test::log_to_stderr();
    new_test_record(1);
  };
  EXPECT_EXIT(create(), testing::ExitedWithCode(1), "^ FATAL ERROR: Tarvesse not initialized\n$");
}

TEST(ObjectWorld, NulallocEmptiesEveryHeadAndTheGridSearchArrays)
{
  int dummy = 0;
  // Each head gets a non-null address of a local int that is never dereferenced, so nulalloc has
  // to overwrite it.
  const auto any = [&]<class T>(T*& head) { head = reinterpret_cast<T*>(&dummy); };
  any(dynmem_common::first_alignment);
  any(dynmem_common::first_density);
  any(dynmem_common::first_energy_data);
  any(dynmem_common::first_group_restraints);
  any(dynmem_common::first_io_data);
  any(dynmem_common::first_libraries);
  any(dynmem_common::first_model);
  any(dynmem_common::first_profile);
  any(dynmem_common::first_saxsdata);
  any(dynmem_common::first_pssmdbobj);
  any(dynmem_common::first_sequence_db);
  any(dynmem_common::first_sequence_db_window);
  any(dynmem_common::first_md_optimizer);
  any(dynmem_common::first_cg_optimizer);
  any(dynmem_common::first_qn_optimizer);
  any(dynmem_common::first_state_optimizer);
  // Two of the grid search arrays are allocated here, so nulalloc has to leave them unallocated.
  trv::em_common::nsatom.resize(1, 3, false, "test", "nsatom");
  trv::em_common::gridprot.resize({trv::Bounds{1, 2}, trv::Bounds{1, 2}, trv::Bounds{1, 2}}, false, "test",
                                  "gridprot");

  alloc_routines::nulalloc();

  // All 16 list heads, the four optimizer lists included, must be null.
  const std::array<const void*, 16> heads = {
      dynmem_common::first_alignment,   dynmem_common::first_density,
      dynmem_common::first_energy_data, dynmem_common::first_group_restraints,
      dynmem_common::first_io_data,     dynmem_common::first_libraries,
      dynmem_common::first_model,       dynmem_common::first_profile,
      dynmem_common::first_saxsdata,    dynmem_common::first_pssmdbobj,
      dynmem_common::first_sequence_db, dynmem_common::first_sequence_db_window,
      dynmem_common::first_md_optimizer, dynmem_common::first_cg_optimizer,
      dynmem_common::first_qn_optimizer, dynmem_common::first_state_optimizer};
  for (const void* head : heads) EXPECT_EQ(head, nullptr);
  EXPECT_FALSE(trv::em_common::pdb.allocated());
  EXPECT_FALSE(trv::em_common::prot.allocated());
  EXPECT_FALSE(trv::em_common::nsatom.allocated());
  EXPECT_FALSE(trv::em_common::insatom.allocated());
  EXPECT_FALSE(trv::em_common::gridprot.allocated());
  EXPECT_FALSE(trv::em_common::newgridprot.allocated());
}

TEST(ObjectWorld, TheStringPoolIsCreatedOnceAndFreedByTearDown)
{
  alloc_routines::inialloc();
  trv::strpool* pool = trv::residues_common::strpool;
  ASSERT_NE(pool, nullptr);
  // The first name added to an empty pool gets id 1.
  EXPECT_EQ(trv::strpool_addn_(pool, "ALA"), 1);
  alloc_routines::inialloc();  // a repeated start-up keeps the ids valid
  EXPECT_EQ(trv::residues_common::strpool, pool);
  EXPECT_EQ(trv::strpool_get_idn_(pool, "ALA"), 1);
  alloc_routines::dealloc_();
  EXPECT_EQ(trv::residues_common::strpool, nullptr);
}

class MemoryReport : public testing::Test {
protected:
  // Memory level 0 is the switch-off setting: reports such as growth write nothing.
  void SetUp() override { trv_log_set(4, 0); }
  trv::test::LogCapture log;
};

// One row per counted category in report order. An empty category shows bounds (1:0), a count of 0
// and 0 bytes.
const std::vector<std::string> empty_table_rows = {
    "        alnment s    1       0                                   0          0",
    "         models s    1       0                                   0          0",
    "    sequence_db s    1       0                                   0          0",
    "sequence_db_win s    1       0                                   0          0",
    "        profile s    1       0                                   0          0",
    "       saxsdata s    1       0                                   0          0",
    "        density s    1       0                                   0          0",
    "    energy_data s    1       0                                   0          0",
    "        io_data s    1       0                                   0          0",
    "           libs s    1       0                                   0          0",
    "group_restraint s    1       0                                   0          0",
};

TEST_F(MemoryReport, LevelTwoWritesHeaderRowsAndTotal)
{
  trv_log_set(4, 2);
  alloc_routines::mem_allocated(2, "amaxmodel");
  std::vector<std::string> expected = {
      "\nStatus of dynamic memory allocation in routine: amaxmodel\n"
      "       Variable T   L1      U1   L2      U2   L3      U3      Size      Bytes\n" +
      std::string(77, '-')};
  expected.insert(expected.end(), empty_table_rows.begin(), empty_table_rows.end());
  expected.push_back("\nDynamically allocated memory at       amaxmodel [B,KiB,MiB]:            0       0.000     0.000");
  EXPECT_EQ(log.records(), expected);
}

TEST_F(MemoryReport, TotalLinesNameTheRoutineInFifteenColumns)
{
  // Routine names are cut to 15 characters, so amaxsequence_db_window becomes amaxsequence_db, and
  // shorter names are right-aligned.
  EXPECT_EQ(alloc_routines::total_line("amaxsequence_db_window", 0),
            "\nDynamically allocated memory at amaxsequence_db [B,KiB,MiB]:            0       0.000     0.000");
  // 1048576 bytes is 1024.000 KiB and 1.000 MiB.
  EXPECT_EQ(alloc_routines::total_line("finish", 1048576),
            "\nDynamically allocated memory at          finish [B,KiB,MiB]:      1048576    1024.000     1.000");
}

// A record with one count/capacity pair, grown the way every growth
// operation grows its record.
struct grown {
  std::int32_t n = 0;
  // Capacity starts at 1, so any count above 1 forces growth.
  std::int32_t maxn = 1;
  trv::Array<std::int32_t, 1> data;
};

void amaxgrown(grown& g)
{
  // raise_capacity lifts maxn to n only when n is larger, so a count at or below capacity leaves
  // maxn alone.
  alloc_routines::raise_capacity(g.maxn, g.n);
  // With unchanged bounds the resize keeps the storage. With larger bounds the keep flag preserves
  // the old elements.
  g.data.resize(1, g.maxn, true, "alloc_grown", "data");
  // Reports at the current memory level, whether or not anything grew.
  alloc_routines::report_growth("amaxgrown");
}

TEST_F(MemoryReport, GrowthReportsEvenWhenNothingWasResized)
{
  grown g;
  g.data.resize(1, 10, true, "alloc_grown", "data");
  // A capacity of 10 above the count of 4 means the growth call resizes nothing.
  g.maxn = 10;
  g.data(3) = 9;
  g.n = 4;
  const void* storage = g.data.data();

  amaxgrown(g);  // memory switch off: no report
  EXPECT_TRUE(log.records().empty());

  trv_log_set(4, 1);
  amaxgrown(g);
  EXPECT_EQ(g.maxn, 10);
  // The storage address is unchanged, so no reallocation happened.
  EXPECT_EQ(g.data.data(), storage);
  EXPECT_EQ(g.data(3), 9);
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_EQ(log.records()[0],
            "\nDynamically allocated memory at       amaxgrown [B,KiB,MiB]:            0       0.000     0.000");

  log.clear();
  trv_log_set(4, 2);
  amaxgrown(g);
  // At level two the growth report is the full table: 1 header + 11 rows + 1 total.
  EXPECT_EQ(log.records().size(), 13u);
}

TEST_F(MemoryReport, GrowthRaisesCapacitiesExactlyToTheirCounts)
{
  grown g;
  g.data.resize(1, 1, true, "alloc_grown", "data");
  g.data(1) = 5;
  // A count of 2 over a capacity of 1 grows capacity to exactly 2, and the new element reads 0.
  g.n = 2;
  amaxgrown(g);
  EXPECT_EQ(g.maxn, 2);
  EXPECT_EQ(g.data.ubound(), 2);
  EXPECT_EQ(g.data(1), 5);
  EXPECT_EQ(g.data(2), 0);
  g.n = -3;  // a negative count changes nothing
  amaxgrown(g);
  EXPECT_EQ(g.maxn, 2);
}

TEST_F(MemoryReport, ListReportersCountRecordsAndTheLargest)
{
  trv::special_common::tarvesse_initialized = true;
  record* a = new_test_record(250);
  record* b = new_test_record(750);
  trv_log_set(4, 2);
  // Bytes per record come from its float array: 250 * 4 = 1000 and 750 * 4 = 3000.
  const auto bytes = [](const record& r) { return trv::memory_array::mem1real(r.values, "", 0); };
  // The sum is 4000. The row shows a count of 2, the largest record at 3000 and the total 4000.
  // "models" is only the label passed in.
  EXPECT_EQ(alloc_routines::mem1list(first_record, "models", 2, bytes), 4000);
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_EQ(log.records()[0], "         models s    1       2                                3000       4000");
  free_test_record(a);
  free_test_record(b);
}

}  // namespace
