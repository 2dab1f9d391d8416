// Paths of the two potentials of the GA341 assessment (library-path keys
// PAIR_LIB and SURF_LIB).
#pragma once

#include "runtime/fixed_text.hpp"

namespace trv::assess_common {

inline FixedText<600> pairlib;  // pair potential
inline FixedText<600> surflib;  // surface potential

}  // namespace trv::assess_common
