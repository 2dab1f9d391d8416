// Searching a sequence database with one target sequence: the checks, the
// pass over the chains, the significance values and the ranking.
#include "seqdb/sequence_search_module.hpp"

#include "alignment/sequence/compare_bookkeeping.hpp"
#include "alignment/sequence/compare_routines.hpp"
#include "alignment/sequence/striped_bytes.hpp"
#include "alignment/sequence/striped_scoreonly.hpp"
#include "alignment/sequence/write_alignment_module.hpp"
#include "numerics/algebra_routines.hpp"
#include "numerics/compare_measures.hpp"
#include "numerics/ranlib_routines.hpp"
#include "objects/memory_array.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/rdlib_routines.hpp"
#include "residues/residues_common.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/format_fields.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/string_routines.hpp"
#include "seqdb/sequence_db_routines.hpp"

#include <tarvesse/log.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace trv::sequence_search_module {

namespace {

namespace ff = format_fields;

constexpr std::string_view search_routine = "sequence_search";
constexpr std::int32_t matrix_types = 21;
// Elements the kernel's trace matrix may have (it refuses 2^31 and more).
constexpr std::int64_t kernel_cells = std::int64_t{INT32_MAX};

std::size_t at(std::int32_t chain) { return static_cast<std::size_t>(chain - 1); }

// The kernel's settings for every alignment of the search.
compare_routines::lingp_settings kernel_settings(const search_settings& s, float sign, bool traceback)
{
  compare_routines::lingp_settings k;
  k.band_width = s.off_diagonal;
  k.sign = sign;
  k.overhang = s.overhang;
  k.local = s.local_alignment;
  k.matrix_offset = s.matrix_offset;
  k.want_alignment = traceback;
  return k;
}

// The scratch of the pass: the score matrix for the target against the
// longest chain that the kernel can take, and the residue types.
struct pass_work {
  Array<float, 1> rrwght;                 // n x (chain length), leading dimension n
  std::vector<std::int32_t> target_types;  // as in the alignment
  std::vector<std::int32_t> target_scored; // as the matrix scores them
  std::vector<std::int32_t> chain_types;
  std::vector<std::int32_t> chain_scored;
  std::vector<std::int32_t> shuffled_a, shuffled_b;
  // The matrix as the kernel reads it through types: M(a, b) at
  // table[(a - 1) + (b - 1) * 21], the target's rows and a chain's columns.
  std::vector<float> table;
  std::vector<std::ptrdiff_t> target_rows, chain_columns;
};

void fill_scores(pass_work& w, const Array<float, 2>& m, std::span<const std::int32_t> a,
                 std::span<const std::int32_t> b)
{
  const std::size_t n = a.size();
  float* s = w.rrwght.data();
  for (std::size_t j = 0; j < b.size(); ++j) {
    float* column = s + j * n;
    const std::int32_t u = b[j];
    for (std::size_t i = 0; i < n; ++i) column[i] = m(a[i], u);
  }
}

// The score of the kernel's alignment of a target with a chain, without
// the alignment, from the lanes that give that score bit for bit:
//   - the striped local pass (alignment/sequence/striped_scoreonly, its
//     byte lanes first where they reach: striped_bytes) where the
//     kernel's local recurrence is its integer recurrence: local mode on a
//     similarity matrix without an overhang, whole-number matrix values,
//     offset and gap costs, gap costs of 0 or below, and a best score that
//     cannot reach 2^24 (so every float sum the kernel makes above 0 is
//     exact; sums below 0 never decide a cell, which is floored at 0). The
//     best cell's value is then the score. A best of 0 means no favourable
//     cell: the kernel is run to refuse it as it always has;
//   - otherwise the kernel's own score-only pass over the score matrix,
//     which takes its 16-bit or float lanes and gives the traced pass's
//     score (global mode, distances, fractional values).
class chain_scorer {
public:
  chain_scorer(const Array<float, 2>& m, float sign, const search_settings& s, pass_work& w)
      : m_(m), s_(s), w_(w), score_only_(kernel_settings(s, sign, false))
  {
    constexpr float gap_limit = 1 << 22;
    const auto whole = [](float x) { return std::nearbyint(x) == x && std::fabs(x) <= 32767.0f; };
    bool integer = whole(s.matrix_offset) && std::fabs(s.gap_open) <= gap_limit &&
                   std::fabs(s.gap_extend) <= gap_limit && std::nearbyint(s.gap_open) == s.gap_open &&
                   std::nearbyint(s.gap_extend) == s.gap_extend;
    float best_pair = 0.0f;
    for (std::int32_t a = 1; a <= matrix_types; ++a)
      for (std::int32_t b = 1; b <= matrix_types; ++b) {
        integer = integer && whole(m(a, b));
        if (integer) best_pair = std::max(best_pair, m(a, b) + s.matrix_offset);
      }
    const auto n = static_cast<double>(w.target_scored.size());
    striped_ = s.local_alignment && sign == -1.0f && s.overhang <= 0 && integer && s.gap_open <= 0.0f &&
               s.gap_extend <= 0.0f && n * best_pair < double{1 << 24} &&
               striped_scoreonly::best_scoreonly_width() != striped_scoreonly::scoreonly_width::scalar;
    if (striped_) target_profile_.emplace(make_profile(w.target_scored));
  }

