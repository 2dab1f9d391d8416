// Length-corrected z-scores, extreme-value e-values and the checks of a
// z-score distribution.
#include "profiles/profile_statistics.hpp"
#include "runtime/failure.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace trv {
namespace {

namespace pr = profile_routines;

// SetUp loads the message table, clears the error record and saves output switch 0; some tests
// raise it to 2 or drop it to 0, and TearDown writes the saved value back so later tests start
// from it.
class ScoreStatisticsTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    test::load_messages();
    trv_error_clear();
    output_ = trv_log_get(0);
  }
  void TearDown() override { trv_log_set(0, output_); }
  int records_starting(const std::string& prefix) const
  {
    // rfind with position 0 only tests the start of each record, so a record that merely contains
    // prefix further in is not counted.
    return static_cast<int>(std::count_if(log.records().begin(), log.records().end(),
                                           [&](const std::string& r) { return r.rfind(prefix, 0) == 0; }));
  }
  test::LogCapture log;

private:
  int output_ = 1;
};

TEST_F(ScoreStatisticsTest, BinningByHand)
{
  // Bins of 0.1 from 0: [0, .1) {1, 3}; [.1, .2) {5} (0.1 lies on the bound:
  // upper bin) single, dropped; [.2, .3) {4, 4} one score, dropped;
  // [.3, .4) {2, 6, 10} (0.3 on its bound); [.4, .5) empty: N0 = 5.
  const std::vector<float> x = {0.0f, 0.05f, 0.1f, 0.25f, 0.26f, 0.3f, 0.31f, 0.36f};
  const std::vector<float> y = {1, 3, 5, 4, 4, 2, 6, 10};
  const pr::score_bins b = pr::bin_scores(y, x, 0.1f);
  ASSERT_EQ(b.nb, 2);
  // m is 3, the member count of the fuller kept bin.
  EXPECT_EQ(b.m, 3);
  EXPECT_EQ(b.binfreq, (std::vector<std::int32_t>{2, 3}));
  EXPECT_FLOAT_EQ(b.binmidp[0], 0.05f);
  EXPECT_FLOAT_EQ(b.binmidp[1], 0.35f);
  EXPECT_FLOAT_EQ(b.binmean[0], 2.0f);
  EXPECT_FLOAT_EQ(b.binmean[1], 6.0f);
  // Worked value: the scores 2, 6 and 10 have mean 6 and squared deviations 16, 0 and 16; 32 over
  // n − 1 = 2 gives 16, so the deviation is 4 and the error of the mean is 4/√3.
  EXPECT_FLOAT_EQ(b.binstdd[1], 4.0f);
  EXPECT_FLOAT_EQ(b.binsem[1], 4.0f / std::sqrt(3.0f));
  // hist and lhist hold the scores and x values of the kept bins' members, bin after bin in input
  // order; dropped bins leave nothing.
  EXPECT_EQ(b.hist, (std::vector<float>{1, 3, 0, 2, 6, 10}));
  EXPECT_EQ(b.lhist, (std::vector<float>{0.0f, 0.05f, 0.0f, 0.3f, 0.31f, 0.36f}));
  // Nothing survives: no bins, no arrays.
  const pr::score_bins none = pr::bin_scores(std::vector<float>{2, 2, 2}, std::vector<float>{1, 1.01f, 1.02f}, 0.1f);
  EXPECT_EQ(none.nb, 0);
  EXPECT_TRUE(none.hist.empty());
}

