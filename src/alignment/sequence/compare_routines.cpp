// The affine-gap kernel: entry checks, the passes (fill, end cell,
// traceback, suboptimal bookkeeping), the traceback and the alignment-array
// growth rule. Two fills share everything else:
//
// - The plain fill follows the recurrence cell by cell, rows in the outer
//   loop, with whole H and T matrices and literal sign-multiplied
//   comparisons. It is the reference.
// - The fast fill visits columns in the outer loop (each cell still sees
//   exactly the neighbours and gap states it sees in row order, so results
//   are the same bit for bit), keeps two columns of H and writes T only when
//   a traceback follows. Per column, a first sweep over the rows computes
//   everything that depends on the previous column only (the horizontal gap
//   state, the diagonal candidate, their choice, and the vertical opening
//   value each cell would get from a non-vertical cell above); the second
//   sweep carries the vertical gap state down the column, where
//   the only loop-carried work is one addition, one comparison and two
//   selections per cell. The sign is a template parameter (+1 and -1 only).
//   Where the CPU has SIMD lanes, its passes run on them instead
//   (compare_wavefront.cpp, the same values), passes with a traceback too:
//   those write a step code per cell, read back as the trace matrix.
//   Score-only passes over small integer values take 16-bit lanes there.
#include "alignment/sequence/compare_routines.hpp"

#include "alignment/sequence/compare_kernel_detail.hpp"

#include "numerics/algebra_routines.hpp"
#include "objects/memory_array.hpp"
#include "runtime/assert_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/trv_file.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trv::compare_routines {

namespace {

constexpr std::string_view routine = "align_lingp";
constexpr std::string_view subopt_file = "suboptimal_alignments.out";

// What every pass of one call shares.
struct Problem {
  std::int32_t l1, l2;
  float g_o, g_e;
  float sign;
  float forbidden;  // sign * 1e7
  bool local;
  std::int32_t overhang;  // global mode only; at least 0
  float bonus;
  std::span<const std::int32_t> breaks1, breaks2;
  Array<std::int32_t, 1> row_break, col_break;  // (1..max(1, l)) the cells the break cursors select
  // Working scores: the caller's matrix (plus the local offset), or the
  // copy W that accumulates the suboptimal penalties.
  std::span<const float> s;
  std::int32_t ld;
  float offset;                  // matrix_offset in local mode, else unused
  const Array<float, 2>* w;      // null: scores come from s
  const typed_scores* typed = nullptr;  // set: scores come from it (lanes only)
  bool narrow = true;                   // score-only passes may take 16-bit lanes
};

// The end cell of a pass and its score; found is false when a local pass
// has no favourable cell.
struct EndCell {
  float best = 0.0f;
  std::int32_t ie = 0, je = 0;
  bool found = false;
  bool narrow = false;  // from the 16-bit lanes
};

std::int32_t at_least_one(std::int32_t n) { return std::max<std::int32_t>(1, n); }

// A trace matrix T(1..max(1, l1), 1..max(1, l2)), column by column. Its
// storage is not cleared: every fill writes each cell of 1..l1 x 1..l2
// before anything reads it. A request of 2^31 cells or more, or one that
// cannot be had, is message 215 like every array request.
class LingpTrace {
public:
  LingpTrace(std::int32_t l1, std::int32_t l2) : ld_(at_least_one(l1))
  {
    const std::int64_t cells = std::int64_t{ld_} * at_least_one(l2);
    void* storage = cells < (std::int64_t{1} << 31)
                        ? memory_array::obtain_storage(static_cast<std::size_t>(cells) * sizeof(std::int32_t))
                        : nullptr;
    if (storage == nullptr) memory_array::storage_failed(routine, "T", alloc_failure::stop);
    base_ = static_cast<std::int32_t*>(storage);
  }
  LingpTrace(const LingpTrace&) = delete;
  LingpTrace& operator=(const LingpTrace&) = delete;
  ~LingpTrace() { memory_array::release_storage(base_); }

