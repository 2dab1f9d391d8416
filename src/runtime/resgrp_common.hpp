// Path of the residue groups library (library-path key RESGRP_LIB).
#pragma once

#include "runtime/fixed_text.hpp"

namespace trv::resgrp_common {

inline FixedText<600> grpfil;

}  // namespace trv::resgrp_common
