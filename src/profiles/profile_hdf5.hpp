// The binary (HDF5) form of a profile: 15 datasets in the root group,
// written in this order:
//   "/n_prof_iterations" int [1], "/matrix_offset" float [1],
//   "/gap_penalties_1d" float [2], "/iter", "/nres", "/i1res", "/i2res",
//   "/j1res", "/j2res", "/neqv" int [rows], "/fid" float [rows],
//   "/evalue" double [rows], "/sequence" char [rows, positions] (one-letter
//   codes, row after row), "/prottyp" and "/code" space-padded strings of
//   1 and 40 characters [rows].
// The sizes of a profile are the extents of "/sequence"; a file without it
// holds 0 rows and 0 positions. rr_file is not stored.
//
// HDF5's own error printing is off during these calls; a failure is logged
// through trv_hdf_handle_error (or the dataset helpers' dimension message)
// and throws trv::Failure.
#pragma once

#include "objects/memory_libraries.hpp"
#include "objects/memory_profile.hpp"

#include <span>
#include <string>

namespace trv {

// Creates (or replaces) `file` and writes the profile; `residues` holds the
// rows x positions one-letter codes, row after row.
void write_profile_c_(const std::string& file, const profile& prof, std::span<const char> residues);
// Reads `file` into the profile: checks the extents of "/sequence" (847
// when out of range), sizes the profile, then reads the datasets in their
// order and converts the residue codes through the character table.
void read_profile_c_(const std::string& file, profile& prof, const libraries& libs);

}  // namespace trv
