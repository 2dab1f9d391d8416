// HDF5 files with the file layer's name handling, the error-stack message,
// checked whole-dataset and hyperslab reads, and one-dimensional appends.
//
// The file record (a trv_file owned by the caller) keeps the given and
// prepared names, the mode and the compressed flag from create or open
// until close, when a temporary copy is removed or the written file is
// compressed into its name.
#include "runtime/hdf5_files.hpp"

#include "runtime/failure.hpp"
#include "runtime/file_compression.hpp"
#include "runtime/file_names.hpp"
#include "runtime/trv_file.hpp"

#include <tarvesse/log.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Clears only the two names; the mode and the compressed flag stay as they were.
void release_names(trv_file& file)
{
  file.given_path.clear();
  file.prepared_path.clear();
}

// Expands the name and prepares it for the record's mode; false when the
// preparation failed (it has logged why).
bool prepare(trv_file& file, const char* name)
{
  // The record is reset before preparation, and `compressed` is stored only after prepare_file
  // returns. A failed preparation therefore leaves no stale names and a false flag. The result is
  // true only when flag_of reports 0.
  file.given_path = name ? name : "";
  file.prepared_path.clear();
  file.compressed = false;
  return trv::flag_of([&] {
           bool compressed = false;
           file.prepared_path = trv::prepare_file(trv::expand_file_name(file.given_path), file.mode, compressed);
           file.compressed = compressed;
         }) == 0;
}

// After a failed create or open: no temporary file is left behind, and
// the record holds no names.
void abandon(trv_file& file)
{
  // A temporary file is removed only when preparation marked the file compressed and produced a
  // prepared name.
  if (file.compressed && !file.prepared_path.empty()) trv::remove_temporary_file(file.prepared_path);
  release_names(file);
}

// Error-stack walker: it keeps the description of the first entry visited, or "HDF5 error" for an
// entry without one. Later entries change nothing once the text is set, and returning 0 lets the
// walk go on.
herr_t first_error(unsigned, const H5E_error2_t* entry, void* data)
{
  auto* text = static_cast<std::string*>(data);
  if (text->empty()) *text = (entry->desc && entry->desc[0] != '\0') ? entry->desc : "HDF5 error";
  return 0;
}

herr_t count_entry(unsigned, const H5E_error2_t*, void* data)
{
  ++*static_cast<int*>(data);
  return 0;
}

}  // namespace

// Walking the stack only counts its entries; it does not clear them, so trv_hdf_handle_error can
// still report them afterwards.
bool trv::hdf_error_pending()
{
  int entries = 0;
  H5Ewalk2(H5E_DEFAULT, H5E_WALK_DOWNWARD, count_entry, &entries);
  return entries > 0;
}

