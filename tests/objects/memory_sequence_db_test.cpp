// Sequence databases and their windows: creation values, closing with and
// without an open binary file, freeing with a window, growth and limits.
#include "objects/memory_sequence_db.hpp"

#include "objects/dynmem_common.hpp"
#include "objects/special_common.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace trv;

namespace {

class SequenceDb : public testing::Test {
protected:
  void SetUp() override
  {
    special_common::tarvesse_initialized = true;
    // Turns off HDF5's automatic error printing for the failing close below. trv_error_clear
    // leaves no pending error, which the tests read as code -1.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    trv_error_clear();
    memory_sequence_db::new_sequence_db(db);
  }
  void TearDown() override
  {
    // Guarded because tests that free db themselves set it to null.
    if (db) memory_sequence_db::free_sequence_db(db);
  }

  // Opens an HDF5 file made here as the database's binary file.
  void open_binary(const std::string& name)
  {
    trv_file made;
    // The file is created and closed first, then reopened through trv_hdf_open into a handle that
    // db owns, so close_sequence_db has a real open file to close.
    const hid_t fid = trv_hdf_create(name.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT, &made);
    ASSERT_GE(fid, 0);
    ASSERT_EQ(trv_hdf_close(fid, &made), 0);
    db->hdf = new seqdb_hdf_handle;
    db->hdf->file_id = trv_hdf_open(name.c_str(), 0, H5P_DEFAULT, &db->hdf->file);
    ASSERT_GE(db->hdf->file_id, 0);
  }

  // A handle whose close fails in the HDF5 library.
  void attach_broken_handle()
  {
    db->hdf = new seqdb_hdf_handle;
    // An invalid id makes the HDF5 close fail, which drives the error path.
    db->hdf->file_id = H5I_INVALID_HID;
  }

