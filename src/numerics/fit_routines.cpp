// Quaternion least-squares superposition, alignment-driven fits and the
// local-segment refinement of fit_routines.
//
// The cross sums of a fit are formed from the centroids on the fly rather
// than from centred copies (the same single-precision differences), in
// eight independent partial sums per element, so the loop vectorises and
// long sets lose less to rounding. Every other sum keeps the order of the
// algebra_routines kernel it stands for.
#include "numerics/fit_routines.hpp"

#include "numerics/algebra_routines.hpp"
#include "runtime/assert_routines.hpp"
#include "runtime/cpu_features.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/string_routines.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include <immintrin.h>

// As in algebra_routines: let GCC vectorise loops of any trip count.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("vect-cost-model=cheap")
#endif

namespace trv::fit_routines {
namespace {

namespace ar = algebra_routines;

constexpr int half_window = 5;            // a window holds 2 * 5 + 1 pairs
constexpr float segment_drms_limit = 1.2f;
constexpr int min_segment_windows = 31;
constexpr int max_refits = 20;

// Two paired point sets of n points.
struct pair_set {
  const float* x1;
  const float* y1;
  const float* z1;
  const float* x2;
  const float* y2;
  const float* z2;
  int n;
};

// A growable pair list: the set-1 and set-2 coordinates of each pair.
struct pair_list {
  std::vector<float> x1, y1, z1, x2, y2, z2;

  void reserve(std::size_t n)
  {
    for (auto* v : {&x1, &y1, &z1, &x2, &y2, &z2}) v->reserve(n);
  }
  void add(float ax, float ay, float az, float bx, float by, float bz)
  {
    x1.push_back(ax);
    y1.push_back(ay);
    z1.push_back(az);
    x2.push_back(bx);
    y2.push_back(by);
    z2.push_back(bz);
  }
  int size() const { return static_cast<int>(x1.size()); }
  pair_set view() const { return {x1.data(), y1.data(), z1.data(), x2.data(), y2.data(), z2.data(), size()}; }
};

// Three coordinate arrays of n points, owned.
struct point_buffer {
  std::vector<float> x, y, z;
  explicit point_buffer(int n) : x(static_cast<std::size_t>(n)), y(x.size()), z(x.size()) {}
};

// ---- The rotation --------------------------------------------------------------

// S(a, b) = sum of (a1 - c1a)(b2 - c2b) over the pairs, in the order xx, xy,
// xz, yx, yy, yz, zx, zy, zz (first letter set 1).
std::array<float, 9> cross_sums(const pair_set& p, std::span<const float, 3> c1, std::span<const float, 3> c2)
{
  constexpr int lanes = 8;
  float lane[9][lanes] = {};
  const float c1x = c1[0], c1y = c1[1], c1z = c1[2], c2x = c2[0], c2y = c2[1], c2z = c2[2];
  int i = 0;
  for (; i + lanes <= p.n; i += lanes) {
    for (int l = 0; l < lanes; ++l) {
      const float ax = p.x1[i + l] - c1x, ay = p.y1[i + l] - c1y, az = p.z1[i + l] - c1z;
      const float bx = p.x2[i + l] - c2x, by = p.y2[i + l] - c2y, bz = p.z2[i + l] - c2z;
      lane[0][l] += ax * bx;
      lane[1][l] += ax * by;
      lane[2][l] += ax * bz;
      lane[3][l] += ay * bx;
      lane[4][l] += ay * by;
      lane[5][l] += ay * bz;
      lane[6][l] += az * bx;
      lane[7][l] += az * by;
      lane[8][l] += az * bz;
    }
  }
  std::array<float, 9> s{};
  for (; i < p.n; ++i) {
    const float ax = p.x1[i] - c1x, ay = p.y1[i] - c1y, az = p.z1[i] - c1z;
    const float bx = p.x2[i] - c2x, by = p.y2[i] - c2y, bz = p.z2[i] - c2z;
    s[0] += ax * bx;
    s[1] += ax * by;
    s[2] += ax * bz;
    s[3] += ay * bx;
    s[4] += ay * by;
    s[5] += ay * bz;
    s[6] += az * bx;
    s[7] += az * by;
    s[8] += az * bz;
  }
  for (int k = 0; k < 9; ++k)
    for (int l = 0; l < lanes; ++l) s[k] += lane[k][l];
  return s;
}

// R from the eigenvector of the largest eigenvalue of the quaternion matrix.
void rotation_from_sums(const std::array<float, 9>& s, std::span<float, 9> r)
{
  const float xx = s[0], xy = s[1], xz = s[2], yx = s[3], yy = s[4], yz = s[5], zx = s[6], zy = s[7], zz = s[8];
  // Symmetric, so the column-by-column layout reads as the rows of the table.
  float m[16] = {yy - xx - zz, -(xy + yx),   -(yz + zy),   xz - zx,       //
                 -(xy + yx),   xx - yy - zz, xz + zx,      yz - zy,       //
                 -(yz + zy),   xz + zx,      zz - xx - yy, xy - yx,       //
                 xz - zx,      yz - zy,      xy - yx,      xx + yy + zz};
  float d[4], v[16];
  ar::meigns(m, d, v, 4, 4);
  int l = 0;
  float largest = -1e30f;
  for (int k = 0; k < 4; ++k) {
    if (d[k] > largest) {
      largest = d[k];
      l = k + 1;
    }
  }
  if (l != 1) assert_routines::assert_fail("l == 1", "fit_routines", __LINE__);
  const float q1 = v[0], q2 = v[1], q3 = v[2], q4 = v[3];
  r[0] = q4 * q4 - q1 * q1 + q2 * q2 - q3 * q3;  // R(1, 1)
  r[1] = -2.0f * (q1 * q2 + q3 * q4);            // R(2, 1)
  r[2] = 2.0f * (q2 * q3 - q1 * q4);             // R(3, 1)
  r[3] = 2.0f * (q3 * q4 - q1 * q2);             // R(1, 2)
  r[4] = q4 * q4 + q1 * q1 - q2 * q2 - q3 * q3;  // R(2, 2)
  r[5] = -2.0f * (q1 * q3 + q2 * q4);            // R(3, 2)
  r[6] = 2.0f * (q1 * q4 + q2 * q3);             // R(1, 3)
  r[7] = 2.0f * (q2 * q4 - q1 * q3);             // R(2, 3)
  r[8] = q4 * q4 - q1 * q1 - q2 * q2 + q3 * q3;  // R(3, 3)
}

// Centroids, R (identity below 3 pairs) and t = R(-c2) + c1 of the pairs.
void superpose_pairs(const pair_set& p, fit_result& out)
{
  ar::aver3(p.x1, p.y1, p.z1, p.n, out.centroid1);
  ar::aver3(p.x2, p.y2, p.z2, p.n, out.centroid2);
  out.r = identity_rotation;
  if (p.n >= 3) rotation_from_sums(cross_sums(p, out.centroid1, out.centroid2), out.r);
  const float mx = -out.centroid2[0], my = -out.centroid2[1], mz = -out.centroid2[2];
  for (int i = 0; i < 3; ++i) out.t[i] = out.r[i] * mx + out.r[i + 3] * my + out.r[i + 6] * mz + out.centroid1[i];
}

fit_result fit_pairs(bool fit, const pair_set& p, float* x3, float* y3, float* z3)
{
  fit_result out;
  out.rms_before = ar::rmsq3(p.x1, p.y1, p.z1, p.x2, p.y2, p.z2, p.n);
  if (fit) {
    superpose_pairs(p, out);
    ar::trnsf3(p.x2, p.y2, p.z2, x3, y3, z3, p.n, out.r, out.t);
  } else {
    ar::aver3(p.x1, p.y1, p.z1, p.n, out.centroid1);
    ar::aver3(p.x2, p.y2, p.z2, p.n, out.centroid2);
    std::copy_n(p.x2, p.n, x3);
    std::copy_n(p.y2, p.n, y3);
    std::copy_n(p.z2, p.n, z3);
  }
  out.rms_after = ar::rmsq3(p.x1, p.y1, p.z1, x3, y3, z3, p.n);
  return out;
}

// ---- Statistics ------------------------------------------------------------------

// drmsq1 and drmsq3 (with `cutoff`) of set 1 against set 3 in one pass over
// the point pairs, summed as those two do. The distance changes of a row of
// pairs are computed sixteen (AVX-512), eight (AVX2) or four at a time
// (the same operations in the same order, so the same values) into a
// buffer; the sums then take them in pair order, which keeps every
// rounding of the serial sums.
//
// With AVX2 the serial sums do not wait for one addition after another.
// While a sum stays in one binade [2^e, 2^(e+1)), every value it takes is
// a multiple of the binade's unit u = 2^(e-23), and sum + x (x >= +0)
// rounds to sum + u * k with k the integer nearest to x / u (exact: a power
// of two scales x). A quotient exactly half-way rounds to the even
// multiple, which depends on the sum, so it is not taken. Adding the
// integers k is exact in any order: when no quotient of a block is
// half-way and sum / u plus all of them stays below 2^24 (the sum never
// leaves its binade), their total gives the serial result. Any other block
// (a sum of zero or below 2^-104, a term that is not finite, a tie, a
// block that leaves the binade) is added term by term.

// A running sum of terms >= +0 and its binade's 1 / u.
struct ordered_sum {
  float value = 0.0f;
  float scale = 1.0f;
  bool whole_blocks = false;  // the sum is one whose blocks can be added as integers

