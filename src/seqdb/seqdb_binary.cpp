// Opening, measuring, reading and writing binary sequence databases.
#include "seqdb/seqdb_binary.hpp"

#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"

#include <tarvesse/log.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace trv {

namespace {

// Routine name under which every error of this file is logged, so binary-reader failures appear
// under the read command's name.
constexpr const char* seqdb_routine = "read_sequence_db";
constexpr const char* corrupt_starts_text = "File corrupt; iseqdb and nresdb point to invalid residues";

// An HDF5 step failed: log the first entry of the error stack (or the
// generic text) as the error, and fail.
[[noreturn]] void seqdb_hdf_fail()
{
  trv_hdf_handle_error();
  fail();
}

// Logs a file-format error with the file name put into the format's one %s, then fails; every
// caller passes a format with exactly one %s.
[[noreturn]] void seqdb_format_fail(const char* format, const std::string& name)
{
  trv_logerror(seqdb_routine, TRV_FILE_FORMAT_ERROR, format, name.c_str());
  fail();
}

// A copy of the C string type with space padding, closed when it goes.
class seqdb_string_type {
public:
  // The predefined C string type is copied so that resizing touches only this copy; a failed copy
  // or padding step closes what exists before failing, since the destructor does not run when the
  // constructor throws.
  seqdb_string_type() : id_(H5Tcopy(H5T_C_S1))
  {
    if (id_ < 0 || H5Tset_strpad(id_, H5T_STR_SPACEPAD) < 0) {
      close();
      seqdb_hdf_fail();
    }
  }
  ~seqdb_string_type() { close(); }
  seqdb_string_type(const seqdb_string_type&) = delete;
  seqdb_string_type& operator=(const seqdb_string_type&) = delete;
  // The type set to `length` bytes, or a negative value.
  hid_t sized(std::size_t length) { return H5Tset_size(id_, length) < 0 ? H5I_INVALID_HID : id_; }

private:
  // Guarded and reset to the invalid id, so closing twice (constructor failure path, then nothing,
  // or destructor) never closes an id twice.
  void close()
  {
    if (id_ >= 0) H5Tclose(id_);
    id_ = H5I_INVALID_HID;
  }
  hid_t id_;
};

// Opens `name` read-only into a new handle; reports and fails when it
// cannot (the file layer has reported a name it could not prepare).
std::unique_ptr<seqdb_hdf_handle> open_seqdb_file(const std::string& name)
{
  // The handle exists before the open because trv_hdf_open fills handle->file; on failure the
  // unique_ptr frees it.
  auto handle = std::make_unique<seqdb_hdf_handle>();
  handle->file_id = trv_hdf_open(name.c_str(), 0, H5P_DEFAULT, &handle->file);
  if (handle->file_id < 0) {
    if (hdf_error_pending()) trv_hdf_handle_error();
    fail();
  }
  return handle;
}

// One block of `count` elements at `offset` of a one-dimensional dataset.
void read_seqdb_block(hid_t file, const char* path, std::int64_t offset, std::int64_t count, hid_t mem_type,
                      void* buffer)
{
  // Offset and count become unsigned HDF5 sizes and the block is read as one range of the
  // one-dimensional dataset into the caller's buffer.
  const hsize_t start = static_cast<hsize_t>(offset);
  const hsize_t extent = static_cast<hsize_t>(count);
  if (trv_dataset_read_offset(file, path, 1, &start, &extent, mem_type, buffer) < 0) seqdb_hdf_fail();
}

}  // namespace

