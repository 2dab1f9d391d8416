// Path of the van der Waals radii library (library-path key RADII_LIB).
#pragma once

#include "runtime/fixed_text.hpp"

namespace trv::radii_common {

inline FixedText<600> vdwfnam;

}  // namespace trv::radii_common