extern "C" {

void trv_hdf_handle_error(void)
{
  trv::c_boundary("trv_hdf_handle_error", nullptr, [] {
    std::string text;
    H5Ewalk2(H5E_DEFAULT, H5E_WALK_DOWNWARD, first_error, &text);
    // Only the description of the first entry of the downward walk is logged; an empty stack gives
    // the generic message.
    if (text.empty())
      trv_logerror("hdf5err", TRV_TARVESSE_ERROR, "Generic error in HDF5 library");
    else
      trv_logerror("hdf5err", TRV_TARVESSE_ERROR, "%s", text.c_str());
  });
}

// The mode is set to "w" before prepare, so the name is prepared for writing. If preparation or
// H5Fcreate fails, abandon removes any temporary copy and clears the names, and -1 or HDF5's
// negative identifier is returned.
int64_t trv_hdf_create(const char* name, unsigned flags, int64_t create_plist, int64_t access_plist, trv_file* file)
{
  return trv::c_boundary_value("trv_hdf_create", hid_t{-1}, [&] {
    trv::require_open_file(file, "trv_hdf_create");
    file->mode = "w";
    if (!prepare(*file, name)) {
      abandon(*file);
      return hid_t{-1};
    }
    const hid_t id = H5Fcreate(file->prepared_path.c_str(), flags, create_plist, access_plist);
    if (id < 0) abandon(*file);
    return id;
  });
}

int64_t trv_hdf_open(const char* name, unsigned flags, int64_t access_plist, trv_file* file)
{
  // H5check makes HDF5 compare its header and library versions, and H5open initialises the library
  // before any HDF5 call below.
  H5check();
  H5open();
  return trv::c_boundary_value("trv_hdf_open", hid_t{-1}, [&] {
    trv::require_open_file(file, "trv_hdf_open");
    // "w+" is not a writing mode for preparation: a compressed file is
    // uncompressed first in both modes.
    file->mode = flags ? "w+" : "r";
    if (!prepare(*file, name)) {
      abandon(*file);
      return hid_t{-1};
    }
    // A nonzero `flags` opens the prepared file read-write; zero opens it read-only.
    const hid_t id = H5Fopen(file->prepared_path.c_str(), flags ? H5F_ACC_RDWR : H5F_ACC_RDONLY, access_plist);
    if (id < 0) abandon(*file);
    return id;
  });
}

// H5Fclose runs first, and unprepare_file runs only when it succeeded. After the null check the
// names are cleared on every path, including a failed close.
int trv_hdf_close(int64_t file_id, trv_file* file)
{
  // A null record is refused before the HDF5 file is closed.
  if (trv::flag_of([&] { trv::require_open_file(file, "trv_hdf_close"); })) return -1;
  herr_t status = H5Fclose(file_id);
  if (status >= 0) {
    status = trv::c_boundary_value("trv_hdf_close", herr_t{-1}, [&] {
      trv::unprepare_file(file->given_path, file->prepared_path, file->mode, file->compressed);
      return status;
    });
  }
  release_names(*file);
  return status;
}

int trv_dataset_get_ndsize(int64_t loc, const char* path, int rank, unsigned long long* dims)
{
  const std::string_view p(path);
  // Only an absolute path longer than "/" is looked up first. Relative paths go straight to
  // H5LTget_dataset_ndims.
  if (p.size() > 1 && p[0] == '/') {
    // Only a dataset known to be absent measures zero; a failed look-up
    // (a bad location, say) is a failure, not an empty dataset.
    const htri_t exists = H5LTpath_valid(loc, path, 1);
    if (exists < 0) return exists;
    if (exists == 0) {
      // `dims` must hold `rank` elements; each one is set to zero for an absent dataset.
      for (int d = 0; d < rank; ++d) dims[d] = 0;
      return 0;
    }
  }
  int found = 0;
  if (const herr_t status = H5LTget_dataset_ndims(loc, path, &found); status < 0) return status;
  // A dataset of another rank is logged as corrupt and gives -1 rather than HDF5's status.
  if (found != rank) {
    trv_logerror("get_dataset_1dsize", TRV_IO_ERROR,
                 "Corrupt datafile - dimensions of dataset %s are incorrect (was expecting %d, got %d)", path, rank,
                 found);
    return -1;
  }
  // Fills `dims` with the dataset's extents; a nonnegative HDF5 status is returned as 0.
  const herr_t status = H5LTget_dataset_info(loc, path, dims, nullptr, nullptr);
  return status < 0 ? status : 0;
}

int trv_dataset_read(int64_t loc, const char* path, int rank, const unsigned long long* dims, int64_t mem_type,
                     void* buffer)
{
  return trv::c_boundary_value("trv_dataset_read", herr_t{-1}, [&] {
    int found = 0;
    if (const herr_t status = H5LTget_dataset_ndims(loc, path, &found); status < 0) return status;
    // Both the rank and every extent must equal the caller's `dims` before anything is read into
    // `buffer`. A failed HDF5 look-up returns its own negative status.
    bool matches = found == rank;
    if (matches) {
      std::vector<hsize_t> extents(static_cast<std::size_t>(rank));
      if (const herr_t status = H5LTget_dataset_info(loc, path, extents.data(), nullptr, nullptr); status < 0)
        return status;
      for (int d = 0; d < rank; ++d) matches = matches && extents[d] == dims[d];
    }
    if (!matches) {
      trv_logerror("trv_dataset_read", TRV_IO_ERROR, "Corrupt datafile - dimensions of dataset %s are incorrect",
                   path);
      return herr_t{-1};
    }
    const herr_t status = H5LTread_dataset(loc, path, mem_type, buffer);
    return status < 0 ? status : 0;
  });
}

int trv_dataset_read_int(int64_t loc, const char* path, int rank, const unsigned long long* dims, int* buffer)
{
  H5open();
  // The typed readers differ only in the HDF5 memory type, which sets how many bytes each element
  // takes in `buffer`.
  return trv_dataset_read(loc, path, rank, dims, H5T_NATIVE_INT, buffer);
}

int trv_dataset_read_int64(int64_t loc, const char* path, int rank, const unsigned long long* dims,
                           int64_t* buffer)
{
  H5open();
  return trv_dataset_read(loc, path, rank, dims, H5T_NATIVE_INT64, buffer);
}

int trv_dataset_read_float(int64_t loc, const char* path, int rank, const unsigned long long* dims, float* buffer)
{
  H5open();
  return trv_dataset_read(loc, path, rank, dims, H5T_NATIVE_FLOAT, buffer);
}

int trv_dataset_read_double(int64_t loc, const char* path, int rank, const unsigned long long* dims,
                            double* buffer)
{
  H5open();
  return trv_dataset_read(loc, path, rank, dims, H5T_NATIVE_DOUBLE, buffer);
}

int trv_dataset_read_char(int64_t loc, const char* path, int rank, const unsigned long long* dims,
                          signed char* buffer)
{
  H5open();
  return trv_dataset_read(loc, path, rank, dims, H5T_NATIVE_SCHAR, buffer);
}

int trv_dataset_read_offset(int64_t loc, const char* path, int rank, const unsigned long long* offsets,
                            const unsigned long long* counts, int64_t mem_type, void* buffer)
{
  // Reads the block that starts at `offsets` with `counts` elements per dimension into a memory
  // space shaped exactly `counts`. `buffer` must hold the product of `counts` elements of
  // `mem_type`.
  const hid_t dataset = H5Dopen2(loc, path, H5P_DEFAULT);
  if (dataset < 0) return -1;
  const hid_t memory = H5Screate_simple(rank, counts, nullptr);
  const hid_t space = H5Dget_space(dataset);
  herr_t status = H5Sselect_hyperslab(space, H5S_SELECT_SET, offsets, nullptr, counts, nullptr);
  if (status >= 0) status = H5Dread(dataset, mem_type, memory, space, H5P_DEFAULT, buffer);
  // Every identifier is closed, whatever failed before.
  const bool closed[3] = {H5Sclose(space) >= 0, H5Sclose(memory) >= 0, H5Dclose(dataset) >= 0};
  // A failed close gives -1 even after a good read; otherwise the read's status is returned.
  return closed[0] && closed[1] && closed[2] ? status : -1;
}

int trv_dataset_append(int64_t dataset, unsigned long long* length, unsigned long long count, int64_t mem_type,
                       const void* data)
{
  // The dataset is extended first, and `*length` is updated as soon as that succeeds. A later
  // failed write still leaves `*length` equal to the new extent. For example, length 10 and count
  // 5 extend the dataset to 15 and write elements 10 to 14.
  const hsize_t start = *length;
  const hsize_t extended = start + count;
  if (const herr_t status = H5Dset_extent(dataset, &extended); status < 0) return status;
  *length = extended;
  const hid_t space = H5Dget_space(dataset);
  const hid_t memory = H5Screate_simple(1, &count, nullptr);
  herr_t status = H5Sselect_hyperslab(space, H5S_SELECT_SET, &start, nullptr, &count, nullptr);
  if (status >= 0) status = H5Dwrite(dataset, mem_type, memory, space, H5P_DEFAULT, data);
  const bool closed[2] = {H5Sclose(space) >= 0, H5Sclose(memory) >= 0};
  return closed[0] && closed[1] ? status : -1;
}

int trv_dataset_append_uchar(int64_t dataset, unsigned long long* length, unsigned long long count,
                             const unsigned char* data)
{
  H5open();
  return trv_dataset_append(dataset, length, count, H5T_NATIVE_UCHAR, data);
}

}  // extern "C"

