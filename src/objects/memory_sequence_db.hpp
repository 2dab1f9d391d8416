// A sequence database as a whole: its chain and residue counts, the length
// of each chain, the open HDF5 file of a binary database, and the
// database's own window (the chains of a database read from text).
//
// The database owns its window and its open file: closing or freeing the
// database frees the window (taking it off the window list) and closes the
// file. A close that fails is reported through the global error record;
// freeing the database clears that record again, so freeing always
// completes without a pending error.
#pragma once

#include "objects/array.hpp"
#include "objects/memory_sequence_db_window.hpp"
#include "runtime/hdf5_files.hpp"
#include "runtime/trv_file.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace trv {

// An open binary database: the HDF5 file identifier and the file record
// of the HDF5 helpers (given and prepared name, mode, compressed flag).
// The reader that opens the file makes it with `new` and stores it in
// `sequence_db::hdf`; close_sequence_db_c_ deletes it.
struct seqdb_hdf_handle {
  hid_t file_id = -1;
  trv_file file;
};

struct sequence_db {
  std::int32_t nchains = 0;             // chains in the database
  std::int32_t maxchains = 1;           // upper bound of nseqdb
  std::int64_t nresidues = 0;           // residues of all chains
  Array<std::int32_t, 1> nseqdb;        // (maxchains) length of each chain
  seqdb_hdf_handle* hdf = nullptr;      // open binary database file, or null
  sequence_db_window* window = nullptr; // the database's own window, or null
  void* owner = nullptr;
  sequence_db* prev = nullptr;
  sequence_db* next = nullptr;
};
static_assert(std::is_standard_layout_v<sequence_db>);
static_assert(offsetof(sequence_db, nresidues) == 8 && offsetof(sequence_db, hdf) == 88);

// Closes the binary file of `db.hdf` (which must be set), frees the handle
// and sets `hdf` to null. status is 0, or 1 when closing failed; the
// failure is then in the global error record.
void close_sequence_db_c_(sequence_db& db, std::int32_t& status);

namespace memory_sequence_db {

// A new empty database on the live list; refuses to run before start-up.
void new_sequence_db(sequence_db*& out);
// Unlinks the database, runs dealloc_sequence_db and releases the record.
void free_sequence_db(sequence_db* db);
// Creation values, nseqdb of one element.
void init_sequence_db(sequence_db& db);
// Sizes nseqdb to maxchains, keeping contents.
void alloc_sequence_db(sequence_db& db, alloc_failure on_failure = alloc_failure::stop);
// Frees the window, closes the binary file (status 1 when that failed,
// with the error recorded) and sets nchains to 0; nresidues, maxchains and
// nseqdb stay.
void close_sequence_db(sequence_db& db, std::int32_t& status);
// As close_sequence_db, then a failed close leaves no pending error, and
// nseqdb is released.
void dealloc_sequence_db(sequence_db& db);
// Bytes of all live databases from `head` on (32 each plus nseqdb; the
// windows are measured on their own list); row at level 2 or more.
std::int64_t mem1sequence_db(const sequence_db* head, std::string_view row, int level);

}  // namespace memory_sequence_db

namespace alloc_routines {
// Raises maxchains to nchains and re-sizes nseqdb (contents kept); memory
// report when logging is on. With alloc_failure::report a request that
// cannot be met (215) throws, leaving nseqdb and maxchains as they were.
void amaxsequence_db(sequence_db& db, alloc_failure on_failure = alloc_failure::stop);
}  // namespace alloc_routines

}  // namespace trv
