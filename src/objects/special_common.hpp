// Process-wide start-up state that the record constructors and the atom
// queries read.
#pragma once

#include <cstdint>

namespace trv::special_common {

// Set by the library start-up once its directories are complete; records
// may be created only while it is true.
inline bool tarvesse_initialized = false;

// Index of the undefined CHARMM atom type "UNDF" in the atom-type list of
// the libraries read last: atoms taken from templates for residues without
// a residue topology carry it, and the atom queries treat it as "no type".
// Set by the library reader after the radii library.
inline std::int32_t iatund = 0;

}  // namespace trv::special_common
