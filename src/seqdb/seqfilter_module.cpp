// Clustering a sequence database by identity.
#include "seqdb/seqfilter_module.hpp"

#include "alignment/sequence/trace_matrix.hpp"
#include "objects/memory_array.hpp"
#include "residues/rdlib_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/trv_file.hpp"
#include "seqdb/sequence_db_routines.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace trv::seqfilter_module {

namespace {

constexpr std::string_view seqfilter_routine = "seqfilter";
constexpr std::int32_t minus_infinity = -30000;
constexpr std::int32_t gap_type = 21;
constexpr int unaligned_warnings = 20;

std::int32_t rounded(float value) { return static_cast<std::int32_t>(std::lround(value)); }

// Chain `chain` of the database fetched through `window`: its scored types
// into `types` (which holds the longest chain).
std::span<const std::int32_t> fetch_types(std::int32_t chain, const sequence_db& db, sequence_db_window& window,
                                          std::int32_t window_size, std::vector<std::int32_t>& types,
                                          const libraries& libs)
{
  const std::int32_t j = sequence_db_routines::get_sequence_db_chain(chain, db, window, window_size);
  const std::int32_t length = db.nseqdb(chain);
  const std::int8_t* residues = &window.seq(static_cast<std::int32_t>(window.iseq(j) - window.iseq(1) + 1));
  for (std::int32_t k = 0; k < length; ++k)
    types[static_cast<std::size_t>(k)] = sequence_db_routines::scored_type(static_cast<std::uint8_t>(residues[k]), libs);
  return {types.data(), static_cast<std::size_t>(length)};
}

std::string code_of(std::int32_t chain, const sequence_db& db, sequence_db_window& window)
{
  const std::int32_t j = sequence_db_routines::get_sequence_db_chain(chain, db, window, 1);
  return std::string(window.codep(j).view());
}

// Two files opened in turn and closed in turn: the second also when
// closing the first failed; an exception passing closes both as failed.
void close_output_pair(OpenFile& groups, OpenFile& representatives)
{
  try {
    groups.close();
  } catch (const Failure&) {
    int ierr = 1;
    trv_file* fh = representatives.get();
    closef_(fh, ierr);
    throw;
  }
  representatives.close();
}

// The trace matrix grown to `cells` values (message 215 past the 32-bit
// count an array holds, or where the storage cannot be had).
std::int32_t* trace_cells(Array<std::int32_t, 1>& trace, std::int64_t cells)
{
  if (cells > trace.count()) {
    const std::int64_t want = std::min<std::int64_t>(cells, INT32_MAX);
    if (want < cells) io_routines::wrtmsg_fail(215, seqfilter_routine, {.I = {2}, .S = {"trace"}});
    trace.resize(1, static_cast<std::int32_t>(want), false, seqfilter_routine, "trace", alloc_failure::report);
  }
  return trace.data();
}

}  // namespace

