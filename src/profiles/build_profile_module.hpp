// Iterative profile building over a sequence database, and its two local
// alignment kernels of a residue sequence against a position-specific
// score matrix (PSSM).
//
// Kernels: the PSSM M is npos x C 16-bit entries, position fastest ((i, c)
// at (c - 1) * npos + (i - 1)); the sequence holds class codes 1..C (the
// callers clean their chains: a code outside is a programming error). The
// score of profile position i against residue j is M(i, a_j) + t; a gap
// run of k positions scores g1 + k * g2. Scores are 32-bit; the best score
// is the largest cell score, never below 0.
//
// With g1, g2 <= 0 the two kernels agree on the best score. Positive gap
// values are accepted, but the score-only kernel starts its gap states at
// 0 and may then score above the trace-back kernel.
#pragma once

#include "objects/array.hpp"

#include <cstdint>
#include <span>

namespace trv::build_profile_module {

// The best local score in linear storage: the profile position in the
// outer loop, two arrays over the sequence, the row maximum taken after
// each row. 0 when npos or the sequence length is 0.
std::int32_t gotoh_scoreonly(std::span<const std::int16_t> pssm, std::span<const std::int32_t> seq,
                             std::int32_t npos, std::int32_t nclasses, std::int32_t g1, std::int32_t g2,
                             std::int32_t offset);

// The best local score with its trace-back matrix (profile_routines'
// 32-bit trace encoding, profile position first); with `trace` the path
// from the best cell (smallest sequence position, then smallest profile
// position among equal maxima) is decoded into rows 1..npairs of `ialn`
// (profile position, sequence position). Opening a run wins over extending
// it, except from a cell that already ends a run of the same direction; the
// diagonal wins over runs; the residue run over the profile run. No cell
// above 0: message 251 with the offset and a failure. Storage for the
// score and trace matrices that cannot be had is message 215 and a
// failure.
std::int32_t align_lingp_prof5(std::span<const std::int16_t> pssm, std::span<const std::int32_t> seq,
                               std::int32_t npos, std::int32_t g1, std::int32_t g2, std::int32_t offset, bool trace,
                               Array<std::int32_t, 2>& ialn, std::int32_t& npairs);

}  // namespace trv::build_profile_module
