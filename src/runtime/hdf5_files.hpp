// HDF5 helpers for the binary sequence databases, binary profiles and
// statistical-potential libraries; declared in <tarvesse/hdf5.h>. This
// header adds the HDF5 library's own declarations and checks that the
// types of the public header are HDF5's.
#pragma once

#include <tarvesse/hdf5.h>

#include <hdf5.h>
#include <hdf5_hl.h>

#include <cstdint>
#include <type_traits>

static_assert(std::is_same_v<hid_t, int64_t>, "HDF5 identifiers are declared as int64_t");
static_assert(std::is_same_v<herr_t, int>, "HDF5 status values are declared as int");
static_assert(std::is_same_v<hsize_t, unsigned long long>, "HDF5 extents are declared as unsigned long long");

namespace trv {

// True when the HDF5 error stack holds an entry (the last HDF5 call
// failed); the stack is left as it is for trv_hdf_handle_error.
bool hdf_error_pending();

// The elements of dataset `path` that the file really holds: every one for
// a compact layout, the allocated storage for a contiguous one, and the
// written chunks times the chunk's elements for a chunked one (whatever its
// filters make of the bytes). Unwritten elements read as fill values, so a
// reader compares this with the extents before it sizes anything from
// them: a file of a few kilobytes can declare billions. -1 when HDF5 fails.
std::int64_t hdf_stored_elements(hid_t file, const char* path);

}  // namespace trv