// Measures the six datasets: index 1 (/seqdb) is the total residue count, the other five are
// per-chain and must all match /iseqdb; for example three chains of 120 residues give extents {3,
// 120, 3, 3, 3, 3}.
void check_dataset_sizes(hid_t file, std::string_view name, std::int32_t& nchains, std::int64_t& nresidues)
{
  static constexpr std::array<const char*, 6> datasets = {"/iseqdb", "/seqdb", "/nseqdb",
                                                          "/resoldb", "/prottypdb", "/codep"};
  std::array<hsize_t, 6> extents{};
  for (std::size_t d = 0; d < datasets.size(); ++d)
    if (trv_dataset_get_ndsize(file, datasets[d], 1, &extents[d]) < 0) seqdb_hdf_fail();
  const std::string file_name(name);
  for (const std::size_t d : {2, 3, 4, 5}) {
    if (extents[d] != extents[0])
      seqdb_format_fail("File %s is an invalid binary sequence database; datasets iseqdb, nseqdb, resoldb, "
                        "prottypdb and codep must be of the same dimension",
                        file_name);
  }
  // The chain count must fit the int32 nchains and window indices.
  if (extents[0] > static_cast<hsize_t>(INT32_MAX))
    seqdb_format_fail("File %s is an invalid binary sequence database; it holds more than 2147483647 chains",
                      file_name);
  // Caps the unsigned extent so the cast to the signed nresidues below cannot turn negative.
  if (extents[1] > static_cast<hsize_t>(INT64_MAX))
    seqdb_format_fail("File %s is an invalid binary sequence database; dataset seqdb is too large", file_name);
  // Nothing is sized from a count the file does not hold: the chain lengths
  // are read whole at the open, the residues by windows.
  for (const std::size_t d : {2, 1}) {
    if (extents[d] == 0) continue;  // an empty database has no datasets
    const std::int64_t stored = hdf_stored_elements(file, datasets[d]);
    if (stored < 0) seqdb_hdf_fail();
    if (static_cast<hsize_t>(stored) < extents[d])
      io_routines::wrtmsg_fail(919, seqdb_routine,
                               {.S = {file_name, datasets[d], std::to_string(extents[d]), std::to_string(stored)}});
  }
  // The outputs are written only after every check passed, so a failure leaves them untouched.
  nchains = static_cast<std::int32_t>(extents[0]);
  nresidues = static_cast<std::int64_t>(extents[1]);
}

// With sizes_only the file is opened, measured and closed and only the counts reach db; otherwise
// the file stays open in db and the lengths are read, which relies on db.nchains and an nseqdb of
// that many entries being in place from an earlier measuring call.
void read_sequence_db_c_(std::string_view name, sequence_db& db, bool sizes_only)
{
  const std::string file_name(name);
  std::unique_ptr<seqdb_hdf_handle> handle = open_seqdb_file(file_name);
  if (sizes_only) {
    std::int32_t nchains = 0;
    std::int64_t nresidues = 0;
    try {
      check_dataset_sizes(handle->file_id, file_name, nchains, nresidues);
    } catch (const Failure&) {
      trv_hdf_close(handle->file_id, &handle->file);  // the first error is the one kept
      throw;
    }
    // A close failure after a good measurement still fails, and the counts are then not stored.
    if (trv_hdf_close(handle->file_id, &handle->file) < 0) {
      if (hdf_error_pending()) trv_hdf_handle_error();
      fail();
    }
    db.nchains = nchains;
    db.nresidues = nresidues;
    return;
  }

  // The database owns the open file from here, so a failure in the length read leaves it open in
  // db for a later close.
  db.hdf = handle.release();
  if (db.nchains < 1) return;
  const hsize_t extent = static_cast<hsize_t>(db.nchains);
  // All db.nchains lengths are read in one call into nseqdb(1) onward, which the loop below treats
  // as contiguous.
  if (trv_dataset_read_int(db.hdf->file_id, "/nseqdb", 1, &extent, &db.nseqdb(1)) < 0) seqdb_hdf_fail();
  const std::int32_t* lengths = &db.nseqdb(1);
  for (std::int32_t i = 0; i < db.nchains; ++i) {
    // A negative length would break the start checks every window read makes, so it is rejected at
    // the open.
    if (lengths[i] < 0)
      seqdb_format_fail("File %s is an invalid binary sequence database; dataset nseqdb holds a negative length",
                        file_name);
  }
}