  void start_block()
  {
    const std::uint32_t biased = std::bit_cast<std::uint32_t>(value) >> 23;
    whole_blocks = biased >= 23 && biased <= 254;
    scale = whole_blocks ? std::bit_cast<float>((277u - biased) << 23) : 1.0f;
  }
  // The block's terms were added as integers (total, largest and whether a
  // quotient was half-way or invalid): takes the total when that is exact,
  // then adds terms[whole..m) one by one; otherwise adds terms[0..m).
  void finish_block(std::int64_t total, std::int32_t largest, bool refused, const float* terms, int whole, int m)
  {
    int q = 0;
    if (whole_blocks && !refused && largest < (1 << 24)) {
      const std::int64_t units = static_cast<std::int64_t>(value * scale) + total;
      if (units < (std::int64_t{1} << 24)) {
        value = static_cast<float>(units) / scale;
        q = whole;
      }
    }
    for (; q < m; ++q) value += terms[q];
  }
};

// The distance changes of pairs (i, first + k), k = from..m - 1, one at a
// time, as the lanes below compute them; returns the count within.
std::int64_t distance_changes_scalar(const pair_set& p, const float* x3, const float* y3, const float* z3,
                                     float cutoff, int i, int first, int from, int m, float* squares, float* within)
{
  std::int64_t count = 0;
  for (int k = from; k < m; ++k) {
    const int j = first + k;
    const float d =
        ar::dist1(p.x1[i], p.y1[i], p.z1[i], p.x1[j], p.y1[j], p.z1[j]) - ar::dist1(x3[i], y3[i], z3[i], x3[j], y3[j], z3[j]);
    const float d2 = d * d;
    const bool in = std::fabs(d) <= cutoff;
    squares[k] = d2;
    within[k] = in ? d2 : 0.0f;
    count += in ? 1 : 0;
  }
  return count;
}

// The distance changes of pairs (i, first + k), k = 0..m - 1 (m at most
// 256), as in distance_rms: squares[k] = d^2, within[k] = d^2 where
// |d| <= cutoff and +0 elsewhere, added to `all` and `cut`; returns the
// count within. Eight pairs at a time.
[[gnu::target("avx2")]] std::int64_t distance_changes_avx2(const pair_set& p, const float* x3, const float* y3,
                                                         const float* z3, float cutoff, int i, int first, int m,
                                                         float* squares, float* within, ordered_sum& all,
                                                         ordered_sum& cut)
{
  const __m256 sign_bit = _mm256_set1_ps(-0.0f), limit = _mm256_set1_ps(cutoff), half = _mm256_set1_ps(0.5f);
  const __m256 vax = _mm256_set1_ps(p.x1[i]), vay = _mm256_set1_ps(p.y1[i]), vaz = _mm256_set1_ps(p.z1[i]);
  const __m256 vbx = _mm256_set1_ps(x3[i]), vby = _mm256_set1_ps(y3[i]), vbz = _mm256_set1_ps(z3[i]);
  all.start_block();
  cut.start_block();
  const __m256 scale_all = _mm256_set1_ps(all.scale), scale_cut = _mm256_set1_ps(cut.scale);
  __m256i counted = _mm256_setzero_si256();
  __m256i total_all = _mm256_setzero_si256(), total_cut = _mm256_setzero_si256(), top = _mm256_setzero_si256();
  __m256 refused = _mm256_setzero_ps();
  // The nearest integers of x / u into the totals and `top` (both sums
  // share it); `refused` where a quotient is half-way, not finite or beyond
  // the integers (both sums share it too: either refusal sends both
  // sums term by term).
  const auto units = [&](__m256 x, __m256 scale, __m256i& total) __attribute__((always_inline)) {
    const __m256 y = _mm256_mul_ps(x, scale);
    const __m256i nearest = _mm256_cvtps_epi32(y);
    const __m256 off = _mm256_andnot_ps(sign_bit, _mm256_sub_ps(y, _mm256_cvtepi32_ps(nearest)));
    total = _mm256_add_epi32(total, nearest);
    return std::pair{nearest, _mm256_cmp_ps(off, half, _CMP_NLT_UQ)};
  };
  int k = 0;
  for (; k + 8 <= m; k += 8) {
    const int j = first + k;
    const __m256 dx1 = _mm256_sub_ps(_mm256_loadu_ps(p.x1 + j), vax), dy1 = _mm256_sub_ps(_mm256_loadu_ps(p.y1 + j), vay),
                 dz1 = _mm256_sub_ps(_mm256_loadu_ps(p.z1 + j), vaz);
    const __m256 dx3 = _mm256_sub_ps(_mm256_loadu_ps(x3 + j), vbx), dy3 = _mm256_sub_ps(_mm256_loadu_ps(y3 + j), vby),
                 dz3 = _mm256_sub_ps(_mm256_loadu_ps(z3 + j), vbz);
    const __m256 d1 = _mm256_sqrt_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx1, dx1), _mm256_mul_ps(dy1, dy1)), _mm256_mul_ps(dz1, dz1)));
    const __m256 d3 = _mm256_sqrt_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx3, dx3), _mm256_mul_ps(dy3, dy3)), _mm256_mul_ps(dz3, dz3)));
    const __m256 d = _mm256_sub_ps(d1, d3), d2 = _mm256_mul_ps(d, d);
    const __m256 in = _mm256_cmp_ps(_mm256_andnot_ps(sign_bit, d), limit, _CMP_LE_OQ);
    const __m256 d2_in = _mm256_and_ps(in, d2);
    _mm256_storeu_ps(squares + k, d2);
    _mm256_storeu_ps(within + k, d2_in);
    counted = _mm256_sub_epi32(counted, _mm256_castps_si256(in));
    const auto [nearest_all, refused_all] = units(d2, scale_all, total_all);
    const auto [nearest_cut, refused_cut] = units(d2_in, scale_cut, total_cut);
    top = _mm256_max_epi32(top, _mm256_max_epi32(nearest_all, nearest_cut));
    refused = _mm256_or_ps(refused, _mm256_or_ps(refused_all, refused_cut));
  }
  const int whole = k;
  alignas(32) std::int32_t lanes[4][8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[0]), counted);
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[1]), total_all);
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[2]), total_cut);
  std::int64_t count = 0, sum_all = 0, sum_cut = 0;
  for (int l = 0; l < 8; ++l) {
    count += lanes[0][l];
    sum_all += lanes[1][l];
    sum_cut += lanes[2][l];
  }
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[3]), top);
  const std::int32_t largest = *std::max_element(lanes[3], lanes[3] + 8);
  const bool refused_block = _mm256_movemask_ps(refused) != 0;
  count += distance_changes_scalar(p, x3, y3, z3, cutoff, i, first, k, m, squares, within);
  all.finish_block(sum_all, largest, refused_block, squares, whole, m);
  cut.finish_block(sum_cut, largest, refused_block, within, whole, m);
  return count;
}

