// Speed of the coordinate kernels (rmsq3, trnsf1, centr3) on 10^3 to 10^6
// atoms and of the 4 x 4 eigen-decomposition, each beside a plain scalar
// loop kept from vectorising, to show what the separate x, y, z arrays gain.
#include "numerics/algebra_routines.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <vector>

namespace {

namespace ar = trv::algebra_routines;

#if defined(__GNUC__) && !defined(__clang__)
// On GCC the loop and SLP vectorisers are turned off for these functions, and noinline keeps them
// from being inlined into a benchmark whose own optimisation could vectorise them again.
#define TRV_SCALAR_LOOP __attribute__((noinline, optimize("no-tree-vectorize", "no-tree-slp-vectorize")))
#else
// Elsewhere only inlining is blocked, so the compiler may still vectorise these loops.
#define TRV_SCALAR_LOOP __attribute__((noinline))
#endif

// The three coordinates sit in separate arrays of uniform values in [-50, 50]; a seed always gives
// the same points, so a(n, 1) and b(n, 2) differ from each other but repeat from run to run.
struct Coords {
  std::vector<float> x, y, z;
  explicit Coords(std::int64_t n, unsigned seed)
  {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(-50.0f, 50.0f);
    for (std::int64_t i = 0; i < n; ++i) {
      x.push_back(u(gen));
      y.push_back(u(gen));
      z.push_back(u(gen));
    }
  }
};

// Read by columns, as scalar_trnsf1 does, each column has unit length and the columns are
// perpendicular. For example 0.36² + 0.48² + 0.8² = 1, and the first two columns give -0.288 +
// 0.288 + 0 = 0.
constexpr std::array<float, 9> rotation = {0.36f, 0.48f, -0.8f, -0.8f, 0.6f, 0.0f, 0.48f, 0.64f, 0.6f};
constexpr std::array<float, 3> shift = {1.0f, -2.0f, 0.5f};

// ------------------------------------------------- scalar reference loops

TRV_SCALAR_LOOP float scalar_rmsq3(const float* x1, const float* y1, const float* z1, const float* x2, const float* y2,
                                   const float* z2, int n)
{
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) {
    const float dx = x2[i] - x1[i], dy = y2[i] - y1[i], dz = z2[i] - z1[i];
    sum += dx * dx + dy * dy + dz * dz;
  }
  // This is the root of the mean squared distance; n = 0 gives 0 and avoids dividing by zero.
  return n > 0 ? std::sqrt(sum / static_cast<float>(n)) : 0.0f;
}

TRV_SCALAR_LOOP void scalar_trnsf1(float* x, float* y, float* z, int n, const float* r, const float* t)
{
  for (int i = 0; i < n; ++i) {
    // The old values are copied first, because the new y and z still need the x that the next line
    // overwrites.
    const float px = x[i], py = y[i], pz = z[i];
    // r is read by columns: r[0], r[3] and r[6] weight px, py and pz in the new x.
    x[i] = r[0] * px + r[3] * py + r[6] * pz + t[0];
    y[i] = r[1] * px + r[4] * py + r[7] * pz + t[1];
    z[i] = r[2] * px + r[5] * py + r[8] * pz + t[2];
  }
}

TRV_SCALAR_LOOP void scalar_centr3(float* x, float* y, float* z, int n, float* c)
{
  float sx = 0.0f, sy = 0.0f, sz = 0.0f;
  for (int i = 0; i < n; ++i) {
    sx += x[i];
    sy += y[i];
    sz += z[i];
  }
  // The first pass finds the centroid and the second pass subtracts it, so after the first
  // iteration the points are centred and later calls find a centroid near zero.
  c[0] = sx / static_cast<float>(n);
  c[1] = sy / static_cast<float>(n);
  c[2] = sz / static_cast<float>(n);
  for (int i = 0; i < n; ++i) {
    x[i] -= c[0];
    y[i] -= c[1];
    z[i] -= c[2];
  }
}

// ------------------------------------------------------------ benchmarks

void atom_sizes(benchmark::internal::Benchmark* b)
{
  // Each benchmark that applies this runs once for each of the four sizes.
  for (std::int64_t n : {1000, 10000, 100000, 1000000}) b->Arg(n);
}

void BM_rmsq3(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  // Two different seeds keep the two point sets apart, so each distance is nonzero.
  const Coords a(n, 1), b(n, 2);
  for (auto _ : state) benchmark::DoNotOptimize(ar::rmsq3(a.x.data(), a.y.data(), a.z.data(), b.x.data(), b.y.data(), b.z.data(), n));
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_rmsq3)->Apply(atom_sizes);

void BM_rmsq3_scalar(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  const Coords a(n, 1), b(n, 2);
  for (auto _ : state)
    benchmark::DoNotOptimize(scalar_rmsq3(a.x.data(), a.y.data(), a.z.data(), b.x.data(), b.y.data(), b.z.data(), n));
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_rmsq3_scalar)->Apply(atom_sizes);

void BM_trnsf1(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  Coords a(n, 3);
  for (auto _ : state) {
    // The transform works in place, so each iteration starts from the previous output;
    // ClobberMemory forces the stores to count as used.
    ar::trnsf1(a.x.data(), a.y.data(), a.z.data(), n, rotation, shift);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_trnsf1)->Apply(atom_sizes);

void BM_trnsf1_scalar(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  Coords a(n, 3);
  for (auto _ : state) {
    scalar_trnsf1(a.x.data(), a.y.data(), a.z.data(), n, rotation.data(), shift.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_trnsf1_scalar)->Apply(atom_sizes);

void BM_centr3(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  Coords a(n, 4);
  float c[3];
  for (auto _ : state) {
    ar::centr3(a.x.data(), a.y.data(), a.z.data(), n, c);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_centr3)->Apply(atom_sizes);

void BM_centr3_scalar(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  Coords a(n, 4);
  float c[3];
  for (auto _ : state) {
    scalar_centr3(a.x.data(), a.y.data(), a.z.data(), n, c);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_centr3_scalar)->Apply(atom_sizes);

void BM_meigns_4x4(benchmark::State& state)
{
  std::mt19937 gen(5);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::array<float, 16> sym;
  // Each draw goes to both (i, j) and (j, i) of the column-major array, so the matrix is
  // symmetric.
  for (int i = 0; i < 4; ++i)
    for (int j = i; j < 4; ++j) sym[i + 4 * j] = sym[j + 4 * i] = u(gen);
  std::array<float, 16> a, v;
  std::array<float, 4> d;
  for (auto _ : state) {
    // Copying inside the loop gives every call the same input matrix, whatever meigns leaves in a;
    // the copy is timed along with the call.
    a = sym;
    ar::meigns(a.data(), d.data(), v.data(), 4, 4);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_meigns_4x4);

}  // namespace

BENCHMARK_MAIN();
