// Speed of the SAXS restraint: one evaluation of energy and gradient
// (saxs_score with deriv) on protein-like point atoms (helices of
// bench_support's place_helices, every atom scattering and selected),
// band of 100 s points, measured profile from a perturbed copy. Cases:
// 1,000 and 5,000 atoms; reciprocal space without and with the sinc and
// cosine tables, and real space (P(r) bins of 0.5 A); without and with
// rigid bodies (every other residue a body of its 8 atoms, so half the
// atoms move with a body). The counter "pair terms/s" counts the
// (receiving atom, partner, s point) terms of the gradient as the per-atom
// sums would visit them: receiving atoms x scattering atoms x band.
// Gradients alone (reciprocal, 1,000 atoms, no bodies): the per-atom form
// (saxs_chi_deriv for each atom in turn) against all atoms at once with
// each pair visited once (saxs_chi_gradients), the speed-up of the latter.
#include "bench_support.hpp"
#include "saxs_data.hpp"

#include "modelio/selection_routines.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/memory_rigid_body.hpp"
#include "objects/selections.hpp"
#include "saxs/saxs_routines.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

namespace sr = trv::saxs_routines;

enum Space { reciprocal = 0, reciprocal_tables = 1, real_space = 2 };

struct Restraint {
  trv::model* mdl = nullptr;
  trv::energy_data* ed = nullptr;
  trv::saxsdata* sx = nullptr;
  trv::saxsdata_pt node{};
  trv::energy_selection sel;
  std::vector<double> x, y, z;
  std::vector<float> dx, dy, dz;
  int natm = 0;

  Restraint(int n, Space space, bool bodies)
  {
    trv::bench::start_with_residue_types(TRV_SOURCE_DIR);
    trv::memory_model::new_model(mdl);
    natm = trv::bench::place_helices(*mdl, n);
    for (int a = 1; a <= natm; ++a) {
      x.push_back(mdl->cd.x(a));
      y.push_back(mdl->cd.y(a));
      z.push_back(mdl->cd.z(a));
    }
    trv::memory_saxsdata::new_saxsdata(sx);
    trv::bench::shape_saxs(*sx, natm, 100, space == reciprocal_tables);
    if (space == real_space) sx->spaceflag = std::string_view("real");
    // Measured profile: 1.3 times the profile of a perturbed copy.
    std::vector<double> px = x, py = y, pz = z;
    for (int a = 0; a < natm; ++a) px[static_cast<std::size_t>(a)] += 0.3 * std::sin(3.0 * a);
    int ierr = 0;
    sr::saxs_computeis(*sx, px.data(), py.data(), pz.data(), natm, natm, sx->isaxsatm.data(), ierr);
    for (int i = 1; i <= sx->ns; ++i) {
      sx->int_exp(i) = 1.3 * sx->intensity(i);
      sx->sigma_exp(i) = 0.05 * sx->int_exp(i) + 1.0;
    }
    trv::memory_energy_data::new_energy_data(ed);
    node.saxs = sx;
    ed->saxs_list = &node;
    std::vector<int> all(static_cast<std::size_t>(natm));
    for (int a = 0; a < natm; ++a) all[static_cast<std::size_t>(a)] = a + 1;
    trv::selection_routines::new_energy_selection(*mdl, all, sel);
    if (bodies) {
      // Residues 2, 4, 6, ...: a body of their 8 atoms each.
      for (int first = 9; first + 7 <= natm; first += 16) {
        auto* body = new trv::rigid_body();
        body->natm = body->maxatm = 8;
        body->indatm.resize(1, 8, false, "bench", "indatm");
        body->bodypos.resize({{{1, 3}, {1, 8}}}, false, "bench", "bodypos");
        for (int k = 1; k <= 8; ++k) body->indatm(k) = first + k - 1;
        body->next = mdl->rigid_bodies;
        if (mdl->rigid_bodies) mdl->rigid_bodies->prev = body;
        mdl->rigid_bodies = body;
      }
    }
    dx.assign(static_cast<std::size_t>(natm), 0.0f);
    dy = dz = dx;
  }
  ~Restraint()
  {
    ed->saxs_list = nullptr;
    trv::selection_routines::free_energy_selection(sel);
    trv::memory_energy_data::free_energy_data(ed);
    trv::memory_saxsdata::free_saxsdata(sx);
    trv::memory_model::free_model(mdl);
  }
  float evaluate(int& ierr)
  {
    return sr::saxs_score(*ed, true, *mdl, x.data(), y.data(), z.data(), {dx.data(), dy.data(), dz.data()}, 1.0,
                          natm, sel, ierr);
  }
};

// atoms, space (0 reciprocal, 1 reciprocal with tables, 2 real), bodies (0/1)
void EnergyAndGradient(benchmark::State& state)
{
  Restraint r(static_cast<int>(state.range(0)), static_cast<Space>(state.range(1)), state.range(2) != 0);
  int ierr = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(r.evaluate(ierr));
    if (ierr != 0) state.SkipWithError("saxs_score failed");
  }
  state.counters["energy"] = r.evaluate(ierr);
  const double terms = static_cast<double>(r.natm) * r.natm * r.sx->ns;
  state.counters["pair terms/s"] =
      benchmark::Counter(terms * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// atoms, tables (0/1), form (0 per atom, 1 each pair once)
void Gradients(benchmark::State& state)
{
  Restraint r(static_cast<int>(state.range(0)), state.range(1) != 0 ? reciprocal_tables : reciprocal, false);
  trv::saxsdata& sx = *r.sx;
  int ierr = 0;
  sr::saxs_computeis(sx, r.x.data(), r.y.data(), r.z.data(), r.natm, r.natm, sx.isaxsatm.data(), ierr);
  std::vector<double> deltai(static_cast<std::size_t>(sx.ns));
  for (int i = 1; i <= sx.ns; ++i) deltai[static_cast<std::size_t>(i - 1)] = sx.int_exp(i) - sx.intensity(i);
  std::vector<int> atoms(static_cast<std::size_t>(r.natm));
  for (int a = 1; a <= r.natm; ++a) atoms[static_cast<std::size_t>(a - 1)] = a;
  std::vector<double> g(3 * atoms.size());
  for (auto _ : state) {
    if (state.range(2) == 0) {
      for (int a = 1; a <= r.natm; ++a) {
        int status = 0;
        const auto k = static_cast<std::size_t>(3 * (a - 1));
        sr::saxs_chi_deriv(sx, a, g[k], g[k + 1], g[k + 2], r.x.data(), r.y.data(), r.z.data(), r.natm, r.natm,
                           atoms.data(), 1, sx.ns, deltai.data(), status);
      }
    } else {
      sr::saxs_chi_gradients(sx, atoms, {}, r.x.data(), r.y.data(), r.z.data(), r.natm, r.natm, atoms.data(), 1,
                             sx.ns, deltai.data(), g);
    }
    benchmark::DoNotOptimize(g.data());
  }
}

}  // namespace

BENCHMARK(Gradients)
    ->ArgsProduct({{1000}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK(EnergyAndGradient)
    ->ArgsProduct({{1000, 5000}, {reciprocal, reciprocal_tables, real_space}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK_MAIN();