  sequence_db* db = nullptr;
};

TEST_F(SequenceDb, NewDatabaseIsEmpty)
{
  EXPECT_EQ(dynmem_common::first_sequence_db, db);
  EXPECT_EQ(db->nchains, 0);
  EXPECT_EQ(db->maxchains, 1);
  EXPECT_EQ(db->nresidues, 0);
  ASSERT_EQ(db->nseqdb.count(), 1);
  EXPECT_EQ(db->nseqdb(1), 0);
  EXPECT_EQ(db->hdf, nullptr);
  EXPECT_EQ(db->window, nullptr);
  EXPECT_EQ(db->owner, nullptr);
  // 32 fixed bytes plus the one 4-byte nseqdb element.
  EXPECT_EQ(memory_sequence_db::mem1sequence_db(db, "", 0), 32 + 4);
}

TEST_F(SequenceDb, ClosingWithNothingOpenOnlyForgetsTheChains)
{
  db->nchains = 3;
  db->nresidues = 120;
  // amaxsequence_db raises maxchains to nchains (3), so nseqdb(3) exists.
  alloc_routines::amaxsequence_db(*db);
  db->nseqdb(3) = 40;
  std::int32_t status = -1;
  // status is an out parameter; starting it at -1 shows that close writes 0.
  memory_sequence_db::close_sequence_db(*db, status);
  EXPECT_EQ(status, 0);
  // With no file open, close resets only nchains; nresidues, maxchains and the nseqdb contents
  // stay.
  EXPECT_EQ(db->nchains, 0);
  EXPECT_EQ(db->nresidues, 120);
  EXPECT_EQ(db->maxchains, 3);
  EXPECT_EQ(db->nseqdb(3), 40);
  EXPECT_EQ(trv::test::current_error().code, -1);
}

TEST_F(SequenceDb, ClosingABinaryDatabaseClosesItsFileAndRemovesTheCopy)
{
  trv::test::TempDir dir, scratch;
  // Points the library's working copy of the opened file at scratch, so the test can see the copy
  // appear on open and vanish on close.
  g_setenv("TARVESSE_TMPDIR", scratch.path().c_str(), TRUE);
  open_binary((dir / "db.hdf5.gz").string());
  EXPECT_FALSE(std::filesystem::is_empty(scratch.path()));
  std::int32_t status = -1;
  memory_sequence_db::close_sequence_db(*db, status);
  // Unset right after the close so later tests use the default directory again.
  g_unsetenv("TARVESSE_TMPDIR");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(db->hdf, nullptr);
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

TEST_F(SequenceDb, AFailedCloseIsReportedByCloseAndForgottenByFree)
{
  attach_broken_handle();
  std::int32_t status = 0;
  memory_sequence_db::close_sequence_db(*db, status);
  EXPECT_EQ(status, 1);
  // The handle is dropped even though the close failed, and the error message names hdf5err.
  EXPECT_EQ(db->hdf, nullptr);
  const auto error = trv::test::current_error();
  EXPECT_EQ(error.code, TRV_TARVESSE_ERROR);
  EXPECT_NE(error.message.find("hdf5err"), std::string::npos);

  // Cleared so the check below shows that free_sequence_db itself reports nothing.
  trv_error_clear();
  attach_broken_handle();
  // free_sequence_db also closes the broken handle, but the failure is not reported, and the
  // database is still unlinked from the global list.
  memory_sequence_db::free_sequence_db(db);
  db = nullptr;
  EXPECT_EQ(trv::test::current_error().code, -1);
  EXPECT_EQ(dynmem_common::first_sequence_db, nullptr);
}

TEST_F(SequenceDb, FreeingTheDatabaseFreesItsWindow)
{
  sequence_db_window* other = nullptr;
  memory_sequence_db_window::int_new_sequence_db_window(other);
  // The window created in db->window becomes the list head, with other behind it.
  memory_sequence_db_window::int_new_sequence_db_window(db->window);
  EXPECT_EQ(dynmem_common::first_sequence_db_window, db->window);
  memory_sequence_db::free_sequence_db(db);
  db = nullptr;
  // Freeing db also freed its window and unlinked it, leaving other alone with null links.
  EXPECT_EQ(dynmem_common::first_sequence_db_window, other);
  EXPECT_EQ(other->prev, nullptr);
  EXPECT_EQ(other->next, nullptr);
  memory_sequence_db_window::int_free_sequence_db_window(other);
  EXPECT_EQ(dynmem_common::first_sequence_db_window, nullptr);
}

class SequenceDbWindow : public testing::Test {
protected:
  void SetUp() override
  {
    special_common::tarvesse_initialized = true;
    memory_sequence_db_window::int_new_sequence_db_window(window);
  }
  void TearDown() override { memory_sequence_db_window::int_free_sequence_db_window(window); }

  // Writes every per-chain field for chains 1 to chains and marks residue 1, so the growth tests
  // can check what was kept.
  void fill(std::int32_t chains)
  {
    for (std::int32_t c = 1; c <= chains; ++c) {
      window->iseq(c) = 100 + c;
      window->codep(c) = std::string_view("1abcA");
      window->prottyp(c) = std::string_view("X");
      window->resol(c) = 2.0f;
    }
    // seq is indexed by residue, not chain, and only residue 1 is marked.
    window->seq(1) = 17;
  }

  sequence_db_window* window = nullptr;
};

TEST_F(SequenceDbWindow, NewWindowHoldsOneEmptyChain)
{
  EXPECT_EQ(dynmem_common::first_sequence_db_window, window);
  EXPECT_EQ(window->nresidues, 0);
  EXPECT_EQ(window->maxresidues, 1);
  EXPECT_EQ(window->nchains, 0);
  EXPECT_EQ(window->maxchains, 1);
  EXPECT_EQ(window->first_chain, 0);
  ASSERT_EQ(window->seq.count(), 1);
  EXPECT_EQ(window->seq(1), 0);
  EXPECT_EQ(window->codep(1).padded(), std::string(40, ' '));
  EXPECT_EQ(window->prottyp(1).padded(), " ");
  EXPECT_EQ(window->iseq(1), 0);
  EXPECT_FLOAT_EQ(window->resol(1), 0.0f);
  // The 40 and the 1 are the padded widths of codep and prottyp checked above.
  EXPECT_EQ(memory_sequence_db_window::mem1sequence_db_window(window, "", 0), 28 + 8 + 40 + 1 + 1 + 4);
}

TEST_F(SequenceDbWindow, GrowingKeepsContentsOnlyWhenAsked)
{
  window->nchains = 10;
  window->nresidues = 50;
  alloc_routines::amaxsequence_db_window(*window, true);
  fill(10);
  window->nchains = 12;
  // With true, growing from 10 to 12 chains keeps the values written by fill, including the
  // residue array.
  alloc_routines::amaxsequence_db_window(*window, true);
  EXPECT_EQ(window->iseq(10), 110);
  EXPECT_EQ(window->codep(10), "1abcA");
  EXPECT_EQ(window->seq(1), 17);

  window->nchains = 20;
  window->nresidues = 80;
  // With false, every regrown array comes back blank or zero, including seq(1).
  alloc_routines::amaxsequence_db_window(*window, false);
  EXPECT_EQ(window->maxchains, 20);
  EXPECT_EQ(window->maxresidues, 80);
  for (std::int32_t c = 1; c <= 20; ++c) {
    EXPECT_EQ(window->iseq(c), 0);
    EXPECT_TRUE(window->codep(c).blank());
    EXPECT_TRUE(window->prottyp(c).blank());
    EXPECT_FLOAT_EQ(window->resol(c), 0.0f);
  }
  EXPECT_EQ(window->seq(1), 0);
}

TEST_F(SequenceDbWindow, ResidueCapacitiesBeyondTheArrayLimitAreRefused)
{
  // Messages are loaded and logging goes to stderr inside the child process, so EXPECT_EXIT can
  // match the message text.
  const auto grow = [this] {
    trv::test::load_messages();
    trv::test::log_to_stderr();
    // 2 to the 31st residues is beyond the array limit, so the process exits with code 1 and
    // message 215 naming seq with code 2.
    window->nresidues = std::int64_t{1} << 31;
    alloc_routines::amaxsequence_db_window(*window, false);
  };
  EXPECT_EXIT(grow(), testing::ExitedWithCode(1), "alloc_s_215E> .* seq; code +2");
}

}  // namespace
