// The affine-gap dynamic-programming kernel of the alignment engine, its
// traceback and the growth rule of alignment arrays (compare_routines), and
// the identity measures and insertion/deletion iterators of the same module
// (numerics/compare_measures.hpp, below the alignment folders so that
// restraint making, atom picking and the MDT set-up reach them).
//
// align_lingp aligns sequence 1 (positions i = 1..L1) with sequence 2
// (j = 1..L2) over a caller's position-position score matrix S, column by
// column with leading dimension ld: S(i, j) is s[(i - 1) + (j - 1) * ld].
// A gap of k positions costs g_o + k * g_e. The sign says what "better"
// means: -1 for similarities (larger is better), +1 for distances (smaller
// is better); every comparison is made on sign-multiplied values and
// sign * 1e7 is the forbidden value. Ties go to extending a gap over
// opening one, to a gap over the diagonal, and to the vertical gap (a
// residue of sequence 1 against a gap) over the horizontal one; a gap is
// never opened directly after a gap of the same direction.
//
// The result goes into two columns c1 and c2 of an integer alignment array
// (position x entry, positions from 1): at position p, column c1 holds the
// position of sequence 1 there and column c2 that of sequence 2, 0 for a
// gap. Every position of both sequences appears once, in order; positions
// outside the aligned path (overhangs, the ends of a local alignment)
// stand against gaps, sequence 2 before sequence 1 at each end.
//
// The caller's matrix is never written. Work arrays are allocated on entry
// and released on every exit; nothing is kept between calls.
#pragma once

#include "objects/array.hpp"

#include <cstdint>
#include <span>

namespace trv::compare_routines {

// The settings of one call of align_lingp beyond the matrix, the gap costs
// and the output columns (arguments 13 to 25 of the kernel).
struct lingp_settings {
  // Diagonal band width (OFF_DIAGONAL). Every cell is filled whatever its
  // value, so it does not change the result.
  std::int32_t band_width = 99999;
  // -1 similarity, +1 distance. Only its sign and value enter comparisons;
  // +1 and -1 take the fast fill, any other value the plain one.
  float sign = -1.0f;
  // End positions of either sequence that may stand against gaps without
  // cost (global mode); a negative value counts as 0.
  std::int32_t overhang = 0;
  bool local = false;
  // Added to every score in local mode.
  float matrix_offset = 0.0f;
  // Suboptimal alignments after the optimal one. With n_subopt > 0 the
  // pass log and "suboptimal_alignments.out" are written, and callers give
  // a non-zero subopt_offset, c1 = 1, c2 = 2 and want_alignment true.
  std::int32_t n_subopt = 0;
  float subopt_offset = 0.0f;
  // Chain breaks: ascending positions of sequence 1 and of sequence 2. A
  // cell whose row and column are both breaks gains break_bonus.
  std::span<const std::int32_t> breaks1{};
  std::span<const std::int32_t> breaks2{};
  float break_bonus = 0.0f;
  // False: score only; the last pass writes no alignment.
  bool want_alignment = true;
};

// How a pass fills its cells: the column sweeps of the fast fill, or the
// plain cell-by-cell recurrence kept beside it as the reference that tests
// and benchmarks compare it with. Both give the same scores and traces.
// The fast fill runs its passes (with or without a traceback) on the
// widest SIMD lanes the CPU has, score-only passes on 16-bit lanes where
// those are exact; scalar, sse41 and avx2 are the fast fill with at most
// that width, avx2_float the AVX2 lanes without the 16-bit ones (tests and
// benchmarks compare them). Every choice gives the same scores, end cells
// and alignments bit for bit.
enum class lingp_fill { fast, plain, scalar, sse41, avx2, avx2_float };

// Aligns the two sequences as described above; `score` receives the score
// of the last pass and, when a traceback ran in it, ialn columns c1 and c2
// positions 1..npos the alignment (ialn grows by expand_ialn's rule).
// Failures (trv::fail after the message, work arrays released):
//   n_subopt < 0                          218, nothing allocated or written
//   local mode without a favourable cell  251 (also for L1 or L2 of 0)
//   the suboptimal report cannot be opened or closed: the file layer's message
// Local mode with overhang > 0 writes warning 250 and ignores the overhang.
// Work matrices that cannot be had (2^31 elements or more included) are
// message 215 and end the run, like every array request.
// Programming errors end the process through an assertion: negative
// lengths, ld below L1, a matrix span too short for ld and L2, columns
// outside ialn's entry dimension.
void align_lingp(std::span<const float> s, std::int32_t ld, std::int32_t l1, std::int32_t l2, float g_o, float g_e,
                 float& score, Array<std::int32_t, 2>& ialn, std::int32_t c1, std::int32_t c2, std::int32_t& npos,
                 const lingp_settings& settings, lingp_fill fill = lingp_fill::fast);

// Scores given through residue types, for a pair whose matrix would repeat
// a small table: S(i, j) = table[rows[i - 1] + columns[j - 1]] (offsets
// into the table, at least l1 rows and l2 columns).
struct typed_scores {
  std::span<const float> table;
  std::span<const std::ptrdiff_t> rows, columns;
};

// align_lingp over S given by types: the same results and failures as over
// the matrix S. Passes the SIMD lanes take read the table directly; any
// other call (plain fill, suboptimal alignments, a sign other than +1 and
// -1, an empty sequence, no lanes) runs over the matrix written from it.
void align_lingp(const typed_scores& s, std::int32_t l1, std::int32_t l2, float g_o, float g_e, float& score,
                 Array<std::int32_t, 2>& ialn, std::int32_t c1, std::int32_t c2, std::int32_t& npos,
                 const lingp_settings& settings, lingp_fill fill = lingp_fill::fast);

// The traceback: writes the alignment of the path through the trace matrix
// t (bounds at least 1..l1 x 1..l2) that ends at cell (ie, je) into ialn
// columns c1 and c2, positions 1..npos, growing ialn by expand_ialn's rule.
// Trace values: 0 diagonal step, k > 0 a vertical gap of k, -k a horizontal
// gap of k, local_start where a local path begins. A step longer than what
// is left of its sequence is cut there.
void pntdp(std::int32_t l1, std::int32_t l2, Array<std::int32_t, 2>& ialn, std::int32_t c1, std::int32_t c2,
           std::int32_t& npos, const Array<std::int32_t, 2>& t, std::int32_t ie, std::int32_t je);

inline constexpr std::int32_t local_start = -99999;

// When the upper bound of ialn's position index (0 when unallocated) is
// below n, grows the positions to 1..n + 30 with the contents kept and the
// entry dimension unchanged (an unallocated array gets entries 1..2, the
// two columns of a pairwise result); otherwise changes nothing. Returns
// the position bound after the call.
std::int32_t expand_ialn(Array<std::int32_t, 2>& ialn, std::int32_t n);

}  // namespace trv::compare_routines
