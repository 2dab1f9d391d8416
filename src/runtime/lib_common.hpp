// Paths of the restraint feature library (library-path key FEATS_LIB), read
// at start-up, and of the topology submodel library (MODELS_LIB).
#pragma once

#include "runtime/fixed_text.hpp"

namespace trv::lib_common {

inline FixedText<600> matfnam;  // feature library
inline FixedText<600> modlib;   // topology submodel library

}  // namespace trv::lib_common
