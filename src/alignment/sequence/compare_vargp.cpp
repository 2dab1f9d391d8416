// The position-dependent gap kernel: entry checks, the passes (band,
// fill, end cell, traceback, suboptimal bookkeeping), the traceback and
// disperse2.
//
// The best-path matrix D and the trace matrices are stored column first,
// d(j, i), so that the window of predecessors of a cell is read row by
// row along contiguous memory. Every candidate is scanned in the order
// that decides ties (ip increasing, then jp increasing) with strict
// improvements only, and gappen and the kernel evaluate the jump cost
// through one expression, so that both give the same values bit for bit.
//
// The fast fill (every cell of rows 1..L1 and columns 1..L2 but the
// terminal pair) gives the plain one's values and traces bit for bit. The
// plain scan costs O(L1^2 L2^2) candidates, each with the jump cost worked
// out again; the fast fill changes how they are visited, not what is added:
// - Within row i the cost of a jump from (ip, jp), jp >= 1, depends on
//   ip and u = j - jp - 1 only, so each row builds, for every ip, its costs
//   over u once (stored with u falling, so that they run along jp with the
//   predecessors' D) instead of once per cell. The jumps from column 0 of
//   rows ip >= 1 depend on (i - ip, j) only: one table per call, laid
//   along ip.
// - A cell's candidate is c = (D(ip, jp) + W(i, j)) + cost, the same two
//   roundings as the plain scan, and the winner is the least (sign * c,
//   scan index ip * (L2 + 2) + jp): what the plain scan's strict
//   improvements keep. So the candidates may be taken in any grouping and
//   order: rows from the nearest, eight to a SIMD lane group, each lane
//   keeping its least value and the earliest row giving it, the winning
//   row's first column giving that value found again at the end.
// - Rounded addition keeps order, so (best D of a row + W) + best cost of
//   the row bounds all its candidates: a row whose bound is worse than a
//   value already seen is skipped (one that can only tie is not).
// The plain fill remains the reference (compare_routines::lingp_fill) and
// runs the terminal pair and signs other than +1 and -1.
#include "alignment/sequence/compare_vargp.hpp"

#include "alignment/sequence/compare_kernel_detail.hpp"
#include "objects/memory_array.hpp"
#include "runtime/assert_routines.hpp"
#include "runtime/cpu_features.hpp"
#include "runtime/io_routines.hpp"

#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <vector>

