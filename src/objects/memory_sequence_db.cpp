// Lifecycle of sequence databases, and the close of their binary file.
#include "objects/memory_sequence_db.hpp"

#include "objects/alloc_routines.hpp"
#include "objects/dynmem_common.hpp"
#include "objects/memory_array.hpp"
#include "runtime/failure.hpp"

#include <tarvesse/log.h>

namespace trv {

void close_sequence_db_c_(sequence_db& db, std::int32_t& status)
{
  status = 0;
  if (trv_hdf_close(db.hdf->file_id, &db.hdf->file) < 0) {
    // A failure of the file layer after a good HDF5 close (compressing the
    // file back) has been reported already; only an HDF5 failure is
    // still to be turned into the error record.
    if (hdf_error_pending()) trv_hdf_handle_error();
    status = 1;
  }
  delete db.hdf;
  db.hdf = nullptr;
}

namespace memory_sequence_db {

namespace {

std::int64_t database_bytes(const sequence_db& db) { return 32 + memory_array::mem(db.nseqdb, "", 0); }

// The steps shared by close and dealloc.
void close_parts(sequence_db& db, std::int32_t& status)
{
  status = 0;
  if (db.window != nullptr) {
    memory_sequence_db_window::int_free_sequence_db_window(db.window);
    db.window = nullptr;
  }
  if (db.hdf != nullptr) close_sequence_db_c_(db, status);
  db.nchains = 0;
}

}  // namespace

void new_sequence_db(sequence_db*& out)
{
  out = alloc_routines::new_record(dynmem_common::first_sequence_db, init_sequence_db);
}

void free_sequence_db(sequence_db* db)
{
  alloc_routines::free_record(dynmem_common::first_sequence_db, db, dealloc_sequence_db);
}

void init_sequence_db(sequence_db& db)
{
  db.nchains = 0;
  db.maxchains = 1;
  db.nresidues = 0;
  db.hdf = nullptr;
  db.window = nullptr;
  db.nseqdb.resize(1, 1, true, "alloc_sequence_db", "nseqdb");
}

void alloc_sequence_db(sequence_db& db, alloc_failure on_failure)
{
  db.nseqdb.resize(1, db.maxchains, true, "alloc_sequence_db", "nseqdb", on_failure);
}

void close_sequence_db(sequence_db& db, std::int32_t& status) { close_parts(db, status); }

void dealloc_sequence_db(sequence_db& db)
{
  std::int32_t status = 0;
  close_parts(db, status);
  if (status != 0) clear_trv_error_();
  db.nseqdb.release();
}

std::int64_t mem1sequence_db(const sequence_db* head, std::string_view row, int level)
{
  return alloc_routines::mem1list(head, row, level, database_bytes);
}

}  // namespace memory_sequence_db

namespace alloc_routines {

void amaxsequence_db(sequence_db& db, alloc_failure on_failure)
{
  const std::int32_t old_chains = db.maxchains;
  raise_capacity(db.maxchains, db.nchains);
  try {
    memory_sequence_db::alloc_sequence_db(db, on_failure);
  } catch (const Failure&) {
    db.maxchains = old_chains;
    throw;
  }
  report_growth("amaxsequence_db");
}

}  // namespace alloc_routines
}  // namespace trv
