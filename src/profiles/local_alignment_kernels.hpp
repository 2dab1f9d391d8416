// The local alignment kernels shared by the profile commands, over any pair
// score s(i, j) (first index i = 1..n, second j = 1..len) with affine gaps
// g1 + k g2:
//   - local_score_only: the best score in linear storage, the first index
//     in the outer loop, gap states starting at 0, the row maximum taken
//     after each row;
//   - local_trace_alignment: scores and a trace matrix in
//     profile_routines' 32-bit encoding, the second index in the outer loop;
//     opening a run wins over extending it, except from a cell that already
//     ends a run of the same direction; the diagonal wins over runs, the
//     run along the second index over the run along the first; the best
//     cell is the first strictly larger score (smallest j, then smallest i).
//     No cell above 0: message 251 under `routine` with `offset`, and a
//     failure. Storage that cannot be had: 215 and a failure.
#pragma once

#include "objects/array.hpp"
#include "profiles/profile_routines.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

namespace trv::profile_routines {

// Below any score a run state can reach; a forbidden opening scores this.
inline constexpr std::int32_t kernel_run_floor = std::numeric_limits<std::int32_t>::min() / 4;

template <class PairScore>
std::int32_t local_score_only(std::int32_t n, std::int32_t len, std::int32_t g1, std::int32_t g2, PairScore&& score)
{
  if (n <= 0 || len <= 0) return 0;
  const std::int32_t open = g1 + g2;
  std::vector<std::int32_t> hp(static_cast<std::size_t>(len) + 1, 0), v(static_cast<std::size_t>(len) + 1, 0);
  std::int32_t best = 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    std::int32_t q = 0, h_left = 0, h_diag = 0;
    for (std::int32_t j = 1; j <= len; ++j) {
      q = std::max(q + g2, h_left + open);
      const std::int32_t up = hp[static_cast<std::size_t>(j)];
      std::int32_t& vj = v[static_cast<std::size_t>(j)];
      vj = std::max(up + open, vj + g2);
      const std::int32_t h = std::max({0, q, vj, h_diag + score(i, j)});
      h_diag = up;
      hp[static_cast<std::size_t>(j)] = h;
      h_left = h;
    }
    best = std::max(best, *std::max_element(hp.begin() + 1, hp.end()));
  }
  return best;
}

template <class PairScore>
std::int32_t local_trace_alignment(std::int32_t n, std::int32_t len, std::int32_t g1, std::int32_t g2, PairScore&& score,
                                   std::string_view routine, std::int32_t offset, bool trace,
                                   Array<std::int32_t, 2>& ialn, std::int32_t& npairs)
{
  npairs = 0;
  n = std::max(n, 0);
  len = std::max(len, 0);
  const std::int64_t cells = (static_cast<std::int64_t>(n) + 1) * (static_cast<std::int64_t>(len) + 1);
  if (cells >= std::numeric_limits<std::int32_t>::max())
    memory_array::storage_failed(routine, "h", alloc_failure::report);
  Array<std::int32_t, 1> h, t;
  h.resize(0, static_cast<std::int32_t>(cells) - 1, false, routine, "h", alloc_failure::report);
  t.resize(0, static_cast<std::int32_t>(cells) - 1, false, routine, "t", alloc_failure::report);
  std::int32_t* hm = h.data();
  std::int32_t* tm = t.data();
  std::fill(hm, hm + cells, 0);
  std::fill(tm, tm + cells, trace_stop);
  const auto stride = static_cast<std::size_t>(n) + 1;
  std::vector<std::int32_t> qs(stride, kernel_run_floor), qstart(stride, 0);
  const std::int32_t open_gap = g1 + g2;
  std::int32_t best = 0, best_i = 0, best_j = 0;
  for (std::int32_t j = 1; j <= len; ++j) {
    const std::size_t col = static_cast<std::size_t>(j) * stride, prev = col - stride;
    std::int32_t p = kernel_run_floor, pstart = 0;
    for (std::int32_t i = 1; i <= n; ++i) {
      const auto ui = static_cast<std::size_t>(i);
      std::int32_t kp;
      const std::int32_t p_open = tm[col + ui - 1] > 0 ? kernel_run_floor : hm[col + ui - 1] + open_gap;
      const std::int32_t p_ext = p + g2;
      if (p_open >= p_ext) {
        p = p_open;
        pstart = i - 1;
        kp = 1;
      } else {
        p = p_ext;
        kp = i - pstart;
      }
      std::int32_t kq;
      const std::int32_t tl = tm[prev + ui];
      const std::int32_t q_open = (tl < 0 && tl != trace_stop) ? kernel_run_floor : hm[prev + ui] + open_gap;
      const std::int32_t q_ext = qs[ui] + g2;
      if (q_open >= q_ext) {
        qs[ui] = q_open;
        qstart[ui] = j - 1;
        kq = 1;
      } else {
        qs[ui] = q_ext;
        kq = j - qstart[ui];
      }
      const std::int32_t d = hm[prev + ui - 1] + score(i, j);
      const std::int32_t g = std::max(p, qs[ui]);
      std::int32_t cell, value;
      if (d >= g) {
        cell = d;
        value = 0;
      } else if (p > qs[ui]) {
        cell = p;
        value = kp;
      } else {
        cell = qs[ui];
        value = -kq;
      }
      if (cell <= 0) {
        cell = 0;
        value = trace_stop;
      }
      if (cell > best) {
        best = cell;
        best_i = i;
        best_j = j;
      }
      hm[col + ui] = cell;
      tm[col + ui] = value;
    }
  }
  if (best == 0) io_routines::wrtmsg_fail(251, routine, {.I = {offset}});
  if (trace) pntdp_i_en(n, len, ialn, npairs, std::span<const std::int32_t>(tm, static_cast<std::size_t>(cells)), best_i, best_j);
  return best;
}

}  // namespace trv::profile_routines