namespace trv::compare_routines {

namespace {

constexpr std::string_view routine = "align_vargp";
constexpr std::string_view subopt_file = "suboptimal_alignments2d.out";
// The start value of a cell's best candidate, times the sign: worse than
// any path (the single-precision value nearest to 8.5e37).
constexpr float no_path = 8.5e37f;

std::int32_t at_least_one(std::int32_t n) { return std::max<std::int32_t>(1, n); }

// The jump cost for t and u positions left unaligned (after the end
// allowances), out of the boundary or not, with m the value M(ip, i).
inline float jump_cost(std::int32_t t, std::int32_t u, bool out_of_boundary, float m, float g_o, float g_e, float g_d)
{
  if (t < 1 && u < 1) return 0.0f;
  const float unaligned = static_cast<float>(t + u) * g_e;
  const float both = static_cast<float>(std::min(t, u)) * g_d;
  if (out_of_boundary) return unaligned - both;
  return m * g_o + unaligned - both;
}

// The end allowances: positions of one sequence that hang over an end of
// the other are free up to o.
inline void allow_overhang(std::int32_t& t, std::int32_t& u, std::int32_t i, std::int32_t j, std::int32_t ip,
                           std::int32_t jp, std::int32_t l1, std::int32_t l2, std::int32_t o)
{
  if (jp == 0 || j == l2 + 1) t = std::max(0, t - o);
  if (ip == 0 || i == l1 + 1) u = std::max(0, u - o);
}

// Columns of row i inside the band: jlo..jhi, jhi at most l2 (the
// visited columns run to jhi + 1). The products are clamped, beyond every
// column, before they become integers, so any band width is safe.
struct BandRow {
  std::int32_t lo, hi;
};
BandRow band_row(std::int32_t i, float a, float b, float w, std::int32_t l2)
{
  const float x = static_cast<float>(i) / a;
  const float lo = (x - w) * b, hi = (x + w) * b;
  const std::int32_t jlo = lo < 1.0f ? 1 : (lo >= static_cast<float>(l2 + 2) ? l2 + 2 : static_cast<std::int32_t>(lo));
  const std::int32_t jhi = hi >= static_cast<float>(l2) ? l2 : (hi <= -2.0f ? -2 : static_cast<std::int32_t>(hi));
  return {jlo, jhi};
}

// The half-width of the band in units of the column fraction: (D / sqrt 2)
// (a / b + b / a) / sqrt(a^2 + b^2), the reciprocal square root refined by
// one Newton step.
float band_half_width(std::int32_t band, std::int32_t l1, std::int32_t l2)
{
  const float a = static_cast<float>(l1 + 1), b = static_cast<float>(l2 + 1);
  const float x = a * a + b * b;
  float y = 1.0f / std::sqrt(x);
  y = y * (1.5f - 0.5f * x * y * y);
  return (static_cast<float>(band) / 1.4142135f) * (a / b + b / a) * y;
}

struct Problem {
  std::int32_t l1, l2;
  float g_o, g_e, g_d;
  float sign, forbidden;
  bool local;
  std::int32_t overhang;
  std::int32_t max_gap;
  float bonus;
  float band_w;
  const Array<float, 2>* m;
  detail::original_scores original;
  const Array<float, 2>* w;  // the working copy with suboptimal penalties, or null
  std::span<const std::int32_t> breaks1;
  Array<std::int32_t, 1> col_break;  // (1..l2 + 1) 1 where the column is a break of sequence 2
};

// W(i, j): 0 on row l1 + 1 and column l2 + 1.
inline float working_score(const Problem& p, std::int32_t i, std::int32_t j)
{
  if (p.w) return (*p.w)(i, j);
  if (i > p.l1 || j > p.l2) return 0.0f;
  const float x = p.original.s[(i - 1) + static_cast<std::size_t>(j - 1) * p.original.ld];
  return p.local ? x + p.original.offset : x;
}

struct EndCell {
  float best = 0.0f;
  std::int32_t ie = 0, je = 0;
  bool found = false;
};

void initialise(const Problem& p, Array<float, 2>& d, Array<std::int32_t, 2>& ti, Array<std::int32_t, 2>& tj)
{
  const std::int32_t l1 = p.l1, l2 = p.l2, o = p.overhang;
  std::ranges::fill(ti.elements(), local_start);
  std::ranges::fill(tj.elements(), 0);
  if (p.local) {
    std::ranges::fill(d.elements(), 0.0f);
    return;
  }
  std::ranges::fill(d.elements(), p.forbidden);
  const Array<float, 2>& m = *p.m;
  d(0, 0) = 0.0f;
  for (std::int32_t i = 1; i <= l1; ++i) {
    const std::int32_t t = std::max(0, i - o);
    d(0, i) = t < 1 ? 0.0f : static_cast<float>(t) * p.g_e + p.g_o * m(0, i + 1);
  }
  for (std::int32_t j = 1; j <= l2; ++j) {
    const std::int32_t u = std::max(0, j - o);
    d(j, 0) = u < 1 ? 0.0f : static_cast<float>(u) * p.g_e + p.g_o * m(0, 1);
  }
}

// What a cell keeps: its value and trace, with the local reset.
inline void store_cell(const Problem& p, std::int32_t i, std::int32_t j, bool b1, float best, std::int32_t best_i,
                       std::int32_t best_j, Array<float, 2>& d, Array<std::int32_t, 2>& ti, Array<std::int32_t, 2>& tj)
{
  const float sg = p.sign;
  if (b1 && p.col_break(j) != 0) best -= sg * p.bonus;
  if (p.local && sg * best >= 0.0f) {
    d(j, i) = 0.0f;
    ti(j, i) = local_start;
    return;
  }
  d(j, i) = best;
  ti(j, i) = best_i;
  tj(j, i) = best_j;
}

// The best predecessor of cell (i, j), scanned in tie order.
void fill_cell(const Problem& p, std::int32_t i, std::int32_t j, bool b1, Array<float, 2>& d,
               Array<std::int32_t, 2>& ti, Array<std::int32_t, 2>& tj)
{
  const float sg = p.sign, wij = working_score(p, i, j);
  const Array<float, 2>& m = *p.m;
  float best = sg * no_path;
  std::int32_t best_i = local_start, best_j = 0;
  const std::int32_t ip0 = std::max(0, i - p.max_gap), jp0 = std::max(0, j - p.max_gap);
  for (std::int32_t ip = ip0; ip < i; ++ip) {
    const float mi = m(ip, i);
    const float* row = &d(0, ip);
    for (std::int32_t jp = jp0; jp < j; ++jp) {
      std::int32_t t = i - ip - 1, u = j - jp - 1;
      allow_overhang(t, u, i, j, ip, jp, p.l1, p.l2, p.overhang);
      const float cost = jump_cost(t, u, (ip == 0) != (jp == 0), mi, p.g_o, p.g_e, p.g_d);
      const float c = row[jp] + wij + cost;
      if (sg * c < sg * best) {
        best = c;
        best_i = i - ip;
        best_j = j - jp;
      }
    }
  }
  store_cell(p, i, j, b1, best, best_i, best_j, d, ti, tj);
}

// ---- the fast fill ---------------------------------------------------------------------------

enum class fast_lanes { scalar, avx2 };

// Max: the sign is -1 and the greatest value wins.
template <bool Max>
inline bool better(float a, float b)
{
  return Max ? a > b : a < b;
}
template <bool Max>
constexpr float start_value()
{
  return Max ? -no_path : no_path;
}

// The best candidate so far of a cell: value and scan index, INT_MAX for
// none. A value no better than the start value never counts, as in the
// plain scan.
template <bool Max>
struct Best {
  float v = start_value<Max>();
  std::int32_t k = INT_MAX;
  // Strictly better, or equal and earlier in the scan.
  void offer(float c, std::int32_t idx)
  {
    if (!better<Max>(c, start_value<Max>())) return;
    if (better<Max>(c, v) || (c == v && idx < k)) {
      v = c;
      k = idx;
    }
  }
};

// The fill's tables beside D: the cost rows of the current row i, and the
// running extremes that bound a whole predecessor row.
struct FastTables {
  std::int32_t ldc = 0;       // l2 + 1
  std::vector<float> cost;    // cost[(ip - ip0) * ldc + v]: the jump cost of u = l2 - v, u = 0..min(l2, max_gap) - 1
  std::vector<float> cost_x;  // cost_x[(ip - ip0) * ldc + u]: the best of those costs over 0..u
  std::vector<float> d_x;     // d_x[ip * (l2 + 2) + jp]: the best of D(1..jp, ip)
  std::vector<float> along, both;  // along[k] = k * g_e, both[k] = k * g_d: jump_cost's products
  // The jumps from column 0 of rows ip >= 1: D(0, ip) in a row, and
  // col0[u * (l1 + 1) + z] the cost with u = j - 1 and s = i - ip - 1 =
  // l1 - z, so that both run along ip.
  std::vector<float> d_col0, col0;
};

// The cost rows of row i: for ip >= 1 and jp >= 1 no end allowance applies
// (jp > 0, j <= l2, ip > 0, i <= l1) and the jump is inside the boundary;
// for ip = 0 the jump leaves the boundary row and u has the allowance.
// Each value is jump_cost's own expression on the same operands.
template <bool Max>
void build_cost_rows(const Problem& p, std::int32_t i, std::int32_t ip0, FastTables& f)
{
  // A jump leaves at most max_gap - 1 positions of sequence 2: u <= umax.
  const std::int32_t l2 = p.l2, ldc = f.ldc, umax = std::min(l2, p.max_gap) - 1;
  const Array<float, 2>& m = *p.m;
  const float* along = f.along.data();
  const float* both = f.both.data();
  for (std::int32_t ip = ip0; ip < i; ++ip) {
    float* row = f.cost.data() + static_cast<std::size_t>(ip - ip0) * ldc;
    float* ext = f.cost_x.data() + static_cast<std::size_t>(ip - ip0) * ldc;
    const std::int32_t t = i - ip - 1;
    // jump_cost(t, u, ip == 0, M(ip, i), ...) with its products read from
    // the tables.
    if (ip == 0) {
      for (std::int32_t v = l2 - umax; v <= l2; ++v) {
        const std::int32_t u = std::max(0, l2 - v - p.overhang);
        row[v] = t < 1 && u < 1 ? 0.0f : along[t + u] - both[std::min(t, u)];
      }
    } else {
      const float mg = m(ip, i) * p.g_o;
      for (std::int32_t v = l2 - umax; v <= l2; ++v) {
        const std::int32_t u = l2 - v;
        row[v] = t < 1 && u < 1 ? 0.0f : mg + along[t + u] - both[std::min(t, u)];
      }
    }
    float x = row[l2];
    for (std::int32_t u = 0; u <= umax; ++u) {
      const float c = row[l2 - u];
      if (better<Max>(c, x)) x = c;
      ext[u] = x;
    }
  }
}

// The running best of D(1..jp, ip) of a finished row ip (NaN skipped).
template <bool Max>
void extreme_of_row(const Array<float, 2>& d, std::int32_t ip, std::int32_t l2, FastTables& f)
{
  float* out = f.d_x.data() + static_cast<std::size_t>(ip) * (l2 + 2);
  const float* row = &d(0, ip);
  float x = row[1];
  for (std::int32_t jp = 1; jp <= l2; ++jp) {
    if (better<Max>(row[jp], x)) x = row[jp];
    out[jp] = x;
  }
}

// The best of c = (dr[k] + w) + cr[k], k = 0..n - 1; start_value when
// none is better (NaN never is).
template <bool Max>
float row_best_scalar(const float* dr, const float* cr, std::int32_t n, float w)
{
  float x = start_value<Max>();
  for (std::int32_t k = 0; k < n; ++k) {
    const float c = dr[k] + w + cr[k];
    if (better<Max>(c, x)) x = c;
  }
  return x;
}

// The same on eight lanes, n >= 8: min/max keep the lane's value when c is
// NaN, and a candidate seen twice (the last eight again) changes nothing.
template <bool Max>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 lanes_pick(__m256 c, __m256 x)
{
  return Max ? _mm256_max_ps(c, x) : _mm256_min_ps(c, x);
}
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 lanes_candidate(const float* dr, const float* cr,
                                                                           std::int32_t k, __m256 w)
{
  return _mm256_add_ps(_mm256_add_ps(_mm256_loadu_ps(dr + k), w), _mm256_loadu_ps(cr + k));
}

// The best of c = (dr[k] + w) + cr[k], k = 0..n - 1, n >= 8, on eight
// lanes (the last eight again when n is no multiple of 8); start_value
// when none is better.
template <bool Max>
[[gnu::target("avx2")]] float span_best_avx2(const float* dr, const float* cr, std::int32_t n, float wij)
{
  const __m256 w = _mm256_set1_ps(wij), start = _mm256_set1_ps(start_value<Max>());
  __m256 x0 = start, x1 = start;
  std::int32_t k = 0;
  for (; k + 16 <= n; k += 16) {
    x0 = lanes_pick<Max>(lanes_candidate(dr, cr, k, w), x0);
    x1 = lanes_pick<Max>(lanes_candidate(dr, cr, k + 8, w), x1);
  }
  for (; k + 8 <= n; k += 8) x0 = lanes_pick<Max>(lanes_candidate(dr, cr, k, w), x0);
  if (k < n) x1 = lanes_pick<Max>(lanes_candidate(dr, cr, n - 8, w), x1);
  alignas(32) float v[8];
  _mm256_store_ps(v, lanes_pick<Max>(x0, x1));
  float x = v[0];
  for (int l = 1; l < 8; ++l)
    if (better<Max>(v[l], x)) x = v[l];
  return x;
}

// The rows of cell (i, j) on eight lanes, n = j - jp_start >= 8, into
// `best`. Each row's candidates are taken eight at a time (the last eight
// again when n is no multiple of 8: a candidate seen twice changes no
// extreme; min/max keep the lane's value when c is NaN). Every lane keeps
// the least (value, row) of its candidates: rows come from the nearest,
// so a row's equal value replaces the lane's. The threshold of the row
// bounds is a value seen, refreshed from the lanes now and then.
template <bool Max>
[[gnu::target("avx2")]] void cell_rows_avx2(const float* d0, std::int32_t ldd, const FastTables& f, std::int32_t i,
                                            std::int32_t ip0, std::int32_t j, std::int32_t jp_start,
                                            std::int32_t voff, float wij, Best<Max>& best)
{
  const std::int32_t n = j - jp_start, ldc = f.ldc;
  const __m256 w = _mm256_set1_ps(wij), start = _mm256_set1_ps(start_value<Max>());
  __m256 lane_v = start;
  __m256i lane_k = _mm256_set1_epi32(INT_MAX);
  float threshold = best.v;
  alignas(32) float v[8];
  alignas(32) std::int32_t k8[8];
  std::int32_t evaluated = 0;
  for (std::int32_t ip = i - 1; ip >= ip0; --ip) {
    const float bound = f.d_x[static_cast<std::size_t>(ip) * ldd + (j - 1)] + wij +
                        f.cost_x[static_cast<std::size_t>(ip - ip0) * ldc + (n - 1)];
    if (better<Max>(threshold, bound)) continue;
    const float* dr = d0 + static_cast<std::size_t>(ip) * ldd + jp_start;
    const float* cr = f.cost.data() + static_cast<std::size_t>(ip - ip0) * ldc + voff;
    __m256 x0 = start, x1 = start, x2 = start, x3 = start;
    std::int32_t k = 0;
    for (; k + 32 <= n; k += 32) {
      x0 = lanes_pick<Max>(lanes_candidate(dr, cr, k, w), x0);
      x1 = lanes_pick<Max>(lanes_candidate(dr, cr, k + 8, w), x1);
      x2 = lanes_pick<Max>(lanes_candidate(dr, cr, k + 16, w), x2);
      x3 = lanes_pick<Max>(lanes_candidate(dr, cr, k + 24, w), x3);
    }
    for (; k + 8 <= n; k += 8) x0 = lanes_pick<Max>(lanes_candidate(dr, cr, k, w), x0);
    if (k < n) x1 = lanes_pick<Max>(lanes_candidate(dr, cr, n - 8, w), x1);
    x0 = lanes_pick<Max>(lanes_pick<Max>(x0, x1), lanes_pick<Max>(x2, x3));
    const __m256 take = _mm256_cmp_ps(x0, lane_v, Max ? _CMP_GE_OQ : _CMP_LE_OQ);
    lane_v = _mm256_blendv_ps(lane_v, x0, take);
    lane_k = _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(lane_k),
                                                  _mm256_castsi256_ps(_mm256_set1_epi32(ip * ldd + 1)), take));
    if (evaluated++ % 16 == 0) {
      _mm256_store_ps(v, lane_v);
      for (int l = 0; l < 8; ++l)
        if (better<Max>(v[l], threshold)) threshold = v[l];
    }
  }
  _mm256_store_ps(v, lane_v);
  _mm256_store_si256(reinterpret_cast<__m256i*>(k8), lane_k);
  for (int l = 0; l < 8; ++l) best.offer(v[l], k8[l]);
}

