// Speed and memory of the brick-grid volume: volume_module::volume on
// models of about 5,000 and 20,000 atoms, copies of the hairpin fixture
// (tests/data/psa/hairpin.pdb) packed on a cubic lattice with about 3
// Angstrom between copies, at grid units 0.5 and 1.0 Angstrom and 1 or 3
// steps per axis (1 or 27 trials). Reports bricks per second (all bricks
// of all trials: set, marked, filled and counted) and the peak resident
// memory of the process, which must stay near one trial's grid (one byte
// per brick) plus the fill stack actually used.
//
// tools/verify/volume_bricks.py counts the same bricks with NumPy; its
// timings give the ratio to an independent array implementation.
#include "analysis/volume_module.hpp"
#include "bench_support.hpp"
#include "hairpin_lattice.hpp"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace vm = trv::volume_module;

using trv::bench::lattice_of_hairpins;
using trv::bench::radius_of_type;
using trv::bench::Model;

void Volume(benchmark::State& state)
{
  static const trv::libraries* libs = trv::bench::start_with_residue_types(TRV_SOURCE_DIR);
  (void)libs;
  const Model m = lattice_of_hairpins(static_cast<int>(state.range(0)));
  const vm::settings s = {.grid_unit = static_cast<float>(state.range(1)) / 10.0f,
                          .steps = static_cast<int>(state.range(2)),
                          .radii_factor = 1.0f};
  const vm::atom_spheres atoms = {m.x, m.y, m.z, static_cast<int>(m.x.size()), m.types};
  double bricks = 0;
  for (auto _ : state) {
    const vm::result r = vm::volume(s, atoms, radius_of_type);
    bricks += static_cast<double>(r.nx) * r.ny * r.nz * r.trials;
    benchmark::DoNotOptimize(r.protein_volume);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["atoms"] = static_cast<double>(m.x.size());
  state.counters["bricks/s"] = benchmark::Counter(bricks, benchmark::Counter::kIsRate);
  state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

// atoms, grid unit in tenths of an Angstrom, steps per axis
BENCHMARK(Volume)
    ->ArgsProduct({{5000, 20000}, {5, 10}, {1, 3}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

BENCHMARK_MAIN();
