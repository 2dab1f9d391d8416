// Speed of the grid search that fits components into a density map:
// - one rotation search (pdb2map) from a 10 degree step for a 3,000-atom
//   component on a 64^3 map of 2 A voxels (resolution 8 A), in
//   orientations per second, beside the baseline of as many bare simple
//   scores (mode 1) of the unrotated component: the ratio of the two times
//   is the cost of rotating and bookkeeping (counter "us_per_score": the
//   microseconds per orientation or score);
// - one fitting run of 10 exhaustive translation steps from a 30 degree
//   step (trv_density_grid_search, SPECIFIC start, one solution) for a
//   1,000-atom component, reading the component file and writing its
//   results (each step tries 26 moves, each with a rotation search and a
//   kernel score);
// - an ENTIRE start grid with TRANSLATE_TYPE NONE (60 degree step) for a
//   1,000-atom component about 40 A across on maps of 32, 64 and 128
//   points per edge
//   (counter "units": b^3 start units, b = map edge / component size
//   rounded), with CCF and with LCCF (the LCCF scores over the whole map),
//   to show how the cost grows with the map.
// The maps hold the GAUSS density of the component at its own pose. The
// benchmark runs in a temporary directory that receives the search's files.
#include "bench_support.hpp"
#include "em_bench_support.hpp"
#include "em/em_routines.hpp"
#include "em/em_support_routines.hpp"
#include "objects/memory_density.hpp"

#include <tarvesse/density.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ranges>
#include <string>
#include <vector>

namespace {

namespace esr = trv::em_support_routines;
namespace er = trv::em_routines;

constexpr float search_voxel = 2.0f, search_resolution = 8.0f;
constexpr double degrees = 3.14159265358979 / 180.0;

// An n^3 map holding the GAUSS density of `atoms`, with its sum of squares;
// the EM state is left holding the atoms as component 1.
void simulate_map(trv::density& map, int n, const std::vector<trv::bench::em_point>& atoms, int ccf_type)
{
  trv::bench::em_shape_map(map, n, search_voxel, search_resolution, 2);
  map.ccf_type = ccf_type;
  trv::bench::em_place_component(map, atoms);
  esr::atom2dens(map, 1);
  const auto& g = trv::em_common::gridprot.elements();
  std::ranges::transform(g, map.grid.elements().begin(), [](double v) { return static_cast<float>(v); });
  float sum = 0;
  for (const float v : map.grid.elements()) sum += v * v;
  map.map_sumsq = sum;
}

long orientations = 0;
void count_orientation(double, double, double) { ++orientations; }

// The component of `atoms` placed for a rotation search: current = work
// coordinates, centre and extents, kept-solution tables for one solution.
void prepare_search(const std::vector<trv::bench::em_point>& atoms)
{
  namespace ec = trv::em_common;
  const int n = static_cast<int>(atoms.size());
  ec::models_num = 1;
  ec::best_ccf.resize({{{1, 1}, {1, 1}}}, false, "em_bench", "best_ccf");
  ec::rank.resize({{{1, 1}, {1, 1}}}, false, "em_bench", "rank");
  for (auto* m : {&ec::best_model_x, &ec::best_model_y, &ec::best_model_z})
    m->resize({{{1, 1}, {1, 1}, {1, n}}}, false, "em_bench", "best_model");
  trv::em_component& c = ec::pdb(1);
  c.total_mass = 0;
  for (int a = 1; a <= n; ++a) {
    trv::em_atom& at = ec::prot(1, a);
    std::copy(std::begin(at.work), std::end(at.work), std::begin(at.current));
    c.total_mass += at.mass;
  }
  esr::com(1);
  esr::minmax(1);
}

void RotationSearch(benchmark::State& state)
{
  static trv::libraries* libs = trv::bench::start_with_residue_types(TRV_SOURCE_DIR);
  (void)libs;
  const auto atoms = trv::bench::em_cloud(3000, 64.0, 1.684 * std::cbrt(3000.0), 23);
  trv::density map;
  simulate_map(map, 64, atoms, 1);
  prepare_search(atoms);
  er::set_orientation_probe(count_orientation);
  long per_search = 0;
  for (auto _ : state) {
    orientations = 0;
    int first = 1;
    double score = 0;
    er::pdb2map(map, static_cast<float>(10.0 * degrees), 1, score, first);
    per_search = orientations;
  }
  er::set_orientation_probe(nullptr);
  state.counters["orientations"] = static_cast<double>(per_search);
  state.counters["us_per_score"] = benchmark::Counter(
      static_cast<double>(per_search) * static_cast<double>(state.iterations()) * 1e-6,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * per_search);
  trv::em_common::reset();
}

// The baseline: as many simple scores of the unrotated component as the
// rotation search above tries (29,015 from a 10 degree step).
void BareSimpleScores(benchmark::State& state)
{
  static trv::libraries* libs = trv::bench::start_with_residue_types(TRV_SOURCE_DIR);
  (void)libs;
  const long count = state.range(0);
  const auto atoms = trv::bench::em_cloud(3000, 64.0, 1.684 * std::cbrt(3000.0), 23);
  trv::density map;
  simulate_map(map, 64, atoms, 1);
  for (auto _ : state) {
    double total = 0;
    for (long s = 0; s < count; ++s) {
      double score = 0;
      esr::ccf_pdb2map(map, 1, score, 1);
      total += score;
    }
    benchmark::DoNotOptimize(total);
  }
  state.counters["us_per_score"] =
      benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()) * 1e-6,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
  trv::em_common::reset();
}

