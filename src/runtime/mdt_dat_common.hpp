// The path of the residue-residue matrix (library-path key RR_MAT) and the
// standard-deviation switch that start-up resets.
#pragma once

#include "runtime/fixed_text.hpp"

#include <cstdint>

namespace trv::mdt_dat_common {

// Path of the residue-residue matrix read into every libraries object.
inline FixedText<600> rrfil;
// Set to 0 at start-up once the start-up libraries are read.
inline std::int32_t sdchngh = 0;

}  // namespace trv::mdt_dat_common
