// Speed of the SAXS kernels on point atoms of a compact random cloud (two
// form-factor types, band of 100 or 500 s points):
// - Debye sums (saxs_computeis) with and without the sinc table, and the
//   binned P(r) with its transform (saxs_computepr + saxs_pr2is), reported
//   as pair x point terms per second;
// - the P(r) of the distance-distribution command: the binned histogram
//   alone and with the rebinning and smoothing onto a 1 A grid
//   (saxs_computepr + saxs_resample_pr with smoothing), whose ratio is the
//   command's overhead over the bare histogram;
// - chi with the roll-off fitting layer (saxs_chi), per fit.
#include "objects/memory_array.hpp"
#include "objects/memory_saxsdata.hpp"
#include "numerics/algebra_routines.hpp"
#include "saxs/saxs_routines.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <algorithm>
#include <random>
#include <vector>

namespace {

namespace sr = trv::saxs_routines;

struct Cloud {
  std::vector<double> x, y, z;
  std::vector<int> atoms;
};

// n atoms uniformly in a sphere of protein density (about 0.01 atoms/A^3).
Cloud cloud_of(int n)
{
  std::mt19937 random(12345);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const double radius = std::cbrt(3.0 * n / (4.0 * M_PI * 0.01));
  Cloud c;
  while (static_cast<int>(c.x.size()) < n) {
    const double a = u(random), b = u(random), d = u(random);
    if (a * a + b * b + d * d > 1.0) continue;
    c.x.push_back(radius * a);
    c.y.push_back(radius * b);
    c.z.push_back(radius * d);
    c.atoms.push_back(static_cast<int>(c.x.size()));
  }
  return c;
}

void shape(trv::saxsdata& sx, const Cloud& c, int ns, bool tables)
{
  const int n = static_cast<int>(c.x.size());
  sx.ns = sx.maxns = ns;
  sx.natomtyp = 2;
  for (trv::Array<double, 1>* a : {&sx.s, &sx.w_s, &sx.intensity, &sx.int_exp, &sx.sigma_exp})
    trv::memory_array::alloc1real8(*a, 1, ns, false, "bench", "saxs");
  trv::memory_array::alloc2real8(sx.formfactor, 1, 3, 1, ns, false, "bench", "formfactor");
  for (int i = 1; i <= ns; ++i) {
    const double s = 0.5 * (i - 1) / (ns - 1);
    sx.s(i) = s;
    sx.w_s(i) = 1.0;
    sx.sigma_exp(i) = 1.0;
    sx.formfactor(1, i) = 6.0 * std::exp(-2.0 * s * s);
    sx.formfactor(2, i) = 8.0 * std::exp(-s * s);
    sx.formfactor(3, i) = 0.0;
  }
  sx.s_low = 0.0;
  sx.s_hi = 0.5;
  trv::memory_array::alloc1int(sx.atmindx, 1, n, false, "bench", "atmindx");
  trv::memory_array::alloc1int(sx.isaxsatm, 1, n, false, "bench", "isaxsatm");
  for (int a = 1; a <= n; ++a) sx.atmindx(a) = 1 + a % 2, sx.isaxsatm(a) = a;
  sx.nsaxsatm = n;
  sx.dr = 0.5;
  sx.nr = 400;
  trv::memory_array::alloc1real8(sx.p_r, 1, sx.nr, false, "bench", "p_r");
  sx.use_lookup = tables;
  if (tables) {
    const int n_tab = static_cast<int>(0.5 * 500 * sx.nr * sx.dr) + 1;
    sx.nlookup = 500;
    sx.lookup_step = 0.002;
    trv::memory_array::alloc1real8(sx.sinc_lookup, 1, n_tab, false, "bench", "sinc");
    trv::memory_array::alloc1real8(sx.cos_lookup, 1, n_tab, false, "bench", "cos");
    for (int i = 1; i <= n_tab; ++i) {
      sx.sinc_lookup(i) = trv::algebra_routines::sinc((i - 1) * 0.002);
      sx.cos_lookup(i) = std::cos((i - 1) * 0.002);
    }
  }
}

// atoms, s points, tables (0/1)
void DebyeSum(benchmark::State& state)
{
  const Cloud c = cloud_of(static_cast<int>(state.range(0)));
  trv::saxsdata sx;
  shape(sx, c, static_cast<int>(state.range(1)), state.range(2) != 0);
  const int n = static_cast<int>(c.x.size());
  for (auto _ : state) {
    int ierr = 0;
    sr::saxs_computeis(sx, c.x.data(), c.y.data(), c.z.data(), n, n, c.atoms.data(), ierr);
    benchmark::DoNotOptimize(sx.intensity(2));
  }
  const double terms = 0.5 * n * (n - 1.0) * static_cast<double>(state.range(1));
  state.counters["terms/s"] = benchmark::Counter(terms * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// atoms, s points
void DistanceDistribution(benchmark::State& state)
{
  const Cloud c = cloud_of(static_cast<int>(state.range(0)));
  trv::saxsdata sx;
  shape(sx, c, static_cast<int>(state.range(1)), false);
  const int n = static_cast<int>(c.x.size());
  for (auto _ : state) {
    int ierr = 0;
    sr::saxs_computepr(sx, c.x.data(), c.y.data(), c.z.data(), n, n, c.atoms.data(), ierr);
    sr::saxs_pr2is(sx);
    benchmark::DoNotOptimize(sx.intensity(2));
  }
  const double terms = 0.5 * n * (n - 1.0) * static_cast<double>(state.range(1));
  state.counters["terms/s"] = benchmark::Counter(terms * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// atoms, resampled (0/1)
void ResampledDistribution(benchmark::State& state)
{
  const Cloud c = cloud_of(static_cast<int>(state.range(0)));
  trv::saxsdata sx;
  shape(sx, c, 100, false);
  const int n = static_cast<int>(c.x.size());
  sx.nr = 800;
  trv::memory_array::alloc1real8(sx.p_r, 1, sx.nr, false, "bench", "p_r");
  sx.pr_smooth = true;
  sx.s_max = 0.5;
  sx.dr_exp = 1.0;
  const int n_out = 401;  // covers every model bin, so the smoothing runs
  std::vector<double> out(n_out), r_out(n_out);
  for (int i = 0; i < n_out; ++i) r_out[i] = i * 1.0;
  for (auto _ : state) {
    int ierr = 0;
    sr::saxs_computepr(sx, c.x.data(), c.y.data(), c.z.data(), n, n, c.atoms.data(), ierr);
    if (state.range(1) != 0) {
      std::fill(out.begin(), out.end(), 0.0);
      sr::saxs_resample_pr(sx, 1.0, n_out, out.data(), r_out.data(), ierr);
    }
    benchmark::DoNotOptimize(out[5]);
  }
}

// band points, roll-off (0/1)
void Chi(benchmark::State& state)
{
  const Cloud c = cloud_of(200);
  trv::saxsdata sx;
  const int ns = static_cast<int>(state.range(0));
  shape(sx, c, ns, false);
  int ierr = 0;
  sr::saxs_computeis(sx, c.x.data(), c.y.data(), c.z.data(), 200, 200, c.atoms.data(), ierr);
  std::vector<double> bare(sx.intensity.data(), sx.intensity.data() + ns);
  for (int i = 1; i <= ns; ++i) sx.int_exp(i) = 2.0 * (1.0 - 0.3 * std::exp(-12.0 * sx.s(i) * sx.s(i))) * bare[i - 1];
  sx.use_rolloff = state.range(1) != 0;
  for (auto _ : state) {
    std::copy(bare.begin(), bare.end(), sx.intensity.data());
    sx.fit_par1 = 5.0;
    sx.fit_par2 = 0.0;
    benchmark::DoNotOptimize(sr::saxs_chi(sx, 1, ns));
  }
}

}  // namespace

BENCHMARK(DebyeSum)->ArgsProduct({{1000, 5000}, {100, 500}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(DistanceDistribution)->ArgsProduct({{1000, 5000, 20000}, {100, 500}})->Unit(benchmark::kMillisecond);
BENCHMARK(ResampledDistribution)->ArgsProduct({{20000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(Chi)->ArgsProduct({{100, 500}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