  // The target's score against the chain loaded in the work (l residues).
  float chain_score(std::int32_t l)
  {
    if (striped_) {
      const std::int32_t best = target_profile_->best_score(w_.chain_scored);
      if (best > 0) return static_cast<float>(best);
    }
    return kernel_score(w_.target_scored, w_.chain_scored, l);
  }

  // The score of the shuffled copies in the work.
  float shuffled_score(std::int32_t l)
  {
    if (striped_) {
      profile shuffled = make_profile(w_.shuffled_a);
      const std::int32_t best = shuffled.best_score(w_.shuffled_b);
      if (best > 0) return static_cast<float>(best);
    }
    return kernel_score(w_.shuffled_a, w_.shuffled_b, l);
  }

private:
  // A striped profile keeps a view of its values. Scores below the byte
  // lanes' ceiling come from them, the others from the 16-bit lanes.
  struct profile {
    std::vector<std::int16_t> values;  // matrix values, (type - 1) x positions, position fastest
    striped_scoreonly::striped_pssm striped;
    striped_bytes::striped_bytes_pssm bytes;
    std::int32_t best_score(std::span<const std::int32_t> seq)
    {
      const std::int32_t best = bytes.best_score(seq);
      return best >= 0 ? best : striped.best_score(seq);
    }
  };

  profile make_profile(std::span<const std::int32_t> a) const
  {
    const auto n = static_cast<std::int32_t>(a.size());
    std::vector<std::int16_t> values(static_cast<std::size_t>(matrix_types) * a.size());
    for (std::int32_t c = 1; c <= matrix_types; ++c)
      for (std::int32_t i = 0; i < n; ++i)
        values[static_cast<std::size_t>(c - 1) * a.size() + static_cast<std::size_t>(i)] =
            static_cast<std::int16_t>(m_(a[static_cast<std::size_t>(i)], c));
    const std::span<const std::int16_t> view(values);
    const auto g1 = static_cast<std::int32_t>(s_.gap_open), g2 = static_cast<std::int32_t>(s_.gap_extend),
               offset = static_cast<std::int32_t>(s_.matrix_offset);
    return profile{std::move(values), striped_scoreonly::striped_pssm(view, n, matrix_types, g1, g2, offset),
                   striped_bytes::striped_bytes_pssm(view, n, matrix_types, g1, g2, offset)};
  }

  float kernel_score(std::span<const std::int32_t> a, std::span<const std::int32_t> b, std::int32_t l)
  {
    fill_scores(w_, m_, a, b);
    const auto n = static_cast<std::int32_t>(a.size());
    float score = 0.0f;
    std::int32_t npos = 0;
    compare_routines::align_lingp(w_.rrwght.elements(), n, n, l, s_.gap_open, s_.gap_extend, score, unused_, 1, 2,
                                  npos, score_only_);
    return score;
  }

