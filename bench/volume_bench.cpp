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

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace vm = trv::volume_module;

// Element radii (Angstrom; Bondi, J. Phys. Chem. 68:441, 1964): C, N, O, S.
const std::vector<float> radius_of_type = {1.70f, 1.55f, 1.52f, 1.80f};

struct Model {
  std::vector<float> x, y, z;
  std::vector<std::int32_t> types;
};

Model lattice_of_hairpins(int atoms)
{
  Model fragment;
  std::ifstream in(std::string(TRV_SOURCE_DIR) + "/tests/data/psa/hairpin.pdb");
  if (!in) std::abort();
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("ATOM", 0) != 0 || line.size() < 54) continue;
    fragment.x.push_back(std::stof(line.substr(30, 8)));
    fragment.y.push_back(std::stof(line.substr(38, 8)));
    fragment.z.push_back(std::stof(line.substr(46, 8)));
    const char element = line[13];
    fragment.types.push_back(element == 'N' ? 2 : element == 'O' ? 3 : element == 'S' ? 4 : 1);
  }
  float span[3];
  const std::vector<float>* axes[3] = {&fragment.x, &fragment.y, &fragment.z};
  for (int a = 0; a < 3; ++a) {
    const auto [lo, hi] = std::minmax_element(axes[a]->begin(), axes[a]->end());
    span[a] = *hi - *lo + 3.0f;
  }
  Model m;
  const int copies = (atoms + static_cast<int>(fragment.x.size()) - 1) / static_cast<int>(fragment.x.size());
  int side = 1;
  while (side * side * side < copies) ++side;
  for (int c = 0; c < copies; ++c) {
    const float dx = span[0] * static_cast<float>(c % side), dy = span[1] * static_cast<float>(c / side % side),
                dz = span[2] * static_cast<float>(c / (side * side));
    for (std::size_t i = 0; i < fragment.x.size(); ++i) {
      m.x.push_back(fragment.x[i] + dx);
      m.y.push_back(fragment.y[i] + dy);
      m.z.push_back(fragment.z[i] + dz);
      m.types.push_back(fragment.types[i]);
    }
  }
  return m;
}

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
