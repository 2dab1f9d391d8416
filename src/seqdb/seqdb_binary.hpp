// The binary form of a sequence database: an HDF5 file whose root group
// holds six one-dimensional datasets and nothing else.
//
//   /seqdb      unsigned 8-bit   R  residue types of all chains, one after another
//   /iseqdb     signed 64-bit    N  1-based start of chain k in /seqdb
//   /nseqdb     signed 32-bit    N  length of chain k
//   /resoldb    32-bit float     N  resolution of chain k
//   /prottypdb  string of 1      N  protein type, "S" or "X" (space-padded)
//   /codep      string of 40     N  code, space-padded
//
// /iseqdb(1) is 1 and each start is the previous start plus the previous
// length; the lengths add up to R. A database of no chains is a file with
// no datasets (an absent dataset measures 0). The residue bytes pass
// unchanged between /seqdb and a window's signed `seq`.
//
// These procedures report a malformed file through trv_logerror (class 8,
// routine "read_sequence_db") and an HDF5 failure through
// trv_hdf_handle_error (class 13, "hdf5err"), then throw trv::Failure.
// They write no numbered messages. Indices and capacities are the caller's
// contract, as for the array accessors: the window reader writes the
// window's `nchains` entries and `nresidues` residues into arrays the
// caller has sized.
#pragma once

#include "objects/memory_sequence_db.hpp"

#include <cstdint>
#include <string_view>

namespace trv {

// Length of a code in the file.
inline constexpr int seqdb_code_length = 40;
// Length of a protein type in the file.
inline constexpr int prottypdb_len = 1;

// Opens the binary database `name`. With `sizes_only` the file is measured
// (check_dataset_sizes) and closed, and the chain and residue counts go
// into `nchains` and `nresidues` (unchanged on failure). Otherwise the file
// stays open in a new handle attached to `db.hdf` and, with chains, the
// lengths are read into `nseqdb` (which must hold `nchains`); a negative
// length is a format error. A failed open leaves no handle; a failure after
// the open leaves the handle attached (the database's close releases it).
void read_sequence_db_c_(std::string_view name, sequence_db& db, bool sizes_only);

// The chain count (extent of /iseqdb) and residue count (extent of /seqdb)
// of an open file; every dataset must be of rank 1 and the five per-chain
// datasets of one extent, which fits a 32-bit count; /nseqdb and /seqdb
// must store every element they declare (written chunks, allocated
// storage), else message 919.
void check_dataset_sizes(hid_t file, std::string_view name, std::int32_t& nchains, std::int64_t& nresidues);

// Reads chains first_chain .. first_chain + nchains - 1 of the database's
// open file into the window (iseq, resol, prottyp, codep, then the
// `nresidues` residues from /seqdb at iseq(1)). The starts must be
// consecutive (iseq(j + 1) = iseq(j) + length of chain j) and lie inside
// /seqdb, else the "File corrupt" format error. On failure the arrays hold
// partial data; the caller empties the window.
void read_sequence_db_window_c_(const sequence_db& db, sequence_db_window& window);

// Writes a database whose chains are all in `window`, starts counted from
// seq(1), as a new binary file (an existing one is replaced; a name with a
// compression suffix is compressed at the close). The file is closed on
// every path; after a failure it is incomplete.
void write_sequence_db_c_(std::string_view name, const sequence_db& db, const sequence_db_window& window);

// Writes /iseqdb, /nseqdb, /resoldb, /prottypdb and /codep of `n` chains;
// codes are n texts of `code_length` bytes, protein types n bytes. Returns
// 0, or the first negative HDF5 status. Nothing is written when n is 0.
int trv_hdf_write_seqdb(hid_t file, std::int32_t n, const std::int64_t* iseq, const std::int32_t* nseqdb,
                        const char* codes, const float* resol, const char* prottyp, int code_length);

// An empty extendible dataset of unsigned bytes in chunks of `chunk`
// elements; its identifier, or a negative value.
hid_t create_chunked_dataset(hid_t file, const char* name, unsigned long long chunk);

}  // namespace trv

namespace trv {

// The streaming writer of the conversion: an output file whose /seqdb is
// extendible and grows by one chain at a time, and whose index datasets
// are written at the end. Use: setup, addseq once per chain, write, end.
struct convert_hdf5_state {
  hid_t file_id = H5I_INVALID_HID;
  hid_t dataset_id = H5I_INVALID_HID;
  unsigned long long appended = 0;  // residues in /seqdb so far
  trv_file file;
};

// Creates the output file (replacing one of that name) with an empty
// /seqdb in chunks of 1,048,576; the new record goes into `state`. A
// failure leaves no record and no open file.
void convert_hdf5_setup_(std::string_view name, convert_hdf5_state*& state);
// Appends `count` residue types to /seqdb.
void convert_hdf5_addseq_(convert_hdf5_state& state, const std::int8_t* codes, std::int64_t count);
// Writes the index datasets of the database's nchains chains from the
// window's iseq, codep, resol and prottyp and the database's nseqdb.
void convert_hdf5_write_(convert_hdf5_state& state, const sequence_db& db, const sequence_db_window& window);
// Closes /seqdb and the file (compressing it where its name asks) and frees
// the record; `state` becomes null. Each failure is logged and the step
// fails after the record is freed; with `quiet` nothing is logged and
// nothing fails (the clean-up after an earlier failure).
void convert_hdf5_end_(convert_hdf5_state*& state, bool quiet = false);

namespace seqdb_test_hooks {
// Tests set it to make the next index write of the conversion fail in the
// HDF5 library.
inline bool fail_next_index_write = false;
}  // namespace seqdb_test_hooks

}  // namespace trv