std::int32_t align_lingp_sw(std::span<const std::int32_t> a, std::span<const std::int32_t> b,
                            std::span<const std::int32_t> w, std::int32_t o, std::int32_t go, std::int32_t ge,
                            bool pairs, Array<std::int32_t, 2>& ialn, std::int32_t& npairs,
                            Array<std::int32_t, 1>& trace)
{
  using trace_matrix::trace_stop;
  npairs = 0;
  const auto m = static_cast<std::int32_t>(a.size());
  const auto n = static_cast<std::int32_t>(b.size());
  if (m == 0 || n == 0) return 0;
  const std::int64_t rows = std::int64_t{m} + 1;
  const std::int64_t cells = rows * (std::int64_t{n} + 1);
  std::int32_t* t = trace_cells(trace, cells);

  // The plain loop's recurrence with its choices made by selects rather
  // than branches, the trace of the cell above kept in a register and the
  // per-position state of a together; the same values, choices and ties.
  // A gap's length is the distance to its start, 1 when it opens.
  struct column_state {
    std::int32_t h, f, f_start, type;
  };
  std::vector<column_state> col(static_cast<std::size_t>(m) + 1);
  for (std::int32_t p = 1; p <= m; ++p)
    col[static_cast<std::size_t>(p)] = {0, minus_infinity, 0, a[static_cast<std::size_t>(p - 1)] - 1};
  for (std::int32_t p = 0; p <= m; ++p) t[p] = trace_stop;
  const std::int32_t g = go + ge;
  std::int32_t best = 0, best_p = 0, best_q = 0;
  for (std::int32_t q = 1; q <= n; ++q) {
    const std::int32_t* wb = &w[static_cast<std::size_t>((b[static_cast<std::size_t>(q - 1)] - 1) * seqfilter_types)];
    std::int32_t* tq = t + static_cast<std::int64_t>(q) * rows;
    const std::int32_t* tl = tq - rows;
    tq[0] = trace_stop;
    std::int32_t e = minus_infinity, e_start = 0;
    std::int32_t h_up = 0, t_up = trace_stop;  // H and T of (p - 1, q)
    std::int32_t h_diag = 0;                    // H of (p - 1, q - 1)
    column_state* c = col.data();
    for (std::int32_t p = 1; p <= m; ++p) {
      column_state& cp = c[p];
      // Gap along a (from cell (p - 1, q)).
      e += ge;
      const std::int32_t open_e = t_up > 0 ? minus_infinity : h_up + g;
      const bool opens_e = open_e >= e;
      e = opens_e ? open_e : e;
      e_start = opens_e ? p - 1 : e_start;
      // Gap along b (from cell (p, q - 1)).
      const std::int32_t t_left = tl[p];
      const std::int32_t h_left = cp.h;
      const std::int32_t open_f = t_left < 0 && t_left != trace_stop ? minus_infinity : h_left + g;
      const std::int32_t f_ext = cp.f + ge;
      const bool opens_f = open_f >= f_ext;
      const std::int32_t fp = opens_f ? open_f : f_ext;
      const std::int32_t f_start = opens_f ? q - 1 : cp.f_start;
      cp.f = fp;
      cp.f_start = f_start;
      const std::int32_t s = h_diag + o + wb[cp.type];
      const std::int32_t gap = std::max(e, fp);
      const std::int32_t t_gap = e > fp ? p - e_start : f_start - q;
      const bool diagonal = s >= gap;
      std::int32_t hv = diagonal ? s : gap;
      std::int32_t tv = diagonal ? 0 : t_gap;
      const bool positive = hv > 0;
      hv = positive ? hv : 0;
      tv = positive ? tv : trace_stop;
      h_diag = h_left;
      cp.h = hv;
      tq[p] = tv;
      h_up = hv;
      t_up = tv;
      if (hv > best) {
        best = hv;
        best_p = p;
        best_q = q;
      }
    }
  }
  if (best > 0 && pairs)
    trace_matrix::pntdp_i_en(m, n, ialn, npairs, std::span<const std::int32_t>(t, static_cast<std::size_t>(cells)),
                                 best_p, best_q);
  return best;
}

