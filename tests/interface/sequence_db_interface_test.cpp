// The exported sequence-database functions over binary databases, which
// the C programs cannot write yet: the chain fetch, the window readers,
// closing, and windows handed out and freed.
#include <tarvesse/objects.h>
#include <tarvesse/sequence_db.h>

#include "objects/dynmem_common.hpp"
#include "support/seqdb_fixtures.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace trv;

namespace {

class SeqdbInterface : public test::SeqdbFixture {
protected:
  void read_binary(const test::BinaryDatabase& binary)
  {
    binary.write(path("db.h5"));
    const int limits[2] = {0, 0};
    int ierr = -1;
    trv_sequence_db_read(db, libs.get(), "all", path("db.h5").c_str(), "BINARY", 0, limits, &ierr);
    ASSERT_EQ(ierr, 0);
  }
};

TEST_F(SeqdbInterface, ChainsAreFetchedWindowByWindowFromZero)
{
  auto binary = test::BinaryDatabase::of_lengths({100, 50, 60, 5});
  binary.seqdb[150 + 3] = 200;  // residue 3 (from 0) of the third chain
  read_binary(binary);
  void* window = trv_sequence_db_window_new(db);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(db->window, nullptr);

  int ierr = -1;
  EXPECT_EQ(trv_sequence_db_chain_get(1, db, window, 2, &ierr), 0);
  EXPECT_EQ(ierr, 0);
  const auto* w = static_cast<const trv_sequence_db_window*>(window);
  EXPECT_EQ(w->first_chain, 2);
  EXPECT_EQ(w->nchains, 2);
  // The next chain is in the window: position 1, nothing read.
  const hid_t file = db->hdf->file_id;
  db->hdf->file_id = H5I_INVALID_HID;
  EXPECT_EQ(trv_sequence_db_chain_get(2, db, window, 2, &ierr), 1);
  EXPECT_EQ(ierr, 0);
  db->hdf->file_id = file;

  // Starts 101 and 151: residue r of position 1 is seq element 51 + r.
  EXPECT_EQ(static_cast<const std::int64_t*>(w->iseq.desc.base)[0], 101);
  EXPECT_EQ(trv_sequence_db_restype_get(window, 1, 3), -56);
  EXPECT_EQ(trv_sequence_db_restype_get(window, 1, 0), test::BinaryDatabase::residue(2, 0));
  EXPECT_EQ(trv_sequence_db_restype_get(window, 0, 49), test::BinaryDatabase::residue(1, 49));
  EXPECT_EQ(test::take(trv_sequence_db_code_get(window, 1)), "c3");
  EXPECT_EQ(test::take(trv_sequence_db_prottyp_get(window, 0)), "X");

  EXPECT_EQ(trv_sequence_db_chain_get(3, db, window, 0, &ierr), -1);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(test::current_error().code, TRV_VALUE_ERROR);
  EXPECT_EQ(w->first_chain, 2);  // nothing read

  trv_sequence_db_window_free(window, db);
  EXPECT_EQ(dynmem_common::first_sequence_db_window, nullptr);

  trv_sequence_db_close(db, &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(db->nchains, 0);
  EXPECT_EQ(db->hdf, nullptr);
  EXPECT_EQ(db->nseqdb(4), 5);
  EXPECT_EQ(test::open_hdf5_objects(), 0);
}

}  // namespace
