// The fill of the affine-gap kernel on SIMD lanes: the score and end cell
// and, for a traceback, every cell's step code.
//
// The columns are taken in strips of W = R x N (R vector registers of N
// float lanes). Inside a strip, lane l owns column j0 + l and, at step t,
// fills the cell of row t - l: a wavefront along the anti-diagonal, so that
// every cell a lane needs was filled one or two steps earlier, by itself
// (the cell above) or by the lane on its left (the cells to the left and
// on the diagonal). The lane shift is the only cross-lane work; the scores
// of a step are read along the anti-diagonal of the caller's matrix.
//
// Each cell goes through exactly the operations of the column fill, in the
// same order and with the same comparisons (no max/min instructions, whose
// treatment of equal zeros and NaN differs from a comparison), so values,
// gap states and the end cell are identical bit for bit for every input.
// The rule that a gap is never opened right after a gap of the same
// direction is kept by carrying, per cell, the two opening values offered
// to its neighbours: the one below is the forbidden value after a vertical
// step, the one on the right after a horizontal step.
//
// Lanes before row 1 hold the values of row 0; lanes past row L1 or past
// column L2 compute values nobody reads (their reads are clamped into the
// matrix). The last lane of a strip hands its column (H, the horizontal
// opening value and the horizontal gap state) to the first lane of the
// next strip through three arrays over the rows.
//
// The code is written with the compiler's generic vector types and
// compiled inside functions with per-function target options (SSE4.1 with
// N = 4, AVX2 with N = 8), chosen at run time; the library itself keeps
// the baseline instruction set.
//
// Score-only passes whose values are small integers run first on 16-bit
// lanes (AVX2 intrinsics, 32 columns a strip; see the section below and
// compare_kernel_detail.hpp for when they are exact); a pass that leaves
// their range is run again on the float lanes.
#include "alignment/sequence/compare_kernel_detail.hpp"
#include "runtime/cpu_features.hpp"

#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace trv::compare_routines::detail {

namespace {

template <int N>
struct wave_vectors {
  typedef float vf __attribute__((vector_size(4 * N)));
  typedef std::int32_t vi __attribute__((vector_size(4 * N)));
};

// out[0] = first, out[k] = v[k - 1].
template <int N, class V>
[[gnu::always_inline]] inline V wave_shift(V v, V first)
{
  if constexpr (N == 8)
    return __builtin_shufflevector(v, first, 8, 0, 1, 2, 3, 4, 5, 6);
  else
    return __builtin_shufflevector(v, first, 4, 0, 1, 2);
}

// out[k] = v[N - 1 - k].
template <int N, class V>
[[gnu::always_inline]] inline V wave_reverse(V v)
{
  if constexpr (N == 8)
    return __builtin_shufflevector(v, v, 7, 6, 5, 4, 3, 2, 1, 0);
  else
    return __builtin_shufflevector(v, v, 3, 2, 1, 0);
}

// Lane k reads p[offset[k]].
template <int N, int... K>
[[gnu::always_inline]] inline typename wave_vectors<N>::vf wave_gather(const float* p, const std::ptrdiff_t* offset,
                                                                        std::integer_sequence<int, K...>)
{
  return typename wave_vectors<N>::vf{p[offset[K]]...};
}

// Lane k reads column[k][clamp(row - k, 1, l1) - 1] (the edge steps).
template <int N, int... K>
[[gnu::always_inline]] inline typename wave_vectors<N>::vf wave_gather_clamped(const float* const* column,
                                                                                std::int32_t row, std::int32_t l1,
                                                                                std::integer_sequence<int, K...>)
{
  return typename wave_vectors<N>::vf{column[K][std::clamp(row - K, 1, l1) - 1]...};
}

// Scores given through types: lane k reads table[column[k] + row[-k]].
template <int N, int... K>
[[gnu::always_inline]] inline typename wave_vectors<N>::vf wave_gather_typed(const float* table,
                                                                              const std::ptrdiff_t* column,
                                                                              const std::ptrdiff_t* row,
                                                                              std::integer_sequence<int, K...>)
{
  return typename wave_vectors<N>::vf{table[column[K] + row[-K]]...};
}

// Lane k reads table[column[k] + rows[clamp(row - k, 1, l1) - 1]] (the edge
// steps).
template <int N, int... K>
[[gnu::always_inline]] inline typename wave_vectors<N>::vf wave_gather_typed_clamped(
    const float* table, const std::ptrdiff_t* column, const std::ptrdiff_t* rows, std::int32_t row, std::int32_t l1,
    std::integer_sequence<int, K...>)
{
  return typename wave_vectors<N>::vf{table[column[K] + rows[std::clamp(row - K, 1, l1) - 1]]...};
}

// Lane `lane` of R registers of N lanes (a variable lane: the edge steps).
template <int N, int R, class V>
[[gnu::always_inline]] inline float wave_lane(const V (&v)[R], int lane)
{
  float out = 0.0f;
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r)
    if (lane / N == r) out = v[r][lane % N];
  return out;
}

