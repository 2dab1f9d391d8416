// Reading profile files: the text form of fixed columns and the binary
// (HDF5) form, and the choice between them by a format word.
//
// Text form: six header lines (a 23-character label, then the value; only
// the row and position counts of lines 1 and 2 are read, in columns
// 24-29), then one line per row: number (1-5), code (7-46), protein type
// (48), iter, nres, i1res, i2res, j1res, j2res, neqv (5 columns each from
// 50, one blank between), fid (92-96), e-value (98-107) and one residue
// character per position from column 109. Lines starting with "#" and
// blank lines between rows are skipped; blanks inside a numeric field are
// ignored; a row line ending early gives gaps for the missing positions.
// A file declares at most 99999 rows and 99999 positions and at most
// profile_routines::max_profile_cells cells.
//
// Binary form: 15 datasets in the root group, see write_profile_module.
//
// A read replaces nseq, npos and rows 1..nseq; rows and positions beyond
// them keep their values; capacities grow to the counts and never shrink;
// iprofile is not touched. Residue types outside 1..igaptyp give the
// warning 652. Failures throw trv::Failure after their message; what was
// read before the failure stays.
#pragma once

#include "objects/memory_libraries.hpp"
#include "objects/memory_profile.hpp"
#include "runtime/trv_file.hpp"

#include <glib.h>

#include <string_view>

namespace trv::read_profile_module {

// Reads the text form from the current position of `fh`; `line` is the
// caller's line buffer. Header lines 3 to 6 are passed over: the settings
// of the profile stay as they were.
void read_profile_text(trv_file* fh, GString* line, profile& prof, const libraries& libs);
// Reads the binary form from the HDF5 file `file`.
void read_profile_binary(std::string_view file, profile& prof, const libraries& libs);
// The binary form when `format` holds the word "binary" (any case), else
// the text form; on success `filename` becomes the name read.
void read_profile(std::string_view file, profile& prof, std::string_view format, const libraries& libs);

// Reads the next line and returns the integer in its count field (columns
// 24-29; column 24 must be blank, the number starts at or after column 25).
int read_profile_value_from_line(trv_file* fh, GString* line);
// filename := the path under which `fh` was opened, as given.
void set_profile_filename_(profile& prof, const trv_file* fh);

}  // namespace trv::read_profile_module
