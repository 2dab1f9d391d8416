// Speed and memory of the cavity analysis: volume_cavity_module on models
// of about 5,000 and 20,000 atoms (bench/hairpin_lattice.hpp), probe radius
// 1.4 A, short and long cut-offs 4 and 8 A, grid units 0.5 and 1.0 A, one
// trial, with "SURF INNER-CAVITY" written to a temporary file. Reports the
// time per trial, the peak resident memory of the process (which must grow
// linearly with the atoms and the grid) and, as the baseline, the ratio to
// volume_module::volume on the same atoms and grid: the cost of the
// surfaces and the probe closure over the plain fill.
#include "analysis/volume_cavity_module.hpp"
#include "bench_support.hpp"
#include "hairpin_lattice.hpp"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace vm = trv::volume_module;
namespace vc = trv::volume_cavity_module;
using trv::bench::lattice_of_hairpins;
using trv::bench::Model;
using trv::bench::radius_of_type;

void Cavity(benchmark::State& state)
{
  static const trv::libraries* libs = trv::bench::start_with_residue_types(TRV_SOURCE_DIR);
  (void)libs;
  const Model m = lattice_of_hairpins(static_cast<int>(state.range(0)));
  const float g = static_cast<float>(state.range(1)) / 10.0f;
  const std::string file = (std::filesystem::temp_directory_path() / ("trv_cavity_bench_" + std::to_string(getpid()) + ".cav")).string();
  const vc::settings s = {.file = file,
                          .output = "SURF INNER-CAVITY",
                          .grid_unit = g,
                          .steps = 1,
                          .probe_radius = 1.4f,
                          .radii_factor = 1.0f,
                          .short_cutoff = 4.0f,
                          .long_cutoff = 8.0f,
                          .min_cluster_volume = 1.0f,
                          .cluster_distance = 1.4f};
  const vm::atom_spheres atoms = {m.x, m.y, m.z, static_cast<int>(m.x.size()), m.types};
  const std::vector<vc::atom_label> labels(m.x.size());
  double cavity = 0, seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const vc::result r = vc::volume_cavity(s, atoms, radius_of_type, labels);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cavity = r.cavity_bricks;
    benchmark::DoNotOptimize(r.protein_volume);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::filesystem::remove(file);

  // The plain volume on the same atoms and grid, timed once.
  const auto start = std::chrono::steady_clock::now();
  vm::volume({.grid_unit = g, .steps = 1, .radii_factor = 1.0f}, atoms, radius_of_type);
  const double plain = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  state.counters["atoms"] = static_cast<double>(m.x.size());
  state.counters["cavity_bricks"] = cavity;
  state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["volume_s"] = plain;
  state.counters["ratio"] = seconds / plain;
}

}  // namespace

// atoms, grid unit in tenths of an Angstrom
BENCHMARK(Cavity)->ArgsProduct({{5000, 20000}, {5, 10}})->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
