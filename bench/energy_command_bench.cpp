// Speed of the energy command's reports on ubiquitin with its
// stereochemical restraints and the soft-sphere term (ubiquitin_model.hpp,
// shared with protein_optimize_bench), each as a ratio to one plain
// evaluation of the objective function over the same atoms.
//
// BM_PlainEvaluation: trv_selection_objfunc (no derivatives).
// BM_Energy/"SHORT": the energy command with the violation summary.
// BM_Energy/"LONG VERY_LONG": also both listings, at the cut-off that
// lists about a tenth of the picked restraints (the 90th percentile of
// |RVIOL| over them).
// Counter "plain_ratio": seconds per command over seconds per plain
// evaluation. No other program computes this objective, so there is no
// peer figure. The log is dropped, so the figures hold composing the
// texts but not writing them.
#include "bench_support.hpp"
#include "ubiquitin_model.hpp"

#include "energy/objective_terms.hpp"
#include "energy/violations_routines.hpp"
#include "features/features_routines.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/restr_common.hpp"

#include <tarvesse/evaluation.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <vector>

namespace {

using trv::bench::fail;
using trv::bench::protein;
using trv::bench::Protein;

int groups() { return trv::restr_common::nphycns; }

// Seconds per plain evaluation, measured once.
double plain_seconds()
{
  static const double seconds = [] {
    Protein& p = protein();
    const std::vector<float> scale(static_cast<std::size_t>(groups()), 1.0f);
    const int reps = 20;
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < reps; ++k) {
      float f = 0.0f;
      int ierr = 0;
      trv_selection_objfunc(p.model, p.ed, p.libs, p.atoms.data(), p.n(), p.span, &f, scale.data(), groups(), &ierr);
      if (ierr != 0) fail("trv_selection_objfunc");
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / reps;
  }();
  return seconds;
}

// The |RVIOL| below which nine tenths of the picked restraints lie.
float tenth_cutoff()
{
  Protein& p = protein();
  auto& mdl = *static_cast<trv::model*>(p.model);
  auto& ed = *static_cast<trv::energy_data*>(p.ed);
  const trv::restraints& rsr = mdl.rsr;
  std::vector<float> rviol, values(4);
  for (int i = 1; i <= rsr.npick; ++i) {
    const int t = rsr.indcsr(i);
    const int s = rsr.ispec(t);
    const auto block = trv::objective_function_routines::get_restraint_block(rsr, t, s);
    values.assign(static_cast<std::size_t>(std::max(block[6], 1)), 0.0f);
    if (trv::features_routines::feature(mdl.cd.x.data(), mdl.cd.y.data(), mdl.cd.z.data(), &mdl,
                                        trv::objective_function_routines::get_restraint_atoms(rsr, t, s), block,
                                        values) != 0)
      fail("feature");
    int ierr = 0;
    rviol.push_back(std::fabs(trv::violations_routines::rvheavy(
        block, values, trv::objective_function_routines::get_restraint_param(rsr, t, s), ed, ierr)));
  }
  if (rviol.empty()) return 0.0f;
  std::sort(rviol.begin(), rviol.end());
  return rviol[rviol.size() * 9 / 10];
}

void BM_PlainEvaluation(benchmark::State& state)
{
  Protein& p = protein();
  const std::vector<float> scale(static_cast<std::size_t>(groups()), 1.0f);
  for (auto _ : state) {
    float f = 0.0f;
    int ierr = 0;
    trv_selection_objfunc(p.model, p.ed, p.libs, p.atoms.data(), p.n(), p.span, &f, scale.data(), groups(), &ierr);
    if (ierr != 0) fail("trv_selection_objfunc");
  }
  state.SetLabel(p.source);
  state.counters["atoms"] = p.n();
}
BENCHMARK(BM_PlainEvaluation)->Unit(benchmark::kMillisecond);

void BM_Energy(benchmark::State& state, const char* output)
{
  Protein& p = protein();
  const std::vector<float> scale(static_cast<std::size_t>(groups()), 1.0f);
  const bool listings = std::string_view(output).find("LONG") != std::string_view::npos;
  const std::vector<float> cut(static_cast<std::size_t>(groups()), listings ? tenth_cutoff() : 1000.0f);
  const double plain = plain_seconds();
  const auto dir = trv::bench::temp_path("energy_command");
  std::filesystem::create_directories(dir);
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  double seconds = 0.0;
  for (auto _ : state) {
    float f = 0.0f, *energies = nullptr;
    int nenergies = 0, ierr = 0;
    const auto start = std::chrono::steady_clock::now();
    trv_energy(p.model, p.ed, p.libs, p.atoms.data(), p.n(), 0, 0, p.span, output, "", 0, &f, cut.data(), groups(),
               cut.data(), groups(), scale.data(), groups(), &energies, &nenergies, &ierr);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_free(energies);
    if (ierr != 0) fail("trv_energy");
  }
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
  const auto& mdl = *static_cast<const trv::model*>(p.model);
  state.SetLabel(p.source);
  state.counters["restraints"] = mdl.rsr.npick;
  if (listings) state.counters["cutoff"] = cut.front();
  state.counters["plain_ratio"] = seconds / static_cast<double>(state.iterations()) / plain;
}
BENCHMARK_CAPTURE(BM_Energy, short, "SHORT")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Energy, long_very_long, "LONG VERY_LONG")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