std::int32_t align_lingp_sw_plain(std::span<const std::int32_t> a, std::span<const std::int32_t> b,
                                  std::span<const std::int32_t> w, std::int32_t o, std::int32_t go, std::int32_t ge,
                                  bool pairs, Array<std::int32_t, 2>& ialn, std::int32_t& npairs,
                                  Array<std::int32_t, 1>& trace)
{
  using trace_matrix::trace_stop;
  npairs = 0;
  const auto m = static_cast<std::int32_t>(a.size());
  const auto n = static_cast<std::int32_t>(b.size());
  if (m == 0 || n == 0) return 0;
  const std::int64_t rows = std::int64_t{m} + 1;
  const std::int64_t cells = rows * (std::int64_t{n} + 1);
  std::int32_t* t = trace_cells(trace, cells);
  const auto at = [rows](std::int32_t p, std::int32_t q) { return static_cast<std::int64_t>(q) * rows + p; };

  // H over two columns; E runs along a within a column, F(p) along b.
  std::vector<std::int32_t> h_prev(static_cast<std::size_t>(m) + 1, 0), h_cur(static_cast<std::size_t>(m) + 1, 0);
  std::vector<std::int32_t> f(static_cast<std::size_t>(m) + 1, minus_infinity);
  std::vector<std::int32_t> f_start(static_cast<std::size_t>(m) + 1, 0);
  for (std::int32_t p = 0; p <= m; ++p) t[at(p, 0)] = trace_stop;
  const std::int32_t g = go + ge;
  std::int32_t best = 0, best_p = 0, best_q = 0;
  for (std::int32_t q = 1; q <= n; ++q) {
    const std::int32_t* wb = &w[static_cast<std::size_t>((b[static_cast<std::size_t>(q - 1)] - 1) * seqfilter_types)];
    t[at(0, q)] = trace_stop;
    h_cur[0] = 0;
    std::int32_t e = minus_infinity, e_start = 0;
    for (std::int32_t p = 1; p <= m; ++p) {
      // Gap along a (from cell (p - 1, q)).
      e += ge;
      std::int32_t length_e;
      const std::int32_t open_e = t[at(p - 1, q)] > 0 ? minus_infinity : h_cur[static_cast<std::size_t>(p - 1)] + g;
      if (open_e >= e) {
        e = open_e;
        e_start = p - 1;
        length_e = 1;
      } else {
        length_e = p - e_start;
      }
      // Gap along b (from cell (p, q - 1)).
      const std::int32_t t_left = t[at(p, q - 1)];
      const std::int32_t open_f =
          t_left < 0 && t_left != trace_stop ? minus_infinity : h_prev[static_cast<std::size_t>(p)] + g;
      std::int32_t& fp = f[static_cast<std::size_t>(p)];
      fp += ge;
      std::int32_t length_f;
      if (open_f >= fp) {
        fp = open_f;
        f_start[static_cast<std::size_t>(p)] = q - 1;
        length_f = 1;
      } else {
        length_f = q - f_start[static_cast<std::size_t>(p)];
      }
      const std::int32_t s = h_prev[static_cast<std::size_t>(p - 1)] + o + wb[a[static_cast<std::size_t>(p - 1)] - 1];
      std::int32_t hv, tv;
      if (s >= std::max(e, fp)) {
        hv = s;
        tv = 0;
      } else if (e > fp) {
        hv = e;
        tv = length_e;
      } else {
        hv = fp;
        tv = -length_f;
      }
      if (hv <= 0) {
        hv = 0;
        tv = trace_stop;
      }
      h_cur[static_cast<std::size_t>(p)] = hv;
      t[at(p, q)] = tv;
      if (hv > best) {
        best = hv;
        best_p = p;
        best_q = q;
      }
    }
    std::swap(h_prev, h_cur);
  }
  if (best > 0 && pairs)
    trace_matrix::pntdp_i_en(m, n, ialn, npairs, std::span<const std::int32_t>(t, static_cast<std::size_t>(cells)),
                                 best_p, best_q);
  return best;
}

void get_id_eqv(const Array<std::int32_t, 2>& ialn, std::int32_t npairs, std::span<const std::int32_t> a,
                std::span<const std::int32_t> b, std::int32_t& identical, std::int32_t& aligned, float& identity)
{
  identical = 0;
  aligned = 0;
  for (std::int32_t k = 1; k <= npairs; ++k) {
    const std::int32_t p = ialn(k, 1), q = ialn(k, 2);
    if (p == 0 || q == 0) continue;
    ++aligned;
    if (a[static_cast<std::size_t>(p - 1)] == b[static_cast<std::size_t>(q - 1)]) ++identical;
  }
  const auto shorter = static_cast<float>(std::max<std::size_t>(1, std::min(a.size(), b.size())));
  identity = 100.0f * static_cast<float>(identical) / shorter;
}

void identity_bound::set_first(std::span<const std::int32_t> a, std::span<const std::int32_t> w, std::int32_t o)
{
  m_ = static_cast<std::int32_t>(a.size());
  words_ = (m_ + 63) / 64;
  count_types(a, counts_);
  positive_partners_ = 0;
  for (std::int32_t y = 1; y <= seqfilter_types; ++y)
    for (std::int32_t x = 1; x <= seqfilter_types; ++x)
      if (counts_[static_cast<std::size_t>(x)] > 0 &&
          o + w[static_cast<std::size_t>((x - 1) + seqfilter_types * (y - 1))] > 0)
        positive_partners_ |= 1u << y;
  match_.assign(static_cast<std::size_t>(seqfilter_types + 1) * static_cast<std::size_t>(words_), 0);
  for (std::int32_t p = 0; p < m_; ++p)
    match_[static_cast<std::size_t>(a[static_cast<std::size_t>(p)]) * static_cast<std::size_t>(words_) +
           static_cast<std::size_t>(p / 64)] |= std::uint64_t{1} << (p % 64);
  v_.resize(static_cast<std::size_t>(words_));
}

void identity_bound::count_types(std::span<const std::int32_t> b, type_counts& counts)
{
  counts.fill(0);
  for (const std::int32_t y : b) ++counts[static_cast<std::size_t>(y)];
}

std::int32_t identity_bound::shared_types(const type_counts& b_counts) const
{
  std::int32_t shared = 0;
  for (std::size_t t = 1; t < counts_.size(); ++t) shared += std::min(counts_[t], b_counts[t]);
  return shared;
}