  std::int32_t& operator()(std::int32_t i, std::int32_t j) { return base_[(i - 1) + static_cast<std::ptrdiff_t>(j - 1) * ld_]; }
  std::int32_t operator()(std::int32_t i, std::int32_t j) const
  {
    return base_[(i - 1) + static_cast<std::ptrdiff_t>(j - 1) * ld_];
  }

private:
  std::int32_t ld_;
  std::int32_t* base_ = nullptr;
};

// The step codes of a pass on SIMD lanes (detail::wave_problem::trace), a
// byte per cell, and the trace matrix they stand for. The storage is not
// cleared: the lanes write every byte. Codes of up to kept_trace_bytes
// (64 MiB, 8,000 x 8,000 cells) reuse the storage the thread kept from
// its last call, since taking fresh pages costs more than the fill itself;
// a larger trace is had and released per call. The same refusal as
// LingpTrace: message 215 for 2^31 cells or more, or storage not had.
class WaveTrace {
public:
  WaveTrace(std::int32_t l1, std::int32_t l2, detail::simd_width width)
      : l1_(l1), strip_(detail::wave_strip_width(width))
  {
    const std::size_t bytes = detail::wave_trace_size(l1, l2, width);
    const bool fits = std::int64_t{at_least_one(l1)} * at_least_one(l2) < (std::int64_t{1} << 31);
    if (fits && bytes <= kept_trace_bytes) {
      Kept& kept = kept_storage();
      if (kept.size < bytes) {
        memory_array::release_storage(kept.base);
        kept = {static_cast<std::uint8_t*>(memory_array::obtain_storage(bytes)), bytes};
        if (kept.base == nullptr) kept.size = 0;
      }
      base_ = kept.base;
    } else if (fits) {
      own_ = static_cast<std::uint8_t*>(memory_array::obtain_storage(bytes));
      base_ = own_;
    }
    if (base_ == nullptr) memory_array::storage_failed(routine, "T", alloc_failure::stop);
  }
  WaveTrace(const WaveTrace&) = delete;
  WaveTrace& operator=(const WaveTrace&) = delete;
  ~WaveTrace() { memory_array::release_storage(own_); }

  std::uint8_t* codes() { return base_; }

  // The trace matrix's value at (i, j): 0 for a diagonal step, the length
  // of a vertical gap, minus the length of a horizontal gap, local_start.
  // A gap reaches back to the cell where its state opened (or to the
  // sequence's start when it never did), as the column fill counts it.
  std::int32_t operator()(std::int32_t i, std::int32_t j) const
  {
    const std::uint8_t c = code(i, j);
    if (c & detail::trace_restart) return local_start;
    if (c & detail::trace_vertical) {
      std::int32_t k = i;
      while (k > 1 && (code(k, j) & detail::trace_extends_v)) --k;
      return (code(k, j) & detail::trace_extends_v) ? i : i - k + 1;
    }
    if (c & detail::trace_horizontal) {
      std::int32_t k = j;
      while (k > 1 && (code(i, k) & detail::trace_extends_h)) --k;
      return -((code(i, k) & detail::trace_extends_h) ? j : j - k + 1);
    }
    return 0;
  }

private:
  static constexpr std::size_t kept_trace_bytes = std::size_t{64} << 20;
  struct Kept {
    std::uint8_t* base = nullptr;
    std::size_t size = 0;
  };
  struct KeptOwner {
    Kept kept;
    ~KeptOwner() { memory_array::release_storage(kept.base); }
  };
  static Kept& kept_storage()
  {
    static thread_local KeptOwner owner;
    return owner.kept;
  }
  std::uint8_t code(std::int32_t i, std::int32_t j) const { return base_[detail::wave_trace_at(l1_, strip_, i, j)]; }

