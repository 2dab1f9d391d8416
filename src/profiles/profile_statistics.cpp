// Score statistics of database searches: z-scores, e-values and the checks
// of their distribution. Compiled without floating-point contraction.
#include "profiles/profile_statistics.hpp"

#include "runtime/format_fields.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

namespace trv::profile_routines {

namespace {

// Single-precision values of pi, sqrt(6) and Euler's constant, widened.
constexpr double stat_pi = 3.1415927410125732;
// These are single-precision values widened to double, so the z-score and e-value arithmetic
// matches float constants.
constexpr double stat_sqrt6 = 2.4494898319244385;
constexpr double stat_gamma = 0.5772156715393066;
// Slope and location of the standard extreme-value density (single precision).
constexpr float evd_lambda = 1.2825498580932617f;
constexpr float evd_mu = -0.45005321502685547f;

// Bin width on the natural-log length axis.
constexpr float regression_bin_width = 0.1f;

// The bin j (1..nbins) with lo + (j - 1) w <= v < lo + j w, the bounds in
// single precision; 0 when v lies in none.
template <class T>
std::int32_t bin_of(T v, float lo, float w, std::int32_t nbins)
{
  // Bin bounds are computed in float exactly as bin_scores does, so a value lands in the same bin
  // both times.
  auto lower = [&](std::int32_t j) { return static_cast<float>(j - 1) * w + lo; };
  // A NaN fails both comparisons and falls in no bin.
  if (nbins < 1 || !(v >= static_cast<T>(lower(1))) || !(v < static_cast<T>(lower(nbins + 1)))) return 0;
  // The floor quotient is only a first guess; the two loops move j until v lies within the float
  // bounds of bin j.
  const double guess = std::floor((static_cast<double>(v) - lo) / w) + 1.0;
  auto j = static_cast<std::int32_t>(std::clamp(guess, 1.0, static_cast<double>(nbins)));
  while (j > 1 && v < static_cast<T>(lower(j))) --j;
  while (j < nbins && !(v < static_cast<T>(lower(j + 1)))) ++j;
  return j;
}

// Members' mean and spread (0 when the sum of squares is not positive).
std::pair<float, float> bin_mean_spread(const std::vector<float>& y)
{
  float sum = 0.0f;
  for (const float v : y) sum += v;
  const float mean = sum / static_cast<float>(y.size());
  float ss = 0.0f;
  for (const float v : y) ss += (mean - v) * (mean - v);
  // A single member has sum of squares 0 and spread 0, so the division by size - 1 is never
  // reached with one value.
  const float spread = ss > 0.0f ? std::sqrt(ss / static_cast<float>(y.size() - 1)) : 0.0f;
  return {mean, spread};
}

std::string stat_fields(std::initializer_list<float> values, int width, int decimals, const char* after = "")
{
  std::string s;
  for (const float v : values) s += format_fields::fixed(v, width, decimals) + after;
  return s;
}

void log_trimmed(std::string line)
{
  // Trailing blanks are dropped before logging.
  line.resize(rtrim_blanks(line).size());
  log_routines::logout(line);
}

// Bin tables and fit lines are written only above level 1.
bool verbose_regression() { return io_routines::wrt_level(1) > 1; }

void log_fit(const score_bins& bins, const line_fit& f)
{
  if (!verbose_regression()) return;
  log_trimmed("FIT PARAMETERS:  " + format_fields::integer(bins.nb, 8) +
              stat_fields({f.a, f.b, f.siga, f.sigb, f.chi2, f.r}, 10, 4));
}

void log_bin_table(const char* tag, const score_bins& bins, float a, float b)
{
  if (!verbose_regression()) return;
  for (std::int32_t k = 1; k <= bins.nb; ++k) {
    const auto q = static_cast<std::size_t>(k - 1);
    log_trimmed(std::string(tag) + "  " + format_fields::integer(k, 8) + format_fields::integer(bins.binfreq[q], 8) +
                stat_fields({bins.binmidp[q], bins.binmean[q], bins.binstdd[q], bins.binsem[q], a + b * bins.binmidp[q]},
                            10, 4, " "));
  }
}

std::string free_format(float v)
{
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(v));
  return buffer;
}

// Bins the pairs and checks the count: 657 (failure) below 3, 656 below 10.
score_bins checked_bins(const std::vector<float>& y, const std::vector<float>& x)
{
  score_bins bins = bin_scores(y, x, regression_bin_width);
  // Fewer than 3 bins cannot support a line and is message 657 and a failure; 3 to 9 bins pass
  // with warning 656.
  if (bins.nb < 3) io_routines::wrtmsg_fail(657, "regress_param", {.I = {bins.nb}});
  if (bins.nb < 10) io_routines::wrtmsg(656, "regress_param", {.I = {bins.nb}});
  return bins;
}

// The line through the bin means, weighted by their standard errors.
line_fit fit_bins(const score_bins& bins)
{
  // Each bin mean is weighted by its standard error. bin_scores keeps only bins with positive
  // spread, so no weight divides by zero.
  const line_fit f = fit(bins.binmidp, bins.binmean, bins.binsem);
  log_fit(bins, f);
  return f;
}

void check_lengths(std::span<const std::int32_t> lengths, const char* routine)
{
  // The regression takes logarithms of the lengths, so any length below 1 is message 850 with its
  // 1-based index, and a failure.
  for (std::size_t i = 0; i < lengths.size(); ++i)
    if (lengths[i] < 1) io_routines::wrtmsg_fail(850, routine, {.I = {lengths[i], static_cast<int>(i) + 1}});
}

}  // namespace

