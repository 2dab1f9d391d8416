// Profile-profile alignment, scoring against PSSM databases and scanning.
#include "profiles/profile_profile_scan_module.hpp"

#include "alignment/sequence/striped_scoreonly.hpp"
#include "profiles/local_alignment_kernels.hpp"
#include "profiles/make_pssmdb_module.hpp"
#include "profiles/profile_routines.hpp"
#include "profiles/profile_statistics.hpp"
#include "profiles/read_profile_module.hpp"
#include "profiles/write_profile_module.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/file_names.hpp"
#include "runtime/format_fields.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/timer_routines.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

namespace trv::profile_profile_scan_module {

namespace {

constexpr int scan_classes = profile_routines::n_classes;

// Maps a 1-based pair (i, j) to its offset in a matrix whose positions i run fastest, with leading
// dimension ld. For example, (3, 2) with ld 5 is 1 * 5 + 2 = 7.
std::size_t ccmat_cell(std::int32_t i, std::int32_t j, std::int32_t ld)
{
  return static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ld) + static_cast<std::size_t>(i - 1);
}

// NaN becomes 0. Other values are rounded half away from zero, then clamped to the int16 range:
// 40000.4 gives 32767 and -2.5 gives -3.
std::int16_t saturate16(double v)
{
  constexpr double lo = std::numeric_limits<std::int16_t>::min(), hi = std::numeric_limits<std::int16_t>::max();
  if (std::isnan(v)) return 0;
  return static_cast<std::int16_t>(std::clamp(std::round(v), lo, hi));
}

// Sums the m values of row i in int32 and divides once, so values 2, 4 and 6 over m 3 give 4.0.
float row_mean(const pssm_view& a, std::int32_t i, int m)
{
  std::int32_t sum = 0;
  for (int k = 1; k <= m; ++k) sum += a.at(i, k);
  return static_cast<float>(sum) / static_cast<float>(m);
}

// A name of the outputs: the last path component, at most 80 characters,
// shown in 40 columns.
std::string shown_name(std::string_view path)
{
  // The resize below also cuts longer names, so every shown name is exactly 40 columns wide,
  // blank-padded when shorter.
  std::string name(rootfn_(std::string(path).c_str()).substr(0, 80));
  name.resize(40, ' ');
  return name;
}

std::string trimmed_line(std::string line)
{
  // rtrim_blanks yields the line without its trailing blanks, and only that length is kept.
  line.resize(rtrim_blanks(line).size());
  return line;
}

// An initialised profile that releases its arrays when it goes.
struct scan_profile {
  profile prof;
  scan_profile() { memory_profile::init_profile(prof); }
  ~scan_profile() { memory_profile::dealloc_profile(prof); }
  // Copying is deleted so that dealloc_profile runs exactly once for each init_profile.
  scan_profile(const scan_profile&) = delete;
  scan_profile& operator=(const scan_profile&) = delete;
};

// A timer handle that is created on construction and freed on destruction. It cannot be copied, so
// each handle is freed once.
struct scan_timer {
  std::int64_t handle = 0;
  scan_timer() { new_timer_(handle); }
  ~scan_timer() { free_timer_(handle); }
  scan_timer(const scan_timer&) = delete;
  scan_timer& operator=(const scan_timer&) = delete;
};

}  // namespace

// ---- Pair scores ---------------------------------------------------------------------

float corrcoeff(const pssm_view& a, std::int32_t i, float mean_a, const pssm_view& b, std::int32_t j, float mean_b,
                int m)
{
  // Sums are accumulated in float over classes 1..m in increasing order; get_ccmat reproduces this
  // same order.
  float sxy = 0.0f, sxx = 0.0f, syy = 0.0f;
  for (int k = 1; k <= m; ++k) {
    const float x = static_cast<float>(a.at(i, k)) - mean_a;
    const float y = static_cast<float>(b.at(j, k)) - mean_b;
    sxy += x * y;
    sxx += x * x;
    syy += y * y;
  }
  // Both sums of squares are non-negative, so the product is too, and a zero product means one row
  // is constant.
  const float denominator = std::sqrt(sxx * syy);
  return denominator > 0.0f ? sxy / denominator : 0.0f;
}