template <bool Max, class V>
[[gnu::always_inline]] inline auto wave_no_worse(V a, V b)
{
  if constexpr (Max)
    return a >= b;
  else
    return a <= b;
}

// One strip of columns and the run over all strips. N lanes per register,
// R registers per step; with Trace, every cell's step code goes to p.trace.
template <int N, int R, bool Max, bool Local, bool Breaks, bool Trace>
[[gnu::always_inline]] inline wave_end wave_fill(const wave_problem& p)
{
  using vf = typename wave_vectors<N>::vf;
  using vi = typename wave_vectors<N>::vi;
  typedef std::uint8_t vb __attribute__((vector_size(N)));
  constexpr int W = N * R;
  constexpr auto lanes = std::make_integer_sequence<int, N>{};
  const std::int32_t l1 = p.l1, l2 = p.l2;
  const vf g_o = vf{} + p.g_o, g_e = vf{} + p.g_e, f = vf{} + p.forbidden, zero = vf{};
  const vf bonus = vf{} + p.bonus, offset = vf{} + p.offset;
  const bool typed = p.table != nullptr;

  // The column handed from strip to strip (rows 0..l1): H, the horizontal
  // opening value offered to the right, the horizontal gap state. Rows past
  // l1 (read by lane 0 in the last steps of a strip, for rows nobody
  // reads) hold zeros.
  std::vector<float> hand_h(static_cast<std::size_t>(l1) + W, 0.0f), hand_oh(hand_h.size(), 0.0f),
      hand_g(hand_h.size(), 0.0f);
  for (std::int32_t i = 0; i <= l1; ++i) {
    hand_h[i] = p.boundary_rows[i];
    hand_oh[i] = (hand_h[i] + p.g_o) + p.g_e;  // column 0 has no horizontal steps
    hand_g[i] = p.forbidden;
  }
  // Row breaks with W zeros on each side, so that every lane of an edge
  // step reads a flag.
  std::vector<std::int32_t> row_break;
  if constexpr (Breaks) {
    row_break.assign(static_cast<std::size_t>(l1) + 2 * W + 1, 0);
    for (std::int32_t i = 1; i <= l1; ++i) row_break[i + W] = p.row_break[i - 1];
  }
  std::vector<float> last_row;  // H(l1, j), j = 1..l2, for the overhang
  if (!Local && p.overhang > 0) last_row.assign(static_cast<std::size_t>(l2) + 1, 0.0f);

  wave_end end;
  vi lane_index;
  for (int k = 0; k < N; ++k) lane_index[k] = k;

  for (std::int32_t j0 = 1; j0 <= l2; j0 += W) {
    const int out_lane = std::min(W, l2 - j0 + 1) - 1;  // the strip's last column
    // The strip's codes: step t, lane k at trace_strip[(t - 1) * W + k].
    std::uint8_t* const trace_strip =
        Trace ? p.trace + static_cast<std::ptrdiff_t>((j0 - 1) / W) * (l1 + W - 1) * W : nullptr;
    // Set lane by lane below; zeroed first, as the compiler cannot see
    // that every lane is set.
    const float* column[W]{};
    std::ptrdiff_t offset_of[W]{};  // step t, lane k: base[offset_of[k] + t]
    std::ptrdiff_t type_column[W]{};  // lane k: its column's offset into the table
    vf bnd[R]{}, h[R], v[R], ov[R], oh[R], g[R], hd[R], best[R];
    vi col_break[R]{}, col_live[R]{}, best_i[R];
    for (int r = 0; r < R; ++r) {
      for (int k = 0; k < N; ++k) {
        const int lane = r * N + k;
        const std::int32_t j = j0 + lane, jc = std::min(j, l2);
        if (typed) {
          type_column[lane] = p.col_offset[jc - 1];
        } else {
          column[lane] = p.base + static_cast<std::ptrdiff_t>(jc - 1) * p.ld;
          offset_of[lane] = static_cast<std::ptrdiff_t>(jc - 1) * p.ld - lane - 1;
        }
        bnd[r][k] = p.boundary_cols[jc];
        col_break[r][k] = Breaks && j <= l2 ? p.col_break[j - 1] : 0;
        col_live[r][k] = j <= l2 ? -1 : 0;
      }
      // Every lane starts in row 0.
      h[r] = bnd[r];
      v[r] = f;
      ov[r] = (bnd[r] + g_o) + g_e;
      oh[r] = ov[r];
      g[r] = f;
      best[r] = zero;
      best_i[r] = vi{};
    }
    hand_h[0] = p.boundary_cols[j0 - 1];
    for (int r = 0; r < R; ++r) hd[r] = wave_shift<N>(h[r], r == 0 ? vf{} + hand_h[0] : vf{} + h[r - 1][N - 1]);

    // Step t fills row t - k in lane k. Edge steps (some lane before row
    // 1 or past row l1) clamp their reads and keep lanes before row 1 in
    // row 0.
    const auto step = [&](std::int32_t t, auto edge) __attribute__((always_inline)) {
      constexpr bool Edge = decltype(edge)::value;
      vf sv[R], ohl[R], gl[R], hd_next[R];
#pragma GCC unroll 8
      for (int r = 0; r < R; ++r) {
        const vf oh_in = r == 0 ? vf{} + hand_oh[t] : vf{} + oh[r - 1][N - 1];
        const vf g_in = r == 0 ? vf{} + hand_g[t] : vf{} + g[r - 1][N - 1];
        const vf h_in = r == 0 ? vf{} + hand_h[t] : vf{} + h[r - 1][N - 1];
        ohl[r] = wave_shift<N>(oh[r], oh_in);
        gl[r] = wave_shift<N>(g[r], g_in);
        hd_next[r] = wave_shift<N>(h[r], h_in);
        if (typed) {
          if constexpr (Edge)
            sv[r] = wave_gather_typed_clamped<N>(p.table, type_column + r * N, p.row_offset, t - r * N, l1, lanes);
          else
            sv[r] = wave_gather_typed<N>(p.table, type_column + r * N, p.row_offset + (t - r * N - 1), lanes);
        } else if constexpr (Edge) {
          sv[r] = wave_gather_clamped<N>(column + r * N, t - r * N, l1, lanes);
        } else {
          sv[r] = wave_gather<N>(p.base + t, offset_of + r * N, lanes);
        }
      }
#pragma GCC unroll 8
      for (int r = 0; r < R; ++r) {
        vf w = sv[r];
        if constexpr (Local)
          if (p.add_offset) w = w + offset;
        // The horizontal state and the diagonal.
        const vf ext_h = gl[r] + g_e;
        const vi extends_h = wave_no_worse<Max>(ext_h, ohl[r]);
        const vf gn = extends_h ? ext_h : ohl[r];
        const vf d = hd[r] + w;
        const vi gap = wave_no_worse<Max>(gn, d);
        const vf gd = gap ? gn : d;
        // The vertical state and the choice.
        const vf ext_v = v[r] + g_e;
        const vi extends_v = wave_no_worse<Max>(ext_v, ov[r]);
        const vf vn = extends_v ? ext_v : ov[r];
        const vi vertical = wave_no_worse<Max>(vn, gd);
        vf value = vertical ? vn : gd;
        const vi row = t - r * N - lane_index;
        if constexpr (Breaks) {
          vi rb;
          std::memcpy(&rb, row_break.data() + (t - r * N - (N - 1) + W), sizeof rb);
          const vi cell_break = wave_reverse<N>(rb) & col_break[r];
          value = cell_break != 0 ? value + bonus : value;
        }
        vi restart = vi{};
        if constexpr (Local) {
          restart = Max ? value <= zero : value >= zero;
          value = restart ? zero : value;
        }
        if constexpr (Trace) {
          const vi code = (vertical & trace_vertical) | (gap & trace_horizontal) | (restart & trace_restart) |
                          (extends_v & trace_extends_v) | (extends_h & trace_extends_h);
          const vb bytes = __builtin_convertvector(code, vb);
          std::memcpy(trace_strip + static_cast<std::ptrdiff_t>(t - 1) * W + r * N, &bytes, N);
        }
        const vf opened = (value + g_o) + g_e;
        vf ov_next = (vertical & ~restart) ? f : opened;
        const vf oh_next = (~vertical & gap & ~restart) ? f : opened;
        vf v_next = vn;
        if constexpr (Edge) {
          const vi before = row < 1;
          value = before ? bnd[r] : value;
          v_next = before ? f : v_next;
          ov_next = before ? (bnd[r] + g_o) + g_e : ov_next;
        }
        if constexpr (Local) {
          vi live = ~restart & col_live[r] & wave_no_worse<Max>(value, best[r]);
          if constexpr (Edge) live &= (row >= 1) & (row <= l1);
          best[r] = live ? value : best[r];
          best_i[r] = live ? row : best_i[r];
        }
        h[r] = value;
        v[r] = v_next;
        ov[r] = ov_next;
        oh[r] = oh_next;
        g[r] = gn;
        hd[r] = hd_next[r];
      }
      // Hand the strip's last column on: lane W - 1 of a full strip in
      // the middle steps, else whichever lane holds the last column.
      if (!Edge && out_lane == W - 1) {
        hand_h[t - (W - 1)] = h[R - 1][N - 1];
        hand_oh[t - (W - 1)] = oh[R - 1][N - 1];
        hand_g[t - (W - 1)] = g[R - 1][N - 1];
      } else if (const std::int32_t out_row = t - out_lane; out_row >= 1 && out_row <= l1) {
        hand_h[out_row] = wave_lane<N>(h, out_lane);
        hand_oh[out_row] = wave_lane<N>(oh, out_lane);
        hand_g[out_row] = wave_lane<N>(g, out_lane);
      }
      if (!Local && !last_row.empty() && t >= l1 && t - l1 <= out_lane)
        last_row[j0 + (t - l1)] = wave_lane<N>(h, t - l1);
    };

    const std::int32_t steps = l1 + W - 1;
    std::int32_t t = 1;
    for (; t <= steps && (t < W || t > l1); ++t) step(t, std::true_type{});
    for (; t <= l1; ++t) step(t, std::false_type{});
    for (; t <= steps; ++t) step(t, std::true_type{});

    if constexpr (Local) {
      // The strip's best cells: larger values first, then the larger row,
      // then the larger column.
      for (int r = 0; r < R; ++r)
        for (int k = 0; k < N; ++k) {
          if (best_i[r][k] == 0) continue;
          const float value = best[r][k];
          const std::int32_t i = best_i[r][k], j = j0 + r * N + k;
          const bool better = Max ? value > end.best : value < end.best;
          if (!end.found || better || (value == end.best && (i > end.ie || (i == end.ie && j > end.je))))
            end = {value, i, j, true};
        }
    }
  }
  if constexpr (Local) return end;

  // The end cell of a global pass: H(l1, l2), or a better cell of the last
  // column or row within the overhang.
  end = {hand_h[l1], l1, l2, true};
  for (std::int32_t i = l1 - 1; i >= std::max(1, l1 - p.overhang); --i)
    if (Max ? hand_h[i] > end.best : hand_h[i] < end.best) end = {hand_h[i], i, l2, true};
  for (std::int32_t j = l2 - 1; j >= std::max(1, l2 - p.overhang); --j)
    if (Max ? last_row[j] > end.best : last_row[j] < end.best) end = {last_row[j], l1, j, true};
  return end;
}

