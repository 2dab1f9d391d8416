// The binary (HDF5) form of a profile.
#include "profiles/profile_hdf5.hpp"

#include "profiles/profile_routines.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/hdf5_files.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/trv_file.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace trv {

namespace {

// HDF5's automatic error printing off for the life of the guard.
class quiet_hdf5_errors {
 public:
  quiet_hdf5_errors()
  {
    // Saves the current automatic error handler and its data, then switches printing off; the
    // destructor restores both, so HDF5 itself prints nothing while the guard lives.
    H5Eget_auto2(H5E_DEFAULT, &func_, &data_);
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  }
  ~quiet_hdf5_errors() { H5Eset_auto2(H5E_DEFAULT, func_, data_); }
  quiet_hdf5_errors(const quiet_hdf5_errors&) = delete;
  quiet_hdf5_errors& operator=(const quiet_hdf5_errors&) = delete;

 private:
  H5E_auto2_t func_ = nullptr;
  void* data_ = nullptr;
};

// A profile file open through the file layer; closed (as failed) when an
// exception leaves the scope.
class profile_hdf5_file {
 public:
  // An id of -1 means no file is open; the destructor and close both rely on it.
  explicit profile_hdf5_file(hid_t id) : id_(id) {}
  ~profile_hdf5_file()
  {
    // Closes only a valid id and ignores the result, since this path is reached when an exception
    // leaves the scope.
    if (id_ >= 0) trv_hdf_close(id_, &record_);
  }
  profile_hdf5_file(const profile_hdf5_file&) = delete;
  profile_hdf5_file& operator=(const profile_hdf5_file&) = delete;
  trv_file* record() { return &record_; }
  // The id is set after construction, so record() already points at the member that the create or
  // open call fills.
  void set(hid_t id) { id_ = id; }
  hid_t id() const { return id_; }
  // Closes now; the HDF5 error on failure.
  void close()
  {
    const hid_t id = id_;
    // The id is cleared before closing, so the destructor never closes it a second time, even when
    // this close fails.
    id_ = -1;
    if (trv_hdf_close(id, &record_) < 0) profile_hdf5_fail();
  }
  [[noreturn]] static void profile_hdf5_fail()
  {
    // Reports the pending HDF5 error, then fails; it never returns.
    trv_hdf_handle_error();
    fail();
  }

 private:
  trv_file record_;
  hid_t id_ = -1;
};

void profile_hdf5_check(herr_t status)
{
  // Any negative HDF5 status ends the command through profile_hdf5_fail.
  if (status < 0) profile_hdf5_file::profile_hdf5_fail();
}

// A failed dataset helper: the HDF5 error, unless the helper logged its
// own dimension message.
void profile_dataset_check(int status)
{
  if (status >= 0) return;
  // A helper that logged its own dimension message leaves no HDF5 error pending, so only fail
  // runs.
  if (hdf_error_pending()) trv_hdf_handle_error();
  fail();
}

// The fixed-length, space-padded string type of `size` characters.
class profile_string_type {
 public:
  explicit profile_string_type(std::size_t size)
  {
    id_ = H5Tcopy(H5T_C_S1);
    // If copying the C string type, space padding or sizing fails, the copy is released before
    // failing, so no type id is left open.
    if (id_ < 0 || H5Tset_strpad(id_, H5T_STR_SPACEPAD) < 0 || H5Tset_size(id_, size) < 0) {
      release();
      profile_hdf5_file::profile_hdf5_fail();
    }
  }
  ~profile_string_type() { release(); }
  profile_string_type(const profile_string_type&) = delete;
  profile_string_type& operator=(const profile_string_type&) = delete;
  hid_t id() const { return id_; }

 private:
  void release()
  {
    // Only a valid id is closed, and it is reset to -1, so a second release does nothing.
    if (id_ >= 0) H5Tclose(id_);
    id_ = -1;
  }
  hid_t id_ = -1;
};

}  // namespace

void write_profile_c_(const std::string& file, const profile& prof, std::span<const char> residues)
{
  quiet_hdf5_errors quiet;
  profile_hdf5_file out(-1);
  // H5F_ACC_TRUNC overwrites an existing file of the same name.
  out.set(trv_hdf_create(file.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT, out.record()));
  if (out.id() < 0) profile_hdf5_file::profile_hdf5_fail();
  const hid_t id = out.id();
  // Shapes: single values are stored as 1-element datasets, the gap penalties as 2 values, the
  // per-row arrays as nseq entries, and residues as nseq x npos.
  const hsize_t one[1] = {1}, two[1] = {2};
  const hsize_t rows[1] = {static_cast<hsize_t>(prof.nseq)};
  const hsize_t cells[2] = {static_cast<hsize_t>(prof.nseq), static_cast<hsize_t>(prof.npos)};
  profile_hdf5_check(H5LTmake_dataset_int(id, "/n_prof_iterations", 1, one, &prof.n_prof_iterations));
  profile_hdf5_check(H5LTmake_dataset_float(id, "/matrix_offset", 1, one, &prof.matrix_offset));
  profile_hdf5_check(H5LTmake_dataset_float(id, "/gap_penalties_1d", 1, two, prof.gap_penalties_1d));
  // Seven integer per-row arrays, paired by index with the names below; read_profile_c_ uses the
  // same names in the same pairing.
  const Array<std::int32_t, 1>* per_row[7] = {&prof.iter, &prof.nres, &prof.i1res, &prof.i2res,
                                              &prof.j1res, &prof.j2res, &prof.neqv};
  const char* names[7] = {"/iter", "/nres", "/i1res", "/i2res", "/j1res", "/j2res", "/neqv"};
  for (int f = 0; f < 7; ++f) profile_hdf5_check(H5LTmake_dataset_int(id, names[f], 1, rows, per_row[f]->data()));
  profile_hdf5_check(H5LTmake_dataset_float(id, "/fid", 1, rows, prof.fid.data()));
  profile_hdf5_check(H5LTmake_dataset_double(id, "/evalue", 1, rows, prof.evalue.data()));
  // The caller's residues must hold nseq * npos characters, with row k starting at (k - 1) * npos,
  // which is how the reader splits them.
  profile_hdf5_check(H5LTmake_dataset_char(id, "/sequence", 2, cells, residues.data()));
  profile_string_type type1(1);
  // prottyp is written as 1 character per row and code as 40 space-padded characters per row.
  profile_hdf5_check(H5LTmake_dataset(id, "/prottyp", 1, rows, type1.id(), prof.prottyp.data()));
  profile_string_type type40(40);
  profile_hdf5_check(H5LTmake_dataset(id, "/code", 1, rows, type40.id(), prof.code.data()));
  // An explicit close, so that a failure to close is reported; afterwards the destructor sees -1.
  out.close();
}