// ---- Binning and fits ---------------------------------------------------------------

score_bins bin_scores(std::span<const float> y, std::span<const float> x, float width)
{
  score_bins out;
  const std::size_t n = std::min(x.size(), y.size());
  if (n == 0) return out;
  const float lo = *std::min_element(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
  const float hi = *std::max_element(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
  // The bin count spans lo to hi: with lo 1.0, hi 2.0 and width 0.1 there are 11 bins, and hi
  // lands in the last one.
  const auto n0 = static_cast<std::int32_t>(std::lround((hi - lo) / width + 1.0f));
  std::vector<std::vector<std::size_t>> members(static_cast<std::size_t>(std::max(n0, 0)) + 1);
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t j = bin_of(x[i], lo, width, n0);
    if (j > 0) members[static_cast<std::size_t>(j)].push_back(i);
  }
  std::vector<std::int32_t> kept;
  std::vector<float> member_y;
  for (std::int32_t j = 1; j <= n0; ++j) {
    const auto& m = members[static_cast<std::size_t>(j)];
    // m is the largest bin count over all bins, including ones dropped below; it sets the row
    // width of hist and lhist.
    out.m = std::max(out.m, static_cast<std::int32_t>(m.size()));
    if (m.empty()) continue;
    member_y.clear();
    for (const std::size_t i : m) member_y.push_back(y[i]);
    // Only bins whose members differ in score are kept, so every kept bin has a positive standard
    // deviation and standard error.
    if (bin_mean_spread(member_y).second > 0.0f) kept.push_back(j);
  }
  out.nb = static_cast<std::int32_t>(kept.size());
  if (out.nb == 0) {
    out.m = 0;
    return out;
  }
  const auto nb = static_cast<std::size_t>(out.nb), m = static_cast<std::size_t>(out.m);
  out.binfreq.resize(nb);
  out.binmean.resize(nb);
  out.binstdd.resize(nb);
  out.binsem.resize(nb);
  out.binmidp.resize(nb);
  // hist and lhist hold nb rows of m slots each; unused slots stay 0.
  out.hist.assign(nb * m, 0.0f);
  out.lhist.assign(nb * m, 0.0f);
  for (std::size_t k = 0; k < nb; ++k) {
    const std::int32_t j = kept[k];
    const auto& mem = members[static_cast<std::size_t>(j)];
    member_y.clear();
    for (std::size_t c = 0; c < mem.size(); ++c) {
      out.hist[k * m + c] = y[mem[c]];
      out.lhist[k * m + c] = x[mem[c]];
      member_y.push_back(y[mem[c]]);
    }
    out.binfreq[k] = static_cast<std::int32_t>(mem.size());
    // The midpoint is lo + (j - 0.5) width; bin 1 with width 0.1 has its midpoint at lo + 0.05.
    out.binmidp[k] = (2.0f * lo + static_cast<float>((j - 1) + j) * width) / 2.0f;
    const value_stats st = get_stat(member_y);
    out.binmean[k] = st.mean;
    out.binstdd[k] = st.sd;
    out.binsem[k] = st.sem;
  }
  return out;
}

// This is a weighted least-squares fit of y = a + b x with weights 1/sig^2. delta is the
// determinant of the normal equations, and r is the correlation between the errors of a and b.
line_fit fit(std::span<const float> x, std::span<const float> y, std::span<const float> sig)
{
  float s = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (std::size_t k = 0; k < x.size(); ++k) {
    const float w = 1.0f / (sig[k] * sig[k]);
    s += w;
    sx += w * x[k];
    sy += w * y[k];
    sxx += w * x[k] * x[k];
    sxy += w * x[k] * y[k];
  }
  const float delta = s * sxx - sx * sx;
  line_fit f;
  f.a = (sxx * sy - sx * sxy) / delta;
  f.b = (s * sxy - sx * sy) / delta;
  f.siga = std::sqrt(sxx / delta);
  f.sigb = std::sqrt(s / delta);
  f.r = -sx / std::sqrt(s * sxx);
  for (std::size_t k = 0; k < x.size(); ++k) {
    const float d = (y[k] - f.a - f.b * x[k]) / sig[k];
    f.chi2 += d * d;
  }
  return f;
}

float get_stddev(std::span<const float> values, float centre)
{
  float ss = 0.0f;
  for (const float v : values) ss += (v - centre) * (v - centre);
  // The divisor n - 1 is formed in signed 64-bit before the conversion to float.
  return std::sqrt(ss / static_cast<float>(static_cast<std::int64_t>(values.size()) - 1));
}

// mean, sample standard deviation (divisor n - 1) and standard error sd / sqrt(n).
value_stats get_stat(std::span<const float> values)
{
  value_stats st;
  const auto m = static_cast<float>(values.size());
  float sum = 0.0f;
  for (const float v : values) sum += v;
  st.mean = sum / m;
  float ss = 0.0f;
  for (const float v : values) ss += (st.mean - v) * (st.mean - v);
  st.sd = std::sqrt(ss / (m - 1.0f));
  st.sem = st.sd / std::sqrt(m);
  return st;
}

float get_av_rse(std::span<const float> y, std::span<const float> x, float a, float b)
{
  float sum = 0.0f;
  // The mean absolute residual of y from the line a + b x.
  for (std::size_t k = 0; k < y.size(); ++k) sum += std::abs(y[k] - a - x[k] * b);
  return sum / static_cast<float>(y.size());
}

// For each bin, d is the spread of the members around the fitted line at the bin midpoint, not
// around the bin mean. Members with z outside -3..5 are dropped: with p 10 and d 2, scores 4 and
// 20 stay, while 3 and 21 go.
std::int32_t prune_by_zsc(const score_bins& bins, float a, float b, std::vector<float>& kept_scores,
                          std::vector<float>& kept_x)
{
  kept_scores.clear();
  kept_x.clear();
  for (std::int32_t k = 1; k <= bins.nb; ++k) {
    const auto q = static_cast<std::size_t>(k - 1);
    const float p = a + b * bins.binmidp[q];
    const std::int32_t members = bins.binfreq[q];
    float ss = 0.0f;
    for (std::int32_t j = 1; j <= members; ++j) ss += (bins.score(k, j) - p) * (bins.score(k, j) - p);
    const float d = std::sqrt(ss / static_cast<float>(members - 1));
    for (std::int32_t j = 1; j <= members; ++j) {
      const float z = (bins.score(k, j) - p) / d;
      if (z >= -3.0f && z <= 5.0f) {
        kept_scores.push_back(bins.score(k, j));
        kept_x.push_back(bins.x(k, j));
      }
    }
  }
  return static_cast<std::int32_t>(kept_scores.size());
}

void collect_final_pass(const score_bins& bins, float a, float b, float e, std::vector<float>& scores,
                        std::vector<float>& x)
{
  scores.clear();
  x.clear();
  for (std::int32_t k = 1; k <= bins.nb; ++k) {
    const auto q = static_cast<std::size_t>(k - 1);
    // Whole bins whose mean lies more than 3e from the line are left out of the final pass.
    if (std::abs(bins.binmean[q] - a - bins.binmidp[q] * b) > 3.0f * e) continue;
    for (std::int32_t j = 1; j <= bins.binfreq[q]; ++j) {
      scores.push_back(bins.score(k, j));
      x.push_back(bins.x(k, j));
    }
  }
}

float residual_spread(const score_bins& bins, float a, float b)
{
  float ss = 0.0f;
  std::int32_t members = 0;
  for (std::int32_t k = 1; k <= bins.nb; ++k) {
    const auto q = static_cast<std::size_t>(k - 1);
    const float p = a + b * bins.binmidp[q];
    for (std::int32_t j = 1; j <= bins.binfreq[q]; ++j) ss += (bins.score(k, j) - p) * (bins.score(k, j) - p);
    members += bins.binfreq[q];
  }
  // The divisor is the member count, not the count minus 1.
  return std::sqrt(ss / static_cast<float>(members));
}

// ---- Score model ---------------------------------------------------------------------

score_model regress_param(std::span<const float> scores, std::span<const std::int32_t> lengths)
{
  check_lengths(lengths, "regress_param");
  const std::size_t n = std::min(scores.size(), lengths.size());
  // The regression is of score on ln(length).
  std::vector<float> llen(n), y(scores.begin(), scores.begin() + static_cast<std::ptrdiff_t>(n));
  for (std::size_t i = 0; i < n; ++i) llen[i] = std::log(static_cast<float>(lengths[i]));

  score_bins bins = checked_bins(y, llen);
  line_fit f = fit_bins(bins);
  log_bin_table("A:", bins, f.a, f.b);

  std::vector<float> score_1, llen_1;
  auto prev = static_cast<std::int32_t>(n);
  // At most 5 rounds of z-score pruning, each followed by re-binning and refitting; the loop stops
  // early when a round drops nothing.
  for (int cycle = 1; cycle <= 5; ++cycle) {
    const std::int32_t kept = prune_by_zsc(bins, f.a, f.b, score_1, llen_1);
    bins = checked_bins(score_1, llen_1);
    f = fit_bins(bins);
    if (verbose_regression())
      log_trimmed("NUMBER OF SCORES:   " + format_fields::integer(static_cast<long long>(n), 8) +
                  format_fields::integer(prev, 8) + format_fields::integer(kept, 8) +
                  format_fields::integer(prev - kept, 8));
    if (kept == prev) break;
    prev = kept;
  }
  log_bin_table("B:", bins, f.a, f.b);

  // e is computed from the bin means of the last pruning round, and bins further than 3e from the
  // line are then dropped for the final fit.
  const float e = get_av_rse(bins.binmean, bins.binmidp, f.a, f.b);
  log_routines::logout("AVERAGE RESIDUAL STANDARD ERROR: " + free_format(e));

  collect_final_pass(bins, f.a, f.b, e, score_1, llen_1);
  bins = checked_bins(score_1, llen_1);
  f = fit_bins(bins);
  log_bin_table("C:", bins, f.a, f.b);

  // The model's c is the residual spread of the final bins' members around the final line;
  // get_zscore divides by it.
  const score_model model{f.a, f.b, residual_spread(bins, f.a, f.b)};
  log_routines::logout("AVERAGE RESIDUAL STANDARD DEVIATION: " + free_format(model.c));
  return model;
}

void get_zscore(std::span<const float> scores, std::span<const std::int32_t> lengths, const score_model& model,
                std::span<double> z)
{
  check_lengths(lengths, "get_zscore");
  // Only z.size() entries are scored; every length was checked before the loop.
  for (std::size_t i = 0; i < z.size(); ++i) {
    const float x = std::log(static_cast<float>(lengths[i]));
    z[i] = static_cast<double>(((scores[i] - model.a) - x * model.b) / model.c);
  }
}

void get_evalue(std::span<const double> z, std::span<double> e)
{
  const auto n = static_cast<double>(z.size());
  for (std::size_t i = 0; i < z.size(); ++i) {
    // e = n (1 - F(z)) with F the extreme-value distribution evd. Worked value: z 0 gives t =
    // -0.5772, exp(t) 0.5615, and e = 0.4296 n.
    const double t = z[i] * stat_pi / (-stat_sqrt6) - stat_gamma;
    e[i] = (1.0 - std::exp(-std::exp(t))) * n;
  }
}

// ---- Distribution checks -------------------------------------------------------------

double evd(double z) { return std::exp(-std::exp(-z * stat_pi / stat_sqrt6 - stat_gamma)); }

zscore_histogram get_zhist(std::span<const double> z, float zmin, float width, std::int32_t nbins)
{
  zscore_histogram h;
  const auto nb = static_cast<std::size_t>(std::max(nbins, 0));
  h.x.assign(nb, 0.0f);
  h.y1.assign(nb, 0.0f);
  std::vector<std::int64_t> count(nb, 0);
  for (const double v : z) {
    const std::int32_t j = bin_of(v, zmin, width, nbins);
    if (j > 0) ++count[static_cast<std::size_t>(j - 1)];
  }
  // Counts are divided by the total count times the width, so y1 is a density comparable with y2;
  // values outside the range are left uncounted but still enter the total.
  const float norm = static_cast<float>(z.size()) * width;
  for (std::size_t q = 0; q < nb; ++q) {
    const auto j = static_cast<std::int32_t>(q) + 1;
    h.x[q] = (2.0f * zmin + static_cast<float>((j - 1) + j) * width) / 2.0f;
    h.y1[q] = static_cast<float>(count[q]) / norm;
  }
  return h;
}

void get_zdistr(zscore_histogram& h)
{
  h.y2.assign(h.x.size(), 0.0f);
  for (std::size_t q = 0; q < h.x.size(); ++q) {
    // y2 is the density lambda exp(t - e^t) with t = -lambda (x - mu), taken at each bin midpoint.
    const float t = (h.x[q] - evd_mu) * (-evd_lambda);
    h.y2[q] = std::exp(t - std::exp(t)) * evd_lambda;
  }
}

float get_chisq(std::span<const float> observed, std::span<const float> expected)
{
  float chi2 = 0.0f;
  for (std::size_t q = 0; q < observed.size() && q < expected.size(); ++q) {
    const float sum = observed[q] + expected[q];
    // Each bin adds (o - e)^2 / (o + e); bins where both are zero are skipped.
    if (sum != 0.0f) chi2 += (observed[q] - expected[q]) * (observed[q] - expected[q]) / sum;
  }
  return chi2;
}

void heapsort(std::span<double> values)
{
  const std::size_t n = values.size();
  if (n < 2) return;
  auto sift = [&](std::size_t top, std::size_t end) {  // 0-based heap values[0..end)
    const double v = values[top];
    std::size_t i = top;
    for (std::size_t child = 2 * i + 1; child < end; child = 2 * i + 1) {
      if (child + 1 < end && values[child] < values[child + 1]) ++child;
      if (!(v < values[child])) break;
      values[i] = values[child];
      i = child;
    }
    values[i] = v;
  };
  // The max-heap is built by sifting each parent down from the last parent to the root.
  for (std::size_t l = n / 2; l-- > 0;) sift(l, n);
  // The current maximum is swapped to the end and the heap shrinks by one each time, which leaves
  // the values in ascending order.
  for (std::size_t end = n - 1; end > 0; --end) {
    std::swap(values[0], values[end]);
    sift(0, end);
  }
}

float probks(float lambda)
{
  const float a = -2.0f * lambda * lambda;
  float c = 2.0f, sum = 0.0f, previous = 0.0f;
  // Sums the alternating series 2 sum (-1)^(k-1) exp(-2 k^2 lambda^2). It stops once a term is
  // small next to the previous term or to the sum, and returns 1 when 100 terms do not get there,
  // as happens for small lambda.
  for (int k = 1; k <= 100; ++k) {
    const float term = c * std::exp(a * static_cast<float>(k) * static_cast<float>(k));
    sum += term;
    if (std::abs(term) <= 0.001f * previous || std::abs(term) <= 1.0e-8f * sum) return sum;
    c = -c;
    previous = std::abs(term);
  }
  return 1.0f;
}

ks_result ksstat(std::span<double> z)
{
  // The caller's z values are sorted in place.
  heapsort(z);
  const auto n = static_cast<float>(z.size());
  float d = 0.0f, f0 = 0.0f;
  for (std::size_t j = 1; j <= z.size(); ++j) {
    const auto f = static_cast<float>(evd(z[j - 1]));
    const float fj = static_cast<float>(j) / n;
    // d is the largest distance between the model distribution and the empirical step function,
    // taken on both sides of each step.
    d = std::max({d, std::abs(f0 - f), std::abs(fj - f)});
    f0 = fj;
  }
  const float s = std::sqrt(n);
  // The statistic is scaled by sqrt(n) + 0.12 + 0.11 / sqrt(n) before it is turned into a
  // probability.
  return {d, probks((s + 0.12f + 0.11f / s) * d)};
}

void write_zscore_histogram(const zscore_histogram& h, std::int32_t iteration)
{
  const bool scan_layout = iteration <= 0;
  // The scan layout, chosen by an iteration of 0 or below, is written only at level 1 and above;
  // the iteration layout is always written.
  if (scan_layout && io_routines::wrt_level(1) <= 0) return;
  log_routines::logout("\nHISTOGRAM OF Z-SCORES:\n");
  if (scan_layout) log_routines::logout("[z-score, observed freq, expected freq]\n");
  for (std::size_t q = 0; q < h.x.size(); ++q) {
    std::string line = "Z:  ";
    if (!scan_layout) line += format_fields::integer(iteration, 8);
    // A histogram without expected values prints 0 in the third column.
    line += stat_fields({h.x[q], h.y1[q], q < h.y2.size() ? h.y2[q] : 0.0f}, 10, 5);
    log_routines::logout(line);
  }
}

}  // namespace trv::profile_routines
