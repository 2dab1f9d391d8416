// Paths of the main-chain class library and its four weight libraries
// (library-path keys MNCH_LIB, MNCH1_LIB .. MNCH4_LIB), and the two
// process-wide weight tables per residue-type pair that the per-libraries
// read fills from MNCH2_LIB and MNCH3_LIB (the last object read wins).
//
// wmnch2(k, t1, t2) is wmnch2[t2 - 1][t1 - 1][k - 1]: the weight of class k
// for the pair of residue types (t1, t2).
#pragma once

#include "runtime/fixed_text.hpp"

namespace trv::cmpcsr_common {

inline constexpr int maxmnch = 6;   // main-chain classes
inline constexpr int nrestyp = 21;  // residue types of the weight tables

inline FixedText<600> mnchf;   // main-chain class library
inline FixedText<600> mnchf1;  // first weight library
inline FixedText<600> mnchf2;  // second weight library
inline FixedText<600> mnchf3;  // third weight library
inline FixedText<600> mnchf4;  // fourth weight library; stored only

inline float wmnch2[nrestyp][nrestyp][maxmnch] = {};
inline float wmnch3[nrestyp][nrestyp][maxmnch] = {};

}  // namespace trv::cmpcsr_common