template <int N, int R, bool Trace>
[[gnu::always_inline]] inline wave_end wave_dispatch(const wave_problem& p)
{
  const bool max = p.sign == -1.0f;
  if (p.breaks) {
    if (max)
      return p.local ? wave_fill<N, R, true, true, true, Trace>(p) : wave_fill<N, R, true, false, true, Trace>(p);
    return p.local ? wave_fill<N, R, false, true, true, Trace>(p) : wave_fill<N, R, false, false, true, Trace>(p);
  }
  if (max) return p.local ? wave_fill<N, R, true, true, false, Trace>(p) : wave_fill<N, R, true, false, false, Trace>(p);
  return p.local ? wave_fill<N, R, false, true, false, Trace>(p) : wave_fill<N, R, false, false, false, Trace>(p);
}

[[gnu::target("avx2")]] wave_end wave_fill_avx2(const wave_problem& p)
{
  return p.trace ? wave_dispatch<8, 2, true>(p) : wave_dispatch<8, 2, false>(p);
}

[[gnu::target("sse4.1")]] wave_end wave_fill_sse41(const wave_problem& p)
{
  return p.trace ? wave_dispatch<4, 2, true>(p) : wave_dispatch<4, 2, false>(p);
}


// ---- 16-bit lanes (score-only passes on AVX2)
//
// The same wavefront with 16 lanes of 16-bit integers per register and two
// registers per step (strips of 32 columns), on values moved to the
// "larger is better" side (distances are negated). The scores of 16 steps
// are converted and laid out before those steps run: for each lane, 16
// consecutive rows of its column are read (starting where the lane stands
// at the first of the steps, so that a transposition yields one step per
// register), converted to integers, checked to be exact, and transposed.
// Rows outside the matrix (and columns past L2) count as zeros and are never read.

