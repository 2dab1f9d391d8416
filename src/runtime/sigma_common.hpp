// The coefficient table read once at start-up (library-path key TRVPRM_LIB)
// and the path it is read from. Row m holds a(1..na(m), m), the
// coefficients of the standard-deviation polynomial of model m in nx(m)
// variables; the homology-derived distance restraints use it.
//
// Fixed tables are C arrays with the first index fastest: a(i, m) is
// a[m - 1][i - 1].
#pragma once

#include "runtime/fixed_text.hpp"

#include <cstdint>

namespace trv::sigma_common {

inline constexpr int maxamod = 8;  // rows
inline constexpr int maxnx = 10;   // variables of one row
inline constexpr int maxna = 50;   // coefficients of one row

// Path of the coefficient table.
inline FixedText<600> modfil;

inline std::int32_t nmod = 0;          // rows read
inline std::int32_t nx[maxamod] = {};  // variables of each row
inline std::int32_t na[maxamod] = {};  // coefficients of each row
inline float a[maxamod][maxna] = {};   // a(i, m) = a[m - 1][i - 1]

}  // namespace trv::sigma_common