// The same with sixteen pairs at a time (AVX-512; its square roots run
// twice as many pairs per cycle here as AVX2's). The zero-masked forms of
// the conversions, square roots and maxima, with every lane selected, give the
// plain forms' results; the plain forms' undefined pass-through operand
// reads as uninitialised to GCC 12.
[[gnu::target("avx512f")]] std::int64_t distance_changes_avx512(const pair_set& p, const float* x3, const float* y3,
                                                              const float* z3, float cutoff, int i, int first, int m,
                                                              float* squares, float* within, ordered_sum& all,
                                                              ordered_sum& cut)
{
  const __m512 limit = _mm512_set1_ps(cutoff), half = _mm512_set1_ps(0.5f);
  const __m512 vax = _mm512_set1_ps(p.x1[i]), vay = _mm512_set1_ps(p.y1[i]), vaz = _mm512_set1_ps(p.z1[i]);
  const __m512 vbx = _mm512_set1_ps(x3[i]), vby = _mm512_set1_ps(y3[i]), vbz = _mm512_set1_ps(z3[i]);
  all.start_block();
  cut.start_block();
  const __m512 scale_all = _mm512_set1_ps(all.scale), scale_cut = _mm512_set1_ps(cut.scale);
  std::int64_t count = 0;
  __m512i total_all = _mm512_setzero_si512(), total_cut = _mm512_setzero_si512(), top = _mm512_setzero_si512();
  __mmask16 refused = 0;
  constexpr __mmask16 all_lanes = 0xFFFF;
  const auto units = [&](__m512 x, __m512 scale, __m512i& total) __attribute__((always_inline)) {
    const __m512 y = _mm512_mul_ps(x, scale);
    const __m512i nearest = _mm512_maskz_cvtps_epi32(all_lanes, y);
    const __m512 off = _mm512_abs_ps(_mm512_sub_ps(y, _mm512_maskz_cvtepi32_ps(all_lanes, nearest)));
    total = _mm512_add_epi32(total, nearest);
    return std::pair{nearest, _mm512_cmp_ps_mask(off, half, _CMP_NLT_UQ)};
  };
  int k = 0;
  for (; k + 16 <= m; k += 16) {
    const int j = first + k;
    const __m512 dx1 = _mm512_sub_ps(_mm512_loadu_ps(p.x1 + j), vax), dy1 = _mm512_sub_ps(_mm512_loadu_ps(p.y1 + j), vay),
                 dz1 = _mm512_sub_ps(_mm512_loadu_ps(p.z1 + j), vaz);
    const __m512 dx3 = _mm512_sub_ps(_mm512_loadu_ps(x3 + j), vbx), dy3 = _mm512_sub_ps(_mm512_loadu_ps(y3 + j), vby),
                 dz3 = _mm512_sub_ps(_mm512_loadu_ps(z3 + j), vbz);
    const __m512 d1 = _mm512_maskz_sqrt_ps(all_lanes,
        _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(dx1, dx1), _mm512_mul_ps(dy1, dy1)), _mm512_mul_ps(dz1, dz1)));
    const __m512 d3 = _mm512_maskz_sqrt_ps(all_lanes,
        _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(dx3, dx3), _mm512_mul_ps(dy3, dy3)), _mm512_mul_ps(dz3, dz3)));
    const __m512 d = _mm512_sub_ps(d1, d3), d2 = _mm512_mul_ps(d, d);
    const __mmask16 in = _mm512_cmp_ps_mask(_mm512_abs_ps(d), limit, _CMP_LE_OQ);
    const __m512 d2_in = _mm512_maskz_mov_ps(in, d2);
    _mm512_storeu_ps(squares + k, d2);
    _mm512_storeu_ps(within + k, d2_in);
    count += __builtin_popcount(in);
    const auto [nearest_all, refused_all] = units(d2, scale_all, total_all);
    const auto [nearest_cut, refused_cut] = units(d2_in, scale_cut, total_cut);
    top = _mm512_maskz_max_epi32(all_lanes, top, _mm512_maskz_max_epi32(all_lanes, nearest_all, nearest_cut));
    refused = refused | refused_all | refused_cut;
  }
  const int whole = k;
  alignas(64) std::int32_t lanes[3][16];
  _mm512_store_si512(lanes[0], total_all);
  _mm512_store_si512(lanes[1], total_cut);
  _mm512_store_si512(lanes[2], top);
  std::int64_t sum_all = 0, sum_cut = 0;
  std::int32_t largest = 0;
  for (int l = 0; l < 16; ++l) {
    sum_all += lanes[0][l];
    sum_cut += lanes[1][l];
    largest = std::max(largest, lanes[2][l]);
  }
  count += distance_changes_scalar(p, x3, y3, z3, cutoff, i, first, k, m, squares, within);
  all.finish_block(sum_all, largest, refused != 0, squares, whole, m);
  cut.finish_block(sum_cut, largest, refused != 0, within, whole, m);
  return count;
}

