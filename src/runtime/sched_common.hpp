// Path of the schedule library (library-path key SCHED_LIB).
#pragma once

#include "runtime/fixed_text.hpp"

namespace trv::sched_common {

inline FixedText<600> schlib;

}  // namespace trv::sched_common
