// Score statistics of database searches: length-corrected z-scores from a
// straight line in ln(length) fitted to binned scores, extreme-value
// e-values, and the checks of a set of z-scores against the standard
// extreme-value distribution (histogram, chi-square, Kolmogorov-Smirnov).
//
// Binning, fits, the regression and the z-scores run in single precision
// (this source is compiled without floating-point contraction, so that
// values on computed bin bounds fall the same way on every host); z-scores
// are stored and e-values computed in double precision. Nothing is kept
// between calls.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace trv::profile_routines {

// ---- Binning and fits ----

// Scores grouped into bins of one width in x: nb kept bins in increasing x.
// Row k of hist/lhist (k from 1) holds, in columns 1..binfreq(k), the scores
// and x values of the bin's members in input order; the rest is zero. M is
// the largest member count of any bin, dropped ones included.
struct score_bins {
  std::int32_t nb = 0;
  std::int32_t m = 0;
  std::vector<std::int32_t> binfreq;  // [k - 1]
  std::vector<float> binmean, binstdd, binsem, binmidp;
  std::vector<float> hist, lhist;  // [(k - 1) * m + (j - 1)]
  float score(std::int32_t k, std::int32_t j) const { return hist[static_cast<std::size_t>((k - 1) * m + (j - 1))]; }
  float x(std::int32_t k, std::int32_t j) const { return lhist[static_cast<std::size_t>((k - 1) * m + (j - 1))]; }
};

// Bins j = 1..N0, N0 = nint((hi - lo) / width + 1), bin j holding
// (j - 1) * width + lo <= x < j * width + lo (bounds in single precision).
// Bins with one member, or whose members share one score, are dropped.
score_bins bin_scores(std::span<const float> y, std::span<const float> x, float width);

struct line_fit {
  float a = 0, b = 0, siga = 0, sigb = 0, chi2 = 0, r = 0;
};
// Weighted least-squares line y = a + b x with standard deviations sig.
line_fit fit(std::span<const float> x, std::span<const float> y, std::span<const float> sig);

// sqrt(sum (v - centre)^2 / (m - 1)).
float get_stddev(std::span<const float> values, float centre);
struct value_stats {
  float mean = 0, sd = 0, sem = 0;
};
// Mean, standard deviation (divisor m - 1) and standard error of the mean.
value_stats get_stat(std::span<const float> values);
// sum |y - a - x b| / m.
float get_av_rse(std::span<const float> y, std::span<const float> x, float a, float b);
// One pruning step: the members of every bin whose (score - p) / d lies in
// [-3, 5], p the line at the bin centre and d the members' spread about
// it, appended to kept_scores and kept_x (cleared first); returns their
// number.
std::int32_t prune_by_zsc(const score_bins& bins, float a, float b, std::vector<float>& kept_scores,
                          std::vector<float>& kept_x);

// The members of every bin whose mean lies within 3 e of the line (both
// ends included) into scores/x (cleared first): the final pass's selection.
void collect_final_pass(const score_bins& bins, float a, float b, float e, std::vector<float>& scores,
                        std::vector<float>& x);
// sqrt(sum over bins and members of (score - (a + b midp))^2 / members):
// residuals against the line at the bin centre, divided by the member count.
float residual_spread(const score_bins& bins, float a, float b);

// ---- Score model, z-scores and e-values ----

struct score_model {
  float a = 0, b = 0, c = 0;
};
// Fits the expected score a + b ln(length) and the residual spread c: a
// first fit over bins of width 0.1 in ln(length), up to five pruning cycles
// (prune_by_zsc and a new binning), a final pass over the bins within
// 3 x the average residual of the line, and c from the final bins'
// members about the line at their bin centres. Every binning is checked:
// fewer than 3 kept bins is 657 and a failure, 3 to 9 the warning 656.
// A length below 1 is refused (850) before anything is computed. Logs the
// average residual standard error and deviation (values in "%g"), and with
// the output level above 1 the fit lines, cycle lines and bin tables.
score_model regress_param(std::span<const float> scores, std::span<const std::int32_t> lengths);
// z_i = ((s_i - a) - ln(L_i) b) / c in single precision; lengths below 1
// are refused (850).
void get_zscore(std::span<const float> scores, std::span<const std::int32_t> lengths, const score_model& model,
                std::span<double> z);
// e_i = (1 - exp(-exp(t_i))) n with t_i = -z_i pi / sqrt(6) - gamma: the
// expected number among n standard extreme-value draws with a z-score of at
// least z_i.
void get_evalue(std::span<const double> z, std::span<double> e);

// ---- Distribution checks ----

// The standard extreme-value distribution function at z (double).
double evd(double z);
// A histogram of z-scores: centres x and observed densities y1 (count / (n
// width)) of nbins bins from zmin; bounds computed in single precision.
struct zscore_histogram {
  std::vector<float> x, y1, y2;
};
zscore_histogram get_zhist(std::span<const double> z, float zmin, float width, std::int32_t nbins);
// y2: the standard extreme-value density at each centre (single precision).
void get_zdistr(zscore_histogram& h);
// sum (o - e)^2 / (o + e) over the bins (a bin where both are 0 adds 0).
float get_chisq(std::span<const float> observed, std::span<const float> expected);
struct ks_result {
  float d = 0, q = 0;
};
// Kolmogorov-Smirnov D of the z-scores against evd and its significance.
// Sorts z in place (ascending): pass a copy to keep the order.
ks_result ksstat(std::span<double> z);
// Ascending heap sort in place.
void heapsort(std::span<double> values);
// Kolmogorov-Smirnov significance Q(lambda) (series of at most 100 terms;
// 1.0 when it does not settle).
float probks(float lambda);

// The histogram report in the log at the output level: with iteration <= 0
// the scanning layout (a title record, a column record, "Z:" lines; only
// when the output level's setting is above 0), otherwise the building
// layout (the title record, "Z:" lines carrying the iteration in 8 columns).
void write_zscore_histogram(const zscore_histogram& h, std::int32_t iteration);

}  // namespace trv::profile_routines
