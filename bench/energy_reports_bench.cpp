// Speed of the energy command's reports on generated models.
//
// BM_ShortContacts/n: the short-contact report and the "dmin.kplt" plot on
// n synthetic protein-like atoms (bench_support's helices, no excluded
// pairs). Both scan every atom pair. Counter "scipy_ratio": our seconds
// per run over those of SciPy's cKDTree.count_neighbors within 3.5 A on the
// same coordinates (tree building included), timed by /usr/bin/python3;
// absent when SciPy is not importable there.
//
// BM_ViolationSummary: the per-group statistics of 100,000 picked harmonic
// distance restraints spread over 40 groups, all groups in one summary.
#include "bench_support.hpp"

#include "energy/energy_module.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/restr_common.hpp"
#include "restraints/restraint_routines.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace em = trv::energy_module;

trv::libraries* bench_libraries()
{
  static trv::libraries* libs = trv::bench::start_with_residue_types(TRV_SOURCE_DIR);
  return libs;
}

// Seconds per cKDTree neighbour count within 3.5 A of the coordinates in
// `path` (x y z per line), or 0 when SciPy or the interpreter is missing.
double scipy_seconds(const std::filesystem::path& path)
{
  const std::string command = "/usr/bin/python3 -c '\n"
                              "import sys, timeit\n"
                              "try:\n"
                              "    import numpy as np\n"
                              "    from scipy.spatial import cKDTree\n"
                              "except ImportError:\n"
                              "    print(0); sys.exit()\n"
                              "xyz = np.loadtxt(sys.argv[1])\n"
                              "def run():\n"
                              "    t = cKDTree(xyz)\n"
                              "    return t.count_neighbors(t, 3.5)\n"
                              "t = timeit.Timer(run)\n"
                              "k, _ = t.autorange()\n"
                              "print(min(t.repeat(3, k)) / k)\n"
                              "' " +
                              path.string() + " 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return 0.0;
  double seconds = 0.0;
  if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = 0.0;
  pclose(pipe);
  return seconds;
}

void BM_ShortContacts(benchmark::State& state)
{
  bench_libraries();
  trv::model* mdl = nullptr;
  trv::memory_model::new_model(mdl);
  const int n = trv::bench::place_helices(*mdl, static_cast<int>(state.range(0)));
  const std::filesystem::path dir = trv::bench::temp_path("contacts");
  std::filesystem::create_directories(dir);
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  {
    std::ofstream out(dir / "xyz.txt");
    for (int a = 1; a <= n; ++a) out << mdl->cd.x(a) << ' ' << mdl->cd.y(a) << ' ' << mdl->cd.z(a) << '\n';
  }
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    em::nonbonded_contacts(*mdl);
    em::kplt_nonbonded_contacts(*mdl);
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  if (const double peer = scipy_seconds(dir / "xyz.txt"); peer > 0.0)
    state.counters["scipy_ratio"] = elapsed.count() / static_cast<double>(state.iterations()) / peer;
  state.counters["atoms"] = n;
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
  trv::memory_model::free_model(mdl);
}
BENCHMARK(BM_ShortContacts)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_ViolationSummary(benchmark::State& state)
{
  trv::libraries* libs = bench_libraries();
  constexpr int ngroups = 40, nrestraints = 100000;
  trv::restr_common::nphycns = trv::restr_common::maxphycns = ngroups;
  trv::restr_common::csrnam.resize(1, ngroups, false, "bench", "csrnam");
  trv::model* mdl = nullptr;
  trv::memory_model::new_model(mdl);
  const int n = trv::bench::place_helices(*mdl, 20000);
  for (int k = 0; k < nrestraints; ++k) {
    const int i = 1 + (k * 7) % (n - 1);
    const int atoms[2] = {i, i + 1};
    const float params[2] = {1.5f, 0.1f};
    trv::restraint_routines::addone(mdl->rsr, atoms, params, 3, 0, 1, 1 + k % ngroups);
  }
  trv::energy_data ed;
  std::vector<float> scale(ngroups, 1.0f), cut(ngroups, 1.0f), cut2(ngroups, 1.0f), energies(ngroups, 0.0f);
  std::vector<int> selected(static_cast<std::size_t>(n));
  for (int a = 1; a <= n; ++a) selected[static_cast<std::size_t>(a - 1)] = a;
  em::residue_profile profile(mdl->seq.maxres, ngroups + 1);
  const em::summary_settings settings{.group_names = trv::restr_common::csrnam.elements(),
                                      .schedule_scale = scale,
                                      .viol_report_cut = cut,
                                      .viol_report_cut2 = cut2,
                                      .group_energies = energies,
                                      .sw = {.energy = true}};
  for (auto _ : state) em::report_restraint_violations(*mdl, ed, selected, settings, profile, *libs);
  state.counters["restraints/s"] = benchmark::Counter(static_cast<double>(nrestraints) * state.iterations(),
                                                      benchmark::Counter::kIsRate);
  trv::memory_model::free_model(mdl);
}
BENCHMARK(BM_ViolationSummary)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