// Fills a window for chains first_chain to first_chain + nchains - 1 from the file kept open by
// the full open; the four per-chain datasets go to the window's arrays starting at index 1.
void read_sequence_db_window_c_(const sequence_db& db, sequence_db_window& window)
{
  if (db.hdf == nullptr) {
    trv_logerror(seqdb_routine, TRV_TARVESSE_ERROR, "The sequence database has no binary file open");
    fail();
  }
  const hid_t file = db.hdf->file_id;
  // Chains are 1-based and dataset offsets 0-based: first_chain 1 reads from offset 0.
  const std::int64_t offset = window.first_chain - 1;
  const std::int32_t count = window.nchains;
  read_seqdb_block(file, "/iseqdb", offset, count, H5T_NATIVE_INT64, &window.iseq(1));
  read_seqdb_block(file, "/resoldb", offset, count, H5T_NATIVE_FLOAT, &window.resol(1));
  {
    // One space-padded string type is resized for each field and closed at the end of this block;
    // space padding matches the blank-padded fixed-width codes.
    seqdb_string_type text;
    hid_t type = text.sized(prottypdb_len);
    if (type < 0) seqdb_hdf_fail();
    read_seqdb_block(file, "/prottypdb", offset, count, type, window.prottyp(1).data());
    type = text.sized(seqdb_code_length);
    if (type < 0) seqdb_hdf_fail();
    read_seqdb_block(file, "/codep", offset, count, type, window.codep(1).data());
  }

  // Every reader of the window takes residue k of entry j at
  // seq(iseq(j) - iseq(1) + k): the starts must follow the lengths and the
  // run must lie inside /seqdb.
  const std::int64_t* starts = &window.iseq(1);
  const std::int32_t* lengths = &db.nseqdb(window.first_chain);
  // Example: a window of lengths 10, 0, 4 needs starts 101, 111, 111 and window.nresidues 14, and
  // then 100 <= db.nresidues - 14, so /seqdb must hold at least 114 residues.
  bool consistent = starts[0] >= 1 && starts[0] - 1 <= db.nresidues - window.nresidues;
  for (std::int32_t j = 0; consistent && j + 1 < count; ++j) consistent = starts[j + 1] == starts[j] + lengths[j];
  if (!consistent) {
    trv_logerror(seqdb_routine, TRV_FILE_FORMAT_ERROR, "%s", corrupt_starts_text);
    fail();
  }
  // An empty window reads no residues and leaves seq untouched.
  if (window.nresidues > 0)
    read_seqdb_block(file, "/seqdb", starts[0] - 1, window.nresidues, H5T_NATIVE_UCHAR, &window.seq(1));
}

// Writes the five per-chain datasets, stopping at the first failed step and returning its status;
// the string type is closed on every path after its creation, and a close error is returned only
// when all writes succeeded. With n zero nothing is written, so an empty database has no datasets.
int trv_hdf_write_seqdb(hid_t file, std::int32_t n, const std::int64_t* iseq, const std::int32_t* nseqdb,
                        const char* codes, const float* resol, const char* prottyp, int code_length)
{
  if (n == 0) return 0;
  const hsize_t extent = static_cast<hsize_t>(n);
  herr_t status = H5LTmake_dataset(file, "/iseqdb", 1, &extent, H5T_NATIVE_INT64, iseq);
  if (status >= 0) status = H5LTmake_dataset_int(file, "/nseqdb", 1, &extent, nseqdb);
  if (status >= 0) status = H5LTmake_dataset_float(file, "/resoldb", 1, &extent, resol);
  if (status < 0) return status;
  const hid_t type = H5Tcopy(H5T_C_S1);
  if (type < 0) return static_cast<int>(type);
  status = H5Tset_strpad(type, H5T_STR_SPACEPAD);
  if (status >= 0) status = H5Tset_size(type, prottypdb_len);
  if (status >= 0) status = H5LTmake_dataset(file, "/prottypdb", 1, &extent, type, prottyp);
  // The same type is reused at code_length bytes, each code taking that many contiguous bytes of
  // `codes`.
  if (status >= 0) status = H5Tset_size(type, static_cast<std::size_t>(code_length));
  if (status >= 0) status = H5LTmake_dataset(file, "/codep", 1, &extent, type, codes);
  const herr_t closed = H5Tclose(type);
  return status < 0 ? status : (closed < 0 ? closed : 0);
}

// Creates an empty one-dimensional byte dataset with unlimited maximum size, which HDF5 allows
// only with chunking; returns its id or a negative value, and closes the property list and
// dataspace either way.
hid_t create_chunked_dataset(hid_t file, const char* name, unsigned long long chunk)
{
  const hid_t plist = H5Pcreate(H5P_DATASET_CREATE);
  if (plist < 0) return -1;
  const hsize_t chunk_extent = chunk;
  if (H5Pset_chunk(plist, 1, &chunk_extent) < 0) {
    H5Pclose(plist);
    return -1;
  }
  const hsize_t current = 0;
  const hsize_t maximum = H5S_UNLIMITED;
  const hid_t space = H5Screate_simple(1, &current, &maximum);
  hid_t dataset = -1;
  if (space >= 0) {
    dataset = H5Dcreate2(file, name, H5T_NATIVE_UCHAR, space, H5P_DEFAULT, plist, H5P_DEFAULT);
    H5Sclose(space);
  }
  H5Pclose(plist);
  return dataset;
}