  std::int32_t l1_, strip_;
  std::uint8_t* base_ = nullptr;
  std::uint8_t* own_ = nullptr;
};

// H(0, j) and H(i, 0) of a global pass: free for the first o positions,
// then one introduction and one extension per position beyond o.
float boundary(const Problem& p, std::int32_t k)
{
  if (p.local || k <= p.overhang) return 0.0f;
  return p.g_o + static_cast<float>(k - p.overhang) * p.g_e;
}

// The cells a break cursor selects: walking positions 1..n, the cursor
// advances whenever the position equals the element under it.
void mark_breaks(std::span<const std::int32_t> breaks, std::int32_t n, Array<std::int32_t, 1>& flags)
{
  flags.resize(1, at_least_one(n), false, routine, "breaks");
  std::size_t cursor = 0;
  for (std::int32_t k = 1; k <= n; ++k)
    if (cursor < breaks.size() && breaks[cursor] == k) {
      flags(k) = 1;
      ++cursor;
    }
}

// The working scores of column j, 0-based (from W, from the caller's matrix,
// or offset into buf).
const float* score_column(const Problem& p, std::int32_t j, Array<float, 1>& buf)
{
  if (p.w) return &(*p.w)(1, j);
  const float* col = p.s.data() + static_cast<std::ptrdiff_t>(j - 1) * p.ld;
  if (!p.local) return col;
  float* out = buf.data();
  for (std::int32_t k = 0; k < p.l1; ++k) out[k] = col[k] + p.offset;
  return out;
}

// ---------------------------------------------------------------- plain fill

EndCell fill_plain(const Problem& p, LingpTrace* trace)
{
  const std::int32_t l1 = p.l1, l2 = p.l2;
  const float sg = p.sign, f = p.forbidden;
  Array<float, 2> h;
  h.resize({Bounds{0, l1}, Bounds{0, l2}}, false, routine, "H");
  std::optional<LingpTrace> own_t;
  if (!trace) own_t.emplace(l1, l2);
  LingpTrace& t = trace ? *trace : *own_t;
  Array<float, 1> v, g;
  Array<std::int32_t, 1> u, r;
  v.resize(0, l2, false, routine, "V");
  u.resize(1, at_least_one(l2), false, routine, "U");
  g.resize(0, l1, false, routine, "G");
  r.resize(1, at_least_one(l1), false, routine, "R");
  for (std::int32_t j = 0; j <= l2; ++j) v(j) = f;
  for (std::int32_t i = 0; i <= l1; ++i) g(i) = f;
  for (std::int32_t i = 0; i <= l1; ++i) h(i, 0) = boundary(p, i);
  for (std::int32_t j = 0; j <= l2; ++j) h(0, j) = boundary(p, j);

  // One step of a gap state at position pos: extending wins ties with
  // opening (which starts the gap after pos - 1). Returns the gap length.
  const auto gap_step = [&](float open, float& state, std::int32_t& start, std::int32_t pos) -> std::int32_t {
    const float extended = state + p.g_e;
    if (sg * extended <= sg * open) {
      state = extended;
      return pos - start;
    }
    state = open;
    start = pos - 1;
    return 1;
  };

  std::size_t cursor1 = 0;
  for (std::int32_t i = 1; i <= l1; ++i) {
    const bool b1 = cursor1 < p.breaks1.size() && p.breaks1[cursor1] == i;
    if (b1) ++cursor1;
    std::size_t cursor2 = 0;
    for (std::int32_t j = 1; j <= l2; ++j) {
      const bool b2 = cursor2 < p.breaks2.size() && p.breaks2[cursor2] == j;
      if (b2) ++cursor2;
      const float wij = p.w ? (*p.w)(i, j)
                            : (p.local ? p.s[(i - 1) + static_cast<std::size_t>(j - 1) * p.ld] + p.offset
                                       : p.s[(i - 1) + static_cast<std::size_t>(j - 1) * p.ld]);
      // The vertical and the horizontal candidate.
      const float open_v = (i >= 2 && t(i - 1, j) > 0) ? f : h(i - 1, j) + p.g_o + p.g_e;
      const std::int32_t lv = gap_step(open_v, v(j), u(j), i);
      const bool after_h = j >= 2 && t(i, j - 1) < 0 && t(i, j - 1) != local_start;
      const float open_h = after_h ? f : h(i, j - 1) + p.g_o + p.g_e;
      const std::int32_t lh = gap_step(open_h, g(i), r(i), j);
      const float d = h(i - 1, j - 1) + wij;
      float value;
      std::int32_t tr;
      if (std::min(sg * v(j), sg * g(i)) <= sg * d) {
        if (sg * g(i) < sg * v(j)) {
          value = g(i);
          tr = -lh;
        } else {
          value = v(j);
          tr = lv;
        }
      } else {
        value = d;
        tr = 0;
      }
      if (b1 && b2) value += p.bonus;
      if (p.local && sg * value >= 0.0f) {
        h(i, j) = 0.0f;
        t(i, j) = local_start;
      } else {
        h(i, j) = value;
        t(i, j) = tr;
      }
    }
  }

  EndCell end;
  if (!p.local) {
    end = {h(l1, l2), l1, l2, true};
    for (std::int32_t i = l1 - 1; i >= std::max(1, l1 - p.overhang); --i)
      if (sg * h(i, l2) < sg * end.best) end = {h(i, l2), i, l2, true};
    for (std::int32_t j = l2 - 1; j >= std::max(1, l2 - p.overhang); --j)
      if (sg * h(l1, j) < sg * end.best) end = {h(l1, j), l1, j, true};
    return end;
  }
  for (std::int32_t i = l1; i >= 1; --i)
    for (std::int32_t j = l2; j >= 1; --j) {
      if (t(i, j) == local_start) continue;
      if (!end.found || sg * h(i, j) < sg * end.best) end = {h(i, j), i, j, true};
    }
  if (end.found && sg * end.best > 0.0f) end.found = false;
  return end;
}

// ----------------------------------------------------------------- fast fill

// sign * a <= sign * b and sign * a < sign * b for the sign +1 (Max false)
// or -1 (Max true).
template <bool Max>
inline bool no_worse(float a, float b)
{
  return Max ? a >= b : a <= b;
}
template <bool Max>
inline bool better(float a, float b)
{
  return Max ? a > b : a < b;
}

template <bool Max, bool Local>
EndCell fill_fast_signed(const Problem& p, LingpTrace* trace)
{
  const std::int32_t l1 = p.l1, l2 = p.l2;
  const float f = p.forbidden, g_o = p.g_o, g_e = p.g_e, bonus = p.bonus;
  const std::int32_t n = at_least_one(l1);
  // Column arrays, 0-based below: element k belongs to row i = k + 1
  // (H columns: element i to row i).
  Array<float, 1> h_prev, h_cur, g, gd, open_below, wbuf, last_row;
  Array<std::int32_t, 1> r, gd_trace, t_a, t_b, t_none;
  h_prev.resize(0, l1, false, routine, "H");
  h_cur.resize(0, l1, false, routine, "H");
  g.resize(1, n, false, routine, "G");
  r.resize(1, n, false, routine, "R");
  gd.resize(1, n, false, routine, "gap or diagonal");
  gd_trace.resize(1, n, false, routine, "gap or diagonal");
  open_below.resize(1, n + 1, false, routine, "vertical opening");
  if (p.local && !p.w) wbuf.resize(1, n, false, routine, "W");
  if (!Local) last_row.resize(0, l2, false, routine, "H");
  t_none.resize(1, n, false, routine, "T");  // before column 1: no step at all
  if (!trace) {
    t_a.resize(1, n, false, routine, "T");
    t_b.resize(1, n, false, routine, "T");
  }
  for (std::int32_t i = 1; i <= l1; ++i) g(i) = f;
  for (std::int32_t i = 0; i <= l1; ++i) h_prev(i) = boundary(p, i);
  const std::int32_t* row_break = p.row_break.data();
  const float c0 = (0.0f + g_o) + g_e;  // vertical opening below a local restart

  EndCell end;
  if (!Local) last_row(0) = h_prev(l1);
  const std::int32_t* t_prev = t_none.data();
  for (std::int32_t j = 1; j <= l2; ++j) {
    std::int32_t* t_col = trace ? &(*trace)(1, j) : ((j & 1) ? t_a.data() : t_b.data());
    const float* w = score_column(p, j, wbuf);
    const float* hp = h_prev.data();  // hp[i] = H(i, j - 1)
    float* hc = h_cur.data();
    float* gg = g.data();
    std::int32_t* rr = r.data();
    float* gdv = gd.data();
    std::int32_t* gdt = gd_trace.data();
    float* op = open_below.data();
    const std::int32_t col_break = p.col_break(j);
    const float h0 = boundary(p, j);

    // Sweep 1: what depends on column j - 1 only. op[k] is the vertical
    // opening value of row k + 1 when the cell above is neither a vertical
    // step nor a local restart.
    op[0] = (h0 + g_o) + g_e;
    // Every value is computed, then selected: no branches to mispredict.
    for (std::int32_t k = 0; k < l1; ++k) {
      const bool after_h = (t_prev[k] < 0) & (t_prev[k] != local_start);
      const float opened = (hp[k + 1] + g_o) + g_e;
      const float open_h = after_h ? f : opened;
      const float ext_h = gg[k] + g_e;
      const bool ext = no_worse<Max>(ext_h, open_h);
      const float gi = ext ? ext_h : open_h;
      const std::int32_t lh = ext ? j - rr[k] : 1;
      rr[k] = ext ? rr[k] : j - 1;
      gg[k] = gi;
      const float d = hp[k] + w[k];
      const bool gap = no_worse<Max>(gi, d);
      const float chosen = gap ? gi : d;
      gdv[k] = chosen;
      gdt[k] = gap ? -lh : 0;
      const float raised = chosen + bonus;
      const float below = (col_break & row_break[k]) != 0 ? raised : chosen;
      op[k + 1] = (below + g_o) + g_e;
    }

    // Sweep 2: the vertical gap state down the column.
    hc[0] = h0;
    float v = f;
    std::int32_t u = 0;
    bool from_vertical = false, from_restart = false;
    for (std::int32_t k = 0; k < l1; ++k) {
      const std::int32_t i = k + 1;
      const float open_v = from_vertical ? f : ((Local && from_restart) ? c0 : op[k]);
      const float ext_v = v + g_e;
      const bool ext = no_worse<Max>(ext_v, open_v);
      v = ext ? ext_v : open_v;
      const std::int32_t lv = ext ? i - u : 1;
      u = ext ? u : i - 1;
      const bool vertical = no_worse<Max>(v, gdv[k]);
      float value = vertical ? v : gdv[k];
      std::int32_t tr = vertical ? lv : gdt[k];
      if ((col_break & row_break[k]) != 0) value += bonus;
      if constexpr (Local) {
        from_restart = Max ? value <= 0.0f : value >= 0.0f;
        if (from_restart) {
          value = 0.0f;
          tr = local_start;
        } else if (!end.found || better<Max>(value, end.best) || (value == end.best && i >= end.ie)) {
          end = {value, i, j, true};
        }
      }
      from_vertical = tr > 0;
      hc[i] = value;
      t_col[k] = tr;
    }
    if (!Local) last_row(j) = hc[l1];
    t_prev = t_col;
    std::swap(h_prev, h_cur);
  }
  if (Local) return end;

  // h_prev holds the last column (the boundary column when l2 is 0).
  end = {h_prev(l1), l1, l2, true};
  for (std::int32_t i = l1 - 1; i >= std::max(1, l1 - p.overhang); --i)
    if (better<Max>(h_prev(i), end.best)) end = {h_prev(i), i, l2, true};
  for (std::int32_t j = l2 - 1; j >= std::max(1, l2 - p.overhang); --j)
    if (better<Max>(last_row(j), end.best)) end = {last_row(j), l1, j, true};
  return end;
}

// A score-only pass on SIMD lanes, when the width allows one and the
// pass is one the lanes take.
bool fill_lanes(const Problem& p, detail::simd_width width, EndCell& end, std::uint8_t* trace = nullptr)
{
  if (width == detail::simd_width::none || p.l1 < 1 || p.l2 < 1) return false;
  std::vector<float> rows(static_cast<std::size_t>(p.l1) + 1), cols(static_cast<std::size_t>(p.l2) + 1);
  for (std::int32_t i = 0; i <= p.l1; ++i) rows[i] = boundary(p, i);
  for (std::int32_t j = 0; j <= p.l2; ++j) cols[j] = boundary(p, j);
  detail::wave_problem w{.l1 = p.l1,
                         .l2 = p.l2,
                         .g_o = p.g_o,
                         .g_e = p.g_e,
                         .sign = p.sign,
                         .forbidden = p.forbidden,
                         .local = p.local,
                         .add_offset = p.local && !p.w,
                         .offset = p.offset,
                         .overhang = p.overhang,
                         .breaks = !p.breaks1.empty() && !p.breaks2.empty(),
                         .bonus = p.bonus,
                         .row_break = p.row_break.data(),
                         .col_break = p.col_break.data(),
                         .base = p.w ? &(*p.w)(1, 1) : p.s.data(),
                         .ld = p.w ? p.w->extent(1) : p.ld,
                         .table = p.typed ? p.typed->table.data() : nullptr,
                         .row_offset = p.typed ? p.typed->rows.data() : nullptr,
                         .col_offset = p.typed ? p.typed->columns.data() : nullptr,
                         .boundary_rows = rows.data(),
                         .boundary_cols = cols.data(),
                         .trace = trace,
                         .narrow = p.narrow};
  detail::wave_end lanes;
  if (!detail::wave_fill_score_only(w, width, lanes)) return false;
  end = {lanes.best, lanes.ie, lanes.je, lanes.found, lanes.narrow};
  return true;
}

// The lanes a pass of p takes with the given width (none: the column fill).
detail::simd_width lanes_for(const Problem& p, detail::simd_width width)
{
  if (width == detail::simd_width::none) return width;
  return detail::wave_width({.l1 = p.l1, .l2 = p.l2, .sign = p.sign}, width);
}

EndCell fill_fast(const Problem& p, LingpTrace* trace, detail::simd_width width)
{
  EndCell end;
  if (!trace && fill_lanes(p, width, end)) return end;
  if (p.sign == -1.0f) return p.local ? fill_fast_signed<true, true>(p, trace) : fill_fast_signed<true, false>(p, trace);
  return p.local ? fill_fast_signed<false, true>(p, trace) : fill_fast_signed<false, false>(p, trace);
}

}  // namespace