// The widest lanes of the distance changes: 2 for AVX-512, 1 for AVX2, 0
// for SSE.
int fit_lanes()
{
  using cpu_features::simd_level;
  const simd_level level = cpu_features::widest_simd();
  return level == simd_level::avx512 ? 2 : level == simd_level::avx2 ? 1 : 0;
}

void distance_rms(const pair_set& p, const float* x3, const float* y3, const float* z3, float cutoff,
                  fit_statistics& out)
{
  const int n = p.n;
  if (n < 2) {
    out.drms = ar::drmsq1(p.x1, p.y1, p.z1, x3, y3, z3, n);
    out.drms_cutoff = ar::drmsq3(p.x1, p.y1, p.z1, x3, y3, z3, n, cutoff, out.n_dist_cutoff);
    return;
  }
  constexpr int block = 256;
  alignas(64) float squares[block], within[block];
  float sum = 0.0f, sum_cut = 0.0f;
  ordered_sum all, cut;
  std::int64_t count = 0;
  const __m128 sign_bit = _mm_set1_ps(-0.0f), limit = _mm_set1_ps(cutoff);
  const int lanes = fit_lanes();
  for (int i = 0; i < n - 1; ++i) {
    const float ax = p.x1[i], ay = p.y1[i], az = p.z1[i], bx = x3[i], by = y3[i], bz = z3[i];
    const __m128 vax = _mm_set1_ps(ax), vay = _mm_set1_ps(ay), vaz = _mm_set1_ps(az);
    const __m128 vbx = _mm_set1_ps(bx), vby = _mm_set1_ps(by), vbz = _mm_set1_ps(bz);
    for (int first = i + 1; first < n; first += block) {
      const int m = std::min(block, n - first);
      if (lanes > 0) {
        all.value = sum;
        cut.value = sum_cut;
        count += lanes == 2 ? distance_changes_avx512(p, x3, y3, z3, cutoff, i, first, m, squares, within, all, cut)
                            : distance_changes_avx2(p, x3, y3, z3, cutoff, i, first, m, squares, within, all, cut);
        sum = all.value;
        sum_cut = cut.value;
        continue;
      }
      int k = 0;
      __m128i counted = _mm_setzero_si128();
      for (; k + 4 <= m; k += 4) {
        const int j = first + k;
        const __m128 dx1 = _mm_sub_ps(_mm_loadu_ps(p.x1 + j), vax), dy1 = _mm_sub_ps(_mm_loadu_ps(p.y1 + j), vay),
                     dz1 = _mm_sub_ps(_mm_loadu_ps(p.z1 + j), vaz);
        const __m128 dx3 = _mm_sub_ps(_mm_loadu_ps(x3 + j), vbx), dy3 = _mm_sub_ps(_mm_loadu_ps(y3 + j), vby),
                     dz3 = _mm_sub_ps(_mm_loadu_ps(z3 + j), vbz);
        const __m128 d1 = _mm_sqrt_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx1, dx1), _mm_mul_ps(dy1, dy1)), _mm_mul_ps(dz1, dz1)));
        const __m128 d3 = _mm_sqrt_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx3, dx3), _mm_mul_ps(dy3, dy3)), _mm_mul_ps(dz3, dz3)));
        const __m128 d = _mm_sub_ps(d1, d3), d2 = _mm_mul_ps(d, d);
        const __m128 in = _mm_cmple_ps(_mm_andnot_ps(sign_bit, d), limit);
        _mm_store_ps(squares + k, d2);
        _mm_store_ps(within + k, _mm_and_ps(in, d2));
        counted = _mm_sub_epi32(counted, _mm_castps_si128(in));
      }
      for (; k < m; ++k) {
        const int j = first + k;
        const float d = ar::dist1(ax, ay, az, p.x1[j], p.y1[j], p.z1[j]) - ar::dist1(bx, by, bz, x3[j], y3[j], z3[j]);
        const float d2 = d * d;
        const bool in = std::fabs(d) <= cutoff;
        squares[k] = d2;
        within[k] = in ? d2 : 0.0f;
        count += in ? 1 : 0;
      }
      alignas(16) std::int32_t lanes[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), counted);
      count += std::int64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
      // Adding +0 leaves a sum of squares as it is.
      for (int q = 0; q < m; ++q) {
        sum += squares[q];
        sum_cut += within[q];
      }
    }
  }
  const std::int64_t pairs = std::int64_t{n} * (n - 1) / 2;
  out.drms = std::sqrt(sum / static_cast<float>(pairs));
  out.drms_cutoff = count > 0 ? std::sqrt(sum_cut / static_cast<float>(count)) : 0.0f;
  out.n_dist_cutoff = static_cast<int>(std::min<std::int64_t>(count, std::numeric_limits<std::int32_t>::max()));
}