// One row i of the fast fill: its cells j in the band, 1..l2.
template <bool Max>
void fill_row_fast(const Problem& p, std::int32_t i, std::int32_t ip0, const FastTables& f, fast_lanes lanes,
                   const BandRow& band, bool b1, Array<float, 2>& d, Array<std::int32_t, 2>& ti,
                   Array<std::int32_t, 2>& tj)
{
  const std::int32_t l2 = p.l2, ldd = l2 + 2, ldc = f.ldc;
  const float* d0 = &d(0, 0);
  const Array<float, 2>& m = *p.m;
  for (std::int32_t j = std::max(band.lo, 1); j <= std::min(band.hi + 1, l2); ++j) {
    const float wij = working_score(p, i, j);
    Best<Max> best;
    // The jumps from column 0, when the gap limit reaches it: from row 0
    // the plain expression; from rows ip >= 1 their best value over the
    // tables, and the first row that gives it only when it can win.
    if (j <= p.max_gap) {
      if (ip0 == 0) {
        std::int32_t t = i - 1, u = j - 1;
        allow_overhang(t, u, i, j, 0, 0, p.l1, l2, p.overhang);
        best.offer(d0[0] + wij + jump_cost(t, u, false, m(0, i), p.g_o, p.g_e, p.g_d), 0);
      }
      const std::int32_t ipa = std::max(ip0, 1), n0 = i - ipa;
      if (n0 > 0) {
        const float* dr = f.d_col0.data() + ipa;
        const float* cr = f.col0.data() + static_cast<std::size_t>(j - 1) * (p.l1 + 1) + (p.l1 - i + 1 + ipa);
        const float x = lanes == fast_lanes::avx2 && n0 >= 8 ? span_best_avx2<Max>(dr, cr, n0, wij)
                                                             : row_best_scalar<Max>(dr, cr, n0, wij);
        if (better<Max>(x, start_value<Max>()) && !better<Max>(best.v, x))
          for (std::int32_t k = 0; k < n0; ++k) {
            const float c = dr[k] + wij + cr[k];
            if (c == x) {
              best.offer(c, (ipa + k) * ldd);
              break;
            }
          }
      }
    }
    // The rows from the nearest: a row whose bound (its best D and best
    // cost, rounded as a candidate is, which addition keeps in order)
    // is worse than the best so far cannot win; a row that can only tie
    // still runs, as it may come earlier. A row counts as index ip * ldd
    // + 1: after its own column 0, before the next row.
    const std::int32_t jp_start = std::max(1, j - p.max_gap), n = j - jp_start;
    const std::int32_t voff = l2 - j + 1 + jp_start;
    if (lanes == fast_lanes::avx2 && n >= 8) {
      cell_rows_avx2<Max>(d0, ldd, f, i, ip0, j, jp_start, voff, wij, best);
    } else {
      for (std::int32_t ip = i - 1; ip >= ip0 && n > 0; --ip) {
        const float bound = f.d_x[static_cast<std::size_t>(ip) * ldd + (j - 1)] + wij +
                            f.cost_x[static_cast<std::size_t>(ip - ip0) * ldc + (n - 1)];
        if (better<Max>(best.v, bound)) continue;
        const float* dr = d0 + static_cast<std::size_t>(ip) * ldd + jp_start;
        const float* cr = f.cost.data() + static_cast<std::size_t>(ip - ip0) * ldc + voff;
        best.offer(row_best_scalar<Max>(dr, cr, n, wij), ip * ldd + 1);
      }
    }
    std::int32_t best_i = local_start, best_j = 0;
    if (best.k != INT_MAX) {
      const std::int32_t ip = best.k / ldd;
      best_i = i - ip;
      if (best.k % ldd == 0) {
        best_j = j;
      } else {
        // The first column of the winning row that gives its value.
        const float* dr = d0 + static_cast<std::size_t>(ip) * ldd + jp_start;
        const float* cr = f.cost.data() + static_cast<std::size_t>(ip - ip0) * ldc + voff;
        for (std::int32_t k = 0; k < n; ++k) {
          const float c = dr[k] + wij + cr[k];
          if (c == best.v) {
            best.v = c;
            best_j = j - (jp_start + k);
            break;
          }
        }
      }
    }
    store_cell(p, i, j, b1, best.v, best_i, best_j, d, ti, tj);
  }
}