TEST_F(ScoreStatisticsTest, WeightedFitAndSmallStatistics)
{
  const std::vector<float> x = {1, 2, 3, 4}, y = {2.1f, 3.9f, 6.2f, 7.8f}, sig = {0.5f, 0.4f, 0.6f, 0.5f};
  // Reference in double precision.
  double s = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int k = 0; k < 4; ++k) {
    // Each weight is 1/σ², so σ = 0.5 gives 4. The closed-form sums give the intercept, the slope,
    // their errors √(Sxx/Δ) and √(S/Δ), and the correlation −Sx/√(S·Sxx) that fit must match.
    const double w = 1.0 / (double(sig[k]) * sig[k]);
    s += w;
    sx += w * x[k];
    sy += w * y[k];
    sxx += w * x[k] * x[k];
    sxy += w * x[k] * y[k];
  }
  const double d = s * sxx - sx * sx, a = (sxx * sy - sx * sxy) / d, b = (s * sxy - sx * sy) / d;
  double chi2 = 0;
  for (int k = 0; k < 4; ++k) chi2 += std::pow((y[k] - a - b * x[k]) / sig[k], 2);
  const pr::line_fit f = pr::fit(x, y, sig);
  EXPECT_NEAR(f.a, a, 1e-4);
  EXPECT_NEAR(f.b, b, 1e-5);
  EXPECT_NEAR(f.siga, std::sqrt(sxx / d), 1e-5);
  EXPECT_NEAR(f.sigb, std::sqrt(s / d), 1e-6);
  EXPECT_NEAR(f.chi2, chi2, 1e-4);
  EXPECT_NEAR(f.r, -sx / std::sqrt(s * sxx), 1e-6);

  const std::vector<float> v = {1, 2, 3, 6};
  const pr::value_stats st = pr::get_stat(v);
  EXPECT_FLOAT_EQ(st.mean, 3.0f);
  // Worked value: {1, 2, 3, 6} has mean 3 and squared deviations 4, 1, 0 and 9; 14 over n − 1 = 3
  // is the variance, and the error of the mean divides the deviation by √4 = 2.
  EXPECT_FLOAT_EQ(st.sd, std::sqrt(14.0f / 3.0f));
  EXPECT_FLOAT_EQ(st.sem, std::sqrt(14.0f / 3.0f) / 2.0f);
  // With 2 passed as the centre the squared deviations are 1, 0, 1 and 16, so get_stddev measures
  // from the given centre and still divides 18 by n − 1.
  EXPECT_FLOAT_EQ(pr::get_stddev(v, 2.0f), std::sqrt(18.0f / 3.0f));
  EXPECT_FLOAT_EQ(pr::get_av_rse(std::vector<float>{1, 5}, std::vector<float>{0, 1}, 1.0f, 2.0f), 1.0f);
}

// Scores at three lengths, two differing scores each.
TEST_F(ScoreStatisticsTest, RegressionFailuresAndFewBins)
{
  // Empty input and four scores that share one length are both refused with message 657; the
  // second leaves error code 10.
  EXPECT_THROW(pr::regress_param({}, {}), Failure);
  EXPECT_EQ(log.count_message(657), 1);
  const std::vector<float> same_scores = {1, 2, 3, 4};
  const std::vector<std::int32_t> same_lengths = {50, 50, 50, 50};
  EXPECT_THROW(pr::regress_param(same_scores, same_lengths), Failure);
  EXPECT_EQ(log.count_message(657), 2);
  EXPECT_EQ(test::current_error().code, 10);

  log.clear();
  // The pair means 6, 9 and 12 rise by 3 at each doubling of length, a slope near 3/ln 2 ≈ 4.3
  // against log length, so b is expected above 3.
  const std::vector<float> scores = {5, 7, 8, 10, 11, 13};
  const std::vector<std::int32_t> lengths = {10, 10, 20, 20, 40, 40};
  const pr::score_model m = pr::regress_param(scores, lengths);
  // First binning, one cycle that keeps all, the final pass.
  EXPECT_EQ(log.count_message(656), 3);
  EXPECT_GT(m.b, 3.0f);
  EXPECT_GT(m.c, 0.0f);
  // At the default output level only the averaged residual lines are written; the FIT PARAMETERS
  // records need a higher level.
  EXPECT_EQ(records_starting("AVERAGE RESIDUAL STANDARD ERROR: "), 1);
  EXPECT_EQ(records_starting("AVERAGE RESIDUAL STANDARD DEVIATION: "), 1);
  EXPECT_EQ(records_starting("FIT PARAMETERS:"), 0);

  // A length below 1 is refused before anything is computed.
  const std::vector<std::int32_t> zero = {10, 0, 20, 20, 40, 40};
  EXPECT_THROW(pr::regress_param(scores, zero), Failure);
  EXPECT_EQ(log.count_message(850), 1);
  EXPECT_EQ(test::current_error().code, 7);
  std::vector<double> z(6);
  // get_zscore refuses the same lengths.
  EXPECT_THROW(pr::get_zscore(scores, zero, m, z), Failure);
}