// Truncates any existing file; with no chains it closes the file with no datasets written.
void write_sequence_db_c_(std::string_view name, const sequence_db& db, const sequence_db_window& window)
{
  const std::string file_name(name);
  trv_file record;
  const hid_t file = trv_hdf_create(file_name.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT, &record);
  if (file < 0) {
    if (hdf_error_pending()) trv_hdf_handle_error();
    fail();
  }
  const std::int32_t n = db.nchains;
  bool written = true;
  if (n > 0) {
    written = trv_hdf_write_seqdb(file, n, &window.iseq(1), &db.nseqdb(1), window.codep(1).data(), &window.resol(1),
                                  window.prottyp(1).data(), seqdb_code_length) >= 0;
    // The residue count is the last chain's start plus its length minus one: iseq(n) 111 and
    // nseqdb(n) 4 give 114, which holds when iseq(1) is 1.
    const hsize_t residues = static_cast<hsize_t>(window.iseq(n) + db.nseqdb(n) - 1);
    // H5LTmake_dataset wants a buffer even for no elements.
    static const unsigned char no_residues = 0;
    const void* data = residues > 0 ? static_cast<const void*>(&window.seq(1)) : &no_residues;
    if (written) written = H5LTmake_dataset(file, "/seqdb", 1, &residues, H5T_NATIVE_UCHAR, data) >= 0;
  }
  if (!written) {
    trv_hdf_handle_error();
    trv_hdf_close(file, &record);  // the write's error is the one kept
    fail();
  }
  if (trv_hdf_close(file, &record) < 0) {
    if (hdf_error_pending()) trv_hdf_handle_error();
    fail();
  }
}

}  // namespace trv

namespace trv {

// The conversion calls run setup, any number of residue appends, one index write, then end; setup
// creates the file and an empty /seqdb in chunks of 1048576 bytes and hands ownership to the
// caller through `state`.
void convert_hdf5_setup_(std::string_view name, convert_hdf5_state*& state)
{
  const std::string file_name(name);
  auto record = std::make_unique<convert_hdf5_state>();
  record->file_id = trv_hdf_create(file_name.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT, &record->file);
  if (record->file_id < 0) {
    if (hdf_error_pending()) trv_hdf_handle_error();
    fail();
  }
  // On failure the file is closed and the record freed before failing, so `state` is left unset.
  record->dataset_id = create_chunked_dataset(record->file_id, "/seqdb", 1048576);
  if (record->dataset_id < 0) {
    trv_hdf_handle_error();
    trv_hdf_close(record->file_id, &record->file);
    fail();
  }
  state = record.release();
}

// Appends `count` residue codes to /seqdb, passing state.appended by address; counts below one
// write nothing.
void convert_hdf5_addseq_(convert_hdf5_state& state, const std::int8_t* codes, std::int64_t count)
{
  if (count < 1) return;
  if (trv_dataset_append_uchar(state.dataset_id, &state.appended, static_cast<unsigned long long>(count),
                               reinterpret_cast<const unsigned char*>(codes)) < 0)
    seqdb_hdf_fail();
}

void convert_hdf5_write_(convert_hdf5_state& state, const sequence_db& db, const sequence_db_window& window)
{
  hid_t file = state.file_id;
  // A set test hook is cleared and makes this one index write use an invalid file id so that it
  // fails; the hook is consumed even when there are no chains.
  if (seqdb_test_hooks::fail_next_index_write) {
    seqdb_test_hooks::fail_next_index_write = false;
    file = H5I_INVALID_HID;
  }
  if (db.nchains < 1) return;
  if (trv_hdf_write_seqdb(file, db.nchains, &window.iseq(1), &db.nseqdb(1), window.codep(1).data(),
                          &window.resol(1), window.prottyp(1).data(), seqdb_code_length) < 0)
    seqdb_hdf_fail();
}

// Takes the record back and clears the caller's pointer first, so it is freed on every path; the
// file close runs even after a failed dataset close, only the first failure is reported, and with
// quiet set nothing is logged and it returns normally.
void convert_hdf5_end_(convert_hdf5_state*& state, bool quiet)
{
  std::unique_ptr<convert_hdf5_state> record(state);
  state = nullptr;
  bool failed = false;
  if (H5Dclose(record->dataset_id) < 0) {
    failed = true;
    if (!quiet) trv_hdf_handle_error();
  }
  if (trv_hdf_close(record->file_id, &record->file) < 0 && !failed) {
    failed = true;
    if (!quiet && hdf_error_pending()) trv_hdf_handle_error();
  }
  if (failed && !quiet) fail();
}

}  // namespace trv