bool identity_bound::surely_positive(const type_counts& b_counts) const
{
  for (std::int32_t y = 1; y <= seqfilter_types; ++y)
    if (b_counts[static_cast<std::size_t>(y)] > 0 && (positive_partners_ >> y & 1u) != 0) return true;
  return false;
}

// The bit-vector recurrence of the LCS length: bit p of V is 0 when row p
// of the LCS table steps up in the current column; per residue y of b,
// with M = a's positions holding y and U = V & M, V becomes
// (V + U) | (V - U), where V - U = V & ~M. The LCS is the number of 0 bits
// among the |a| low bits. The addition carries across the words; bits
// above |a| never carry down.
std::int32_t identity_bound::common_subsequence(std::span<const std::int32_t> b)
{
  if (m_ == 0) return 0;
  const auto words = static_cast<std::size_t>(words_);
  std::uint64_t* v = v_.data();
  std::fill(v, v + words, ~std::uint64_t{0});
  for (const std::int32_t y : b) {
    const std::uint64_t* match = &match_[static_cast<std::size_t>(y) * words];
    std::uint64_t carry = 0;
    for (std::size_t k = 0; k < words; ++k) {
      const std::uint64_t vk = v[k], u = vk & match[k];
      std::uint64_t sum = vk + u;
      const std::uint64_t out = sum < vk ? 1 : 0;
      sum += carry;
      carry = out | (sum < carry ? 1 : 0);
      v[k] = sum | (vk & ~match[k]);
    }
  }
  std::int32_t ones = 0;
  for (std::size_t k = 0; k + 1 < words; ++k) ones += std::popcount(v[k]);
  const int tail = m_ - 64 * (words_ - 1);
  const std::uint64_t mask = tail == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << tail) - 1;
  ones += std::popcount(v[words - 1] & mask);
  return m_ - ones;
}