// ------------------------------------------------------- suboptimal report

namespace {

// r, first, last, naln, neqv in four columns and a blank each; oscore,
// score, sneqvN with one decimal in eleven columns and a blank each;
// sneqv1 in six columns. Numbers too wide show as asterisks.
std::string pass_row(const std::array<int, 5>& counts, const std::array<float, 3>& reals, int reused)
{
  std::string row;
  char buf[64];
  for (const int c : counts) {
    memory_array::put_int(row, c, 4);
    row += ' ';
  }
  for (const float x : reals) {
    std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(x));
    memory_array::put_field(row, buf, 11);
    row += ' ';
  }
  memory_array::put_int(row, reused, 6);
  return row;
}

}  // namespace

void detail::suboptimal_pass(const original_scores& p, Array<float, 2>& w, const Array<std::int32_t, 2>& ialn,
                             std::int32_t c1, std::int32_t c2, std::int32_t npos, std::int32_t pass, float score,
                             float subopt_offset, std::optional<OpenFile>& report, std::string_view report_file)
{
  int neqv = 0, first = 0, last = 0, reused = 0;
  float sum = 0.0f;
  for (std::int32_t pos = 1; pos <= npos; ++pos) {
    const std::int32_t i = ialn(pos, c1), j = ialn(pos, c2);
    if (i <= 0 || j <= 0) continue;
    ++neqv;
    if (first == 0) first = pos;
    last = pos;
    const float original = p.s[(i - 1) + static_cast<std::size_t>(j - 1) * p.ld];
    const float penalty = w(i, j) - (p.local ? original + p.offset : original);
    sum += penalty;
    if (algebra_routines::not_zero_r(penalty)) ++reused;
    w(i, j) += subopt_offset;
  }
  if (pass == 0) {
    report.emplace(report_file, "w");
    log_routines::logout("\n   i   i1   i2 naln neqv      oscore      score       sneqvN sneqv1");
    log_routines::logout(std::string(67, '-'));
  }
  const std::string row =
      pass_row({pass, first, last, last - first + 1, neqv}, {score - sum, score, sum / subopt_offset}, reused);
  log_routines::logout(row + "\n");
  io_routines::writelinef(*report, "ALIGNMENT: " + row);
  const std::size_t count = neqv > 0 ? static_cast<std::size_t>(last - first + 1) : 0;
  for (const auto& [label, col] : {std::pair{"SEQ1: ", c1}, std::pair{"SEQ2: ", c2}}) {
    writetextf_(*report, label);
    if (count > 0) io_routines::writeint_arrayf(*report, "%5d", std::span<const int>(&ialn(first, col), count));
    endlinef_(*report);
  }
}