  const Array<float, 2>& m_;
  const search_settings& s_;
  pass_work& w_;
  compare_routines::lingp_settings score_only_;
  bool striped_ = false;
  std::optional<profile> target_profile_;
  Array<std::int32_t, 2> unused_;  // the score-only kernel writes no alignment
};

std::string code_text(const char* code)
{
  FixedText<40> fixed;
  cstring_to_fixed_(code, -1, fixed);
  return std::string(fixed.padded());
}

// Entry 1's text without gaps: the types of its residues, in order; the
// text is compacted in place (the positions behind it become gaps).
void compact_target(alignment& aln, pass_work& w, const libraries& libs)
{
  const char gap = residues_common::gap1;
  std::int32_t n = 0;
  for (std::int32_t p = 1; p <= aln.naln; ++p) {
    const char c = aln.caln(p, 1)[0];
    if (c == gap) continue;
    ++n;
    aln.caln(n, 1)[0] = c;
    w.target_types.push_back(atom_residue_routines::ichr2int(c, libs));
  }
  for (std::int32_t p = n + 1; p <= aln.naln; ++p) aln.caln(p, 1)[0] = gap;
  for (const std::int32_t t : w.target_types) w.target_scored.push_back(sequence_db_routines::scored_type(t, libs));
}

// The LONG printout of chain i (window entry j) against the target.
void log_long(std::int32_t i, std::int32_t j, alignment& aln, std::string_view target_code,
              const sequence_db_window& window, const pass_work& w, std::int32_t nid, float other_pid, float pid,
              float score, const search_settings& s, const libraries& libs)
{
  const std::string chain_code(window.codep(j).padded());
  const auto n = static_cast<std::int32_t>(w.target_types.size());
  const auto l = static_cast<std::int32_t>(w.chain_types.size());
  log_routines::logout("\n\nseqsearc_> " + ff::integer(i, 4) + ff::blanks(2) + ff::text(target_code, 6) +
                       ff::blanks(1) + ff::text(chain_code, 6) + ff::integer(n, 5) + ff::integer(l, 5) +
                       ff::integer(nid, 5) + ff::fixed(other_pid, 8, 2) + ff::fixed(pid, 8, 2) +
                       ff::fixed(score, 11, 2) + "\n");
  cstring_assign_from_fixed_(aln.alnseq(2).code, chain_code);
  const std::int32_t ld = aln.maxaln;
  const std::int32_t residues = std::max({n, l, 1});
  Array<FixedText<1>, 2> letters, calnb;
  Array<std::int32_t, 2> invalnb;
  letters.resize({Bounds{1, residues}, Bounds{1, 2}}, false, search_routine, "letters");
  calnb.resize({Bounds{1, ld}, Bounds{1, 2}}, false, search_routine, "calnb");
  invalnb.resize({Bounds{1, residues}, Bounds{1, 2}}, false, search_routine, "invalnb");
  for (std::int32_t r = 1; r <= n; ++r) letters(r, 1)[0] = atom_residue_routines::int2chr(w.target_types[at(r)], libs);
  for (std::int32_t r = 1; r <= l; ++r) letters(r, 2)[0] = atom_residue_routines::int2chr(w.chain_types[at(r)], libs);
  compare_routines::rstaln2(aln.ialn, 2, aln.naln, letters, invalnb, calnb, libs);
  const std::vector<float> alnacc(static_cast<std::size_t>(ld), 0.0f);
  const std::vector<float> prof(static_cast<std::size_t>(ld) * 4, 0.0f);
  write_alignment_module::wrpap(nullptr, aln, 2, ld, calnb.elements(), aln.naln, alnacc, prof, libs,
                                {.to_log = true, .features = s.alignment_features});
}

// Raises the alignment's position capacity to `positions`.
void reserve_positions(alignment& aln, std::int32_t positions)
{
  if (positions <= aln.maxaln) return;
  aln.maxaln = positions;
  alloc_routines::amaxalignment(aln);
}

// SIGNI2 and SIGNI3 of every chain with a positive score.
void compute_window_significance(search_results& r, const sequence_db& db)
{
  const std::int32_t nchains = db.nchains;
  const std::span<const std::int32_t> lengths(&db.nseqdb(1), static_cast<std::size_t>(nchains));
  std::vector<std::int32_t> by_length;
  sortlist(nchains, nchains, 5, r.signi, r.signi2, r.pid, r.score, lengths, by_length);
  const std::int32_t h = significance_half_width;
  for (const std::int32_t c : by_length) {
    if (!(r.score[at(c)] > 0.0f)) continue;
    const std::int32_t lo = std::max(1, c - h), hi = std::min(nchains, c + h);
    const std::int32_t lo2 = lo - c - h + hi, hi2 = lo - c + h + hi;
    if (lo2 < 1 || hi2 > nchains) io_routines::wrtmsg_fail(369, search_routine, {.I = {lo2, hi2}});
    float mean = 0.0f, sd = 0.0f;
    // Neighbours of equal value have no spread: the smallest divisor keeps
    // the value finite and the ranking defined.
    const auto z = [&](std::span<const float> x) {
      avgsd(x, c, 2 * h, lo2, hi2, mean, sd);
      if (std::fabs(sd) < algebra_routines::tiny_divisor) io_routines::wrtmsg(213, "avgsd", {.R = {sd}});
      return (x[at(c)] - mean) / algebra_routines::divide3(sd);
    };
    r.signi2[at(c)] = z(r.pid);
    r.signi3[at(c)] = z(r.score);
  }
}

}  // namespace

