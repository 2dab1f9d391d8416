// Process-wide counts and names of the restraint forms, features and
// physical restraint groups.
//
// The feature-library reader fills them at start-up; a later read replaces
// them. Every model sizes the first dimension of its schedule scale factors
// (`scaln`) by `maxphycns`, and the schedule, the energy report and the
// objective function size their per-group arrays by `nphycns`.
#pragma once

#include "objects/array.hpp"
#include "runtime/fixed_text.hpp"

#include <cstdint>

namespace trv::restr_common {

inline std::int32_t nmthcns = 0;    // number of mathematical restraint forms
inline std::int32_t nfeats = 0;     // number of restraint feature types
inline std::int32_t nphycns = 0;    // number of physical restraint groups
inline std::int32_t maxphycns = 0;  // capacity of csrnam, equal to nphycns
// Largest number of features of one restraint: 2 after start-up, raised
// by the restraints reader; sizes scratch arrays of feature values.
inline std::int32_t maxresf = 0;
// Names of the physical restraint groups, in group order (1..nphycns).
inline Array<FixedText<40>, 1> csrnam;

}  // namespace trv::restr_common