std::int64_t trv::hdf_stored_elements(hid_t file, const char* path)
{
  const hid_t dataset = H5Dopen2(file, path, H5P_DEFAULT);
  if (dataset < 0) return -1;
  const hid_t plist = H5Dget_create_plist(dataset);
  const hid_t space = H5Dget_space(dataset);
  const hid_t type = H5Dget_type(dataset);
  std::int64_t stored = -1;
  // An element size of 0, or a type that could not be obtained, leaves the result at -1.
  const std::size_t type_bytes = type >= 0 ? H5Tget_size(type) : 0;
  if (plist >= 0 && space >= 0 && type_bytes > 0) {
    const H5D_layout_t layout = H5Pget_layout(plist);
    if (layout == H5D_COMPACT) {
      const hssize_t points = H5Sget_simple_extent_npoints(space);
      stored = points < 0 ? -1 : static_cast<std::int64_t>(points);
    } else if (layout == H5D_CHUNKED) {
      hsize_t chunks = 0, dims[H5S_MAX_RANK] = {};
      const int rank = H5Pget_chunk(plist, H5S_MAX_RANK, dims);
      if (rank > 0 && H5Dget_num_chunks(dataset, space, &chunks) >= 0) {
        // The per-chunk element count is multiplied with saturation: once it would pass INT64_MAX
        // it becomes most + 1 and the loop stops. The product with the chunk count saturates to
        // INT64_MAX. For example, 3 written chunks of 100x100 give 30000.
        constexpr auto most = static_cast<hsize_t>(INT64_MAX);
        hsize_t per_chunk = 1;
        for (int r = 0; r < rank && per_chunk <= most; ++r)
          per_chunk = dims[r] != 0 && per_chunk > most / dims[r] ? most + 1 : per_chunk * dims[r];
        stored = per_chunk > most || (per_chunk != 0 && chunks > most / per_chunk)
                     ? INT64_MAX
                     : static_cast<std::int64_t>(chunks * per_chunk);
      }
    } else if (layout >= 0) {
      // Contiguous and other layouts divide the allocated bytes by the element size, rounding
      // down.
      stored = static_cast<std::int64_t>(H5Dget_storage_size(dataset) / type_bytes);
    }
  }
  // Each identifier that was obtained is closed before returning.
  if (type >= 0) H5Tclose(type);
  if (space >= 0) H5Sclose(space);
  if (plist >= 0) H5Pclose(plist);
  H5Dclose(dataset);
  return stored;
}
