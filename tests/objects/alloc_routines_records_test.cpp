// The object world with every top-level record type: tear-down of all
// live records and the memory report over the eleven counted categories.
#include "objects/alloc_routines.hpp"

#include "objects/dynmem_common.hpp"
#include "objects/memory_alignment.hpp"
#include "objects/memory_density.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/memory_group_restraints.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_md_optimizer.hpp"
#include "objects/memory_model.hpp"
#include "objects/memory_profile.hpp"
#include "objects/memory_saxsdata.hpp"
#include "objects/memory_sequence_db.hpp"
#include "objects/residues_common.hpp"
#include "objects/restr_common.hpp"
#include "objects/special_common.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

using namespace trv;

namespace {

class AllRecords : public testing::Test {
protected:
  void SetUp() override
  {
    // nulalloc empties every list head, so each test starts with no live records.
    special_common::tarvesse_initialized = true;
    restr_common::maxphycns = 3;
    alloc_routines::nulalloc();
  }
};

TEST_F(AllRecords, DeallocFreesEveryListedTypeAndLeavesTheOptimizers)
{
  // Two records of each listed type; a database owning its window next to
  // a window of its own, so that freeing in the wrong order would free the
  // owned window twice (the sanitizer build reports it, and any record or
  // array left behind).
  alloc_routines::inialloc();
  // Two rounds put two records on each list, so tear-down has to walk past each head.
  for (int round = 0; round < 2; ++round) {
    alignment* aln;
    memory_alignment::new_alignment(aln);
    aln->nseq = 2;
    // nseq = 2 makes amaxalignment size the sequence arrays so that alnseq(2) can be indexed.
    alloc_routines::amaxalignment(*aln);
    aln->alnseq(2).code = cstring_from_fixed_("code");
    model* mdl;
    memory_model::new_model(mdl);
    sequence_db* db;
    memory_sequence_db::new_sequence_db(db);
    // The database's own window is created next to a free-standing window on the same list.
    memory_sequence_db_window::int_new_sequence_db_window(db->window);
    sequence_db_window* window;
    memory_sequence_db_window::int_new_sequence_db_window(window);
    profile* prof;
    memory_profile::new_profile(prof);
    prof->filename = cstring_from_fixed_("p.prf");
    saxsdata* sx;
    memory_saxsdata::new_saxsdata(sx);
    libraries* libs;
    memory_libraries::new_libraries(libs);
    density* map;
    memory_density::new_density(map);
    energy_data* ed;
    memory_energy_data::new_energy_data(ed);
    io_data* io;
    memory_io_data::new_io_data(io);
    group_restraints* gr;
    memory_group_restraints::new_group_restraints(gr);
    pssmdbobj* pssm;
    memory_pssmdbobj::new_pssmdbobj(pssm);
  }
  md_optimizer* md;
  // The MD optimizer is created once, outside the loop, to check that tear-down leaves optimizer
  // lists alone.
  memory_md_optimizer::new_md_optimizer(md);

  alloc_routines::dealloc_();
  EXPECT_EQ(residues_common::strpool, nullptr);
  EXPECT_EQ(dynmem_common::first_alignment, nullptr);
  EXPECT_EQ(dynmem_common::first_model, nullptr);
  EXPECT_EQ(dynmem_common::first_sequence_db, nullptr);
  EXPECT_EQ(dynmem_common::first_sequence_db_window, nullptr);
  EXPECT_EQ(dynmem_common::first_profile, nullptr);
  EXPECT_EQ(dynmem_common::first_saxsdata, nullptr);
  EXPECT_EQ(dynmem_common::first_libraries, nullptr);
  EXPECT_EQ(dynmem_common::first_density, nullptr);
  EXPECT_EQ(dynmem_common::first_energy_data, nullptr);
  EXPECT_EQ(dynmem_common::first_io_data, nullptr);
  EXPECT_EQ(dynmem_common::first_group_restraints, nullptr);
  EXPECT_EQ(dynmem_common::first_pssmdbobj, nullptr);
  // The optimizer list still has md at its head, so the test frees it itself.
  EXPECT_EQ(dynmem_common::first_md_optimizer, md);
  memory_md_optimizer::free_md_optimizer(md);
}

TEST_F(AllRecords, MemoryReportCountsTheLiveRecordsOfEachCategory)
{
  alignment* a1;
  alignment* a2;
  memory_alignment::new_alignment(a1);
  memory_alignment::new_alignment(a2);
  a2->nseq = 3;
  // a2 is grown to three sequences, so it outweighs the unsized a1.
  alloc_routines::amaxalignment(*a2);
  libraries* libs;
  memory_libraries::new_libraries(libs);
  pssmdbobj* pssm;  // not a counted category
  memory_pssmdbobj::new_pssmdbobj(pssm);

  // a2 is the head and a1 the last record of the list.
  const std::int64_t small = memory_alignment::mem1alignment(a1, "", 0);
  // Measured from the head, the sum covers both records.
  const std::int64_t both = memory_alignment::mem1alignment(a2, "", 0);
  // The difference isolates a2, the largest record, which fills the largest-record column of the
  // row.
  const std::int64_t large = both - small;
  const std::int64_t lib_bytes = memory_libraries::mem1libraries(libs, "", 0);

  trv::test::LogCapture log;
  // Memory level two writes the full table: the header, one row per category and the total.
  trv_log_set(4, 2);
  alloc_routines::mem_allocated(2, "amaxalignment");
  // Bounds (1:2) and (1:1) stand for two alignments and one library in the rows.
  const Bounds two[1] = {{1, 2}}, one[1] = {{1, 1}};
  EXPECT_TRUE(log.contains(memory_array::report_row("alnment", 's', two, large, both)));
  EXPECT_TRUE(log.contains(memory_array::report_row("libs", 's', one, lib_bytes, lib_bytes)));
  // A category with no records prints bounds (1:0) and zero bytes.
  EXPECT_TRUE(log.contains("         models s    1       0                                   0          0"));
  const std::string total = alloc_routines::total_line("amaxalignment", both + lib_bytes);
  EXPECT_EQ(log.records().back(), total);
  // 1 header + 11 category rows + 1 total line. The pssmdbobj record adds no row.
  EXPECT_EQ(log.records().size(), 1u + 11u + 1u);

  memory_pssmdbobj::free_pssmdbobj(pssm);
  memory_libraries::free_libraries(libs);
  memory_alignment::free_alignment(a1);
  memory_alignment::free_alignment(a2);
}

}  // namespace