void get_ccmat(const pssm_view& a, const pssm_view& b, int m, std::span<std::int16_t> ccmat, std::int32_t ld)
{
  // The whole span is cleared, including cells beyond n1 x n2 when ccmat is wider, so those cells
  // stay 0 on every return path.
  std::fill(ccmat.begin(), ccmat.end(), std::int16_t{0});
  const std::int32_t n1 = a.npos, n2 = b.npos;
  // If either side has no positions, ccmat is left all zero.
  if (n1 <= 0 || n2 <= 0) return;
  const auto un2 = static_cast<std::size_t>(n2);
  // The centred target values class by class (the n2 values of a class
  // side by side) and their sums of squares. Each coefficient is then
  // corrcoeff's: the same products summed over the classes in the same
  // order, only many target positions at a time.
  std::vector<float> centred(static_cast<std::size_t>(m) * un2), syy(un2, 0.0f);
  for (std::int32_t j = 1; j <= n2; ++j) {
    const float mean_b = row_mean(b, j, m);
    const auto uj = static_cast<std::size_t>(j - 1);
    for (int k = 1; k <= m; ++k) {
      const float y = static_cast<float>(b.at(j, k)) - mean_b;
      centred[static_cast<std::size_t>(k - 1) * un2 + uj] = y;
      syy[uj] += y * y;
    }
  }
  // c holds the raw coefficients with position i fastest and leading dimension n1. sum collects
  // all of them for the mean used in standardising.
  std::vector<float> c(static_cast<std::size_t>(n1) * un2), sxy(un2), x(static_cast<std::size_t>(m));
  float sum = 0.0f;
  for (std::int32_t i = 1; i <= n1; ++i) {
    const float mean_a = row_mean(a, i, m);
    float sxx = 0.0f;
    for (int k = 1; k <= m; ++k) {
      const float xk = static_cast<float>(a.at(i, k)) - mean_a;
      x[static_cast<std::size_t>(k - 1)] = xk;
      sxx += xk * xk;
    }
    std::fill(sxy.begin(), sxy.end(), 0.0f);
    // For each class k, xk times the class-k slice of centred is added into all n2 sums at once.
    // The inner loop runs over contiguous memory.
    for (int k = 1; k <= m; ++k) {
      const float xk = x[static_cast<std::size_t>(k - 1)];
      const float* y = centred.data() + static_cast<std::size_t>(k - 1) * un2;
      float* s = sxy.data();
      for (std::size_t j = 0; j < un2; ++j) s[j] += xk * y[j];
    }
    // row starts at c(i, 1); stepping by n1 moves to the next target position j.
    float* row = c.data() + static_cast<std::size_t>(i - 1);
    for (std::size_t j = 0; j < un2; ++j) {
      // This applies corrcoeff's rule: a zero denominator, meaning a constant row, gives a
      // coefficient of 0.
      const float denominator = std::sqrt(sxx * syy[j]);
      const float v = denominator > 0.0f ? sxy[j] / denominator : 0.0f;
      row[j * static_cast<std::size_t>(n1)] = v;
      sum += v;
    }
  }
  // The pair count is taken in double so that n1 * n2 is not formed in int32.
  const double pairs = static_cast<double>(n1) * n2;
  const auto mean = static_cast<float>(sum / pairs);
  float ss = 0.0f;
  for (const float v : c) ss += (v - mean) * (v - mean);
  // This is the sample standard deviation (divisor pairs - 1). A single pair gives 0, which leaves
  // every score at 0.
  const float spread = pairs > 1.0 ? std::sqrt(ss / static_cast<float>(pairs - 1.0)) : 0.0f;
  if (!(spread > 0.0f) || !std::isfinite(spread)) return;
  // Each coefficient becomes 250 standard deviations from the mean. For example, coefficient 0.5
  // with mean 0.1 and spread 0.2 gives 250 * 2 = 500.
  for (std::int32_t j = 1; j <= n2; ++j)
    for (std::int32_t i = 1; i <= n1; ++i)
      ccmat[ccmat_cell(i, j, ld)] = saturate16(250.0 * static_cast<double>((c[ccmat_cell(i, j, n1)] - mean) / spread));
}

