// Speed of multi-dimensional spline restraints: e_spline_module::splint_nd
// on a 36 x 36 table (two closed dihedral dimensions) and a 36 x 36 x 36
// table (two closed, one open), the value alone and the value with the D
// slopes. Reported per evaluation (ns = 1e9 / items_per_second), with
// "grad_per_value" beside the gradient runs: the cost of value plus slopes
// over that of the value, to set against 1.2 D. "allocations" counts heap
// allocations per evaluation once the per-thread scratch has grown (0
// expected).
#include "energy/e_spline_module.hpp"
#include "restraints/spline_restraints_module.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <new>
#include <numbers>
#include <random>
#include <vector>

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t n)
{
  ++allocations;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace es = trv::e_spline_module;

constexpr float pi = std::numbers::pi_v<float>;
constexpr int npoints = 36;

struct Table {
  std::vector<int> block;
  std::vector<float> params;
  std::vector<std::vector<float>> points;  // feature values to evaluate at
};

// A smooth table over ndim dimensions of 36 points, dimensions 1 and 2
// closed over [-pi, pi), dimension 3 open over [0, 7]; 1000 random points.
Table make_table(int ndim)
{
  Table t;
  std::size_t total = 1;
  for (int d = 0; d < ndim; ++d) {
    if (d < 2) t.params.insert(t.params.end(), {-1.0f, -pi, pi, 2.0f * pi / npoints, 0.0f, 0.0f});
    else t.params.insert(t.params.end(), {1.0f, 0.0f, 7.0f, 7.0f / (npoints - 1), 0.0f, 0.0f});
    total *= npoints;
  }
  for (std::size_t p = 0; p < total; ++p) {
    float v = 0.0f;
    std::size_t rest = p;
    for (int d = 0; d < ndim; ++d) {
      v += std::cos(static_cast<float>(d + 1) * 0.17f * static_cast<float>(rest % npoints));
      rest /= npoints;
    }
    t.params.push_back(v);
  }
  t.params.resize(t.params.size() + static_cast<std::size_t>(ndim) * total);
  t.block = {10, npoints, 3, 1, 4 * ndim, static_cast<int>(t.params.size()), ndim};
  for (int d = 1; d < ndim; ++d) t.block.insert(t.block.end(), {npoints, d < 2 ? 3 : 1, 4});
  trv::spline_restraints_module::precalc_ndspline(ndim, t.params, t.block);
  std::mt19937 gen(5);
  std::uniform_real_distribution<float> angle(-pi, pi), distance(0.0f, 7.0f);
  for (int i = 0; i < 1000; ++i) {
    std::vector<float> x;
    for (int d = 0; d < ndim; ++d) x.push_back(d < 2 ? angle(gen) : distance(gen));
    t.points.push_back(std::move(x));
  }
  return t;
}

const Table& table(int ndim)
{
  static std::map<int, Table> tables;
  auto it = tables.find(ndim);
  if (it == tables.end()) it = tables.emplace(ndim, make_table(ndim)).first;
  return it->second;
}

// Seconds per evaluation of the value (slopes off) or of value and slopes.
double seconds_per_evaluation(const Table& t, bool slopes, int rounds)
{
  std::vector<float> out(t.points[0].size());
  float sink = 0.0f;
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r)
    for (const auto& x : t.points) sink += es::splint_nd(x, t.block, t.params, slopes ? std::span<float>(out) : std::span<float>{});
  benchmark::DoNotOptimize(sink);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
         (static_cast<double>(rounds) * static_cast<double>(t.points.size()));
}

void evaluate(benchmark::State& state)
{
  const int ndim = static_cast<int>(state.range(0));
  const bool slopes = state.range(1) != 0;
  const Table& t = table(ndim);
  std::vector<float> out(static_cast<std::size_t>(ndim));
  es::splint_nd(t.points[0], t.block, t.params, out);  // grows the scratch
  const long before = allocations.load();
  std::size_t i = 0, n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        es::splint_nd(t.points[i], t.block, t.params, slopes ? std::span<float>(out) : std::span<float>{}));
    i = (i + 1) % t.points.size();
    ++n;
  }
  state.counters["allocations"] = static_cast<double>(allocations.load() - before) / static_cast<double>(n);
  state.SetItemsProcessed(state.iterations());
  if (slopes) {
    const int rounds = ndim == 2 ? 50 : 1;
    state.counters["grad_per_value"] = seconds_per_evaluation(t, true, rounds) / seconds_per_evaluation(t, false, rounds);
    state.counters["limit_1.2D"] = 1.2 * ndim;
  }
}

BENCHMARK(evaluate)->ArgsProduct({{2, 3}, {0, 1}})->ArgNames({"D", "slopes"})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
