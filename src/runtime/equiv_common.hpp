// Atom equivalences between the 20 standard residue types, read at start-up
// (library-path key ATMEQV_LIB), and the path they are read from.
//
// natmeqv(i, j) is natmeqv[j - 1][i - 1], the number of equivalent atom
// pairs of types i and j (symmetric); atmeqv(k, i, j) is
// atmeqv[j - 1][i - 1][k - 1], the atom of type i equivalent to atom
// atmeqv(k, j, i) of type j, for k = 1..natmeqv(i, j).
#pragma once

#include "runtime/fixed_text.hpp"

#include <cstdint>

namespace trv::equiv_common {

inline constexpr int nstdres = 20;  // standard residue types
inline constexpr int maxeqv = 30;   // pairs of one pair of types

// Path of the atom equivalence library.
inline FixedText<600> eqvlib;

inline std::int32_t natmeqv[nstdres][nstdres] = {};
inline FixedText<4> atmeqv[nstdres][nstdres][maxeqv];

}  // namespace trv::equiv_common