EndCell fill(const Problem& p, lingp_fill how, Array<float, 2>& d, Array<std::int32_t, 2>& ti,
             Array<std::int32_t, 2>& tj)
{
  const std::int32_t l1 = p.l1, l2 = p.l2;
  initialise(p, d, ti, tj);
  const float a = static_cast<float>(l1 + 1), b = static_cast<float>(l2 + 1);
  const bool fast = how != lingp_fill::plain && (p.sign == 1.0f || p.sign == -1.0f) && p.max_gap >= 1 && l2 >= 1;
  const bool wide = how != lingp_fill::scalar && how != lingp_fill::sse41 &&
                    cpu_features::widest_simd() >= cpu_features::simd_level::avx2;
  const fast_lanes lanes = wide ? fast_lanes::avx2 : fast_lanes::scalar;
  const bool max = p.sign < 0.0f;
  FastTables f;
  if (fast) {
    f.ldc = l2 + 1;
    const auto rows = static_cast<std::size_t>(std::min(l1, p.max_gap) + 1);
    f.cost.resize(rows * static_cast<std::size_t>(f.ldc));
    f.cost_x.resize(rows * static_cast<std::size_t>(f.ldc));
    f.d_x.resize(static_cast<std::size_t>(l1 + 1) * static_cast<std::size_t>(l2 + 2));
    if (max) extreme_of_row<true>(d, 0, l2, f);
    else extreme_of_row<false>(d, 0, l2, f);
    f.along.resize(static_cast<std::size_t>(l1 + l2 + 1));
    f.both.resize(static_cast<std::size_t>(std::max(l1, l2) + 1));
    for (std::int32_t k = 0; k <= l1 + l2; ++k) f.along[static_cast<std::size_t>(k)] = static_cast<float>(k) * p.g_e;
    for (std::int32_t k = 0; k <= std::max(l1, l2); ++k)
      f.both[static_cast<std::size_t>(k)] = static_cast<float>(k) * p.g_d;
    // Column 0 of D is never filled again.
    f.d_col0.resize(static_cast<std::size_t>(l1 + 1));
    for (std::int32_t ip = 0; ip <= l1; ++ip) f.d_col0[static_cast<std::size_t>(ip)] = d(0, ip);
    f.col0.resize(static_cast<std::size_t>(l2) * static_cast<std::size_t>(l1 + 1));
    for (std::int32_t u = 0; u < l2; ++u)
      for (std::int32_t z = 0; z <= l1; ++z)
        f.col0[static_cast<std::size_t>(u) * (l1 + 1) + z] =
            jump_cost(std::max(0, l1 - z - p.overhang), u, true, 0.0f, p.g_o, p.g_e, p.g_d);
  }
  std::size_t cursor1 = 0;
  for (std::int32_t i = 1; i <= l1 + 1; ++i) {
    const bool b1 = cursor1 < p.breaks1.size() && p.breaks1[cursor1] == i;
    if (b1) ++cursor1;
    const BandRow band = band_row(i, a, b, p.band_w, l2);
    if (fast && i <= l1) {
      const std::int32_t ip0 = std::max(0, i - p.max_gap);
      if (max) {
        build_cost_rows<true>(p, i, ip0, f);
        fill_row_fast<true>(p, i, ip0, f, lanes, band, b1, d, ti, tj);
        extreme_of_row<true>(d, i, l2, f);
      } else {
        build_cost_rows<false>(p, i, ip0, f);
        fill_row_fast<false>(p, i, ip0, f, lanes, band, b1, d, ti, tj);
        extreme_of_row<false>(d, i, l2, f);
      }
      continue;
    }
    for (std::int32_t j = band.lo; j <= band.hi + 1; ++j) {
      const bool terminal = i == l1 + 1 && j == l2 + 1;
      if ((i <= l1 && j <= l2) || terminal) fill_cell(p, i, j, b1, d, ti, tj);
    }
  }

  const float sg = p.sign;
  EndCell end;
  if (!p.local) return {d(l2 + 1, l1 + 1), l1 + 1, l2 + 1, true};
  for (std::int32_t i = l1; i >= 1; --i)
    for (std::int32_t j = l2; j >= 1; --j) {
      if (ti(j, i) == local_start) continue;
      if (!end.found || sg * d(j, i) < sg * end.best) end = {d(j, i), i, j, true};
    }
  if (end.found && sg * end.best > sg * p.original.offset) end.found = false;
  return end;
}

}  // namespace