void seqshuffl(std::span<std::int32_t> x, random_state& state)
{
  const auto n = static_cast<std::int32_t>(x.size());
  const auto swaps = static_cast<std::int32_t>((static_cast<float>(n) / 100.0f) * 150.0f);
  for (std::int32_t k = 0; k < swaps; ++k) {
    const int p = ranlib_routines::random_integer(state, 1, n);
    const int q = ranlib_routines::random_integer(state, 1, n);
    std::swap(x[at(p)], x[at(q)]);
  }
}

void avgsd(std::span<const float> x, std::int32_t c, std::int32_t m, std::int32_t lo, std::int32_t hi, float& mean,
           float& sd)
{
  float sum = 0.0f;
  for (std::int32_t k = lo; k <= hi; ++k)
    if (k != c) sum += x[at(k)];
  mean = sum / static_cast<float>(m);
  float squares = 0.0f;
  for (std::int32_t k = lo; k <= hi; ++k)
    if (k != c) squares += (x[at(k)] - mean) * (x[at(k)] - mean);
  sd = std::sqrt(squares / static_cast<float>(m - 1));
}

void sortlist(std::int32_t n_sorted, std::int32_t n_total, std::int32_t key, std::span<const float> signi,
              std::span<const float> signi2, std::span<const float> pid, std::span<const float> score,
              std::span<const std::int32_t> lengths, std::vector<std::int32_t>& order)
{
  if (key < 1 || key > 5) io_routines::wrtmsg_fail(235, "sortlist", {.I = {key}});
  order.resize(static_cast<std::size_t>(std::max(n_total, 0)));
  for (std::int32_t k = 1; k <= n_total; ++k) order[at(k)] = k;
  const auto value = [&](std::int32_t chain) -> double {
    switch (key) {
      case 1: return signi[at(chain)];
      case 2: return signi2[at(chain)];
      case 3: return pid[at(chain)];
      case 4: return score[at(chain)];
      default: return lengths[at(chain)];
    }
  };
  const std::int32_t places = std::min(n_sorted, n_total);
  bool has_nan = false;
  for (std::int32_t k = 1; k <= n_total && !has_nan; ++k) has_nan = std::isnan(value(k));
  if (places > 64 && !has_nan) {
    // The selection below step by step, without its scans: positions are
    // grouped by value, and the first position from i holding the largest
    // value left (the selection's choice) is the smallest of its group,
    // since every position before i is placed. The exchange moves the value
    // at i there. (NaN compares unlike any key of the groups: the plain
    // selection handles it.)
    std::map<double, std::set<std::int32_t>, std::greater<>> groups;
    for (std::int32_t k = 1; k <= n_total; ++k) groups[value(k)].insert(k);
    for (std::int32_t i = 1; i <= places; ++i) {
      const auto top = groups.begin();
      const std::int32_t best = *top->second.begin();
      top->second.erase(top->second.begin());
      if (best != i) {
        std::set<std::int32_t>& moved = groups.find(value(order[at(i)]))->second;
        moved.erase(i);
        moved.insert(best);
        std::swap(order[at(i)], order[at(best)]);
      }
      if (top->second.empty()) groups.erase(top);
    }
    return;
  }
  for (std::int32_t i = 1; i <= places; ++i) {
    std::int32_t best = i;
    double best_value = value(order[at(i)]);
    for (std::int32_t j = i + 1; j <= n_total; ++j) {
      const double v = value(order[at(j)]);
      if (v > best_value) {
        best = j;
        best_value = v;
      }
    }
    std::swap(order[at(i)], order[at(best)]);
  }
}