void seqfilter(float gap_open, float gap_extend, float matrix_offset, std::string_view rr_file,
               std::int32_t identity_cutoff, std::int32_t length_difference_cutoff, const sequence_db& db,
               std::string_view groups_file, std::string_view representatives_file, sequence_db_window& window1,
               sequence_db_window& window2, std::int32_t window_size, const libraries& libs, bool screen_pairs)
{
  Array<float, 2> rr;
  memory_array::alloc2real(rr, 1, seqfilter_types, 1, seqfilter_types, false, seqfilter_routine, "rr");
  float sign = -1.0f;
  rdlib_routines::rdrrwght(rr_file, rr, seqfilter_types, sign, libs);
  std::vector<std::int32_t> w(static_cast<std::size_t>(seqfilter_types * seqfilter_types));
  for (int y = 1; y <= seqfilter_types; ++y)
    for (int x = 1; x <= seqfilter_types; ++x)
      w[static_cast<std::size_t>((x - 1) + seqfilter_types * (y - 1))] = rounded(rr(x, y));
  const std::int32_t o = rounded(matrix_offset);
  const std::int32_t go = rounded(gap_open);
  const std::int32_t ge = rounded(gap_extend);

  const std::int32_t nchains = db.nchains;
  std::int32_t longest = 1;
  for (std::int32_t i = 1; i <= nchains; ++i) longest = std::max(longest, db.nseqdb(i));
  std::vector<std::int32_t> seq1(static_cast<std::size_t>(longest)), seq2(static_cast<std::size_t>(longest));
  Array<std::int32_t, 2> ialn;
  memory_array::alloc2int(ialn, 1, 2, 1, 2, false, seqfilter_routine, "ialn");
  Array<std::int32_t, 1> trace;

  // Groups in the order they were opened, members in join order.
  std::vector<std::int32_t> members;
  std::vector<std::int32_t> group_start;
  std::vector<std::int32_t> placed(static_cast<std::size_t>(nchains) + 1, 0);
  const float identity_limit = static_cast<float>(identity_cutoff);
  const float length_ratio_limit = static_cast<float>(length_difference_cutoff) / 100.0f;
  int unaligned = 0;
  identity_bound bound;
  identity_bound::type_counts b_counts{};
  // A pair is left unaligned only when the identity it could reach stays
  // below the cut-off. The identity is 100 x identical / shorter in floats
  // (get_id_eqv), identical <= U for either bound U (identity_bound), the
  // counts are exact in a float, and x 100 and / shorter (> 0) are
  // monotone under rounding, so identity <= 100 x U / shorter, which is
  // below the cut-off: the pair would not have joined. A pair without a
  // positive score has identity 0, under the same value. Such a pair could
  // still have written warning 368, so while warnings remain it is
  // skipped only when its score is surely positive.
  const auto cannot_join = [&](std::span<const std::int32_t> a, std::span<const std::int32_t> b) {
    const auto shorter = static_cast<float>(std::max<std::size_t>(1, std::min(a.size(), b.size())));
    const auto below = [&](std::int32_t identical) {
      return 100.0f * static_cast<float>(identical) / shorter < identity_limit;
    };
    identity_bound::count_types(b, b_counts);
    if (unaligned < unaligned_warnings && !bound.surely_positive(b_counts)) return false;
    return below(bound.shared_types(b_counts)) || below(bound.common_subsequence(b));
  };
  for (std::int32_t i = 1; i <= nchains; ++i) {
    if (placed[static_cast<std::size_t>(i)] != 0) continue;
    const auto groups = static_cast<std::int32_t>(group_start.size());
    if (groups % 100 == 0) {
      log_routines::logout("PROGRESS: GROUPS = " + std::to_string(groups) +
                           " NUM_CLUSTERED_SEQS = " + std::to_string(members.size()));
    }
    group_start.push_back(static_cast<std::int32_t>(members.size()));
    members.push_back(i);
    placed[static_cast<std::size_t>(i)] = i;
    const std::int32_t la = db.nseqdb(i);
    std::span<const std::int32_t> a;
    bool have_first = false;
    for (std::int32_t j = i + 1; j <= nchains; ++j) {
      if (placed[static_cast<std::size_t>(j)] != 0) continue;
      const std::int32_t lb = db.nseqdb(j);
      const std::int32_t d = std::abs(la - lb);
      const std::int32_t shorter = std::max(1, std::min(la, lb));
      if (d >= length_difference_cutoff &&
          static_cast<float>(d) / static_cast<float>(shorter) >= length_ratio_limit)
        continue;
      if (!have_first) {
        a = fetch_types(i, db, window1, window_size, seq1, libs);
        if (screen_pairs) bound.set_first(a, w, o);
        have_first = true;
      }
      const std::span<const std::int32_t> b = fetch_types(j, db, window2, window_size, seq2, libs);
      if (screen_pairs && cannot_join(a, b)) continue;
      std::int32_t npairs = 0;
      const std::int32_t best = screen_pairs ? align_lingp_sw(a, b, w, o, go, ge, true, ialn, npairs, trace)
                                             : align_lingp_sw_plain(a, b, w, o, go, ge, true, ialn, npairs, trace);
      float identity = 0.0f;
      if (best == 0) {
        if (unaligned++ < unaligned_warnings) {
          const std::string code_i = code_of(i, db, window1);
          const std::string code_j = code_of(j, db, window2);
          io_routines::wrtmsg(368, seqfilter_routine, {.R = {matrix_offset}, .S = {code_i, code_j}});
        }
      } else {
        std::int32_t identical = 0, aligned = 0;
        get_id_eqv(ialn, npairs, a, b, identical, aligned, identity);
      }
      if (identity >= identity_limit) {
        members.push_back(j);
        placed[static_cast<std::size_t>(j)] = i;
      }
    }
  }

  OpenFile groups(groups_file, "w");
  OpenFile representatives(representatives_file, "w");
  const auto ngroups = static_cast<std::int32_t>(group_start.size());
  for (std::int32_t g = 0; g < ngroups; ++g) {
    const std::size_t first = static_cast<std::size_t>(group_start[static_cast<std::size_t>(g)]);
    const std::size_t last =
        g + 1 < ngroups ? static_cast<std::size_t>(group_start[static_cast<std::size_t>(g) + 1]) : members.size();
    std::int32_t representative = members[first];
    float smallest = 100.0f;
    for (std::size_t k = first; k < last; ++k) {
      const std::int32_t j = sequence_db_routines::get_sequence_db_chain(members[k], db, window1, 1);
      const float resolution = window1.resol(j);
      if (resolution > 0.0f && resolution < smallest) {
        smallest = resolution;
        representative = members[k];
      }
    }
    const std::string rep_code = code_of(representative, db, window1);
    writetextf_(groups, rep_code + " :");
    for (std::size_t k = first; k < last; ++k) writetextf_(groups, " " + code_of(members[k], db, window2));
    endlinef_(groups);
    io_routines::writelinef(representatives, rep_code);
  }
  close_output_pair(groups, representatives);
}

}  // namespace trv::seqfilter_module
