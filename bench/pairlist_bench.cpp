// The dynamic non-bonded pair list on protein-like synthetic systems:
// packed helices about 10 Angstrom apart (8 atoms per residue, 20 residues
// per helix), all atoms selected, shells of 4 and 7.9 Angstrom.
//
// Routine 1 (residue-window double loop) runs up to 20k atoms, routine 2
// (cell sorting) from 1k to 100k atoms, routines 4 and 5 with a 10 %
// selection. Each timed rebuild follows a first one, so the list has its
// capacity already, as in an optimisation. Counters: "pairs", "capacity"
// (the columns the growth rule left; 8 bytes each) and "ns_per_atom".
// Every case runs three times and the minimum CPU time counts (other load
// on the machine only adds time). After the runs the program prints, per
// shell, the exponent of a least-squares power-law fit of the routine-2
// times over the five sizes from 1k to 100k atoms (the project's limit is
// 1.1), the exponent from the two end points alone, the fitted exponent of
// the pair counts (the list itself grows faster than the atom count, as
// the share of atoms near the surface falls) and the difference, that of
// the time per pair; and the first size at which routine 2 beats routine 1.
#include "bench_support.hpp"
#include "energy/nonb_pairs_routines.hpp"
#include "objects/memory_energy_data.hpp"
#include "restraints/exclusion_hash.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <tuple>
#include <utility>
#include <vector>

namespace {

namespace np = trv::nonb_pairs_routines;

struct System {
  trv::model* mdl = nullptr;
  std::vector<trv::logical> flags;
  std::vector<int> list;
  ~System() { trv::memory_model::free_model(mdl); }
};

// Helices on a square grid 10 Angstrom apart in x and y, stacked every
// 32 Angstrom in z; each residue's atoms around the helix axis.
std::unique_ptr<System> make_system(int natm, int selected_every)
{
  static const bool started = [] {
    trv::bench::start_with_residue_types(TRV_SOURCE_DIR);
    return true;
  }();
  static_cast<void>(started);
  auto s = std::make_unique<System>();
  trv::memory_model::new_model(s->mdl);
  trv::model& m = *s->mdl;
  trv::bench::place_helices(m, natm);
  m.rsr.span_range[0] = 0;
  m.rsr.span_range[1] = 1000000;
  trv::restraint_routines::exclusion_sources src;
  src.atom_type = {m.iatttyp.data(), static_cast<std::size_t>(m.cd.natm)};
  src.residue = {m.cd.iresatm.data(), static_cast<std::size_t>(m.cd.natm)};
  trv::restraint_routines::mkexcl(src, {}, m.hashc, m.cd.natm);
  s->flags.assign(static_cast<std::size_t>(m.cd.natm), false);
  for (int a = 1; a <= m.cd.natm; a += selected_every) {
    s->flags[static_cast<std::size_t>(a - 1)] = true;
    s->list.push_back(a);
  }
  return s;
}

using Key = std::tuple<int, int, int>;  // (routine, atoms, shell x 10)
std::map<Key, double> seconds;          // least CPU time per rebuild
std::map<Key, double> pair_counts;

void BM_PairList(benchmark::State& state)
{
  const int routine = static_cast<int>(state.range(0));
  const int natm = static_cast<int>(state.range(1));
  const float shell = static_cast<float>(state.range(2)) / 10.0f;
  const auto s = make_system(natm, routine >= 4 ? 10 : 1);
  trv::energy_data ed;
  ed.contact_shell = shell;
  ed.max_grid_cells = 100000000;
  const np::pair_inputs in = np::model_inputs(*s->mdl, ed, s->flags, s->list);
  std::span<int> natngh(s->mdl->natngh.data(), static_cast<std::size_t>(s->mdl->cd.natm));
  np::pairs(routine, in, s->mdl->rsr, natngh);  // a rebuild after the first finds the list grown
  for (auto _ : state) {
    np::pairs(routine, in, s->mdl->rsr, natngh);
    benchmark::DoNotOptimize(s->mdl->rsr.npairs);
  }
  state.counters["pairs"] = s->mdl->rsr.npairs;
  state.counters["capacity"] = s->mdl->rsr.maxpairs;
  pair_counts[{routine, natm, static_cast<int>(state.range(2))}] = s->mdl->rsr.npairs;
  state.counters["ns_per_atom"] = benchmark::Counter(static_cast<double>(state.iterations()) * natm,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void arguments(benchmark::internal::Benchmark* b)
{
  for (int shell : {40, 79}) {
    for (int n : {1000, 5000, 20000}) b->Args({1, n, shell});
    for (int n : {1000, 5000, 20000, 50000, 100000}) b->Args({2, n, shell});
    for (int n : {20000, 100000}) b->Args({4, n, shell}), b->Args({5, n, shell});
  }
  b->Unit(benchmark::kMillisecond)->Repetitions(3)->DisplayAggregatesOnly(true);
  b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}
BENCHMARK(BM_PairList)->Apply(arguments);

class Collector : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override
  {
    for (const Run& r : runs) {
      int routine = 0, natm = 0, shell = 0;
      if (r.aggregate_name == "min" &&
          std::sscanf(r.benchmark_name().c_str(), "BM_PairList/%d/%d/%d", &routine, &natm, &shell) == 3)
        seconds[{routine, natm, shell}] = r.GetAdjustedCPUTime() / 1000.0;  // CPU: robust on a shared machine
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// Slope of log(value) against log(atoms) over the routine-2 sizes present.
double exponent(const std::map<Key, double>& values, int shell)
{
  std::vector<std::pair<double, double>> points;
  for (const auto& [key, v] : values) {
    if (std::get<0>(key) == 2 && std::get<2>(key) == shell && v > 0.0)
      points.emplace_back(std::log(std::get<1>(key)), std::log(v));
  }
  if (points.size() < 2) return std::numeric_limits<double>::quiet_NaN();
  double mx = 0.0, my = 0.0;
  for (const auto& [x, y] : points) mx += x, my += y;
  mx /= static_cast<double>(points.size());
  my /= static_cast<double>(points.size());
  double sxy = 0.0, sxx = 0.0;
  for (const auto& [x, y] : points) sxy += (x - mx) * (y - my), sxx += (x - mx) * (x - mx);
  return sxy / sxx;
}

}  // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  Collector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (int shell : {40, 79}) {
    const auto lo = seconds.find({2, 1000, shell}), hi = seconds.find({2, 100000, shell});
    if (lo != seconds.end() && hi != seconds.end())
      std::printf("shell %.1f: routine 2 exponent 1k..100k %.3f fitted (limit 1.1), %.3f from the end points; "
                  "pair count %.3f, so time per pair %.3f\n",
                  shell / 10.0, exponent(seconds, shell), std::log(hi->second / lo->second) / std::log(100.0),
                  exponent(pair_counts, shell), exponent(seconds, shell) - exponent(pair_counts, shell));
    for (int n : {1000, 5000, 20000}) {
      const auto a = seconds.find({1, n, shell}), b = seconds.find({2, n, shell});
      if (a != seconds.end() && b != seconds.end() && b->second < a->second) {
        std::printf("shell %.1f: routine 2 is faster from %d atoms\n", shell / 10.0, n);
        break;
      }
    }
  }
  benchmark::Shutdown();
  return 0;
}