float gappen(std::int32_t i, std::int32_t j, std::int32_t ip, std::int32_t jp, std::int32_t l1, std::int32_t l2,
             std::int32_t overhang, float g_o, float g_e, float g_d, const Array<float, 2>& m)
{
  std::int32_t t = i - ip - 1, u = j - jp - 1;
  allow_overhang(t, u, i, j, ip, jp, l1, l2, std::max(0, overhang));
  const bool out_of_boundary = (ip == 0) != (jp == 0);
  const bool needs_m = (t >= 1 || u >= 1) && !out_of_boundary;
  return jump_cost(t, u, out_of_boundary, needs_m ? m(ip, i) : 0.0f, g_o, g_e, g_d);
}

void align_vargp(std::span<const float> s, std::int32_t ld, std::int32_t l1, std::int32_t l2, float g_o, float g_e,
                 float g_d, float& score, Array<std::int32_t, 2>& ialn, std::int32_t c1, std::int32_t c2,
                 std::int32_t& npos, const Array<float, 2>& m, std::int32_t max_gap, const lingp_settings& settings,
                 lingp_fill how)
{
  if (settings.n_subopt < 0) io_routines::wrtmsg_fail(218, routine, {.I = {settings.n_subopt}});
  TRV_ASSERT(l1 >= 0 && l2 >= 0 && ld >= std::max(1, l1), "align_vargp");
  TRV_ASSERT(l1 == 0 || l2 == 0 || s.size() >= static_cast<std::size_t>(ld) * (l2 - 1) + l1, "align_vargp");
  TRV_ASSERT(m.allocated() && m.lbound(1) <= 0 && m.lbound(2) <= 0 && m.ubound(1) >= l1 + 1 && m.ubound(2) >= l1 + 1,
             "align_vargp");

  Problem p{.l1 = l1,
            .l2 = l2,
            .g_o = g_o,
            .g_e = g_e,
            .g_d = g_d,
            .sign = settings.sign,
            .forbidden = settings.sign * 1e7f,
            .local = settings.local,
            .overhang = std::max(0, settings.overhang),
            .max_gap = max_gap,
            .bonus = settings.break_bonus,
            .band_w = band_half_width(settings.band_width, l1, l2),
            .m = &m,
            .original = {s, ld, settings.local, settings.matrix_offset},
            .w = nullptr,
            .breaks1 = settings.breaks1,
            .col_break = {}};
  if (p.local && p.overhang > 0) io_routines::wrtmsg(250, routine);
  p.col_break.resize(1, l2 + 1, false, routine, "breaks");
  for (const std::int32_t b : settings.breaks2)
    if (b >= 1 && b <= l2 + 1) p.col_break(b) = 1;

  Array<float, 2> w;
  if (settings.n_subopt > 0) {
    w.resize({Bounds{1, l1 + 1}, Bounds{1, l2 + 1}}, false, routine, "W");
    for (std::int32_t j = 1; j <= l2 + 1; ++j)
      for (std::int32_t i = 1; i <= l1 + 1; ++i) w(i, j) = working_score(p, i, j);
    p.w = &w;
  }
  Array<float, 2> d;
  Array<std::int32_t, 2> ti, tj;
  d.resize({Bounds{0, l2 + 1}, Bounds{0, l1 + 1}}, false, routine, "D");
  ti.resize({Bounds{1, l2 + 1}, Bounds{1, l1 + 1}}, false, routine, "Ti");
  tj.resize({Bounds{1, l2 + 1}, Bounds{1, l1 + 1}}, false, routine, "Tj");

  std::optional<OpenFile> report;
  for (std::int32_t pass = 0; pass <= settings.n_subopt; ++pass) {
    const EndCell end = fill(p, how, d, ti, tj);
    if (!end.found) io_routines::wrtmsg_fail(251, routine);
    score = end.best;
    if (settings.want_alignment || pass < settings.n_subopt)
      pntdp2(l1, l2, ti, tj, end.ie, end.je, ialn, c1, c2, npos, p.local);
    if (settings.n_subopt > 0) {
      detail::suboptimal_pass(p.original, w, ialn, c1, c2, npos, pass, score, settings.subopt_offset, report,
                              subopt_file);
      if (pass == settings.n_subopt) report->close();
    }
  }
}

