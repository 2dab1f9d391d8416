// Process-wide atom equivalences between the 20 standard residue types,
// read once at start-up from the library named by the library-path key
// ATMEQV_LIB. Homology-derived distance restraints use them to find, in a
// template residue of another type, the atom that corresponds to an atom of
// the target residue.
//
// Types are the residue-type indices 1..20. The tables keep the first index
// fastest: natmeqv(i, j) is `natmeqv[j - 1][i - 1]` (symmetric), and
// atmeqv(k, i, j), the atom of type i equivalent to atom atmeqv(k, j, i) of
// type j, is `atmeqv[j - 1][i - 1][k - 1]` for k = 1..natmeqv(i, j).
#pragma once

#include "runtime/fixed_text.hpp"

#include <cstdint>

namespace trv::equiv_common {

inline constexpr int max_eqv_pairs = 30;  // atom pairs per pair of residue types
inline constexpr int nstd_types = 20;

inline FixedText<600> eqvlib;  // path of the library (ATMEQV_LIB)

using count_table = std::int32_t[nstd_types][nstd_types];
using name_table = FixedText<4>[nstd_types][nstd_types][max_eqv_pairs];

inline count_table natmeqv = {};  // (20, 20)
inline name_table atmeqv = {};    // (30, 20, 20)

}  // namespace trv::equiv_common