TEST_F(ScoreStatisticsTest, VerboseRecordsAndPruningCycles)
{
  // Level 2 makes regress_param write its per-cycle and per-fit records; TearDown restores the
  // level afterwards.
  trv_log_set(0, 2);
  // Twelve lengths; every bin holds noise about 0 and outliers at five
  // scales: each cycle removes the largest one left, so five cycles run.
  std::vector<float> scores;
  std::vector<std::int32_t> lengths;
  for (int l = 0; l < 12; ++l) {
    // The lengths run from 30 to about 30·e^2.75 ≈ 469, each a factor e^0.25 above the last, so
    // all twelve differ.
    const auto len = static_cast<std::int32_t>(std::lround(30.0 * std::exp(0.25 * l)));
    for (int k = 0; k < 30; ++k) {
      // The noise takes the five values −0.6, −0.3, 0, 0.3 and 0.6.
      scores.push_back(0.3f * static_cast<float>(k % 5 - 2));
      lengths.push_back(len);
    }
    for (const float outlier : {-10000.0f, -1000.0f, -100.0f, -10.0f, -5.0f}) {
      scores.push_back(outlier);
      lengths.push_back(len);
    }
  }
  pr::regress_param(scores, lengths);
  EXPECT_EQ(records_starting("NUMBER OF SCORES: "), 5);
  // Seven fit records match the first binning, the five cycles and the final pass; there are 12
  // each of the A, B and C records, as many as there are lengths.
  EXPECT_EQ(records_starting("FIT PARAMETERS:"), 7);
  EXPECT_EQ(records_starting("A:  "), 12);
  EXPECT_EQ(records_starting("B:  "), 12);
  EXPECT_EQ(records_starting("C:  "), 12);
  const auto fit_line = std::find_if(log.records().begin(), log.records().end(),
                                     [](const std::string& r) { return r.rfind("FIT PARAMETERS:", 0) == 0; });
  ASSERT_NE(fit_line, log.records().end());
  // The count 12 is right-aligned in a 10-character field after the 15-character label; the whole
  // record is 85 characters long.
  EXPECT_EQ(fit_line->substr(15, 10), "        12");
  EXPECT_EQ(fit_line->size(), 15u + 2 + 8 + 60);
  const auto cycle = std::find_if(log.records().begin(), log.records().end(),
                                  [](const std::string& r) { return r.rfind("NUMBER OF SCORES: ", 0) == 0; });
  // 12 lengths with 30 + 5 scores each give 420; the first cycle leaves 408 and removes 12, one
  // score per length.
  EXPECT_EQ(*cycle, "NUMBER OF SCORES:        420     420     408      12");

  // A first cycle that loses nothing ends the cycles at once.
  log.clear();
  std::vector<float> tidy;
  std::vector<std::int32_t> tidy_len;
  for (int l = 0; l < 12; ++l)
    for (int k = 0; k < 10; ++k) {
      // Scores change with length but spread only 0.2 within each length and have no outliers, so
      // the first cycle removes nothing.
      tidy.push_back(static_cast<float>(l) + 0.1f * static_cast<float>(k % 3));
      tidy_len.push_back(static_cast<std::int32_t>(std::lround(30.0 * std::exp(0.25 * l))));
    }
  pr::regress_param(tidy, tidy_len);
  EXPECT_EQ(records_starting("NUMBER OF SCORES: "), 1);
}

TEST_F(ScoreStatisticsTest, FinalPassAndSpreadRules)
{
  // Two bins of width 0.1 with centres 0.05 and 0.15; line 0 + 0 x; e = 1.
  const std::vector<float> x = {0.0f, 0.02f, 0.1f, 0.12f};
  const std::vector<float> y = {2.0f, 4.0f, 3.5f, 4.5f};
  const pr::score_bins b = pr::bin_scores(y, x, 0.1f);
  ASSERT_EQ(b.nb, 2);
  std::vector<float> s, l;
  // The first bin's mean lies exactly 3 e from the line and its members are kept; the second lies
  // 4 e away and is left out, so the cut includes its bound.
  pr::collect_final_pass(b, 0.0f, 0.0f, 1.0f, s, l);  // means 3.0 (exactly 3 e) and 4.0
  EXPECT_EQ(s, (std::vector<float>{2.0f, 4.0f}));
  // Residuals against the line at the bin centre (slope 10: 0.5 and 1.5),
  // divided by the member count 4.
  const float spread = pr::residual_spread(b, 0.0f, 10.0f);
  const double expected =
      std::sqrt((std::pow(2.0 - 0.5, 2) + std::pow(4.0 - 0.5, 2) + std::pow(3.5 - 1.5, 2) + std::pow(4.5 - 1.5, 2)) / 4.0);
  EXPECT_NEAR(spread, expected, 1e-5);
}

