// The score statistics over 10^6 seeded scores: the regression, z-scores,
// e-values and the distribution checks (histogram, chi-square and the
// Kolmogorov-Smirnov statistic). With TRV_BENCH_STATS_OUT set the scores
// and lengths are also written there as "length score" lines, for the
// peer-check script (tools/verify/profile_stats_scipy.py).
#include "bench_support.hpp"

#include "profiles/profile_statistics.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

namespace pr = trv::profile_routines;

struct StatsCorpus {
  std::vector<float> scores;
  std::vector<std::int32_t> lengths;
  StatsCorpus()
  {
    trv::bench::start_with_residue_types(TRV_SOURCE_DIR);  // messages and a quiet log
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const int n = 1000000;
    scores.resize(n);
    lengths.resize(n);
    for (int i = 0; i < n; ++i) {
      const auto len = static_cast<std::int32_t>(std::lround(std::exp(std::log(20.0) + u(rng) * std::log(100.0))));
      lengths[static_cast<std::size_t>(i)] = len;
      scores[static_cast<std::size_t>(i)] =
          static_cast<float>(10.0 + 5.0 * std::log(len) - 1.3 * std::log(-std::log(u(rng))));
    }
    if (const char* out = std::getenv("TRV_BENCH_STATS_OUT")) {
      std::FILE* f = std::fopen(out, "w");
      if (!f) std::abort();
      for (int i = 0; i < n; ++i) std::fprintf(f, "%d %.9g\n", lengths[static_cast<std::size_t>(i)], scores[static_cast<std::size_t>(i)]);
      std::fclose(f);
    }
  }
};

void BM_ScoreStatistics(benchmark::State& state)
{
  static const StatsCorpus c;
  std::vector<double> z(c.scores.size()), e(c.scores.size());
  for (auto _ : state) {
    const pr::score_model m = pr::regress_param(c.scores, c.lengths);
    pr::get_zscore(c.scores, c.lengths, m, z);
    pr::get_evalue(z, e);
    pr::zscore_histogram h = pr::get_zhist(z, -4.0f, 0.1f, 121);
    pr::get_zdistr(h);
    benchmark::DoNotOptimize(pr::get_chisq(h.y1, h.y2));
    benchmark::DoNotOptimize(pr::ksstat(z));
  }
}
BENCHMARK(BM_ScoreStatistics)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
