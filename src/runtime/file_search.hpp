// Search for structure files: through directories, PDB-style
// subdirectories (ab for 1abc), extensions, the compression suffixes and
// the "pdb" prefix. The exported forms are in <tarvesse/file.h>.
#pragma once

#include <tarvesse/file.h>

namespace trv {

// The structure-file extensions, in the order they are tried.
inline constexpr const char* structure_file_extensions[] = {"", ".atm", ".pdb", ".ent", ".cif", ".crd", nullptr};

// Numeric-layer form of trv_pdb_filename_get: `result` (a C string owned by
// the caller) is released and replaced by the found name; throws (with
// `result` null) when nothing is found.
void pdbnam_(char* const* dirs, const char* name, char*& result);

}  // namespace trv