void pntdp2(std::int32_t l1, std::int32_t l2, const Array<std::int32_t, 2>& ti, const Array<std::int32_t, 2>& tj,
            std::int32_t ie, std::int32_t je, Array<std::int32_t, 2>& ialn, std::int32_t c1, std::int32_t c2,
            std::int32_t& npos, bool local)
{
  Array<std::int32_t, 2> path;
  path.resize({Bounds{1, at_least_one(l1 + l2)}, Bounds{1, 2}}, false, "pntdp2", "path");
  std::int32_t n = 0;
  auto append = [&](std::int32_t a, std::int32_t b) {
    ++n;
    path(n, 1) = a;
    path(n, 2) = b;
  };
  std::int32_t i = ie, j = je;
  if (!local) {
    // The terminal pair's predecessor is the last real pair; without one
    // no pair is aligned.
    const bool reached = ti(je, ie) != local_start;
    i = reached ? ie - ti(je, ie) : 0;
    j = reached ? je - tj(je, ie) : 0;
  }
  for (std::int32_t x = l1; x > i; --x) append(x, 0);
  for (std::int32_t y = l2; y > j; --y) append(0, y);
  while (i > 0 && j > 0) {
    const std::int32_t di = ti(j, i), dj = tj(j, i);
    if (di == local_start) break;
    append(i, j);
    for (std::int32_t x = i - 1; x > i - di; --x) append(x, 0);
    for (std::int32_t y = j - 1; y > j - dj; --y) append(0, y);
    i -= di;
    j -= dj;
  }
  for (; i > 0; --i) append(i, 0);
  for (; j > 0; --j) append(0, j);
  detail::store_path(path, n, ialn, c1, c2, npos);
}

void disperse2(std::span<const std::int32_t> g, Array<float, 2>& values, std::int32_t& len)
{
  const auto n = static_cast<std::int32_t>(g.size());
  const std::int32_t ld = values.allocated() ? values.ubound(1) : 0;
  const std::int32_t r1 = values.allocated() ? values.lbound(2) : 1, r2 = values.allocated() ? values.ubound(2) : 0;
  TRV_ASSERT(!values.allocated() || values.lbound(1) == 1, "disperse2");
  for (std::int32_t p = 1; p <= n; ++p) {
    if (g[static_cast<std::size_t>(p - 1)] != 0) continue;
    if (p <= ld) {
      for (std::int32_t r = r1; r <= r2; ++r) {
        for (std::int32_t k = std::min(ld - 1, len); k >= p; --k) values(k + 1, r) = values(k, r);
        values(p, r) = -1.0f;
      }
    }
    ++len;
  }
  if (len != n) io_routines::wrtmsg_fail(247, "disperse2", {.I = {n, len}});
}

}  // namespace trv::compare_routines
