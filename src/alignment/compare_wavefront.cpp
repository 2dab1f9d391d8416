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
#include "alignment/compare_kernel_detail.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

// Vector values are passed between inlined helpers only, never across an
// interface (the note is given where the templates are instantiated, at the
// end of the translation unit, so it stays off to the end).
#pragma GCC diagnostic ignored "-Wpsabi"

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
    const float* column[W];
    std::ptrdiff_t offset_of[W];  // step t, lane k: base[offset_of[k] + t]
    std::ptrdiff_t type_column[W];  // lane k: its column's offset into the table
    vf bnd[R], h[R], v[R], ov[R], oh[R], g[R], hd[R], best[R];
    vi col_break[R], col_live[R], best_i[R];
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

}  // namespace

simd_width best_simd_width()
{
  static const simd_width width = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return simd_width::avx2;
    if (__builtin_cpu_supports("sse4.1")) return simd_width::sse41;
    return simd_width::none;
  }();
  return width;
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
    end = wave_fill_avx2(p);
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