// --------------------------------------------------------------- traceback

namespace {

template <class Trace>
void lingp_trace_back(std::int32_t l1, std::int32_t l2, Array<std::int32_t, 2>& ialn, std::int32_t c1, std::int32_t c2,
                std::int32_t& npos, const Trace& t, std::int32_t ie, std::int32_t je)
{
  // The path from its end back to its start, in appending order.
  Array<std::int32_t, 2> path;
  path.resize({Bounds{1, at_least_one(l1 + l2)}, Bounds{1, 2}}, false, "pntdp", "path");
  std::int32_t n = 0;
  auto append = [&](std::int32_t a, std::int32_t b) {
    ++n;
    path(n, 1) = a;
    path(n, 2) = b;
  };
  for (std::int32_t i = l1; i > ie; --i) append(i, 0);
  for (std::int32_t j = l2; j > je; --j) append(0, j);
  std::int32_t i = ie, j = je;
  while (i > 0 && j > 0) {
    const std::int32_t step = t(i, j);
    if (step == local_start) break;
    if (step == 0) {
      append(i--, j--);
    } else if (step > 0) {
      for (std::int32_t k = std::min(step, i); k > 0; --k) append(i--, 0);
    } else {
      for (std::int32_t k = std::min(-step, j); k > 0; --k) append(0, j--);
    }
  }
  for (; i > 0; --i) append(i, 0);
  for (; j > 0; --j) append(0, j);
  detail::store_path(path, n, ialn, c1, c2, npos);
}

}  // namespace

