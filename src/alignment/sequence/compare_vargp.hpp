// The position-dependent gap kernel of the alignment engine (part of
// compare_routines): align_vargp with its jump cost gappen and traceback
// pntdp2, and disperse2, which widens per-position arrays of a block to the
// length of a pairwise result.
//
// Where align_lingp charges every gap g_o + k * g_e, align_vargp charges a
// gap by where it lies. Sequence 1 is the side whose structure the gap
// matrix M describes (the templates), sequence 2 the other side. M(p, q),
// 0 <= p < q <= L1 + 1, is the cost factor of a gap whose last aligned
// position of sequence 1 before it is p (0 at the start) and whose next
// aligned position after it is q (L1 + 1 at the end); alignment/
// align2d_routines.hpp builds it from template geometry.
//
// The programme is a general-gap one: the best path to an aligned pair
// (i, j) comes from any earlier pair (ip, jp) with i - ip <= max_gap and
// j - jp <= max_gap, so one jump may leave positions of both sequences
// unaligned, and leaves at most max_gap - 1 positions of each. A global
// path ends through the virtual terminal pair (L1 + 1, L2 + 1) of score 0.
// Among equal predecessors the smallest ip, then the smallest jp, wins.
//
// Matrices, signs, the alignment array, chain breaks, local mode and the
// suboptimal passes are as in align_lingp (compare_routines.hpp); the
// suboptimal report is "suboptimal_alignments2d.out". Unlike there, the
// band (settings.band_width) limits the cells computed, and the
// break-break bonus is a gain in either sign convention (D -= sign *
// bonus).
#pragma once

#include "alignment/sequence/compare_routines.hpp"
#include "objects/array.hpp"

#include <cstdint>
#include <span>

namespace trv::compare_routines {

// The cost of the jump from pair (ip, jp) to pair (i, j), 0 <= ip < i <=
// l1 + 1 and 0 <= jp < j <= l2 + 1: with t = i - ip - 1 and u = j - jp - 1
// positions left unaligned, up to `overhang` of them are free where they
// hang over an end of the other sequence (t when jp = 0 or j = l2 + 1, u
// when ip = 0 or i = l1 + 1); nothing left, 0; out of the boundary row or
// column (exactly one of ip, jp 0), (t + u) * g_e - min(t, u) * g_d;
// otherwise M(ip, i) * g_o + (t + u) * g_e - min(t, u) * g_d. `m` must
// cover (ip, i).
float gappen(std::int32_t i, std::int32_t j, std::int32_t ip, std::int32_t jp, std::int32_t l1, std::int32_t l2,
             std::int32_t overhang, float g_o, float g_e, float g_d, const Array<float, 2>& m);

// Aligns the two sequences as described above: g_o multiplies M, g_e is
// the cost per unaligned position and g_d is subtracted once per position
// unaligned in both sequences within one jump. `m` must cover 0..l1 + 1 in
// both indices. `score` receives the score of the last pass and, when a
// traceback ran in it, ialn columns c1 and c2 positions 1..npos the
// alignment. A max_gap below 1 gives every cell no predecessor; a global
// path that never reaches the terminal pair (no predecessor, or a band
// that excludes it) aligns no pair.
// Failures (trv::fail after the message, work arrays released):
//   n_subopt < 0                     218, nothing allocated or written
//   local mode without a qualifying cell, or with its best score worse
//   than matrix_offset               251
//   the suboptimal report cannot be opened or closed: the file layer's message
// Local mode with overhang > 0 writes warning 250 and ignores the overhang
// (the jump allowances still apply). Programming errors (negative lengths,
// ld below l1, a short matrix span, an M that does not cover the
// positions, columns outside ialn) end the process through an assertion.
// `how` picks the fill, every choice giving the same scores and alignments
// bit for bit: plain is the cell-by-cell scan of every predecessor kept as
// the reference; fast takes a row's jump costs from tables built once per
// row, skips predecessor rows whose bound cannot win, and runs on AVX2
// lanes where the CPU has them; scalar and sse41 are the fast fill without
// lanes, the other choices as fast.
void align_vargp(std::span<const float> s, std::int32_t ld, std::int32_t l1, std::int32_t l2, float g_o, float g_e,
                 float g_d, float& score, Array<std::int32_t, 2>& ialn, std::int32_t c1, std::int32_t c2,
                 std::int32_t& npos, const Array<float, 2>& m, std::int32_t max_gap, const lingp_settings& settings,
                 lingp_fill how = lingp_fill::fast);

// The traceback of align_vargp from the end cell (ie, je): ti(j, i) and
// tj(j, i) hold i - ip and j - jp of the predecessor of cell (i, j) (note
// the order of the indices: column first), local_start where there is none.
// In global mode the end cell is the terminal pair and the path starts at
// its predecessor. Between two aligned pairs the unaligned positions of
// sequence 2 come first, then those of sequence 1; the ends are as in
// pntdp.
void pntdp2(std::int32_t l1, std::int32_t l2, const Array<std::int32_t, 2>& ti, const Array<std::int32_t, 2>& tj,
            std::int32_t ie, std::int32_t je, Array<std::int32_t, 2>& ialn, std::int32_t c1, std::int32_t c2,
            std::int32_t& npos, bool local);

// Widens per-position values of a block to a pairwise result: for each
// position p = 1..g.size() in order where g[p - 1] is 0, every column r of
// `values` (positions 1..ld, the first dimension) moves its elements
// p..min(ld - 1, len) one place up and gets -1.0 at p (when p <= ld), and
// len grows by 1. When len then differs from g.size(): message 247 (the
// pairwise length, len) and failure; the insertions made stay.
void disperse2(std::span<const std::int32_t> g, Array<float, 2>& values, std::int32_t& len);

}  // namespace trv::compare_routines
