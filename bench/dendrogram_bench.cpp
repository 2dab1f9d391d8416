// Speed of the weighted pair-group clustering (dendrogram_module::wpga) on
// random symmetric distance matrices of 50 and 500 objects; each pass
// costs about n^2, and the matrix is copied afresh for every run (the copy
// is inside the timing, a small part of it). Counter: objects per second.
// Counter "scipy_ratio": our seconds per run over those of SciPy's
// weighted linkage (scipy.cluster.hierarchy.linkage, method "weighted") on
// a random matrix of the same n, timed by /usr/bin/python3; absent when
// SciPy is not importable there.
//
// The dendrogram command (reading the matrix file, clustering, drawing in
// the log, which is switched off, and a cut) on generated files of 1,000
// and 2,000 objects: counters "cluster_s" (wpga alone on the matrix read
// from the file), "passes" (wpga's passes) and "scipy_ratio" (cluster_s
// over SciPy's weighted linkage of the same file).
#include "alignment/clustering/dendrogram_module.hpp"
#include "bench_support.hpp"
#include "objects/special_common.hpp"

#include <tarvesse/log.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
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

// Seconds per weighted linkage of n objects in SciPy, or 0 when SciPy or
// the interpreter is missing; measured once per n.
double scipy_seconds(int n)
{
  static std::map<int, double> measured;
  if (const auto it = measured.find(n); it != measured.end()) return it->second;
  const char* script =
      "import sys, timeit\n"
      "try:\n"
      "    import numpy as np\n"
      "    from scipy.cluster.hierarchy import linkage\n"
      "except ImportError:\n"
      "    print(0); sys.exit()\n"
      "n = int(sys.argv[1])\n"
      "v = np.random.default_rng(12345).uniform(0.0, 10.0, n * (n - 1) // 2)\n"
      "t = timeit.Timer(lambda: linkage(v, method=\"weighted\"))\n"
      "k, _ = t.autorange()\n"
      "print(min(t.repeat(3, k)) / k)\n";
  return measured[n] = trv::bench::python_number(script, std::to_string(n));
}

void BM_Wpga(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  const std::vector<float> matrix = random_matrix(n);
  std::vector<int> ipair2(2 * static_cast<std::size_t>(n));
  std::vector<float> xlev(static_cast<std::size_t>(n)), xsim(static_cast<std::size_t>(n));
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::vector<float> d = matrix;
    trv::dendrogram_module::wpga(d, n, n, ipair2, xlev, xsim);
    benchmark::DoNotOptimize(xlev.data());
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  if (const double peer = scipy_seconds(n); peer > 0.0)
    state.counters["scipy_ratio"] = elapsed.count() / static_cast<double>(state.iterations()) / peer;
  state.counters["objects/s"] =
      benchmark::Counter(static_cast<double>(n) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Wpga)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

// A matrix file of n objects in the system's temporary directory.
std::string matrix_file(int n)
{
  const std::vector<float> d = random_matrix(n);
  const auto path = std::filesystem::temp_directory_path() / ("trv_dendrogram_bench." + std::to_string(n));
  std::ofstream out(path);
  out << n << "\n";
  char value[32];
  for (int i = 0; i < n; ++i) {
    char label[16];
    std::snprintf(label, sizeof label, "o%-9d", i + 1);
    out << label;
    for (int j = 0; j < n; ++j) {
      std::snprintf(value, sizeof value, " %.4f", static_cast<double>(d[i + static_cast<std::size_t>(j) * n]));
      out << value;
    }
    out << "\n";
  }
  return path.string();
}

// Seconds per weighted linkage of the matrix in `file` in SciPy (0 when
// missing).
double scipy_file_seconds(const std::string& file)
{
  const char* script =
      "import sys, timeit\n"
      "try:\n"
      "    import numpy as np\n"
      "    from scipy.cluster.hierarchy import linkage\n"
      "    from scipy.spatial.distance import squareform\n"
      "except ImportError:\n"
      "    print(0); sys.exit()\n"
      "rows = open(sys.argv[1]).read().splitlines()[1:]\n"
      "d = np.array([[float(v) for v in r[10:].split()] for r in rows])\n"
      "v = squareform(d, checks=False)\n"
      "t = timeit.Timer(lambda: linkage(v, method=\"weighted\"))\n"
      "print(min(t.repeat(3, 1)))\n";
  return trv::bench::python_number(script, file);
}

void BM_DendrogramCommand(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  trv::special_common::tarvesse_initialized = true;
  const std::string file = matrix_file(n);
  const int output = trv_log_get(0);
  trv_log_set(0, 0);
  for (auto _ : state) trv::dendrogram_module::dendrogram(file, 30.0f);
  trv_log_set(0, output);

  // The clustering alone, on the matrix as read.
  const std::vector<trv::dendrogram_module::matrix_row> rows = trv::dendrogram_module::read_matrix_rows(file);
  std::vector<float> d(static_cast<std::size_t>(n) * n, 0.0f);
  for (int i = 0; i < n; ++i)
    for (std::size_t j = 0; j < rows[i].values.size(); ++j) d[i + j * n] = rows[i].values[j];
  std::vector<int> ipair2(2 * static_cast<std::size_t>(n));
  std::vector<float> xlev(static_cast<std::size_t>(n)), xsim(static_cast<std::size_t>(n));
  const auto start = std::chrono::steady_clock::now();
  const int passes = trv::dendrogram_module::wpga(d, n, n, ipair2, xlev, xsim);
  const std::chrono::duration<double> cluster = std::chrono::steady_clock::now() - start;
  state.counters["cluster_s"] = cluster.count();
  state.counters["passes"] = passes;
  if (const double peer = scipy_file_seconds(file); peer > 0.0) state.counters["scipy_ratio"] = cluster.count() / peer;
  std::filesystem::remove(file);
}
BENCHMARK(BM_DendrogramCommand)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
