// Speed of the principal-components command (classical scaling of a
// distance matrix; the Jacobi decomposition dominates) on generated
// matrix files of 250 and 1,000 points in three dimensions, with the log
// switched off. Counter "numpy_ratio": our seconds per run over those of
// numpy's eigh of the double-centred matrix of the same file, timed by
// /usr/bin/python3; absent when numpy is not importable there.
#include "alignment/clustering/principal_components_module.hpp"
#include "bench_support.hpp"
#include "runtime/trv_file.hpp"

#include <tarvesse/log.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// A matrix file of n random points in a 10 x 5 x 2 box.
std::string points_matrix_file(int n)
{
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<double> x(n), y(n), z(n);
  for (int i = 0; i < n; ++i) {
    x[i] = 10.0 * uniform(rng);
    y[i] = 5.0 * uniform(rng);
    z[i] = 2.0 * uniform(rng);
  }
  const auto path = std::filesystem::temp_directory_path() / ("trv_pca_bench." + std::to_string(n));
  std::ofstream out(path);
  out << n << "\n";
  char value[32];
  for (int i = 0; i < n; ++i) {
    char label[16];
    std::snprintf(label, sizeof label, "p%-9d", i + 1);
    out << label;
    for (int j = 0; j < n; ++j) {
      std::snprintf(value, sizeof value, " %.5f", std::hypot(x[i] - x[j], y[i] - y[j], z[i] - z[j]));
      out << value;
    }
    out << "\n";
  }
  return path.string();
}

// Seconds of numpy's eigh of the double-centred matrix of `file` (0 when
// numpy is missing).
double numpy_seconds(const std::string& file)
{
  const char* script =
      "import sys, timeit\n"
      "try:\n"
      "    import numpy as np\n"
      "except ImportError:\n"
      "    print(0); sys.exit()\n"
      "rows = open(sys.argv[1]).read().splitlines()[1:]\n"
      "d = np.array([[float(v) for v in r[10:].split()] for r in rows], dtype=np.float32)\n"
      "def scale():\n"
      "    d2 = d * d\n"
      "    g = -0.5 * (d2 - d2.mean(0) - d2.mean(1)[:, None] + d2.mean())\n"
      "    return np.linalg.eigh(g)\n"
      "print(min(timeit.repeat(scale, number=1, repeat=3)))\n";
  return trv::bench::python_number(script, file);
}

void BM_PrincipalComponents(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  const std::string file = points_matrix_file(n);
  const std::string output = file + ".xy";
  const int log_output = trv_log_get(0);
  trv_log_set(0, 0);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    trv::OpenFile fh(file, "r");
    trv::principal_components_module::principal_components(fh, output, 2);
    fh.close();
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  trv_log_set(0, log_output);
  if (const double peer = numpy_seconds(file); peer > 0.0)
    state.counters["numpy_ratio"] = elapsed.count() / static_cast<double>(state.iterations()) / peer;
  std::filesystem::remove(file);
  std::filesystem::remove(output);
}
BENCHMARK(BM_PrincipalComponents)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
