// Process-wide coefficient table of the standard deviations of
// homology-derived distance restraints, read once at start-up from the
// library named by the library-path key TRVPRM_LIB.
//
// Row m (1..nmod) is one standard-deviation model: a polynomial in nx(m)
// variables with na(m) coefficients a(1..na(m), m). The tables keep the
// first index fastest: nx(m) is `nx[m - 1]`, a(k, m) is `a[m - 1][k - 1]`.
// `v` is the work vector that receives the variables of one template.
#pragma once

#include "runtime/fixed_text.hpp"

#include <cstdint>

namespace trv::sigma_common {

inline constexpr int max_amod = 8;  // rows ("MAXAMOD")
inline constexpr int max_nx = 10;   // variables per row ("MAXNX")
inline constexpr int max_na = 50;   // coefficients per row ("MAXNA")

inline FixedText<600> modfil;  // path of the table (TRVPRM_LIB)

using count_column = std::int32_t[max_amod];
using coefficient_table = float[max_amod][max_na];

inline std::int32_t nmod = 0;      // rows read
inline count_column nx = {};       // variables of each row
inline count_column na = {};       // coefficients of each row
inline coefficient_table a = {};   // (50, 8) coefficients
inline float v[max_nx] = {};              // work vector of one template

}  // namespace trv::sigma_common