constexpr int narrow_width = 32;

// What a run needs beyond the problem: the integer constants (on the
// larger-is-better side) and its work arrays.
struct narrow_setup {
  std::int16_t g_e = 0, goe = 0;  // g_e and g_o + g_e
  std::int32_t offset = 0;        // added to every score
  std::int32_t gap_step = 0;      // |g_o| + |g_e|
  std::int32_t bound_lo = 0, bound_hi = 0;  // extremes of the boundary values
  std::vector<std::int16_t> cols;  // H(0, j), j = 0..l2
  // The column handed from strip to strip, rows 0..l1 at [8 + i] (8
  // elements before row 0 and a strip's width after l1, zeros).
  std::vector<std::int16_t> hand_h, hand_g;
  std::vector<std::int16_t> last_row;  // H(l1, j), global passes with an overhang
};

struct narrow_lanes {
  __m256i h[2], v[2], g[2], hd[2], best[2], best_i[2], row[2];
  __m256i hmin, hmax;
};

struct narrow_consts {
  __m256i g_e, goe, zero, one, low, l1, bnd[2];
};

// v shifted up by one lane, lane 0 taking element 7 of the low half of
// `in`: out[0] = in[7], out[k] = v[k - 1].
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i narrow_shift(__m256i v, __m256i in)
{
  return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(v, in, 0x02), 14);
}

// v shifted up by one lane, lane 0 taking lane 15 of `prev`.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i narrow_shift_from(__m256i v, __m256i prev)
{
  return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(v, prev, 0x03), 14);
}