void get_consensus_mat(const pssm_view& a, const pssm_view& b, int m, std::span<std::int16_t> ccmat, std::int32_t ld)
{
  // The strict comparison keeps the first class on ties, and best starts at 0, so only positive
  // values are chosen. Values 3, 7, 7 choose class 2.
  for (std::int32_t i = 1; i <= a.npos; ++i) {
    int chosen = 0;
    std::int16_t best = 0;
    for (int k = 1; k <= m; ++k) {
      if (a.at(i, k) > best) {
        best = a.at(i, k);
        chosen = k;
      }
    }
    // Every target position j scores its own value in the chosen class. A query position with
    // chosen 0 gets an all-zero row.
    for (std::int32_t j = 1; j <= b.npos; ++j) ccmat[ccmat_cell(i, j, ld)] = chosen > 0 ? b.at(j, chosen) : 0;
  }
}

// ---- Kernels ---------------------------------------------------------------------------

std::int32_t gotoh_prfprf_scoreonly(std::span<const std::int16_t> ccmat, std::int32_t ld, std::int32_t n1,
                                    std::int32_t n2, std::int32_t g1, std::int32_t g2, std::int32_t t)
{
  // The striped kernel needs the n1 x n2 scores stored contiguously, so it is used only when ld
  // equals n1 and both sides are non-empty.
  if (n1 > 0 && n2 > 0 && ld == n1) {
    // Stored position by position, the pair scores are a PSSM over n2
    // classes, class j the second side's position j: the striped kernel
    // gives the same best score.
    thread_local std::vector<std::int32_t> positions;
    // The per-thread list 1, 2, ... only ever grows. iota fills just the new tail from size + 1
    // onward, so growing from 3 to 5 appends 4 and 5.
    if (positions.size() < static_cast<std::size_t>(n2)) {
      const auto from = static_cast<std::int32_t>(positions.size());
      positions.resize(static_cast<std::size_t>(n2));
      std::iota(positions.begin() + from, positions.end(), from + 1);
    }
    // Only the first n1 * n2 values are passed; with ld == n1 these are exactly the pair scores.
    striped_scoreonly::striped_pssm striped(
        ccmat.first(static_cast<std::size_t>(n1) * static_cast<std::size_t>(n2)), n1, n2, g1, g2, t);
    return striped.best_score(std::span<const std::int32_t>(positions.data(), static_cast<std::size_t>(n2)));
  }
  // This is the general path for a padded ccmat: each cell is read through ccmat_cell with the
  // offset t added.
  const std::int16_t* c = ccmat.data();
  return profile_routines::local_score_only(
      n1, n2, g1, g2, [&](std::int32_t i, std::int32_t j) { return c[ccmat_cell(i, j, ld)] + t; });
}

std::int32_t swaln_prfprf_full(std::span<const std::int16_t> ccmat, std::int32_t ld, std::int32_t n1, std::int32_t n2,
                               std::int32_t g1, std::int32_t g2, std::int32_t t, Array<std::int32_t, 2>& ialn,
                               std::int32_t& npairs)
{
  // Same cell rule as the score-only path. The trace-back fills ialn with (query, target) pairs
  // and sets npairs.
  const std::int16_t* c = ccmat.data();
  return profile_routines::local_trace_alignment(
      n1, n2, g1, g2, [&](std::int32_t i, std::int32_t j) { return c[ccmat_cell(i, j, ld)] + t; }, "swaln_prfprf_full",
      t, true, ialn, npairs);
}

std::int32_t profile_profile_aln(const pssm_view& a, const pssm_view& b, std::int32_t g1, std::int32_t g2,
                                 std::int32_t t, const optvar& score_type, Array<std::int32_t, 2>& ialn,
                                 std::int32_t& npairs)
{
  // ld and the column count are at least 1, so a side without positions still gets a non-empty,
  // all-zero buffer.
  const std::int32_t ld = std::max(a.npos, 1);
  std::vector<std::int16_t> ccmat(static_cast<std::size_t>(ld) * static_cast<std::size_t>(std::max(b.npos, 1)), 0);
  // Only the 20 amino-acid classes are compared. The query's column 21 and any further columns are
  // not read.
  if (optvar_routines::have_opt(score_type, "CCMAT")) get_ccmat(a, b, 20, ccmat, ld);
  else get_consensus_mat(a, b, 20, ccmat, ld);
  return swaln_prfprf_full(ccmat, ld, a.npos, b.npos, g1, g2, t, ialn, npairs);
}

