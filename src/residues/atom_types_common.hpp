// The index of the undefined CHARMM atom type "UNDF" in the atom-type list
// `chmatm` of the libraries read last: atoms taken from templates for
// residues without a residue topology carry it, and the atom queries treat
// it as "no type". Set by the library reader after the radii library.
#pragma once

#include <cstdint>

namespace trv::special_common {

inline std::int32_t iatund = 0;

}  // namespace trv::special_common
