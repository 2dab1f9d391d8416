// Speed of the density restraint:
// - density_forces with derivatives (GAUSS, no filter, CCF) for 1,000,
//   5,000 and 20,000 atoms at resolution 5 A on 1.5 A voxels (w = 7, 3,375
//   cells per atom) on one 96^3 map, in evaluations per second: the cost
//   grows with the atoms, not with the map;
// - the set-up allocate_em (the model density of all atoms on the map's
//   grid) and one LCCF evaluation, for 5,000 atoms on maps of 64^3, 128^3
//   and 256^3 points, which grow with the map.
// The atoms are a seeded cloud at protein density, read as a PDB model; the
// map is their own GAUSS density. The benchmark runs in a temporary
// directory, or in TRV_EM_BENCH_DIR when set, which then keeps the atoms
// "restraint_<atoms>_<map edge>.pdb" for
// tools/verify/density_restraint_vs_gemmi.py.
#include "bench_support.hpp"
#include "em_bench_support.hpp"
#include "em/em_routines.hpp"
#include "em/em_support_routines.hpp"
#include "objects/memory_density.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace esr = trv::em_support_routines;

constexpr float restraint_voxel = 1.5f, restraint_resolution = 5.0f;

// A model of `natoms` cloud atoms centred in an n^3 map of 1.5 A voxels,
// the map holding their GAUSS density, and the EM state set up for them.
struct RestraintCase {
  trv::bench::em_bench_directory where{"trv_density_restraint_bench"};
  trv::bench::ModelReading reading{TRV_SOURCE_DIR, "PDB"};
  trv::density map;
  std::vector<int> selected;

  RestraintCase(int natoms, int n)
  {
    const double centre = 0.5 * n * restraint_voxel;
    const auto atoms = trv::bench::em_cloud(natoms, centre, 1.684 * std::cbrt(natoms), 17);
    const std::string pdb = "restraint_" + std::to_string(natoms) + "_" + std::to_string(n) + ".pdb";
    trv::bench::em_write_pdb(pdb, atoms);
    if (reading.read(pdb) != 0) std::abort();
    trv::bench::em_shape_map(map, n, restraint_voxel, restraint_resolution, 2);
    map.ccf_type = 1;
    selected.resize(static_cast<std::size_t>(reading.mdl->cd.natm));
    for (std::size_t a = 0; a < selected.size(); ++a) selected[a] = static_cast<int>(a) + 1;
    setup();
    // The map: the atoms' own density; the set-up again for its norm.
    const auto& g = trv::em_common::gridprot.elements();
    std::ranges::transform(g, map.grid.elements().begin(), [](double v) { return static_cast<float>(v); });
    float sum = 0;
    for (const float v : map.grid.elements()) sum += v * v;
    map.map_sumsq = sum;
    setup();
  }
  void setup() { esr::allocate_em(map, *reading.mdl, selected, *reading.libs); }
};

void DensityForces(benchmark::State& state)
{
  const int natoms = static_cast<int>(state.range(0));
  RestraintCase c(natoms, 96);
  trv::model& m = *c.reading.mdl;
  const int n = m.cd.natm;
  std::vector<float> dx(static_cast<std::size_t>(n)), dy(dx), dz(dx);
  const trv::gradient_arrays grad{dx.data(), dy.data(), dz.data()};
  for (auto _ : state) {
    trv::em_routines::density_forces(c.map, true, m.cd.x.data(), m.cd.y.data(), m.cd.z.data(), grad, 1.0f, n);
    benchmark::DoNotOptimize(dx.data());
  }
  state.counters["atoms"] = n;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void SetUp(benchmark::State& state)
{
  RestraintCase c(5000, static_cast<int>(state.range(0)));
  for (auto _ : state) c.setup();
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void LccfEvaluation(benchmark::State& state)
{
  RestraintCase c(5000, static_cast<int>(state.range(0)));
  const trv::bench::QuietStdout quiet;
  for (auto _ : state) {
    double score = 0;
    esr::lccf_pdb2map(c.map, 1, score);
    benchmark::DoNotOptimize(score);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

}  // namespace

// atoms
BENCHMARK(DensityForces)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
// map edge
BENCHMARK(SetUp)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(LccfEvaluation)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
