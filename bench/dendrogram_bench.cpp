// Speed of the weighted pair-group clustering (dendrogram_module::wpga) on
// random symmetric distance matrices of 50 and 500 objects; each pass
// costs about n^2, and the matrix is copied afresh for every run (the copy
// is inside the timing, a small part of it). Counter: objects per second.
// A peer's weighted linkage can be timed on the same kind of matrix for a
// ratio.
#include "alignment/dendrogram_module.hpp"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

std::vector<float> random_matrix(int n)
{
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> uniform(0.0f, 10.0f);
  std::vector<float> d(static_cast<std::size_t>(n) * n, 0.0f);
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      d[i + static_cast<std::size_t>(j) * n] = d[j + static_cast<std::size_t>(i) * n] = uniform(rng);
  return d;
}

void BM_Wpga(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  const std::vector<float> matrix = random_matrix(n);
  std::vector<int> ipair2(2 * static_cast<std::size_t>(n));
  std::vector<float> xlev(static_cast<std::size_t>(n)), xsim(static_cast<std::size_t>(n));
  for (auto _ : state) {
    std::vector<float> d = matrix;
    trv::dendrogram_module::wpga(d, n, n, ipair2, xlev, xsim);
    benchmark::DoNotOptimize(xlev.data());
  }
  state.counters["objects/s"] =
      benchmark::Counter(static_cast<double>(n) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Wpga)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