// ---------------------------------------------------------------- the kernel

namespace {

// The problem of one call without its suboptimal settings.
Problem make_problem(std::span<const float> s, std::int32_t ld, std::int32_t l1, std::int32_t l2, float g_o,
                     float g_e, const lingp_settings& settings)
{
  TRV_ASSERT(l1 >= 0 && l2 >= 0 && ld >= std::max(1, l1), "align_lingp");
  TRV_ASSERT(l1 == 0 || l2 == 0 || s.size() >= static_cast<std::size_t>(ld) * (l2 - 1) + l1, "align_lingp");
  Problem p{.l1 = l1,
            .l2 = l2,
            .g_o = g_o,
            .g_e = g_e,
            .sign = settings.sign,
            .forbidden = settings.sign * 1e7f,
            .local = settings.local,
            .overhang = std::max(0, settings.overhang),
            .bonus = settings.break_bonus,
            .breaks1 = settings.breaks1,
            .breaks2 = settings.breaks2,
            .row_break = {},
            .col_break = {},
            .s = s,
            .ld = ld,
            .offset = settings.matrix_offset,
            .w = nullptr};
  mark_breaks(p.breaks1, l1, p.row_break);
  mark_breaks(p.breaks2, l2, p.col_break);
  return p;
}

// The SIMD width a fill choice allows.
detail::simd_width width_of(lingp_fill fill)
{
  switch (fill) {
  case lingp_fill::fast:
  case lingp_fill::avx2:
  case lingp_fill::avx2_float:
    return detail::simd_width::avx2;
  case lingp_fill::sse41:
    return detail::simd_width::sse41;
  case lingp_fill::plain:
  case lingp_fill::scalar:
    break;
  }
  return detail::simd_width::none;
}

}  // namespace

