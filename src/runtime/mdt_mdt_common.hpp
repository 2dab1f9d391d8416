// The list of MDT tables read at start-up (library-path key MDT_LIB) and
// the path of the main-chain conformation class definitions (MNCHDEF_LIB).
//
// mdtfiles(i, k) is mdtfiles[k - 1][i - 1]: the two file names (i = 1, 2)
// of list line k.
#pragma once

#include "runtime/fixed_text.hpp"

#include <cstdint>

namespace trv::mdt_mdt_common {

inline constexpr int max_mdtfiles = 10;  // lines of the list

// Path of the MDT table list.
inline FixedText<600> mdtlib;
// Path of the main-chain conformation class definitions.
inline FixedText<600> fnvantrel;

inline std::int32_t n_mdtfiles = 0;                  // lines read
inline FixedText<600> mdtfiles[max_mdtfiles][2];     // mdtfiles(i, k) = mdtfiles[k - 1][i - 1]

}  // namespace trv::mdt_mdt_common