// Over all pairs, set 1 against set 3 (set 2 moved): distance RMS, distance
// RMS within B, RMS, RMS within A.
void measure_moved(const pair_set& p, const point_buffer& moved, float pair_cutoff, float difference_cutoff,
                   fit_statistics& out)
{
  distance_rms(p, moved.x.data(), moved.y.data(), moved.z.data(), difference_cutoff, out);
  out.rms_after = ar::rmsq3(p.x1, p.y1, p.z1, moved.x.data(), moved.y.data(), moved.z.data(), p.n);
  out.rms_cutoff =
      ar::rmsq4(p.x1, p.y1, p.z1, moved.x.data(), moved.y.data(), moved.z.data(), p.n, pair_cutoff, out.n_cutoff);
}

// Takes over everything a refinement replaces: RMS after, R, t, centroids
// and the statistics (RMS before and the pair count stay).
void adopt(fit_statistics& to, const fit_statistics& from)
{
  const float rms_before = to.rms_before;
  const int npairs = to.npairs;
  to = from;
  to.rms_before = rms_before;
  to.npairs = npairs;
}

void move_all(const pair_set& p, const fit_result& f, point_buffer& moved)
{
  ar::trnsf3(p.x2, p.y2, p.z2, moved.x.data(), moved.y.data(), moved.z.data(), p.n, f.r, f.t);
}

// ---- Local-segment refinement ----------------------------------------------------

void maximize(const pair_set& p, float pair_cutoff, float difference_cutoff, fit_statistics& state)
{
  point_buffer moved(p.n);
  pair_list selected;
  selected.reserve(static_cast<std::size_t>(p.n));
  const float cut2 = pair_cutoff * pair_cutoff;  // the test of rmsq4
  for (int refit = 0; refit < max_refits; ++refit) {
    move_all(p, state, moved);
    selected = pair_list{};
    for (int i = 0; i < p.n; ++i) {
      if (ar::dist1sq(p.x1[i], p.y1[i], p.z1[i], moved.x[i], moved.y[i], moved.z[i]) <= cut2)
        selected.add(p.x1[i], p.y1[i], p.z1[i], p.x2[i], p.y2[i], p.z2[i]);
    }
    fit_statistics next;
    superpose_pairs(selected.view(), next);
    move_all(p, next, moved);
    measure_moved(p, moved, pair_cutoff, difference_cutoff, next);
    if (next.n_cutoff <= state.n_cutoff) return;
    adopt(state, next);
  }
}

// Fits every segment of at least 31 windows whose distance RMS stays at or
// below 1.2 and adopts each one that brings more pairs within A than
// `state`; true when one was adopted.
bool adopt_best_segment(const pair_set& p, float pair_cutoff, float difference_cutoff, fit_statistics& state)
{
  const window_profile profile = get_drms_profile(p.n, p.x1, p.y1, p.z1, p.x2, p.y2, p.z2, half_window);
  const std::size_t windows = profile.drms.size();
  bool adopted = false;
  point_buffer moved(p.n);
  std::size_t w = 0;
  while (w < windows) {
    if (!(profile.drms[w] <= segment_drms_limit)) {
      ++w;
      continue;
    }
    std::size_t last = w;
    while (last + 1 < windows && profile.drms[last + 1] <= segment_drms_limit) ++last;
    if (last - w + 1 >= static_cast<std::size_t>(min_segment_windows)) {
      const int first_pair = profile.centre[w] - 1, count = profile.centre[last] - profile.centre[w] + 1;
      const pair_set segment{p.x1 + first_pair, p.y1 + first_pair, p.z1 + first_pair, p.x2 + first_pair,
                             p.y2 + first_pair, p.z2 + first_pair, count};
      fit_statistics candidate;
      superpose_pairs(segment, candidate);
      move_all(p, candidate, moved);
      measure_moved(p, moved, pair_cutoff, difference_cutoff, candidate);
      if (candidate.n_cutoff > state.n_cutoff) {
        adopt(state, candidate);
        adopted = true;
      }
    }
    w = last + 1;
  }
  return adopted;
}

// ---- Pairing by name -------------------------------------------------------------

// Atoms of residue r, clamped to the structure's atoms.
struct atom_range {
  int first;
  int last;
};
// The last atom of residue r: natm for the last residue, else the next
// residue's first atom less one (iatmr2 of the residue library, which sits
// above these kernels).
int fit_residue_last_atom(const fixed_structure& s, int r)
{
  return r == s.nres() ? s.natm() : s.iatmr1[static_cast<std::size_t>(r)] - 1;
}
atom_range atoms_of(const fixed_structure& s, int r)
{
  const int first = s.iatmr1[static_cast<std::size_t>(r - 1)];
  const int last = fit_residue_last_atom(s, r);
  return {std::max(first, 1), std::min(last, s.natm())};
}
// The first atom of residue r with this name, 0 when none (indxatm).
int fit_atom_named(const fixed_structure& s, int r, std::string_view name)
{
  const int first = s.iatmr1[static_cast<std::size_t>(r - 1)], last = fit_residue_last_atom(s, r);
  if (first < 1 || last < first) return 0;
  const auto range = s.atmnam.subspan(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1));
  const int found = string_routines::ifind2word(name, range);
  return found > 0 ? first + found - 1 : 0;
}

bool selected(std::span<const logical> picatm, int a) { return picatm[static_cast<std::size_t>(a - 1)]; }

struct equivalent_position {
  int position;  // 0-based alignment position
  int first;     // 0-based pair range [first, last)
  int last;
};