detail::wave_end detail::lingp_score_only(std::span<const float> s, std::int32_t ld, std::int32_t l1, std::int32_t l2,
                                          float g_o, float g_e, const lingp_settings& settings, lingp_fill fill)
{
  Problem p = make_problem(s, ld, l1, l2, g_o, g_e, settings);
  p.narrow = fill != lingp_fill::avx2_float;
  const bool plain = fill == lingp_fill::plain || (p.sign != 1.0f && p.sign != -1.0f);
  const EndCell end = plain ? fill_plain(p, nullptr) : fill_fast(p, nullptr, width_of(fill));
  return {end.best, end.ie, end.je, end.found, end.narrow};
}

void align_lingp(std::span<const float> s, std::int32_t ld, std::int32_t l1, std::int32_t l2, float g_o, float g_e,
                 float& score, Array<std::int32_t, 2>& ialn, std::int32_t c1, std::int32_t c2, std::int32_t& npos,
                 const lingp_settings& settings, lingp_fill fill)
{
  if (settings.n_subopt < 0) io_routines::wrtmsg_fail(218, routine, {.I = {settings.n_subopt}});
  Problem p = make_problem(s, ld, l1, l2, g_o, g_e, settings);
  p.narrow = fill != lingp_fill::avx2_float;
  if (p.local && p.overhang > 0) io_routines::wrtmsg(250, routine);

  // W is needed only where penalties accumulate; otherwise the scores are
  // read from the caller's matrix.
  Array<float, 2> w;
  if (settings.n_subopt > 0) {
    w.resize({Bounds{1, at_least_one(l1)}, Bounds{1, at_least_one(l2)}}, false, routine, "W");
    for (std::int32_t j = 1; j <= l2; ++j)
      for (std::int32_t i = 1; i <= l1; ++i) {
        const float x = s[(i - 1) + static_cast<std::size_t>(j - 1) * ld];
        w(i, j) = p.local ? x + p.offset : x;
      }
    p.w = &w;
  }
  const bool plain = fill == lingp_fill::plain || (p.sign != 1.0f && p.sign != -1.0f);
  // Passes with a traceback run on the lanes too, when they take the pass:
  // their step codes stand for the trace matrix.
  const detail::simd_width lanes = plain ? detail::simd_width::none : lanes_for(p, width_of(fill));

  std::optional<LingpTrace> t;
  std::optional<WaveTrace> codes;
  std::optional<OpenFile> report;
  for (std::int32_t pass = 0; pass <= settings.n_subopt; ++pass) {
    const bool traceback = settings.want_alignment || pass < settings.n_subopt;
    EndCell end;
    if (traceback && lanes != detail::simd_width::none) {
      if (!codes) codes.emplace(l1, l2, lanes);
      fill_lanes(p, lanes, end, codes->codes());
    } else {
      if (traceback && !t) t.emplace(l1, l2);
      LingpTrace* trace = traceback ? &*t : nullptr;
      end = plain ? fill_plain(p, trace) : fill_fast(p, trace, width_of(fill));
    }
    if (!end.found) io_routines::wrtmsg_fail(251, routine);
    score = end.best;
    if (traceback) {
      if (codes)
        lingp_trace_back(l1, l2, ialn, c1, c2, npos, *codes, end.ie, end.je);
      else
        lingp_trace_back(l1, l2, ialn, c1, c2, npos, *t, end.ie, end.je);
    }
    if (settings.n_subopt > 0) {
      detail::suboptimal_pass({p.s, p.ld, p.local, p.offset}, w, ialn, c1, c2, npos, pass, score,
                              settings.subopt_offset, report, subopt_file);
      if (pass == settings.n_subopt) report->close();
    }
  }
}