void read_profile_c_(const std::string& file, profile& prof, const libraries& libs)
{
  quiet_hdf5_errors quiet;
  profile_hdf5_file in(-1);
  in.set(trv_hdf_open(file.c_str(), 0, H5P_DEFAULT, in.record()));
  if (in.id() < 0) profile_hdf5_file::profile_hdf5_fail();
  const hid_t id = in.id();

  unsigned long long extents[2] = {0, 0};
  // The extents of the residue table give the rows and positions. The conversion clamps them to
  // INT64_MAX so that check_profile_size sees non-negative sizes.
  profile_dataset_check(trv_dataset_get_ndsize(id, "/sequence", 2, extents));
  profile_routines::check_profile_size(static_cast<std::int64_t>(std::min<unsigned long long>(extents[0], INT64_MAX)),
                                       static_cast<std::int64_t>(std::min<unsigned long long>(extents[1], INT64_MAX)),
                                       file, "read_profile_binary");
  // The residue table must be in the file before the record is sized for it.
  if (const unsigned long long cells = extents[0] * extents[1]; cells > 0) {
    // Counts the elements actually stored. Fewer than rows x positions gives message 919 with the
    // file, the dataset, and the expected and stored counts.
    const std::int64_t stored = hdf_stored_elements(id, "/sequence");
    if (stored < 0) profile_hdf5_file::profile_hdf5_fail();
    if (static_cast<unsigned long long>(stored) < cells)
      io_routines::wrtmsg_fail(919, "read_profile_binary",
                               {.S = {file, "/sequence", std::to_string(cells), std::to_string(stored)}});
  }
  const auto nrows = static_cast<std::int32_t>(extents[0]);
  const auto npos = static_cast<std::int32_t>(extents[1]);
  // Sized to the checked extents before any read writes into the profile arrays.
  profile_routines::size_profile(prof, nrows, npos);

  // Every per-row read asks for extents[0] entries, so those datasets must match the residue
  // table's row count.
  const unsigned long long one[1] = {1}, two[1] = {2}, rows[1] = {extents[0]};
  profile_dataset_check(trv_dataset_read_int(id, "/n_prof_iterations", 1, one, &prof.n_prof_iterations));
  profile_dataset_check(trv_dataset_read_float(id, "/matrix_offset", 1, one, &prof.matrix_offset));
  profile_dataset_check(trv_dataset_read_float(id, "/gap_penalties_1d", 1, two, prof.gap_penalties_1d));
  Array<std::int32_t, 1>* per_row[7] = {&prof.iter, &prof.nres, &prof.i1res, &prof.i2res,
                                        &prof.j1res, &prof.j2res, &prof.neqv};
  const char* names[7] = {"/iter", "/nres", "/i1res", "/i2res", "/j1res", "/j2res", "/neqv"};
  for (int f = 0; f < 7; ++f) profile_dataset_check(trv_dataset_read_int(id, names[f], 1, rows, per_row[f]->data()));
  profile_dataset_check(trv_dataset_read_float(id, "/fid", 1, rows, prof.fid.data()));
  profile_dataset_check(trv_dataset_read_double(id, "/evalue", 1, rows, prof.evalue.data()));
  std::vector<signed char> residues(static_cast<std::size_t>(extents[0] * extents[1]));
  // The read is skipped when there are no rows or no positions.
  if (!residues.empty()) profile_dataset_check(trv_dataset_read_char(id, "/sequence", 2, extents, residues.data()));
  profile_string_type type1(1);
  profile_dataset_check(trv_dataset_read(id, "/prottyp", 1, rows, type1.id(), prof.prottyp.data()));
  profile_string_type type40(40);
  profile_dataset_check(trv_dataset_read(id, "/code", 1, rows, type40.id(), prof.code.data()));
  // The file is closed before conversion, so a close failure is reported before the profile is
  // filled.
  in.close();

  // Bytes are looked up as unsigned characters (ichr2int), so any byte
  // indexes inside the 256-entry table.
  const auto n = static_cast<std::size_t>(npos);
  for (std::int32_t k = 1; k <= nrows; ++k) {
    const auto* row = reinterpret_cast<const char*>(residues.data()) + static_cast<std::size_t>(k - 1) * n;
    // Row k's npos bytes are converted into sprofile from (1, k); the span relies on positions
    // 1..npos of a row being contiguous.
    atom_residue_routines::chr2intn(std::span<const char>(row, n), std::span<int>(&prof.sprofile(1, k), n), libs);
  }
}

}  // namespace trv