TEST_F(ScoreStatisticsTest, SyntheticScoresGiveTheLineAndExtremeValueZScores)
{
  std::mt19937 rng(9001);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const int n = 10000;
  std::vector<float> scores(n);
  std::vector<std::int32_t> lengths(n);
  for (int i = 0; i < n; ++i) {
    lengths[static_cast<std::size_t>(i)] =
        static_cast<std::int32_t>(std::lround(std::exp(std::log(20.0) + u(rng) * (std::log(2000.0) - std::log(20.0)))));
    // Lengths are log-uniform between 20 and 2000 and the noise is Gumbel with scale 1.3. The fit
    // should therefore find slope 5 against log length, an intercept raised by the Gumbel mean
    // 0.5772·1.3, and c near the Gumbel deviation 1.3·π/√6 ≈ 1.67.
    const double gumbel = -1.3 * std::log(-std::log(u(rng)));
    scores[static_cast<std::size_t>(i)] =
        static_cast<float>(10.0 + 5.0 * std::log(lengths[static_cast<std::size_t>(i)]) + gumbel);
  }
  const pr::score_model m = pr::regress_param(scores, lengths);
  EXPECT_NEAR(m.b, 5.0, 0.1);
  EXPECT_NEAR(m.a, 10.0 + 0.5772157 * 1.3, 0.3);
  EXPECT_NEAR(m.c, 1.3 * M_PI / std::sqrt(6.0), 0.1 * 1.3 * M_PI / std::sqrt(6.0));
  std::vector<double> z(n), e(n);
  pr::get_zscore(scores, lengths, m, z);
  pr::get_evalue(z, e);
  const pr::ks_result ks = pr::ksstat(z);
  // A KS distance under 0.05 over 10000 z-scores shows they follow closely the distribution ksstat
  // compares them with.
  EXPECT_LT(ks.d, 0.05f);
  // The calls above leave z in ascending order, so z no longer follows the order of scores.
  EXPECT_TRUE(std::is_sorted(z.begin(), z.end()));
}

TEST_F(ScoreStatisticsTest, EvaluesOfKnownZScores)
{
  const std::vector<double> z = {0.0, 3.0, 5.0};
  std::vector<double> e(3);
  pr::get_evalue(z, e);
  // Each e-value divided by the 3 scores is the chance that a standardised extreme-value z is
  // exceeded. Worked for z = 0: exp(−0.5772) = 0.5615, and 1 − exp(−0.5615) = 0.42962.
  EXPECT_NEAR(e[0] / 3, 0.42962, 0.42962 * 1e-5);
  EXPECT_NEAR(e[1] / 3, 0.011904, 0.011904 * 1e-4);
  EXPECT_NEAR(e[2] / 3, 0.00092065, 0.00092065 * 1e-4);
}