void align_lingp(const typed_scores& s, std::int32_t l1, std::int32_t l2, float g_o, float g_e, float& score,
                 Array<std::int32_t, 2>& ialn, std::int32_t c1, std::int32_t c2, std::int32_t& npos,
                 const lingp_settings& settings, lingp_fill fill)
{
  TRV_ASSERT(l1 >= 0 && l2 >= 0 && s.rows.size() >= static_cast<std::size_t>(l1) &&
                 s.columns.size() >= static_cast<std::size_t>(l2),
             "align_lingp");
  Problem p = make_problem({}, 1, 0, 0, g_o, g_e, settings);
  p.l1 = l1;
  p.l2 = l2;
  const bool plain = fill == lingp_fill::plain || (p.sign != 1.0f && p.sign != -1.0f);
  const detail::simd_width lanes = plain ? detail::simd_width::none : lanes_for(p, width_of(fill));
  if (settings.n_subopt != 0 || lanes == detail::simd_width::none) {
    // The matrix the types stand for.
    const std::int32_t ld = at_least_one(l1);
    std::vector<float> matrix(static_cast<std::size_t>(ld) * at_least_one(l2));
    for (std::int32_t j = 1; j <= l2; ++j)
      for (std::int32_t i = 1; i <= l1; ++i)
        matrix[(i - 1) + static_cast<std::size_t>(j - 1) * ld] = s.table[s.rows[i - 1] + s.columns[j - 1]];
    align_lingp(matrix, ld, l1, l2, g_o, g_e, score, ialn, c1, c2, npos, settings, fill);
    return;
  }
  mark_breaks(p.breaks1, l1, p.row_break);
  mark_breaks(p.breaks2, l2, p.col_break);
  p.typed = &s;
  if (p.local && p.overhang > 0) io_routines::wrtmsg(250, routine);
  std::optional<WaveTrace> codes;
  if (settings.want_alignment) codes.emplace(l1, l2, lanes);
  EndCell end;
  fill_lanes(p, lanes, end, codes ? codes->codes() : nullptr);
  if (!end.found) io_routines::wrtmsg_fail(251, routine);
  score = end.best;
  if (codes) lingp_trace_back(l1, l2, ialn, c1, c2, npos, *codes, end.ie, end.je);
}

// --------------------------------------------------------------- traceback

void pntdp(std::int32_t l1, std::int32_t l2, Array<std::int32_t, 2>& ialn, std::int32_t c1, std::int32_t c2,
           std::int32_t& npos, const Array<std::int32_t, 2>& t, std::int32_t ie, std::int32_t je)
{
  lingp_trace_back(l1, l2, ialn, c1, c2, npos, t, ie, je);
}

void detail::store_path(const Array<std::int32_t, 2>& path, std::int32_t n, Array<std::int32_t, 2>& ialn,
                        std::int32_t c1, std::int32_t c2, std::int32_t& npos)
{
  // Grow as appending position by position would: to npos + 30 whenever
  // npos passes the capacity.
  std::int32_t capacity = ialn.allocated() ? ialn.ubound(1) : 0, grow_at = 0;
  while (capacity < n) {
    grow_at = capacity + 1;
    capacity = grow_at + 30;
  }
  if (grow_at > 0) expand_ialn(ialn, grow_at);
  TRV_ASSERT(n == 0 || (c1 >= ialn.lbound(2) && c1 <= ialn.ubound(2) && c2 >= ialn.lbound(2) && c2 <= ialn.ubound(2)),
             "pntdp");
  for (std::int32_t pos = 1; pos <= n; ++pos) {
    ialn(pos, c1) = path(n + 1 - pos, 1);
    ialn(pos, c2) = path(n + 1 - pos, 2);
  }
  npos = n;
}

std::int32_t expand_ialn(Array<std::int32_t, 2>& ialn, std::int32_t n)
{
  const std::int32_t upper = ialn.allocated() ? ialn.ubound(1) : 0;
  if (upper >= n) return upper;
  const std::int32_t lo2 = ialn.allocated() ? ialn.lbound(2) : 1;
  const std::int32_t hi2 = ialn.allocated() ? ialn.ubound(2) : 2;
  memory_array::alloc2int(ialn, 1, n + 30, lo2, hi2, true, "expand_ialn", "ialn");
  return n + 30;
}

}  // namespace trv::compare_routines