// ---- Hit alignment profile -------------------------------------------------------------

std::pair<std::int32_t, std::int32_t> aligned_span(const Array<std::int32_t, 2>& ialn, std::int32_t npairs, int c)
{
  // A zero entry in column c is a gap on that side. For example, entries 0, 5, 6, 0, 9 give {5,
  // 9}.
  std::int32_t first = 0, last = 0;
  for (std::int32_t k = 1; k <= npairs; ++k) {
    if (ialn(k, c) == 0) continue;
    if (first == 0) first = ialn(k, c);
    last = ialn(k, c);
  }
  return {first, last};
}

void create_alnprof(const profile& query, const profile& hit, const Array<std::int32_t, 2>& ialn,
                    std::int32_t npairs, profile& alnprof, const libraries& libs)
{
  // f..l is the aligned stretch of the query, and e1..el is the aligned stretch of the hit.
  const auto [f, l] = aligned_span(ialn, npairs, 1);
  const auto [e1, el] = aligned_span(ialn, npairs, 2);
  if (f == 0 || e1 == 0) io_routines::wrtmsg_fail(251, "swaln_prfprf_full", {.I = {0}});
  const std::int32_t q = query.nseq, h = hit.nseq, n1 = query.npos;
  alnprof.nseq = q + h;
  // The columns are the query positions before f, one per alignment pair, and the query positions
  // after l. For example, n1 100, f 10, l 80 and 75 pairs give 9 + 75 + 20 = 104.
  alnprof.npos = (f - 1) + npairs + (n1 - l);
  // The max keeps capacity only growing, and amaxprofile then provides arrays for these sizes.
  alnprof.maxseq = std::max(alnprof.maxseq, alnprof.nseq);
  alnprof.maxpos = std::max(alnprof.maxpos, alnprof.npos);
  // The table joins two profiles read from files: one it cannot have is 215
  // and a failed scan, not the end of the run.
  alloc_routines::amaxprofile(alnprof, alloc_failure::report);
  const std::int32_t gap = libs.igaptyp;
  std::int32_t p = 0;
  // Appends column p. A zero position on either side fills that side's rows with the library's gap
  // code.
  auto put = [&](std::int32_t query_pos, std::int32_t hit_pos) {
    ++p;
    for (std::int32_t r = 1; r <= q; ++r) alnprof.sprofile(p, r) = query_pos > 0 ? query.sprofile(query_pos, r) : gap;
    for (std::int32_t r = 1; r <= h; ++r) alnprof.sprofile(p, q + r) = hit_pos > 0 ? hit.sprofile(hit_pos, r) : gap;
  };
  // Unaligned query ends are kept with hit gaps. The hit contributes only the positions named in
  // the pairs.
  for (std::int32_t i = 1; i < f; ++i) put(i, 0);
  for (std::int32_t k = 1; k <= npairs; ++k) put(ialn(k, 1), ialn(k, 2));
  for (std::int32_t i = l + 1; i <= n1; ++i) put(i, 0);
  // Bounds are set only on hit rows; query rows get 0.
  for (std::int32_t r = 1; r <= q + h; ++r) {
    const bool hit_row = r > q;
    alnprof.i1res(r) = hit_row ? f : 0;
    alnprof.i2res(r) = hit_row ? l : 0;
    alnprof.j1res(r) = hit_row ? e1 : 0;
    alnprof.j2res(r) = hit_row ? el : 0;
  }
}

void get_seqid(const profile& prof, const Array<std::int32_t, 2>& ialn, int column, std::int32_t npairs,
               std::int32_t r, std::int32_t s, const libraries& libs, float& fid, std::int32_t& neqv)
{
  // Only positions where row s holds an amino-acid class (1..20) count toward identical and neqv.
  std::int32_t identical = 0;
  neqv = 0;
  for (std::int32_t p = 1; p <= prof.npos; ++p) {
    const int cs = profile_routines::residue_class(prof.sprofile(p, s), libs);
    if (cs < 1 || cs > 20) continue;
    const int cr = profile_routines::residue_class(prof.sprofile(p, r), libs);
    if (cr == cs) ++identical;
    if (cr >= 1 && cr <= 20) ++neqv;
  }
  const auto [first, last] = aligned_span(ialn, npairs, column);
  // The identity is divided by the aligned span, not by neqv. For example, first 5, last 54 and 30
  // identical give 30 / 50 = 60.
  const std::int32_t span = last - first + 1;
  // A column with no aligned entry gives fid 0.
  fid = first > 0 && span > 0 ? 100.0f * static_cast<float>(identical) / static_cast<float>(span) : 0.0f;
}

