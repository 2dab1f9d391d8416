// Speed of the SAXS kernels on point atoms of a compact random cloud (two
// form-factor types, band of 100 or 500 s points):
// - Debye sums (saxs_computeis) with and without the sinc table, and the
//   binned P(r) with its transform (saxs_computepr + saxs_pr2is), reported
//   as pair x point terms per second, for 1,000, 5,000 and 20,000 atoms
//   (the Debye sums of 20,000 atoms run once: minutes each without the
//   table, so only at 100 points);
// - the P(r) of the distance-distribution command: the binned histogram
//   alone and with the rebinning and smoothing onto a 1 A grid
//   (saxs_computepr + saxs_resample_pr with smoothing), whose ratio is the
//   command's overhead over the bare histogram;
// - chi with the roll-off fitting layer (saxs_chi), per fit;
// - the set-up command (ini_saxs, "allh", 101 s points) on the helix
//   fixture with and without sinc and cosine tables of 10^6 entries
//   (s_max 0.5, 4,000 bins of 1 A: int(0.5 500 4000 1) + 1 entries).
#include "bench_support.hpp"
#include "saxs_data.hpp"

#include "saxs/ini_saxs_module.hpp"

#include "objects/memory_array.hpp"
#include "objects/memory_saxsdata.hpp"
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
  trv::bench::shape_saxs(sx, static_cast<int>(c.x.size()), ns, tables);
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

// tables (0/1)
void SetUp(benchmark::State& state)
{
  static trv::bench::ModelReading reading(TRV_SOURCE_DIR, "PDB");
  static const int read = reading.read(TRV_SOURCE_DIR "/tests/data/psa/helix.pdb");
  if (read != 0) {
    state.SkipWithError("helix.pdb not read");
    return;
  }
  const std::string file = TRV_SOURCE_DIR "/trvlib/saxs_atoms.lib";
  trv::ini_saxs_module::saxs_settings in;
  in.s_max = 0.5;
  in.maxs = in.ns = 101;
  in.natomtyp = 15;
  in.represtyp = "allh";
  in.formfactor_file = file;
  in.wswitch = "unity";
  in.s_hi = 0.5;
  in.spaceflag = "reciprocal";
  in.rho_solv = 0.334;
  in.use_lookup = state.range(0) != 0;
  in.nr = 4000;
  in.dr = 1.0;
  in.nr_exp = 50;
  in.dr_exp = 1.0;
  std::vector<int> atoms(static_cast<std::size_t>(reading.mdl->cd.natm));
  for (std::size_t a = 0; a < atoms.size(); ++a) atoms[a] = static_cast<int>(a) + 1;
  for (auto _ : state) {
    trv::saxsdata* sx = nullptr;
    trv::memory_saxsdata::new_saxsdata(sx);
    int ierr = 0;
    trv::ini_saxs_module::ini_saxs(*sx, *reading.mdl, atoms.data(), static_cast<int>(atoms.size()), in, ierr);
    if (ierr != 0) state.SkipWithError("set-up failed");
    state.counters["table entries"] = sx->use_lookup ? sx->sinc_lookup.ubound() : 0;
    trv::memory_saxsdata::free_saxsdata(sx);
  }
}

}  // namespace

BENCHMARK(DebyeSum)->ArgsProduct({{1000, 5000}, {100, 500}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(DebyeSum)
    ->Args({20000, 100, 0})
    ->Args({20000, 100, 1})
    ->Args({20000, 500, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(DistanceDistribution)->ArgsProduct({{1000, 5000, 20000}, {100, 500}})->Unit(benchmark::kMillisecond);
BENCHMARK(ResampledDistribution)->ArgsProduct({{20000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(Chi)->ArgsProduct({{100, 500}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(SetUp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
