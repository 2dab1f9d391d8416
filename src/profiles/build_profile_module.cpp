// Iterative profile building and its local alignment kernels.
#include "profiles/build_profile_module.hpp"

#include "objects/array.hpp"
#include "profiles/profile_routines.hpp"
#include "runtime/assert_routines.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>
#include <limits>
#include <vector>

namespace trv::build_profile_module {

namespace {

// Below any score a run state can reach; a forbidden opening scores this.
constexpr std::int32_t kernel_run_floor = std::numeric_limits<std::int32_t>::min() / 4;

void check_sequence_codes(std::span<const std::int32_t> seq, std::int32_t nclasses)
{
  for (const std::int32_t a : seq) TRV_ASSERT(a >= 1 && a <= nclasses, "build_profile_module");
}

}  // namespace

std::int32_t gotoh_scoreonly(std::span<const std::int16_t> pssm, std::span<const std::int32_t> seq,
                             std::int32_t npos, std::int32_t nclasses, std::int32_t g1, std::int32_t g2,
                             std::int32_t offset)
{
  const auto len = static_cast<std::int32_t>(seq.size());
  if (npos <= 0 || len <= 0) return 0;
  check_sequence_codes(seq, nclasses);
  TRV_ASSERT(pssm.size() >= static_cast<std::size_t>(npos) * static_cast<std::size_t>(nclasses),
             "build_profile_module");
  const std::int32_t open = g1 + g2;
  std::vector<std::int32_t> hp(static_cast<std::size_t>(len) + 1, 0), v(static_cast<std::size_t>(len) + 1, 0);
  std::vector<std::int32_t> r(static_cast<std::size_t>(nclasses) + 1, 0);
  std::int32_t best = 0;
  for (std::int32_t i = 1; i <= npos; ++i) {
    for (std::int32_t c = 1; c <= nclasses; ++c)
      r[static_cast<std::size_t>(c)] =
          pssm[static_cast<std::size_t>(c - 1) * static_cast<std::size_t>(npos) + static_cast<std::size_t>(i - 1)] +
          offset;
    std::int32_t q = 0, h_left = 0, h_diag = 0;
    for (std::int32_t j = 1; j <= len; ++j) {
      q = std::max(q + g2, h_left + open);
      const std::int32_t up = hp[static_cast<std::size_t>(j)];
      std::int32_t& vj = v[static_cast<std::size_t>(j)];
      vj = std::max(up + open, vj + g2);
      const std::int32_t h = std::max({0, q, vj, h_diag + r[static_cast<std::size_t>(seq[static_cast<std::size_t>(j - 1)])]});
      h_diag = up;
      hp[static_cast<std::size_t>(j)] = h;
      h_left = h;
    }
    best = std::max(best, *std::max_element(hp.begin() + 1, hp.end()));
  }
  return best;
}

std::int32_t align_lingp_prof5(std::span<const std::int16_t> pssm, std::span<const std::int32_t> seq,
                               std::int32_t npos, std::int32_t g1, std::int32_t g2, std::int32_t offset, bool trace,
                               Array<std::int32_t, 2>& ialn, std::int32_t& npairs)
{
  npairs = 0;
  const auto len = static_cast<std::int32_t>(seq.size());
  const std::int32_t n = std::max(npos, 0);
  if (n > 0 && len > 0) {
    check_sequence_codes(seq, profile_routines::n_classes);
    TRV_ASSERT(pssm.size() >= static_cast<std::size_t>(n) * profile_routines::n_classes, "build_profile_module");
  }
  const std::int64_t cells = (static_cast<std::int64_t>(n) + 1) * (static_cast<std::int64_t>(len) + 1);
  if (cells >= std::numeric_limits<std::int32_t>::max())
    memory_array::storage_failed("align_lingp_prof5", "h", alloc_failure::report);
  Array<std::int32_t, 1> h, t;
  h.resize(0, static_cast<std::int32_t>(cells) - 1, false, "align_lingp_prof5", "h", alloc_failure::report);
  t.resize(0, static_cast<std::int32_t>(cells) - 1, false, "align_lingp_prof5", "t", alloc_failure::report);
  std::int32_t* hm = h.data();
  std::int32_t* tm = t.data();
  std::fill(hm, hm + cells, 0);
  std::fill(tm, tm + cells, profile_routines::trace_stop);
  const auto stride = static_cast<std::size_t>(n) + 1;
  std::vector<std::int32_t> qs(stride, kernel_run_floor), qstart(stride, 0);
  const std::int32_t open_gap = g1 + g2;
  std::int32_t best = 0, best_i = 0, best_j = 0;
  for (std::int32_t j = 1; j <= len; ++j) {
    const std::size_t col = static_cast<std::size_t>(j) * stride, prev = col - stride;
    const auto a = static_cast<std::size_t>(seq[static_cast<std::size_t>(j - 1)]);
    const std::int16_t* m = pssm.data() + (a - 1) * static_cast<std::size_t>(n);
    std::int32_t p = kernel_run_floor, pstart = 0;
    for (std::int32_t i = 1; i <= n; ++i) {
      const auto ui = static_cast<std::size_t>(i);
      // Profile run along i.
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
      // Residue run along j.
      std::int32_t kq;
      const std::int32_t tl = tm[prev + ui];
      const std::int32_t q_open = (tl < 0 && tl != profile_routines::trace_stop) ? kernel_run_floor : hm[prev + ui] + open_gap;
      const std::int32_t q_ext = qs[ui] + g2;
      if (q_open >= q_ext) {
        qs[ui] = q_open;
        qstart[ui] = j - 1;
        kq = 1;
      } else {
        qs[ui] = q_ext;
        kq = j - qstart[ui];
      }
      const std::int32_t d = hm[prev + ui - 1] + m[ui - 1] + offset;
      const std::int32_t g = std::max(p, qs[ui]);
      std::int32_t score, value;
      if (d >= g) {
        score = d;
        value = 0;
      } else if (p > qs[ui]) {
        score = p;
        value = kp;
      } else {
        score = qs[ui];
        value = -kq;
      }
      if (score <= 0) {
        score = 0;
        value = profile_routines::trace_stop;
      }
      if (score > best) {
        best = score;
        best_i = i;
        best_j = j;
      }
      hm[col + ui] = score;
      tm[col + ui] = value;
    }
  }
  if (best == 0) io_routines::wrtmsg_fail(251, "align_lingp_prof5", {.I = {offset}});
  if (trace)
    profile_routines::pntdp_i_en(n, len, ialn, npairs, std::span<const std::int32_t>(tm, static_cast<std::size_t>(cells)),
                                 best_i, best_j);
  return best;
}

}  // namespace trv::build_profile_module