// ---- Scoring against a PSSM database -----------------------------------------------------

void get_scores_pssmdb(std::span<const std::int16_t> query_matrix, std::int32_t q, const pssmdbobj& db,
                       std::int32_t g1, std::int32_t g2, std::int32_t t, std::span<std::int32_t> lengths,
                       std::span<float> scores, const optvar& score_type)
{
  // Three timers measure the whole loop, the building of pair scores and the alignment scoring.
  scan_timer full, cc, aln;
  std::int32_t lmax = 0;
  // lmax is the longest entry, so a single ccmat of ld x lmax serves every entry.
  for (std::int32_t i = 1; i <= db.npssm; ++i) lmax = std::max(lmax, db.ipssm(i).npos);
  const std::int32_t ld = std::max(q, 1);
  std::vector<std::int16_t> ccmat(static_cast<std::size_t>(ld) * static_cast<std::size_t>(std::max(lmax, 1)));
  const pssm_view a{query_matrix, q};
  const bool correlation = optvar_routines::have_opt(score_type, "CCMAT");
  timer_start_(full.handle);
  for (std::int32_t i = 1; i <= db.npssm; ++i) {
    const pssmobj& entry = db.ipssm(i);
    const std::int32_t len = entry.npos;
    lengths[static_cast<std::size_t>(i - 1)] = len;
    // The buffer is cleared per entry because get_consensus_mat writes only 1..q x 1..len, and
    // wider cells would otherwise keep the previous entry's scores.
    std::fill(ccmat.begin(), ccmat.end(), std::int16_t{0});
    timer_start_(cc.handle);
    if (len > 0) {
      // A database entry holds 20 columns, so its view spans len * 20 values.
      const pssm_view b{std::span<const std::int16_t>(entry.wmat.data(), static_cast<std::size_t>(len) * 20), len};
      if (correlation) get_ccmat(a, b, 20, ccmat, ld);
      else get_consensus_mat(a, b, 20, ccmat, ld);
    }
    timer_stop_(cc.handle);
    timer_start_(aln.handle);
    // ld equals q whenever q is at least 1, so the striped path is used for every non-empty query
    // and entry.
    const std::int32_t best = gotoh_prfprf_scoreonly(ccmat, ld, q, len, g1, g2, t);
    timer_stop_(aln.handle);
    scores[static_cast<std::size_t>(i - 1)] = static_cast<float>(best);
  }
  timer_stop_(full.handle);
  // Each line reports a timer's counter, formatted as fixed-point with 12 columns and 6 decimals.
  const std::pair<const char*, std::int64_t> lines[] = {{"TIME__> Full Scan [sec]: ", full.handle},
                                                        {"TIME__> CC Matrix [sec]: ", cc.handle},
                                                        {"TIME__> Aln Score [sec]: ", aln.handle}};
  for (const auto& [label, handle] : lines)
    log_routines::logout(std::string(label) + format_fields::fixed(timer_routines::timer_counter(handle), 12, 6));
}

// ---- Statistics ---------------------------------------------------------------------------

void process_scores(std::span<const float> scores, std::span<const std::int32_t> lengths, std::span<double> zscore,
                    std::span<double> e_value)
{
  // A score model fitted on scores against lengths yields z-scores, and e-values are derived from
  // the z-scores.
  const profile_routines::score_model model = profile_routines::regress_param(scores, lengths);
  profile_routines::get_zscore(scores, lengths, model, zscore);
  profile_routines::get_evalue(zscore, e_value);
  constexpr std::int32_t nbins = 121;
  // The histogram has 121 bins of width 0.1 starting at -4, covering 12.1 z units.
  profile_routines::zscore_histogram h = profile_routines::get_zhist(zscore, -4.0f, 0.1f, nbins);
  profile_routines::get_zdistr(h);
  const float chi2 = profile_routines::get_chisq(h.y1, h.y2);
  // ksstat takes its own vector, so the caller's zscore is passed as a copy.
  std::vector<double> copy(zscore.begin(), zscore.end());
  const profile_routines::ks_result ks = profile_routines::ksstat(copy);
  // Message 660 carries 1, the bin count and the number of scores, plus the chi-square value and
  // the KS statistic d.
  io_routines::wrtmsg(660, "process_scores",
                      {.I = {1, nbins, static_cast<int>(zscore.size())}, .R = {chi2, ks.d}});
  profile_routines::write_zscore_histogram(h, 0);
}