// One step: lane k of register r fills row t - 16 r - k. hand_h and hand_g
// point at row t of the handed column.
template <bool Edge, bool Local>
[[gnu::target("avx2"), gnu::always_inline]] inline void narrow_step(narrow_lanes& s, const narrow_consts& c,
                                                                      const std::int16_t* scores,
                                                                      const std::int16_t* hand_h,
                                                                      const std::int16_t* hand_g)
{
  const __m256i h_in = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hand_h - 7)));
  const __m256i g_in = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hand_g - 7)));
  const __m256i hl[2] = {narrow_shift(s.h[0], h_in), narrow_shift_from(s.h[1], s.h[0])};
  const __m256i gl[2] = {narrow_shift(s.g[0], g_in), narrow_shift_from(s.g[1], s.g[0])};
#pragma GCC unroll 2
  for (int r = 0; r < 2; ++r) {
    const __m256i w = _mm256_load_si256(reinterpret_cast<const __m256i*>(scores + 16 * r));
    const __m256i gn = _mm256_max_epi16(_mm256_adds_epi16(gl[r], c.g_e), _mm256_adds_epi16(hl[r], c.goe));
    const __m256i gd = _mm256_max_epi16(gn, _mm256_adds_epi16(s.hd[r], w));
    __m256i vn = _mm256_max_epi16(_mm256_adds_epi16(s.v[r], c.g_e), _mm256_adds_epi16(s.h[r], c.goe));
    __m256i value = _mm256_max_epi16(vn, gd);
    if constexpr (Local) value = _mm256_max_epi16(value, c.zero);
    __m256i before{};  // lanes before row 1 (edge steps): row 0
    if constexpr (Edge) {
      before = _mm256_cmpgt_epi16(c.one, s.row[r]);
      value = _mm256_blendv_epi8(value, c.bnd[r], before);
      vn = _mm256_blendv_epi8(vn, c.low, before);
    }
    s.hmin = _mm256_min_epi16(s.hmin, value);
    s.hmax = _mm256_max_epi16(s.hmax, value);
    if constexpr (Local) {
      // A lane's best cell: the largest value, the last row among equals.
      __m256i keep = _mm256_cmpgt_epi16(s.best[r], value);
      if constexpr (Edge) keep = _mm256_or_si256(keep, _mm256_or_si256(before, _mm256_cmpgt_epi16(s.row[r], c.l1)));
      s.best[r] = _mm256_blendv_epi8(value, s.best[r], keep);
      s.best_i[r] = _mm256_blendv_epi8(s.row[r], s.best_i[r], keep);
    }
    s.h[r] = value;
    s.v[r] = vn;
    s.g[r] = gn;
    s.hd[r] = hl[r];
    s.row[r] = _mm256_add_epi16(s.row[r], c.one);
  }
}

// Scores of 16 steps for 16 lanes: lane k reads rows first - k .. first -
// k + 15 of column[k] (masked: only rows 1..l1 of live lanes, zeros
// elsewhere); out[s * narrow_width + k] receives the score of step s.
template <bool Masked, bool Negate, std::uintptr_t Ahead = 1024>
[[gnu::target("avx2"), gnu::always_inline]] inline void narrow_block(const float* const* column, std::int32_t first,
                                                                       std::int32_t l1, std::uint32_t live,
                                                                       __m256i offset, std::int16_t* out,
                                                                       __m256& exact, __m256i& wmin, __m256i& wmax)
{
  __m256i a[16];
#pragma GCC unroll 16
  for (int k = 0; k < 16; ++k) {
    const std::int32_t row0 = first - k;
    __m256 x0, x1;
    if constexpr (Masked) {
      // The rows inside the matrix, copied between zeros.
      alignas(32) float rows[16] = {};
      const std::int32_t lo = std::max(row0, 1), hi = std::min(row0 + 15, l1);
      if (((live >> k) & 1) != 0 && lo <= hi)
        std::memcpy(rows + (lo - row0), column[k] + (lo - 1), static_cast<std::size_t>(hi - lo + 1) * sizeof(float));
      x0 = _mm256_load_ps(rows);
      x1 = _mm256_load_ps(rows + 8);
    } else {
      x0 = _mm256_loadu_ps(column[k] + (row0 - 1));
      x1 = _mm256_loadu_ps(column[k] + (row0 + 7));
      // Far ahead in the column (a prefetch never faults).
      _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(column[k] + (row0 - 1)) + Ahead),
                   _MM_HINT_T0);
    }
    __m256i i0 = _mm256_cvttps_epi32(x0), i1 = _mm256_cvttps_epi32(x1);
    exact = _mm256_and_ps(exact, _mm256_and_ps(_mm256_cmp_ps(_mm256_cvtepi32_ps(i0), x0, _CMP_EQ_OQ),
                                               _mm256_cmp_ps(_mm256_cvtepi32_ps(i1), x1, _CMP_EQ_OQ)));
    if constexpr (Negate) {
      i0 = _mm256_sub_epi32(_mm256_setzero_si256(), i0);
      i1 = _mm256_sub_epi32(_mm256_setzero_si256(), i1);
    }
    // Rows 0-3, 8-11 in the low half, 4-7, 12-15 in the high half.
    a[k] = _mm256_packs_epi32(_mm256_add_epi32(i0, offset), _mm256_add_epi32(i1, offset));
    wmin = _mm256_min_epi16(wmin, a[k]);
    wmax = _mm256_max_epi16(wmax, a[k]);
  }
  // Two 8 x 8 transpositions per half: x[m] holds element m (low half) and
  // 8 + m (high half) of lanes 0-7, y[m] those of lanes 8-15.
  __m256i t[16], u[16];