// trv_density_grid_search of the component file `pdb` against `map`.
void run_search(trv::density& map, const std::string& pdb, const char* start, const char* translate, int steps,
                float angle)
{
  const int segments = 1;
  int ierr = 0;
  trv_density_grid_search(&map, "MRC", 1, "INPUT", start, translate, steps, angle, 0.0f, 1, "search.log",
                          pdb.c_str(), static_cast<int>(pdb.size()), 1, &segments, 1, &ierr);
  if (ierr != 0) std::abort();
}

void ExhaustiveRun(benchmark::State& state)
{
  static trv::libraries* libs = trv::bench::start_with_residue_types(TRV_SOURCE_DIR);
  (void)libs;
  const trv::bench::em_bench_directory where("trv_em_grid_search_bench");
  const auto atoms = trv::bench::em_cloud(1000, 64.0, 1.684 * std::cbrt(1000.0), 23);
  trv::density map;
  simulate_map(map, 64, atoms, 1);
  // The component starts 4 A away from the pose of the map.
  std::vector<trv::bench::em_point> moved = atoms;
  for (auto& p : moved) p.x += 4.0;
  trv::bench::em_write_pdb("comp.pdb", moved);
  trv::em_common::reset();
  for (auto _ : state) run_search(map, "comp.pdb", "SPECIFIC", "EXHAUSTIVE", 10, 30.0f);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// range(0): map edge in points; range(1): 1 CCF, 2 LCCF.
void EntireGrid(benchmark::State& state)
{
  static trv::libraries* libs = trv::bench::start_with_residue_types(TRV_SOURCE_DIR);
  (void)libs;
  const trv::bench::em_bench_directory where("trv_em_grid_search_bench");
  const int n = static_cast<int>(state.range(0));
  const double centre = 0.5 * n * search_voxel;
  // About 40 A across: 1,000 atoms in a sphere of radius 20 A.
  const auto atoms = trv::bench::em_cloud(1000, centre, 20.0, 29);
  trv::density map;
  simulate_map(map, n, atoms, static_cast<int>(state.range(1)));
  trv::bench::em_write_pdb("comp.pdb", atoms);
  trv::em_common::reset();
  const trv::bench::QuietStdout quiet;
  for (auto _ : state) run_search(map, "comp.pdb", "ENTIRE", "NONE", 1, 60.0f);
  double size = 0;
  for (int d = 0; d < 3; ++d) {
    const auto [lo, hi] = std::ranges::minmax(atoms | std::views::transform([d](const trv::bench::em_point& p) {
                                                return d == 0 ? p.x : d == 1 ? p.y : p.z;
                                              }));
    size = std::max(size, hi - lo);
  }
  const double b = std::round(search_voxel * n / size);
  state.counters["units"] = b * b * b;
  state.SetLabel(state.range(1) == 1 ? "CCF" : "LCCF");
}

}  // namespace

BENCHMARK(RotationSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BareSimpleScores)->Arg(29015)->Unit(benchmark::kMillisecond);
BENCHMARK(ExhaustiveRun)->Unit(benchmark::kMillisecond);
// map edge, correlation type (1 CCF, 2 LCCF)
BENCHMARK(EntireGrid)->ArgsProduct({{32, 64, 128}, {1, 2}})->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