// ---- Outputs -------------------------------------------------------------------------------

std::string score_record(std::int32_t i, std::string_view hit_name, std::int32_t length, float score, double zscore,
                         double evalue)
{
  using format_fields::fixed;
  // The fields are: index, shown name, length, log of length, raw score, z-score and e-value in
  // general format.
  std::string r = ">SCORE: " + format_fields::integer(i, 8) + "  " + std::string(hit_name) +
                  format_fields::integer(length, 8) + fixed(std::log(static_cast<double>(length)), 10, 2) +
                  fixed(score, 10, 2) + fixed(zscore, 10, 4) + "  " + format_fields::general(evalue, 10, 4);
  // Every record is blank-padded to 500 columns.
  r.resize(500, ' ');
  return r;
}

std::string hit_file_name(std::string_view prefix, std::int32_t hit)
{
  char number[16];
  // Hit 7 with prefix "out  " becomes "out_0007.ali", since the prefix's trailing blanks are
  // dropped.
  std::snprintf(number, sizeof number, "%04d", hit);
  return std::string(rtrim_blanks(prefix)) + "_" + number + ".ali";
}

// ---- The scan ------------------------------------------------------------------------------

std::vector<std::int16_t> scan_query_matrix(const profile& query, const optvar& score_type,
                                            std::span<const std::int32_t> rr, float score_scale,
                                            std::string_view weights, const libraries& libs)
{
  const std::int32_t n1 = query.npos;
  // lround rounds half away from zero, so an offset of 2.5 becomes 3.
  const auto o = static_cast<std::int32_t>(std::lround(query.matrix_offset));
  // A negative position count is treated as 0 rows.
  std::vector<std::int16_t> pps1(static_cast<std::size_t>(std::max(n1, 0)) * scan_classes, 0);
  const profile_routines::residue_table qtable{query.sprofile, query.nseq, n1};
  // The first match wins: SEQPRF, then CONS_BY_MAXPSSM or CCMAT, then CONS_BY_MAXFREQ. Anything
  // else, including CONS_BY_MAXSUBS, uses the consensus matrix.
  if (optvar_routines::have_opt(score_type, "SEQPRF")) profile_routines::get_pssm_with_rr_scores(pps1, qtable, rr, libs);
  else if (optvar_routines::have_opt(score_type, "CONS_BY_MAXPSSM") || optvar_routines::have_opt(score_type, "CCMAT"))
    profile_routines::get_pssm_pc1(pps1, qtable, rr, o, score_scale, weights, libs);
  else if (optvar_routines::have_opt(score_type, "CONS_BY_MAXFREQ"))
    profile_routines::get_weighted_aafreq_from_prf(pps1, qtable, libs);
  else
    profile_routines::get_pssm_with_consensus_pos(pps1, qtable, rr, libs);
  return pps1;
}