// The pairs of fitxyz step 1, in alignment order.
void pair_by_name(const fitxyz_settings& settings, const fixed_structure& s1, const fixed_structure& s2,
                  std::span<const int> aln1, std::span<const int> aln2, std::span<const logical> picatm,
                  pair_list& pairs, std::vector<equivalent_position>& positions)
{
  const auto& names1 = s1.atmnam;
  const auto& names2 = s2.atmnam;
  for (std::size_t k = 0; k < aln1.size(); ++k) {
    const int r1 = aln1[k], r2 = aln2[k];
    if (!ar::select(r1, r2) || r1 > s1.nres() || r2 > s2.nres()) continue;
    positions.push_back({static_cast<int>(k), pairs.size(), 0});
    const atom_range atoms1 = atoms_of(s1, r1), atoms2 = atoms_of(s2, r2);
    for (int a = atoms1.first; a <= atoms1.last; ++a) {
      if (!selected(picatm, a)) continue;
      const std::string_view name = names1[static_cast<std::size_t>(a - 1)].padded();
      bool repeated = false;
      for (int b = atoms1.first; b < a && !repeated; ++b)
        repeated = selected(picatm, b) && string_routines::indexw(name, names1[static_cast<std::size_t>(b - 1)].padded()) > 0;
      if (repeated) {
        io_routines::wrtmsg(410, "fitxyz", {.I = {r1}, .S = {names1[static_cast<std::size_t>(a - 1)].view()}});
        continue;
      }
      for (int c = atoms2.first; c <= atoms2.last; ++c) {
        if (string_routines::indexw(name, names2[static_cast<std::size_t>(c - 1)].padded()) == 0) continue;
        if (!good_position(settings.pair_distance, s1, s2, r1, r2, a, c, settings.reference_atom, settings.pair_cutoff,
                           settings.reference_cutoff))
          continue;
        const auto i = static_cast<std::size_t>(a - 1), j = static_cast<std::size_t>(c - 1);
        pairs.add(s1.x[i], s1.y[i], s1.z[i], s2.x[j], s2.y[j], s2.z[j]);
        break;
      }
    }
    positions.back().last = pairs.size();
  }
}

// The atoms of one coordinate set in cubic cells at least as wide as a
// cut-off, so that every atom within the cut-off of another lies in one of
// the 27 cells around it. Cells are widened until there are at most a few
// per atom, whatever the spread of the coordinates.
class neighbour_cells {
public:
  neighbour_cells(const float* x, const float* y, const float* z, int n, float cutoff) : x_(x), y_(y), z_(z)
  {
    double lo[3] = {x[0], y[0], z[0]}, hi[3] = {x[0], y[0], z[0]};
    for (int i = 1; i < n; ++i) {
      const double c[3] = {x[i], y[i], z[i]};
      for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], c[a]), hi[a] = std::max(hi[a], c[a]);
    }
    // A margin over the cut-off covers the rounding of single-precision distances.
    width_ = static_cast<double>(cutoff) * 1.001 + 1e-6;
    const double most = 4.0 * n + 64.0;
    for (;;) {
      double cells = 1.0;
      for (int a = 0; a < 3; ++a) cells *= std::floor((hi[a] - lo[a]) / width_) + 1.0;
      if (cells <= most) break;
      width_ *= 2.0;
    }
    for (int a = 0; a < 3; ++a) {
      lo_[a] = lo[a];
      dim_[a] = static_cast<int>(std::floor((hi[a] - lo[a]) / width_)) + 1;
    }
    start_.assign(static_cast<std::size_t>(dim_[0]) * dim_[1] * dim_[2] + 1, 0);
    std::vector<int> cell(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      cell[static_cast<std::size_t>(i)] = index(cell_of(x[i], 0), cell_of(y[i], 1), cell_of(z[i], 2));
      ++start_[static_cast<std::size_t>(cell[static_cast<std::size_t>(i)]) + 1];
    }
    for (std::size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
    atoms_.resize(static_cast<std::size_t>(n));
    std::vector<int> fill(start_.begin(), start_.end() - 1);
    for (int i = 0; i < n; ++i) atoms_[static_cast<std::size_t>(fill[static_cast<std::size_t>(cell[static_cast<std::size_t>(i)])]++)] = i;
  }

  // Calls visit(j) for every atom j in the 27 cells around atom i.
  template <class Visit>
  void around(int i, Visit&& visit) const
  {
    const int c[3] = {cell_of(x_[i], 0), cell_of(y_[i], 1), cell_of(z_[i], 2)};
    for (int a = std::max(c[0] - 1, 0); a <= std::min(c[0] + 1, dim_[0] - 1); ++a)
      for (int b = std::max(c[1] - 1, 0); b <= std::min(c[1] + 1, dim_[1] - 1); ++b)
        for (int d = std::max(c[2] - 1, 0); d <= std::min(c[2] + 1, dim_[2] - 1); ++d) {
          const auto k = static_cast<std::size_t>(index(a, b, d));
          for (int q = start_[k]; q < start_[k + 1]; ++q) visit(atoms_[static_cast<std::size_t>(q)]);
        }
  }

private:
  int cell_of(float v, int axis) const
  {
    const int c = static_cast<int>(std::floor((static_cast<double>(v) - lo_[axis]) / width_));
    return std::clamp(c, 0, dim_[axis] - 1);
  }
  int index(int a, int b, int d) const { return (a * dim_[1] + b) * dim_[2] + d; }

  const float *x_, *y_, *z_;
  double lo_[3] = {}, width_ = 1.0;
  int dim_[3] = {1, 1, 1};
  std::vector<int> start_, atoms_;
};

bool all_finite(const float* v, int n)
{
  return std::all_of(v, v + n, [](float c) { return std::isfinite(c); });
}

