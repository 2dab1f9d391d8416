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
#include "alignment/sequence/compare_vargp.hpp"

#include "alignment/sequence/compare_kernel_detail.hpp"
#include "objects/memory_array.hpp"
#include "runtime/assert_routines.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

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

EndCell fill(const Problem& p, Array<float, 2>& d, Array<std::int32_t, 2>& ti, Array<std::int32_t, 2>& tj)
{
  const std::int32_t l1 = p.l1, l2 = p.l2;
  initialise(p, d, ti, tj);
  const float a = static_cast<float>(l1 + 1), b = static_cast<float>(l2 + 1);
  std::size_t cursor1 = 0;
  for (std::int32_t i = 1; i <= l1 + 1; ++i) {
    const bool b1 = cursor1 < p.breaks1.size() && p.breaks1[cursor1] == i;
    if (b1) ++cursor1;
    const BandRow band = band_row(i, a, b, p.band_w, l2);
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
                 std::int32_t& npos, const Array<float, 2>& m, std::int32_t max_gap, const lingp_settings& settings)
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
    const EndCell end = fill(p, d, ti, tj);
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
