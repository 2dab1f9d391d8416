// Process-wide list of MDT tables: for each homology-derived restraint kind
// the MDT table file and its bin-definition file, read once at start-up from
// the library named by the library-path key MDT_LIB, and the path of that
// list and of the main-chain class grids (key MNCHDEF_LIB).
//
// A later read replaces the list. Entry k (1-based) of the list is
// `mdtfiles[k - 1][0]` (table file) and `mdtfiles[k - 1][1]` (bin file),
// that is element (1, k) and (2, k) of the (2, 10) table.
#pragma once

#include "runtime/fixed_text.hpp"

#include <cstdint>

namespace trv::mdt_mdt_common {

inline constexpr int max_mdtfiles = 10;

inline FixedText<600> mdtlib;     // path of the MDT list (MDT_LIB)
inline FixedText<600> fnvantrel;  // path of the main-chain class grids (MNCHDEF_LIB)

inline std::int32_t n_mdtfiles = 0;                 // lines of the list read
using file_table = FixedText<600>[max_mdtfiles][2];
inline file_table mdtfiles;                         // (2, 10) table and bin file per line

}  // namespace trv::mdt_mdt_common