TEST_F(ScoreStatisticsTest, DistributionChecks)
{
  // The edge between the first two bins, computed in float as a bin edge would be; the test
  // expects it to fall in the upper bin.
  const double on_bound = static_cast<double>(1.0f * 0.1f + -4.0f);
  const std::vector<double> z = {-4.0, -3.95, on_bound, 8.2, -4.1};
  pr::zscore_histogram h = pr::get_zhist(z, -4.0f, 0.1f, 121);
  ASSERT_EQ(h.x.size(), 121u);
  // y1 divides the counts by all 5 values times the width. 8.2 and −4.1 lie outside the 121 bins
  // from −4.0 and are not binned, yet they stay in the divisor. Bin 0 holds −4.0 and −3.95; bin 1
  // holds the value on the edge.
  EXPECT_FLOAT_EQ(h.y1[0], 2.0f / (5 * 0.1f));
  EXPECT_FLOAT_EQ(h.y1[1], 1.0f / (5 * 0.1f));
  float total = 0.0f;
  for (const float v : h.y1) total += v;
  EXPECT_NEAR(total, 3.0f / (5 * 0.1f), 1e-5);
  // x holds bin centres, from −3.95 up to −4.0 + 120.5·0.1 = 8.05.
  EXPECT_FLOAT_EQ(h.x[0], -3.95f);
  EXPECT_FLOAT_EQ(h.x[120], 8.05f);
  pr::get_zdistr(h);
  const auto peak = std::max_element(h.y2.begin(), h.y2.end()) - h.y2.begin();
  // The expected curve peaks at −0.45 with height 0.4718. These are the mode −0.5772·√6/π and the
  // maximum (π/√6)/e of an extreme-value density with mean 0 and variance 1.
  EXPECT_NEAR(h.x[static_cast<std::size_t>(peak)], -0.45f, 1e-5);
  EXPECT_NEAR(h.y2[static_cast<std::size_t>(peak)], 0.4718f, 1e-4);
  // Empty inputs give a chi-square of 0.
  EXPECT_EQ(pr::get_chisq({}, {}), 0.0f);
  EXPECT_GE(pr::get_chisq(h.y1, h.y2), 0.0f);
  EXPECT_TRUE(std::isfinite(pr::get_chisq(h.y1, h.y2)));

  EXPECT_EQ(pr::probks(0.0f), 1.0f);
  // probks(1) = 2(e^−2 − e^−8 + …) ≈ 0.27, and at 0 the result is exactly 1.
  EXPECT_NEAR(pr::probks(1.0f), 0.27000f, 1e-5);
  EXPECT_NEAR(pr::probks(2.0f), 0.00067093f, 1e-8);

  std::vector<double> one = {0.7};
  const pr::ks_result single = pr::ksstat(one);
  const double f = pr::evd(0.7);
  // A single value makes the sample curve step from 0 to 1 at 0.7, so the distance is the larger
  // of F(0.7) and 1 − F(0.7).
  EXPECT_NEAR(single.d, std::max(f, 1.0 - f), 1e-6);

  std::vector<double> empty, lone = {3.0}, dups = {2, 1, 2, 1, 3}, reversed = {5, 4, 3, 2, 1, 0};
  // Empty and one-element inputs must come back unchanged, duplicates must all stay, and a
  // reversed list must end ascending.
  pr::heapsort(empty);
  pr::heapsort(lone);
  pr::heapsort(dups);
  pr::heapsort(reversed);
  EXPECT_EQ(lone, std::vector<double>{3.0});
  EXPECT_EQ(dups, (std::vector<double>{1, 1, 2, 2, 3}));
  EXPECT_EQ(reversed, (std::vector<double>{0, 1, 2, 3, 4, 5}));
}

TEST_F(ScoreStatisticsTest, HistogramReportLayouts)
{
  pr::zscore_histogram h;
  h.x = {-3.95f, -3.85f, -3.75f};
  h.y1 = {0.0f, 0.5f, 1.25f};
  h.y2 = {0.00001f, 0.1f, 0.2f};
  // With 0 the layout writes a heading, a column legend and one record per bin, each value with
  // five decimals: five records for three bins.
  pr::write_zscore_histogram(h, 0);
  ASSERT_EQ(log.records().size(), 5u);
  EXPECT_EQ(log.records()[0], "\nHISTOGRAM OF Z-SCORES:\n");
  EXPECT_EQ(log.records()[1], "[z-score, observed freq, expected freq]\n");
  EXPECT_EQ(log.records()[2], "Z:    -3.95000   0.00000   0.00001");
  EXPECT_EQ(log.records()[4], "Z:    -3.75000   1.25000   0.20000");
  log.clear();
  // With 3 there is no legend, and each bin record starts with the 3 before its values.
  pr::write_zscore_histogram(h, 3);
  ASSERT_EQ(log.records().size(), 4u);
  EXPECT_EQ(log.records()[0], "\nHISTOGRAM OF Z-SCORES:\n");
  EXPECT_EQ(log.records()[2], "Z:         3  -3.85000   0.50000   0.10000");
  // The scanning layout is silent with the output level at 0.
  log.clear();
  trv_log_set(0, 0);
  pr::write_zscore_histogram(h, 0);
  EXPECT_TRUE(log.records().empty());
}

}  // namespace
}  // namespace trv
