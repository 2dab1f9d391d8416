// Writing profile files in the text form of fixed columns and in the
// binary (HDF5) form; read_profile_module describes both. The writers
// change nothing in the profile; residue types outside 1..igaptyp are
// written as "." after the warning 652.
#pragma once

#include "objects/memory_libraries.hpp"
#include "objects/memory_profile.hpp"
#include "runtime/trv_file.hpp"

#include <string>
#include <string_view>

namespace trv::write_profile_module {

// Appends the text form at the current position of `fh`. A profile of more
// than 99999 rows or positions is refused (848) before anything is
// written; write errors of the handle fail.
void write_profile_text(trv_file* fh, const profile& prof, const libraries& libs);
// Creates (or replaces) the HDF5 file `file` (trailing blanks removed).
void write_profile_binary(std::string_view file, const profile& prof, const libraries& libs);

// The line of row k of the text form, without its line end: columns 1-96
// with trailing blanks removed, then the 12 columns of the e-value piece
// (a blank, the e-value in 10 columns, a blank), then the residues.
std::string profile_row_line(const profile& prof, std::int32_t k, const libraries& libs);

}  // namespace trv::write_profile_module