#pragma GCC unroll 8
  for (int q = 0; q < 16; q += 8) {
    for (int k = 0; k < 8; k += 2) {
      t[q + k] = _mm256_unpacklo_epi16(a[q + k], a[q + k + 1]);
      t[q + k + 1] = _mm256_unpackhi_epi16(a[q + k], a[q + k + 1]);
    }
    u[q + 0] = _mm256_unpacklo_epi32(t[q + 0], t[q + 2]);
    u[q + 1] = _mm256_unpackhi_epi32(t[q + 0], t[q + 2]);
    u[q + 2] = _mm256_unpacklo_epi32(t[q + 1], t[q + 3]);
    u[q + 3] = _mm256_unpackhi_epi32(t[q + 1], t[q + 3]);
    u[q + 4] = _mm256_unpacklo_epi32(t[q + 4], t[q + 6]);
    u[q + 5] = _mm256_unpackhi_epi32(t[q + 4], t[q + 6]);
    u[q + 6] = _mm256_unpacklo_epi32(t[q + 5], t[q + 7]);
    u[q + 7] = _mm256_unpackhi_epi32(t[q + 5], t[q + 7]);
    for (int m = 0; m < 4; ++m) {
      a[q + 2 * m] = _mm256_unpacklo_epi64(u[q + m], u[q + m + 4]);
      a[q + 2 * m + 1] = _mm256_unpackhi_epi64(u[q + m], u[q + m + 4]);
    }
  }
  // Element m of the low half is row m (m < 4) or 4 + m; of the high half
  // row 4 + m (m < 4) or 8 + m.
#pragma GCC unroll 8
  for (int m = 0; m < 8; ++m) {
    const int low_row = m < 4 ? m : m + 4, high_row = m < 4 ? m + 4 : m + 8;
    _mm256_store_si256(reinterpret_cast<__m256i*>(out + low_row * narrow_width),
                       _mm256_permute2x128_si256(a[m], a[8 + m], 0x20));
    _mm256_store_si256(reinterpret_cast<__m256i*>(out + high_row * narrow_width),
                       _mm256_permute2x128_si256(a[m], a[8 + m], 0x31));
  }
}

template <class T>
[[gnu::target("avx2"), gnu::always_inline]] inline std::int16_t narrow_lane(const T (&v)[2], int lane)
{
  alignas(32) std::int16_t out[2][16];
  _mm256_store_si256(reinterpret_cast<__m256i*>(out[0]), v[0]);
  _mm256_store_si256(reinterpret_cast<__m256i*>(out[1]), v[1]);
  return out[lane / 16][lane % 16];
}

[[gnu::target("avx2"), gnu::always_inline]] inline std::int32_t narrow_min(__m256i v)
{
  alignas(32) std::int16_t out[16];
  _mm256_store_si256(reinterpret_cast<__m256i*>(out), v);
  return *std::min_element(out, out + 16);
}

[[gnu::target("avx2"), gnu::always_inline]] inline std::int32_t narrow_max(__m256i v)
{
  alignas(32) std::int16_t out[16];
  _mm256_store_si256(reinterpret_cast<__m256i*>(out), v);
  return *std::max_element(out, out + 16);
}

