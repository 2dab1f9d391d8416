// Path of the residue dihedral library (library-path key RESDIH_LIB).
#pragma once

#include "runtime/fixed_text.hpp"

namespace trv::dihlib_common {

inline FixedText<600> dihfnam;

}  // namespace trv::dihlib_common
