// What the two alignment kernels (align_lingp and align_vargp) share
// beyond their fills: storing a traced path into the alignment array, and
// the suboptimal-alignment bookkeeping run after each pass when suboptimal
// alignments are asked for (the pairs of the pass's alignment are
// penalised in the working scores, and the pass goes to the log and to the
// kernel's report file). Internal to the alignment engine.
#pragma once

#include "objects/array.hpp"
#include "runtime/trv_file.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace trv::compare_routines {
struct lingp_settings;
enum class lingp_fill;
}  // namespace trv::compare_routines

namespace trv::compare_routines::detail {

// ---- the score-only fill on SIMD lanes (compare_wavefront.cpp)

// The widest SIMD lanes this CPU runs, in order.
enum class simd_width { none, sse41, avx2 };
simd_width best_simd_width();

// One score-only pass of align_lingp as the column fill sees it.
struct wave_problem {
  std::int32_t l1 = 0, l2 = 0;
  float g_o = 0.0f, g_e = 0.0f;
  float sign = -1.0f;      // -1 or +1
  float forbidden = 0.0f;  // sign * 1e7
  bool local = false;
  bool add_offset = false;  // local mode on the caller's matrix: scores + offset
  float offset = 0.0f;
  std::int32_t overhang = 0;  // at least 0
  // Break cells exist (both sequences have breaks): bonus is added there.
  bool breaks = false;
  float bonus = 0.0f;
  const std::int32_t* row_break = nullptr;  // [i - 1]: row i is a break row
  const std::int32_t* col_break = nullptr;  // [j - 1]: column j is a break column
  // Scores: S(i, j) at base[(i - 1) + (j - 1) * ld], or, when table is
  // set, at table[row_offset[i - 1] + col_offset[j - 1]].
  const float* base = nullptr;
  std::ptrdiff_t ld = 1;
  const float* table = nullptr;
  const std::ptrdiff_t* row_offset = nullptr;
  const std::ptrdiff_t* col_offset = nullptr;
  // H(i, 0), i = 0..l1, and H(0, j), j = 0..l2.
  const float* boundary_rows = nullptr;
  const float* boundary_cols = nullptr;
  // When set, every cell's step code (below) is written here: wave_trace_size
  // bytes, laid out by strips of wave_strip_width columns (see wave_trace_at).
  std::uint8_t* trace = nullptr;
  // A score-only pass may take the 16-bit lanes where they are exact.
  bool narrow = true;
};

// A cell's step code: the bits of what the column fill decides there. The
// cell's value came from the vertical gap state (else from the horizontal
// one, else from the diagonal), or a local path starts there; the vertical
// and the horizontal gap state of the cell extend those of the cell above
// and on the left (else they open there).
inline constexpr std::int32_t trace_vertical = 1, trace_horizontal = 2, trace_restart = 4, trace_extends_v = 8,
                              trace_extends_h = 16;

// The end cell of a pass and its score; found is false when a local pass
// has no favourable cell.
struct wave_end {
  float best = 0.0f;
  std::int32_t ie = 0, je = 0;
  bool found = false;
  bool narrow = false;  // the 16-bit lanes gave it
};

// Fills the pass on lanes of at most `width` (what the CPU runs, if less)
// and sets `end` exactly as the column fill would. Returns false, with
// nothing done, when the pass is not one it takes (no SIMD lanes, an empty
// sequence, a sign other than +1 and -1).
//
// A score-only pass on AVX2 runs first on 16 lanes of 16-bit integers when
// its values are integers that provably stay inside 16 bits: scores (plus
// the local offset), g_o, g_e and the boundary values are integers, the gap
// costs are never favourable (g_o, g_e <= 0 for similarities, >= 0 for
// distances), there are no break cells and no score table, and L1 is at
// most 30,000. Every cell value is checked against a margin of twice the
// largest step (|score| + |g_o| + |g_e|) below the 16-bit limits; a pass
// that leaves it is run again on the float lanes. Inside the margin every
// sum is exact, and because a gap cost is never favourable a cell never
// gains by opening a gap right after a gap of the same direction, so the
// rule that forbids it changes no value: scores and end cells are those of
// the float lanes.
bool wave_fill_score_only(const wave_problem& p, simd_width width, wave_end& end);

// The lanes a pass takes at most `width`: none when it takes none.
simd_width wave_width(const wave_problem& p, simd_width width);
// The columns of a strip, the bytes of a trace, and the place of cell
// (i, j) in it, for lanes of the given width (not none).
std::int32_t wave_strip_width(simd_width width);
std::size_t wave_trace_size(std::int32_t l1, std::int32_t l2, simd_width width);
inline std::size_t wave_trace_at(std::int32_t l1, std::int32_t strip_width, std::int32_t i, std::int32_t j)
{
  const std::int64_t w = strip_width, lane = (j - 1) % w, strip = (j - 1) / w;
  return static_cast<std::size_t>((strip * (l1 + w - 1) + (i + lane - 1)) * w + lane);
}

// The end cell and score of a score-only pass of align_lingp over the
// caller's matrix (suboptimal settings ignored) with the given fill; no
// message is written. Lets tests compare the fills cell for cell.
wave_end lingp_score_only(std::span<const float> s, std::int32_t ld, std::int32_t l1, std::int32_t l2, float g_o,
                          float g_e, const lingp_settings& settings, lingp_fill fill);

// ---- what both kernels share

// Writes a path given from its end back to its start (path(k, 1) and
// path(k, 2), k = 1..n, the positions of sequence 1 and 2, 0 for a gap)
// into ialn columns c1 and c2, positions 1..n in reverse order, growing
// ialn as appending position by position would (to npos + 30 whenever npos
// passes the capacity); npos := n.
void store_path(const Array<std::int32_t, 2>& path, std::int32_t n, Array<std::int32_t, 2>& ialn, std::int32_t c1,
                std::int32_t c2, std::int32_t& npos);

// The caller's score matrix as a kernel read it: S(i, j) at
// s[(i - 1) + (j - 1) * ld], plus `offset` in local mode.
struct original_scores {
  std::span<const float> s;
  std::int32_t ld = 1;
  bool local = false;
  float offset = 0.0f;
};

// One pass: over the aligned pairs (i, j) of ialn columns c1 and c2,
// positions 1..npos, sums the penalties w(i, j) has gathered so far,
// counts the pairs already penalised, then adds subopt_offset to w(i, j).
// Pass 0 opens `report_file` ("w") into `report` and logs the table
// header; every pass logs its row and writes its three report lines. The
// caller closes the report after the last pass.
void suboptimal_pass(const original_scores& original, Array<float, 2>& w, const Array<std::int32_t, 2>& ialn,
                     std::int32_t c1, std::int32_t c2, std::int32_t npos, std::int32_t pass, float score,
                     float subopt_offset, std::optional<OpenFile>& report, std::string_view report_file);

}  // namespace trv::compare_routines::detail