// The run over all strips; false when a value left the margin or a score
// was not an integer (nothing of `end` is set then).
template <bool Local, bool Negate>
[[gnu::target("avx2")]] bool narrow_fill(const wave_problem& p, narrow_setup& q, wave_end& end)
{
  constexpr int W = narrow_width;
  const std::int32_t l1 = p.l1, l2 = p.l2, steps = l1 + W - 1;
  std::int16_t* const hand_h = q.hand_h.data() + 8;
  std::int16_t* const hand_g = q.hand_g.data() + 8;
  const bool overhang = !Local && p.overhang > 0;
  narrow_consts c;
  c.g_e = _mm256_set1_epi16(q.g_e);
  c.goe = _mm256_set1_epi16(q.goe);
  c.zero = _mm256_setzero_si256();
  c.one = _mm256_set1_epi16(1);
  c.low = _mm256_set1_epi16(INT16_MIN);
  c.l1 = _mm256_set1_epi16(static_cast<std::int16_t>(l1));
  const __m256i offset = _mm256_set1_epi32(q.offset);
  const __m256i lane_rows[2] = {_mm256_setr_epi16(1, 0, -1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12, -13, -14),
                                _mm256_setr_epi16(-15, -16, -17, -18, -19, -20, -21, -22, -23, -24, -25, -26, -27,
                                                  -28, -29, -30)};
  __m256 exact = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
  __m256i wmin = _mm256_setzero_si256(), wmax = _mm256_setzero_si256();
  narrow_lanes s;
  s.hmin = _mm256_set1_epi16(static_cast<std::int16_t>(q.bound_lo));
  s.hmax = _mm256_set1_epi16(static_cast<std::int16_t>(q.bound_hi));
  alignas(32) std::int16_t scores[16 * W];
  std::int32_t best = 0, best_i = 0, best_j = 0;
  bool found = false;

  for (std::int32_t j0 = 1; j0 <= l2; j0 += W) {
    const int out_lane = std::min(W, l2 - j0 + 1) - 1;
    const float* column[W];
    std::uint32_t live = 0;
    alignas(32) std::int16_t bnd[W];
    for (int k = 0; k < W; ++k) {
      const std::int32_t jc = std::min(j0 + k, l2);
      column[k] = p.base + static_cast<std::ptrdiff_t>(jc - 1) * p.ld;
      if (j0 + k <= l2) live |= std::uint32_t{1} << k;
      bnd[k] = q.cols[jc];
    }
    for (int r = 0; r < 2; ++r) {
      c.bnd[r] = _mm256_load_si256(reinterpret_cast<const __m256i*>(bnd + 16 * r));
      s.h[r] = c.bnd[r];
      s.v[r] = c.low;
      s.g[r] = c.low;
      s.best[r] = c.one;
      s.best_i[r] = c.zero;
      s.row[r] = lane_rows[r];  // rows at step 1
    }
    hand_h[0] = q.cols[j0 - 1];
    s.hd[0] = narrow_shift(s.h[0], _mm256_set1_epi16(hand_h[0]));
    s.hd[1] = narrow_shift_from(s.h[1], s.h[0]);

    for (std::int32_t t0 = 1; t0 <= steps; t0 += 16) {
      for (int r = 0; r < 2; ++r) {
        const std::int32_t first = t0 - 16 * r;
        const std::uint32_t group = (live >> (16 * r)) & 0xffffu;
        if (first - 15 >= 1 && first + 15 <= l1 && group == 0xffffu)
          narrow_block<false, Negate>(column + 16 * r, first, l1, group, offset, scores + 16 * r, exact, wmin, wmax);
        else
          narrow_block<true, Negate>(column + 16 * r, first, l1, group, offset, scores + 16 * r, exact, wmin, wmax);
      }
      const std::int32_t t_end = std::min(t0 + 15, steps);
      if (out_lane == W - 1 && t0 >= W && t_end <= l1) {
        for (std::int32_t t = t0; t <= t_end; ++t) {
          narrow_step<false, Local>(s, c, scores + (t - t0) * W, hand_h + t, hand_g + t);
          hand_h[t - (W - 1)] = static_cast<std::int16_t>(_mm256_extract_epi16(s.h[1], 15));
          hand_g[t - (W - 1)] = static_cast<std::int16_t>(_mm256_extract_epi16(s.g[1], 15));
          if (overhang && t == l1) q.last_row[j0] = static_cast<std::int16_t>(_mm256_extract_epi16(s.h[0], 0));
        }
      } else {
        for (std::int32_t t = t0; t <= t_end; ++t) {
          narrow_step<true, Local>(s, c, scores + (t - t0) * W, hand_h + t, hand_g + t);
          if (const std::int32_t out_row = t - out_lane; out_row >= 1 && out_row <= l1) {
            hand_h[out_row] = narrow_lane(s.h, out_lane);
            hand_g[out_row] = narrow_lane(s.g, out_lane);
          }
          if (overhang && t >= l1 && t - l1 <= out_lane) q.last_row[j0 + (t - l1)] = narrow_lane(s.h, t - l1);
        }
      }
    }

    // The margin: twice the largest step below the 16-bit limits.
    const std::int32_t step = std::max(-narrow_min(wmin), narrow_max(wmax)) + q.gap_step;
    if (_mm256_movemask_ps(exact) != 0xff || narrow_min(s.hmin) < INT16_MIN + 2 * step + 1 ||
        narrow_max(s.hmax) > INT16_MAX - 2 * step)
      return false;

    if constexpr (Local) {
      alignas(32) std::int16_t lane_best[W], lane_row[W];
      for (int r = 0; r < 2; ++r) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(lane_best + 16 * r), s.best[r]);
        _mm256_store_si256(reinterpret_cast<__m256i*>(lane_row + 16 * r), s.best_i[r]);
      }
      for (int k = 0; k <= out_lane; ++k) {
        if (lane_row[k] == 0) continue;
        const std::int32_t value = lane_best[k], i = lane_row[k], j = j0 + k;
        if (!found || value > best || (value == best && (i > best_i || (i == best_i && j > best_j)))) {
          best = value;
          best_i = i;
          best_j = j;
          found = true;
        }
      }
    }
  }
  if constexpr (!Local) {
    best = hand_h[l1];
    best_i = l1;
    best_j = l2;
    found = true;
    for (std::int32_t i = l1 - 1; i >= std::max(1, l1 - p.overhang); --i)
      if (hand_h[i] > best) {
        best = hand_h[i];
        best_i = i;
        best_j = l2;
      }
    for (std::int32_t j = l2 - 1; j >= std::max(1, l2 - p.overhang); --j)
      if (q.last_row[j] > best) {
        best = q.last_row[j];
        best_i = l1;
        best_j = j;
      }
  }
  end = {static_cast<float>(Negate ? -best : best), best_i, best_j, found, true};
  return true;
}

