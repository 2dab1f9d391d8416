// Reading the residue-type library into a `libraries` object.
//
// The file holds one residue type per line, in five "|"-closed fields:
//   RECORD|PDB names|code|parent code|CHARMM name|
// RECORD is ATOM, HETATM or DEFATM; lines starting with "#" are comments.
// The first 21 entries are the standard types (one of them DEFATM, the
// default parent); a later entry names its standard parent by one-letter
// code. A read replaces the table (capacity kept) and, whatever happens,
// ends by rebuilding the one-letter map and setting the special types (GAP,
// GLY, HOH, CYS, PRO, BRK, BLK) and the process-wide values of
// residues_common from it.
#pragma once

#include "objects/memory_libraries.hpp"
#include "runtime/trv_file.hpp"

#include <string_view>

namespace trv::read_restyp_lib_module {

// Reads the open file (not closed here) into libs. Fails (trv::Failure,
// after its numbered message) on a malformed entry, a missing required
// type, a read error, or when a topology or bond parameters are already in
// libs (then nothing is read). The entries before a bad one are kept.
void read_restyp_lib(trv_file* file, libraries& libs);

// Sets the standard parent of the just-read type `type` from the parent
// code text (empty: the default type). Reading the 21st type also builds
// the one-letter map and requires a DEFATM entry. Fails with 217, 219 or
// 220.
void map_restyp_to_stdres(libraries& libs, int type, std::string_view parent);

}  // namespace trv::read_restyp_lib_module