void align_hits(const profile& query, std::span<const std::int16_t> query_matrix, const scan_settings& s,
                const std::vector<std::string>& names, std::span<const double> zscore, std::span<const double> e_value,
                std::span<const std::int32_t> rr, const optvar& score_type, const libraries& libs)
{
  const auto g1 = static_cast<std::int32_t>(std::lround(query.gap_penalties_1d[0]));
  const auto g2 = static_cast<std::int32_t>(std::lround(query.gap_penalties_1d[1]));
  const auto t = static_cast<std::int32_t>(std::lround(s.pair_score_offset));
  const auto o = static_cast<std::int32_t>(std::lround(query.matrix_offset));
  const std::int32_t n1 = query.npos;
  const auto n = static_cast<std::int32_t>(names.size());

  std::unique_ptr<profile_routines::profile_output_file> summary;
  // A null summary means no summary file is written.
  if (s.write_summary) summary = std::make_unique<profile_routines::profile_output_file>(s.summary_path, "w");

  // A query without a file name is shown as 40 blanks.
  const std::string query_name = shown_name(query.filename ? std::string_view(query.filename) : std::string_view());
  std::int32_t hits = 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    const auto iq = static_cast<std::size_t>(i - 1);
    // The cut-off applies only with statistics. Without it, every listed profile is aligned. hits
    // counts only the aligned profiles and numbers their files.
    if (s.collect_statistics && e_value[iq] > static_cast<double>(s.evalue_cutoff)) continue;
    ++hits;
    // The hit profile is released at the end of each iteration, before the next one is read.
    scan_profile hit;
    read_profile_module::read_profile(names[iq], hit.prof, s.entry_format, libs);
    const std::int32_t n2 = hit.prof.npos;
    // Every hit's matrix is built with get_pssm_pc1, whatever the score type. The type chooses
    // only the query matrix and the pair scores.
    std::vector<std::int16_t> pps2(static_cast<std::size_t>(n2) * scan_classes, 0);
    profile_routines::get_pssm_pc1(pps2, profile_routines::residue_table{hit.prof.sprofile, hit.prof.nseq, n2}, rr, o,
                                   s.score_scale, s.weights_type, libs);
    Array<std::int32_t, 2> ialn;
    // The pair array has room for n1 + n2 steps and at least 1 row.
    ialn.resize({Bounds{1, std::max(n1 + n2, 1)}, Bounds{1, 2}}, false, "profile_profile_scan", "ialn");
    std::int32_t npairs = 0;
    const std::int32_t best = profile_profile_aln(pssm_view{query_matrix, n1}, pssm_view{pps2, n2}, g1, g2, t,
                                                  score_type, ialn, npairs);

    scan_profile aln;
    create_alnprof(query, hit.prof, ialn, npairs, aln.prof, libs);
    profile& ap = aln.prof;
    const std::int32_t q = query.nseq, h = hit.prof.nseq;
    float fid = 0.0f;
    std::int32_t neqv = 0;
    // Compares the first hit row (q + 1) with the query's first row. The span is taken from the
    // hit positions in column 2.
    get_seqid(ap, ialn, 2, npairs, 1, q + 1, libs, fid, neqv);
    for (std::int32_t r = 1; r <= q; ++r) {
      ap.code(r) = query.code(r);
      ap.prottyp(r) = query.prottyp(r);
      ap.iter(r) = query.iter(r);
      // Query rows keep their identity fields, while their scores and counts are reset to 0.
      ap.iprofile(r) = ap.neqv(r) = ap.nres(r) = 0;
      ap.fid(r) = 0.0f;
      ap.evalue(r) = 0.0;
    }
    for (std::int32_t r = 1; r <= h; ++r) {
      ap.code(q + r) = hit.prof.code(r);
      ap.prottyp(q + r) = hit.prof.prottyp(r);
      // iprofile and iter hold the list index i, not the hit number.
      ap.iprofile(q + r) = ap.iter(q + r) = i;
      ap.nres(q + r) = 0;
      ap.neqv(q + r) = neqv;
      ap.fid(q + r) = fid;
      ap.evalue(q + r) = e_value[iq];
    }
    ap.n_prof_iterations = 1;
    ap.gap_penalties_1d[0] = query.gap_penalties_1d[0];
    ap.gap_penalties_1d[1] = query.gap_penalties_1d[1];
    ap.matrix_offset = query.matrix_offset;
    cstring_assign_(ap.rr_file, query.rr_file);

    // Files are numbered by aligned-hit count, so skipped list entries leave no gaps in the
    // numbering.
    const std::string file = hit_file_name(s.hit_file_prefix, hits);
    const std::string hit_name = shown_name(names[iq]);
    using format_fields::fixed;
    using format_fields::integer;
    log_routines::logout(trimmed_line("> " + query_name + " " + hit_name + " " + integer(n2, 8) + " " +
                                      integer(best, 10) + " " + fixed(fid, 8, 2) + "  " + fixed(zscore[iq], 10, 4) +
                                      "  " + format_fields::general(e_value[iq], 10, 4)));
    if (summary) {
      // The summary line gives each side's length and its first and last path entries, then neqv,
      // score, identity, z-score, e-value and the hit file name.
      const std::string head =
          trimmed_line(query_name + " " + integer(n1, 8) + integer(ialn(1, 1), 8) + integer(ialn(npairs, 1), 8) +
                       "  " + hit_name + " " + integer(n2, 8) + integer(ialn(1, 2), 8) +
                       integer(ialn(npairs, 2), 8) + "  " + integer(neqv, 8) + integer(best, 12) + fixed(fid, 8, 2) +
                       fixed(zscore[iq], 12, 4));
      io_routines::writelinef(*summary, head + "  " + format_fields::general(e_value[iq], 10, 4) + "  " + file);
    }
    if (s.write_hit_files) {
      profile_routines::profile_output_file out(file, "w");
      write_profile_module::write_profile_text(out, ap, libs);
      out.close();
    }
  }
  if (summary) {
    // The summary's error state is checked before it is closed.
    iserrorf_(*summary);
    summary->close();
  }
}