void sequence_search(alignment& aln, const io_data& io, const search_settings& s, const sequence_db& db,
                     sequence_db_window& window, libraries& libs, score_pass pass, search_results* results)
{
  // Checks and set-up.
  const bool shorter = string_routines::strgin(s.identity_options, "SHORTER");
  const bool very_long = string_routines::strgin(s.output_options, "VERY_LONG");
  const bool long_output = string_routines::strgin(s.output_options, "LONG");
  compare_routines::require_alignment(aln, search_routine);
  if (aln.nseq != 1) io_routines::wrtmsg_fail(677, search_routine);
  Array<float, 2> m;
  memory_array::alloc2real(m, 1, matrix_types, 1, matrix_types, false, search_routine, "rr");
  float sign = -1.0f;
  rdlib_routines::rdrrwght(s.rr_file, m, matrix_types, sign, libs);
  if (aln.maxseq < 2) {
    aln.maxseq = 2;
    alloc_routines::amaxalignment(aln);
  }
  const std::int32_t nchains = db.nchains;
  std::int32_t longest = 1;
  for (std::int32_t i = 1; i <= nchains; ++i) longest = std::max(longest, db.nseqdb(i));

  // The target.
  pass_work w;
  compact_target(aln, w, libs);
  const auto n = static_cast<std::int32_t>(w.target_types.size());
  if (n < 1) io_routines::wrtmsg_fail(366, search_routine);
  const std::string target_code = code_text(aln.alnseq(1).code);

  // Every pairwise alignment fits in n + longest positions; the kernel
  // takes chains up to the length whose trace matrix it can have.
  const std::int64_t kernel_longest = kernel_cells / n;
  reserve_positions(aln, static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{n} + longest, INT32_MAX)));
  // Chains beyond the kernel's length are refused when they are met.
  std::int64_t columns = 1;
  for (std::int32_t i = 1; i <= nchains; ++i)
    if (db.nseqdb(i) <= kernel_longest) columns = std::max<std::int64_t>(columns, db.nseqdb(i));
  w.rrwght.resize(1, static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{n} * columns, INT32_MAX)), false,
                  search_routine, "rrwght", alloc_failure::report);
  w.chain_types.reserve(static_cast<std::size_t>(longest));
  w.chain_scored.reserve(static_cast<std::size_t>(longest));

  search_results r;
  r.target_length = n;
  r.nid.assign(static_cast<std::size_t>(nchains), 0);
  r.pid.assign(static_cast<std::size_t>(nchains), 0.0f);
  r.score.assign(static_cast<std::size_t>(nchains), 0.0f);
  r.signi.assign(static_cast<std::size_t>(nchains), 0.0f);
  r.signi2.assign(static_cast<std::size_t>(nchains), not_computed);
  r.signi3.assign(static_cast<std::size_t>(nchains), not_computed);

  const auto load_chain = [&](std::int32_t i) {
    const std::int32_t j = sequence_db_routines::get_sequence_db_chain(i, db, window, s.window_size);
    const std::int32_t l = db.nseqdb(i);
    if (l > kernel_longest) {
      const std::string code(window.codep(j).view());
      io_routines::wrtmsg_fail(223, search_routine,
                               {.I = {l, static_cast<std::int32_t>(kernel_longest)}, .S = {" length of chain " + code}});
    }
    const std::int8_t* residues = &window.seq(static_cast<std::int32_t>(window.iseq(j) - window.iseq(1) + 1));
    w.chain_types.resize(static_cast<std::size_t>(l));
    w.chain_scored.resize(static_cast<std::size_t>(l));
    for (std::int32_t k = 0; k < l; ++k) {
      w.chain_types[static_cast<std::size_t>(k)] = residues[k];
      w.chain_scored[static_cast<std::size_t>(k)] = sequence_db_routines::scored_type(residues[k], libs);
    }
    return j;
  };
  const auto percent = [](std::int32_t nid, std::int32_t d) {
    return 100.0f * static_cast<float>(nid) / static_cast<float>(std::max(1, d));
  };

  // The alignment of chain i (window entry j, loaded in the work): its
  // score, identity and LONG printout.
  const compare_routines::lingp_settings with_trace = kernel_settings(s, sign, true);
  const auto align_chain = [&](std::int32_t i, std::int32_t j) {
    const auto l = static_cast<std::int32_t>(w.chain_types.size());
    float score = 0.0f;
    std::int32_t npos = 0;
    if (pass == score_pass::reference) {
      fill_scores(w, m, w.target_scored, w.chain_scored);
      compare_routines::align_lingp(w.rrwght.elements(), n, n, l, s.gap_open, s.gap_extend, score, aln.ialn, 1, 2,
                                    npos, with_trace);
    } else {
      // The same alignment, its lanes reading the matrix through the types.
      w.chain_columns.resize(static_cast<std::size_t>(l));
      for (std::size_t k = 0; k < w.chain_columns.size(); ++k)
        w.chain_columns[k] = static_cast<std::ptrdiff_t>(w.chain_scored[k] - 1) * matrix_types;
      compare_routines::align_lingp(compare_routines::typed_scores{w.table, w.target_rows, w.chain_columns}, n, l,
                                    s.gap_open, s.gap_extend, score, aln.ialn, 1, 2, npos, with_trace);
    }
    aln.naln = npos;
    reserve_positions(aln, npos);
    const std::int32_t nid =
        compare_routines::nidc2(std::span<const std::int32_t>(&aln.ialn(1, 1), static_cast<std::size_t>(npos)),
                                std::span<const std::int32_t>(&aln.ialn(1, 2), static_cast<std::size_t>(npos)),
                                w.target_types, w.chain_types, npos);
    const std::int32_t d = shorter ? std::max(n, l) : std::min(n, l);
    const std::int32_t d_other = shorter ? std::min(n, l) : std::max(n, l);
    r.score[at(i)] = score;
    r.nid[at(i)] = nid;
    r.pid[at(i)] = percent(nid, d);
    if (long_output)
      log_long(i, j, aln, target_code, window, w, nid, percent(nid, d_other), r.pid[at(i)], score, s, libs);
  };

  // The pass over the chains. Alignments are made where the outputs use
  // them: for every chain with a LONG printout or window significance
  // (which takes every chain's identity), else only for the chains the
  // report lists, after the ranking; the other chains are scored without
  // one. A local search with an overhang aligns every chain, as the kernel
  // warns at each call. The reference pass aligns every chain.
  const bool align_all = pass == score_pass::reference || long_output || s.window_significance ||
                         (s.local_alignment && s.overhang > 0);
  w.table.resize(static_cast<std::size_t>(matrix_types) * matrix_types);
  for (std::int32_t b = 1; b <= matrix_types; ++b)
    for (std::int32_t a = 1; a <= matrix_types; ++a)
      w.table[static_cast<std::size_t>((a - 1) + (b - 1) * matrix_types)] = m(a, b);
  for (const std::int32_t a : w.target_scored) w.target_rows.push_back(a - 1);
  chain_scorer scorer(m, sign, s, w);
  for (std::int32_t i = 1; i <= nchains; ++i) {
    const std::int32_t j = load_chain(i);
    if (align_all)
      align_chain(i, j);
    else
      r.score[at(i)] = scorer.chain_score(static_cast<std::int32_t>(w.chain_types.size()));
  }

  if (s.window_significance && nchains > 0) compute_window_significance(r, db);

  // Randomization significance.
  const std::int32_t rounds = s.n_randomizations;
  if (rounds >= 2) {
    const compare_routines::lingp_settings score_only = kernel_settings(s, sign, false);
    for (std::int32_t i = 1; i <= nchains; ++i) {
      if (s.window_significance && !(r.signi3[at(i)] > s.signi3_cutoff)) {
        r.signi[at(i)] = 0.0f;
        continue;
      }
      const std::int32_t j = load_chain(i);
      const auto l = static_cast<std::int32_t>(w.chain_types.size());
      w.shuffled_a = w.target_scored;
      w.shuffled_b = w.chain_scored;
      float sum = 0.0f, squares = 0.0f;
      for (std::int32_t k = 1; k <= rounds; ++k) {
        seqshuffl(w.shuffled_a, libs.ranstate);
        seqshuffl(w.shuffled_b, libs.ranstate);
        float rk = 0.0f;
        if (pass == score_pass::reference) {
          fill_scores(w, m, w.shuffled_a, w.shuffled_b);
          std::int32_t npos = 0;
          compare_routines::align_lingp(w.rrwght.elements(), n, n, l, s.gap_open, s.gap_extend, rk, aln.ialn, 1, 2,
                                        npos, score_only);
        } else {
          rk = scorer.shuffled_score(l);
        }
        if (very_long) {
          const std::string chain_code(window.codep(j).padded());
          log_routines::logout("seqsearc_> randomization score: " + target_code + " " + chain_code +
                               ff::integer(k, 6) + " " + ff::fixed(rk, 10, 5));
        }
        sum += rk;
        squares += rk * rk;
      }
      const auto count = static_cast<float>(rounds);
      const float mean = sum / count;
      // Rounding can make the variance of equal scores slightly negative.
      const float sd = std::sqrt(std::max(0.0f, ((squares / count) - mean * mean) * count / (count - 1.0f)));
      int ierr = 0;
      const float divisor = algebra_routines::divide(sd, ierr);
      r.signi[at(i)] = (r.score[at(i)] - mean) * sign / (-divisor);
      if (ierr != 0) {
        const std::string code(window.codep(j).view());
        trv_logerror(std::string(search_routine).c_str(), TRV_STATISTICS_ERROR,
                     "The scores of the shuffled sequences of chain %d (%s) do not vary", i, code.c_str());
        fail();
      }
    }
  }

  // Ranking.
  r.key = rounds > 5 ? 1 : 2;
  r.n_sorted = std::max(0, std::min(s.n_top_chains, nchains));
  const std::span<const std::int32_t> lengths(nchains > 0 ? &db.nseqdb(1) : nullptr, static_cast<std::size_t>(nchains));
  sortlist(r.n_sorted, nchains, r.key, r.signi, r.signi2, r.pid, r.score, lengths, r.rank_order);
  // The listed chains' identities; the ranking never uses them here.
  if (!align_all)
    for (std::int32_t k = 1; k <= r.n_sorted; ++k) {
      const std::int32_t i = r.rank_order[at(k)];
      align_chain(i, load_chain(i));
    }
  w.rrwght.release();
  if (results != nullptr) *results = r;

  report_search(r, target_code, s, db, window);
  add_related_groups(r, aln, io, s, db, window, libs);
}

}  // namespace trv::sequence_search_module