// posdif and dpsdif of fitxyz step 6, from set 1 and the moved set 2.
//
// A pair of atoms of two positions adds its squared distance change to the
// sums of both positions when the atoms lie within the neighbour cut-off in
// either set and the change is within the difference cut-off. The pairs are
// taken position by position, later positions in order, each block's atoms
// in order; every sum therefore sees its additions in one fixed order. With
// finite coordinates and cut-off the candidate pairs come from cell grids of
// both sets, and only pairs that cannot count are passed over, so the sums
// are those of the plain all-pairs walk bit for bit.
void profiles(const pair_set& p, const point_buffer& moved, const std::vector<equivalent_position>& positions,
              float difference_cutoff, float neighbour_cutoff, std::span<float> posdif, std::span<float> dpsdif)
{
  const std::size_t npos = positions.size();
  for (const auto& e : positions) {
    if (e.last == e.first) continue;
    float sum = 0.0f;
    for (int q = e.first; q < e.last; ++q)
      sum += ar::dist1(p.x1[q], p.y1[q], p.z1[q], moved.x[q], moved.y[q], moved.z[q]);
    posdif[static_cast<std::size_t>(e.position)] = sum / static_cast<float>(e.last - e.first);
  }
  const float b2 = difference_cutoff * difference_cutoff;
  std::vector<float> sum(npos, 0.0f);
  std::vector<int> count(npos, 0);
  const float* mx = moved.x.data();
  const float* my = moved.y.data();
  const float* mz = moved.z.data();
  // Adds the pair (i, j) of positions k1 < k2 when it counts.
  const auto add_pair = [&](std::size_t k1, std::size_t k2, int i, int j) {
    const float d1 = ar::dist1(p.x1[i], p.y1[i], p.z1[i], p.x1[j], p.y1[j], p.z1[j]);
    const float d2 = ar::dist1(mx[i], my[i], mz[i], mx[j], my[j], mz[j]);
    const float e = (d1 - d2) * (d1 - d2);
    if ((d1 <= neighbour_cutoff || d2 <= neighbour_cutoff) && e <= b2) {
      sum[k1] += e;
      sum[k2] += e;
      ++count[k1];
      ++count[k2];
    }
  };

  const int n = p.n;
  const bool gridded = n > 0 && std::isfinite(neighbour_cutoff) && neighbour_cutoff > 0.0f &&
                       all_finite(p.x1, n) && all_finite(p.y1, n) && all_finite(p.z1, n) && all_finite(mx, n) &&
                       all_finite(my, n) && all_finite(mz, n);
  if (!gridded) {
    for (std::size_t k1 = 0; k1 < npos; ++k1)
      for (std::size_t k2 = k1 + 1; k2 < npos; ++k2)
        for (int i = positions[k1].first; i < positions[k1].last; ++i)
          for (int j = positions[k2].first; j < positions[k2].last; ++j) add_pair(k1, k2, i, j);
  } else {
    std::vector<int> position_of(static_cast<std::size_t>(n), -1);
    for (std::size_t k = 0; k < npos; ++k)
      for (int q = positions[k].first; q < positions[k].last; ++q) position_of[static_cast<std::size_t>(q)] = static_cast<int>(k);
    const neighbour_cells cells1(p.x1, p.y1, p.z1, n, neighbour_cutoff);
    const neighbour_cells cells2(mx, my, mz, n, neighbour_cutoff);
    struct candidate {
      int k2, i, j;
      auto operator<=>(const candidate&) const = default;
    };
    std::vector<candidate> candidates;
    for (std::size_t k1 = 0; k1 < npos; ++k1) {
      candidates.clear();
      for (int i = positions[k1].first; i < positions[k1].last; ++i) {
        const auto gather = [&](int j) {
          const int k2 = position_of[static_cast<std::size_t>(j)];
          if (k2 > static_cast<int>(k1)) candidates.push_back({k2, i, j});
        };
        cells1.around(i, gather);
        cells2.around(i, gather);
      }
      std::sort(candidates.begin(), candidates.end());
      candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
      for (const candidate& c : candidates) add_pair(k1, static_cast<std::size_t>(c.k2), c.i, c.j);
    }
  }
  for (std::size_t k = 0; k < npos; ++k)
    if (count[k] > 0)
      dpsdif[static_cast<std::size_t>(positions[k].position)] = std::sqrt(sum[k] / static_cast<float>(count[k]));
}

}  // namespace

// ---- Paired superposition ----------------------------------------------------------

void getrot(const float* x1, const float* y1, const float* z1, const float* x2, const float* y2, const float* z2, int n,
            std::span<float, 9> r)
{
  std::copy(identity_rotation.begin(), identity_rotation.end(), r.begin());
  if (n < 3) return;
  constexpr std::array<float, 3> origin{};
  rotation_from_sums(cross_sums({x1, y1, z1, x2, y2, z2, n}, origin, origin), r);
}

fit_result fitr(bool fit, const float* x1, const float* y1, const float* z1, const float* x2, const float* y2,
                const float* z2, float* x3, float* y3, float* z3, int n)
{
  return fit_pairs(fit, {x1, y1, z1, x2, y2, z2, n}, x3, y3, z3);
}

fit_result lsqfit(int n, const float* x1, const float* y1, const float* z1, const float* x2, const float* y2,
                  const float* z2, float* x3, float* y3, float* z3)
{
  fit_result out;
  const pair_set p{x1, y1, z1, x2, y2, z2, n};
  superpose_pairs(p, out);
  ar::trnsf3(x2, y2, z2, x3, y3, z3, n, out.r, out.t);
  return out;
}

// ---- Superposition along an alignment, one atom per residue -------------------------

fit_statistics fit2xyz(bool fit, const float* x1, const float* y1, const float* z1, float* x2, float* y2, float* z2,
                       std::span<const int> rep1, std::span<const int> rep2, int natm1, int natm2,
                       std::span<const int> aln1, std::span<const int> aln2, float cutoff)
{
  const auto representative = [](std::span<const int> rep, int r, int natm) {
    if (r < 1 || r > static_cast<int>(rep.size())) return 0;
    const int a = rep[static_cast<std::size_t>(r - 1)];
    return a <= natm ? a : 0;
  };
  pair_list pairs;
  pairs.reserve(std::min(rep1.size(), rep2.size()));
  for (std::size_t k = 0; k < aln1.size(); ++k) {
    const int a1 = representative(rep1, aln1[k], natm1), a2 = representative(rep2, aln2[k], natm2);
    if (a1 <= 0 || a2 <= 0) continue;
    const auto i = static_cast<std::size_t>(a1 - 1), j = static_cast<std::size_t>(a2 - 1);
    if (ar::undefined_r(x1[i]) || ar::undefined_r(x2[j])) continue;
    pairs.add(x1[i], y1[i], z1[i], x2[j], y2[j], z2[j]);
  }
  const int n = pairs.size();
  if (aln1.empty() || n < 3) io_routines::wrtmsg_fail(296, "fit2xyz", {.I = {n}});

  const pair_set p = pairs.view();
  point_buffer moved(n);
  fit_statistics out;
  static_cast<fit_result&>(out) = fit_pairs(fit, p, moved.x.data(), moved.y.data(), moved.z.data());
  out.npairs = n;
  out.rms_cutoff = ar::rmsq4(p.x1, p.y1, p.z1, moved.x.data(), moved.y.data(), moved.z.data(), n, cutoff, out.n_cutoff);
  distance_rms(p, p.x2, p.y2, p.z2, cutoff, out);
  if (fit) ar::trnsf1_undf(x2, y2, z2, natm2, out.r, out.t);
  return out;
}

// ---- Principal axes and lines ----------------------------------------------------

void inertia(const float* x, const float* y, const float* z, int n, std::span<float, 9> tensor)
{
  float xx = 0.0f, yy = 0.0f, zz = 0.0f, xy = 0.0f, xz = 0.0f, yz = 0.0f;
  for (int i = 0; i < n; ++i) {
    xx += y[i] * y[i] + z[i] * z[i];
    yy += x[i] * x[i] + z[i] * z[i];
    zz += x[i] * x[i] + y[i] * y[i];
    xy -= x[i] * y[i];
    xz -= x[i] * z[i];
    yz -= y[i] * z[i];
  }
  const float t[9] = {xx, xy, xz, xy, yy, yz, xz, yz, zz};
  std::copy(std::begin(t), std::end(t), tensor.begin());
}