void profile_profile_scan(profile& query, const scan_settings& s, pssmdbobj& pssmdb, const libraries& libs)
{
  optvar score_type;
  // Parses s.score_type against the five known option names.
  optvar_routines::read_optvar("CCMAT SEQPRF CONS_BY_MAXPSSM CONS_BY_MAXFREQ CONS_BY_MAXSUBS", s.score_type,
                               score_type, "SCORE_TYPE", false, false);
  // The substitution table is scan_classes by scan_classes.
  std::vector<std::int32_t> rr(scan_classes * scan_classes);
  make_pssmdb_module::read_integer_rr(s.rr_file, rr, libs);
  const auto g1 = static_cast<std::int32_t>(std::lround(query.gap_penalties_1d[0]));
  const auto g2 = static_cast<std::int32_t>(std::lround(query.gap_penalties_1d[1]));
  const auto t = static_cast<std::int32_t>(std::lround(s.pair_score_offset));
  const std::vector<std::int16_t> pps1 = scan_query_matrix(query, score_type, rr, s.score_scale, s.weights_type, libs);

  profile_routines::profile_list list;
  profile_routines::read_profile_list(s.list_file, list);
  const auto n = static_cast<std::int32_t>(list.names.size());
  // At least one slot is kept, so the buffers are non-empty even when the list is empty.
  const auto slots = static_cast<std::size_t>(std::max(n, 1));
  std::vector<float> score(slots, 0.0f);
  std::vector<std::int32_t> prflen(slots, 0);
  std::vector<double> zscore(slots, 0.0), e_value(slots, 0.0);

  if (s.collect_statistics) {
    // The database must be non-empty (687) and hold one entry per listed profile (674), matched by
    // order.
    if (pssmdb.npssm < 1) io_routines::wrtmsg_fail(687, "profile_profile_scan");
    if (pssmdb.npssm != n) io_routines::wrtmsg_fail(674, "profile_profile_scan", {.I = {pssmdb.npssm, n}});
    get_scores_pssmdb(pps1, query.npos, pssmdb, g1, g2, t, prflen, score, score_type);
    // Only the first n slots are passed, so the spare slot of an empty list is never counted.
    process_scores(std::span<const float>(score).first(static_cast<std::size_t>(n)),
                   std::span<const std::int32_t>(prflen).first(static_cast<std::size_t>(n)),
                   std::span<double>(zscore).first(static_cast<std::size_t>(n)),
                   std::span<double>(e_value).first(static_cast<std::size_t>(n)));
    if (s.write_scores) {
      profile_routines::profile_output_file out(s.scores_path, "w");
      for (std::int32_t i = 1; i <= n; ++i) {
        const auto q = static_cast<std::size_t>(i - 1);
        io_routines::writelinef(out, score_record(i, shown_name(list.names[q]), prflen[q], score[q], zscore[q],
                                                  e_value[q]));
      }
      iserrorf_(out);
      out.close();
    }
  }
  // Without statistics, zscore and e_value stay 0, so no entry is skipped.
  align_hits(query, pps1, s, list.names, zscore, e_value, rr, score_type, libs);
}

}  // namespace trv::profile_profile_scan_module