// Whether x is an integer of at most 32767 in magnitude, and which.
bool small_integer(float x, std::int32_t& out)
{
  if (!(x >= -32767.0f && x <= 32767.0f)) return false;
  out = static_cast<std::int32_t>(x);
  return static_cast<float>(out) == x;
}

// The constants and work arrays of a run on 16-bit lanes; false when the
// pass is not one they take.
bool narrow_setup_for(const wave_problem& p, narrow_setup& q)
{
  if (!p.narrow || p.trace || p.table || p.breaks || p.l1 > 30000) return false;
  const float side = -p.sign;  // to the larger-is-better side
  std::int32_t g_o = 0, g_e = 0;
  if (!small_integer(side * p.g_o, g_o) || !small_integer(side * p.g_e, g_e) || g_o > 0 || g_e > 0 ||
      g_o + g_e < -32767)
    return false;
  if (p.local && p.add_offset && !small_integer(side * p.offset, q.offset)) return false;
  q.g_e = static_cast<std::int16_t>(g_e);
  q.goe = static_cast<std::int16_t>(g_o + g_e);
  q.gap_step = -(g_o + g_e);
  q.bound_lo = INT16_MAX;
  q.bound_hi = INT16_MIN;
  // A boundary of -0 could make a score of -0; integers give +0.
  const auto bound = [&](float x, std::int16_t& out) {
    std::int32_t value = 0;
    if (!small_integer(side * x, value) || (x == 0.0f && std::signbit(x))) return false;
    out = static_cast<std::int16_t>(value);
    q.bound_lo = std::min(q.bound_lo, value);
    q.bound_hi = std::max(q.bound_hi, value);
    return true;
  };
  const std::size_t l1 = static_cast<std::size_t>(p.l1), l2 = static_cast<std::size_t>(p.l2);
  q.cols.assign(l2 + 1, 0);
  q.hand_h.assign(l1 + narrow_width + 16, 0);
  q.hand_g.assign(q.hand_h.size(), 0);
  for (std::size_t j = 0; j <= l2; ++j)
    if (!bound(p.boundary_cols[j], q.cols[j])) return false;
  for (std::size_t i = 0; i <= l1; ++i) {
    if (!bound(p.boundary_rows[i], q.hand_h[8 + i])) return false;
    q.hand_g[8 + i] = INT16_MIN;  // column 0 has no horizontal gap
  }
  if (!p.local && p.overhang > 0) q.last_row.assign(l2 + 1, 0);
  return true;
}

[[gnu::target("avx2")]] bool wave_fill_narrow(const wave_problem& p, wave_end& end)
{
  narrow_setup q;
  if (!narrow_setup_for(p, q)) return false;
  const bool negate = p.sign == 1.0f;
  if (p.local) return negate ? narrow_fill<true, true>(p, q, end) : narrow_fill<true, false>(p, q, end);
  return negate ? narrow_fill<false, true>(p, q, end) : narrow_fill<false, false>(p, q, end);
}

}  // namespace

simd_width best_simd_width()
{
  using cpu_features::simd_level;
  const simd_level level = cpu_features::widest_simd();
  if (level >= simd_level::avx2) return simd_width::avx2;
  return level == simd_level::sse41 ? simd_width::sse41 : simd_width::none;
}

simd_width wave_width(const wave_problem& p, simd_width width)
{
  if (p.l1 < 1 || p.l2 < 1 || (p.sign != 1.0f && p.sign != -1.0f)) return simd_width::none;
  return std::min(width, best_simd_width());
}

std::int32_t wave_strip_width(simd_width width) { return width == simd_width::avx2 ? 16 : 8; }

std::size_t wave_trace_size(std::int32_t l1, std::int32_t l2, simd_width width)
{
  const std::int64_t w = wave_strip_width(width), strips = (l2 + w - 1) / w;
  return static_cast<std::size_t>(strips * (l1 + w - 1) * w);
}

bool wave_fill_score_only(const wave_problem& p, simd_width width, wave_end& end)
{
  switch (wave_width(p, width)) {
  case simd_width::avx2:
    if (!wave_fill_narrow(p, end)) end = wave_fill_avx2(p);
    return true;
  case simd_width::sse41:
    end = wave_fill_sse41(p);
    return true;
  case simd_width::none:
    break;
  }
  return false;
}

}  // namespace trv::compare_routines::detail