namespace {

// The least-squares line of lsqlin with the direction not yet normalised.
line_fit line_ends(float* x, float* y, float* z, int n)
{
  line_fit out;
  ar::centr3(x, y, z, n, out.centroid);
  float tensor[9], d[3], v[9];
  inertia(x, y, z, n, tensor);
  ar::meigns(tensor, d, v, 3, 3);
  const float vx = v[6], vy = v[7], vz = v[8];  // smallest eigenvalue: third column
  const int last = n - 1;
  const float s1 = x[0] * vx + y[0] * vy + z[0] * vz;
  const float sn = x[last] * vx + y[last] * vy + z[last] * vz;
  for (int k = 0; k < 3; ++k) {
    out.first_end[k] = out.centroid[k] + s1 * v[6 + k];
    out.last_end[k] = out.centroid[k] + sn * v[6 + k];
    out.direction[k] = out.last_end[k] - out.first_end[k];
  }
  return out;
}

}  // namespace

line_fit lsqlin(float* x, float* y, float* z, int n)
{
  line_fit out = line_ends(x, y, z, n);
  ar::norml1(out.direction[0], out.direction[1], out.direction[2]);
  return out;
}

bool lsqlin_checked(float* x, float* y, float* z, int n, line_fit& out)
{
  out = line_ends(x, y, z, n);
  const auto& d = out.direction;
  if (!(d[0] * d[0] + d[1] * d[1] + d[2] * d[2] >= min_line_length * min_line_length)) return false;
  ar::norml1(out.direction[0], out.direction[1], out.direction[2]);
  return true;
}

// ---- Superposition along an alignment, atoms paired by name ------------------------

bool good_position(bool pair_distance, const fixed_structure& s1, const fixed_structure& s2, int r1, int r2, int a,
                   int c, std::string_view reference_atom, float pair_cutoff, float reference_cutoff)
{
  const auto distance = [&](int i, int j) {
    const auto p = static_cast<std::size_t>(i - 1), q = static_cast<std::size_t>(j - 1);
    return ar::dist1(s1.x[p], s1.y[p], s1.z[p], s2.x[q], s2.y[q], s2.z[q]);
  };
  if (pair_distance) return distance(a, c) <= pair_cutoff;
  if (string_routines::lenr(reference_atom) == 0) return true;
  const std::string_view name = reference_atom.substr(0, static_cast<std::size_t>(string_routines::lenr(reference_atom)));
  const int i = fit_atom_named(s1, r1, name);
  const int j = fit_atom_named(s2, r2, name);
  return i > 0 && j > 0 && distance(i, j) <= reference_cutoff;
}

window_profile get_drms_profile(int n, const float* x1, const float* y1, const float* z1, const float* x2,
                                const float* y2, const float* z2, int h)
{
  window_profile out;
  const int width = 2 * h + 1;
  if (n < width) return out;
  const auto windows = static_cast<std::size_t>(n - width + 1);
  out.drms.reserve(windows);
  out.centre.reserve(windows);
  for (int w = 0; w + width <= n; ++w) {
    out.drms.push_back(ar::drmsq1(x1 + w, y1 + w, z1 + w, x2 + w, y2 + w, z2 + w, width));
    out.centre.push_back(w + 1 + h);
  }
  return out;
}

void maximize_eqvpos(int n, const float* x1, const float* y1, const float* z1, const float* x2, const float* y2,
                     const float* z2, float pair_cutoff, float difference_cutoff, fit_statistics& state)
{
  maximize({x1, y1, z1, x2, y2, z2, n}, pair_cutoff, difference_cutoff, state);
}

void refine_local_fit(bool fit, int n, const float* x1, const float* y1, const float* z1, const float* x2,
                      const float* y2, const float* z2, float pair_cutoff, float difference_cutoff,
                      fit_statistics& state)
{
  if (!fit) return;
  const pair_set p{x1, y1, z1, x2, y2, z2, n};
  if (adopt_best_segment(p, pair_cutoff, difference_cutoff, state)) maximize(p, pair_cutoff, difference_cutoff, state);
}

fit_statistics fitxyz(const fitxyz_settings& settings, const fixed_structure& s1, const moving_structure& s2,
                      std::span<const int> aln1, std::span<const int> aln2, std::span<const logical> picatm,
                      std::span<float> posdif, std::span<float> dpsdif)
{
  TRV_ASSERT(picatm.size() >= s1.atmnam.size(), "fit_routines");
  const bool want_profiles = !posdif.empty() || !dpsdif.empty();
  TRV_ASSERT(aln2.size() == aln1.size() &&
                 (!want_profiles || (posdif.size() >= aln1.size() && dpsdif.size() >= aln1.size())),
             "fit_routines");
  pair_list pairs;
  pairs.reserve(std::min(s1.atmnam.size(), s2.atmnam.size()));
  std::vector<equivalent_position> positions;
  pair_by_name(settings, s1, s2, aln1, aln2, picatm, pairs, positions);

  // The fit of all pairs and its statistics.
  const pair_set p = pairs.view();
  point_buffer moved(p.n);
  fit_statistics out;
  static_cast<fit_result&>(out) = fit_pairs(settings.fit, p, moved.x.data(), moved.y.data(), moved.z.data());
  out.npairs = p.n;
  distance_rms(p, p.x2, p.y2, p.z2, settings.difference_cutoff, out);
  out.rms_cutoff = ar::rmsq4(p.x1, p.y1, p.z1, moved.x.data(), moved.y.data(), moved.z.data(), p.n,
                             settings.pair_cutoff, out.n_cutoff);

  if (settings.fit && settings.refine) {
    fit_statistics best;  // n_cutoff 0: any segment that brings a pair within A is a candidate
    if (adopt_best_segment(p, settings.pair_cutoff, settings.difference_cutoff, best)) {
      maximize(p, settings.pair_cutoff, settings.difference_cutoff, best);
      if (best.n_cutoff > out.n_cutoff) adopt(out, best);
    }
  }

  if (want_profiles) {
    const std::size_t npos = aln1.size();
    std::fill_n(posdif.begin(), npos, ar::undefined_real);
    std::fill_n(dpsdif.begin(), npos, ar::undefined_real);
    profiles(p, moved, positions, settings.difference_cutoff, settings.neighbour_cutoff, posdif, dpsdif);
  }

  if (settings.fit) ar::trnsf1(s2.x, s2.y, s2.z, s2.natm(), out.r, out.t);
  return out;
}

}  // namespace trv::fit_routines
