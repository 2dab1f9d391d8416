// Path of the secondary-structure library (library-path key SSTRUC_LIB).
#pragma once

#include "runtime/fixed_text.hpp"

namespace trv::sstruc_common {

inline FixedText<600> sslib;

}  // namespace trv::sstruc_common
