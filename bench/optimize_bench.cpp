// The state-vector conversions of the optimisers against one evaluation of
// a harmonic bond network of the same size: a model of 300 residues of 8
// heavy atoms (2,400 atoms) with 10 rigid bodies of 4 atoms, all selected
// (nvar = 3 x 2,360 + 6 x 10 = 7,140). The four conversions together
// should take below 5% of one evaluation and allocate nothing. The network
// bonds each atom to the next k atoms (k = 2: a sparse chain; k = 24: about
// the restraints per atom of a restrained model).
//
// ConjugateGradients runs the conjugate-gradients engine for a fixed number
// of evaluations on the same network and reports seconds per evaluation.
// The engine overhead is the time outside the evaluation, as a ratio to it
// (goal below 5%). HarmonicEvaluation repeats one point with warm caches
// and so understates an evaluation inside a run; read the ratio from a
// profile of ConjugateGradients/24 (December 2026: the engine, its vector
// kernels and the state conversions about 5% of the evaluation's time).
#include "bench_support.hpp"
#include "modelio/selection_routines.hpp"
#include "objects/alloc_routines.hpp"
#include "objects/memory_model.hpp"
#include "objects/special_common.hpp"
#include "objects/memory_cg_optimizer.hpp"
#include "objects/memory_energy_data.hpp"
#include "optimize/cg_routines.hpp"
#include "optimize/objective_seam.hpp"
#include "optimize/state_routines.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

using namespace trv;

constexpr int residues = 300, per_residue = 8, bodies = 10, body_atoms = 4;

// Bonds from each atom to the next `span` atoms.
class HarmonicNetwork : public objective_seam::objective {
public:
  HarmonicNetwork(model& mdl, int span) : mdl_(mdl), span_(span) {}
  void prepare(int& ierr) override { ierr = 0; }
  float evaluate(bool deriv, const objective_seam::optimiser_entry*, int& ierr) override
  {
    ierr = 0;
    const int n = mdl_.cd.natm;
    float* x = mdl_.cd.x.data();
    float* y = mdl_.cd.y.data();
    float* z = mdl_.cd.z.data();
    float *gx = mdl_.dvx.data(), *gy = mdl_.dvy.data(), *gz = mdl_.dvz.data();
    if (deriv)
      for (int i = 0; i < n; ++i) gx[i] = gy[i] = gz[i] = 0.0f;
    float f = 0.0f;
    for (int step = 1; step <= span_; ++step) {
      for (int i = 0; i + step < n; ++i) {
        const int j = i + step;
        const float dx = x[i] - x[j], dy = y[i] - y[j], dz = z[i] - z[j];
        const float r = std::sqrt(dx * dx + dy * dy + dz * dz), d = r - 1.5f * static_cast<float>(step);
        f += d * d;
        if (deriv && r > 0.0f) {
          const float g = 2.0f * d / r;
          gx[i] += g * dx, gy[i] += g * dy, gz[i] += g * dz;
          gx[j] -= g * dx, gy[j] -= g * dy, gz[j] -= g * dz;
        }
      }
    }
    return f;
  }

private:
  model& mdl_;
  int span_;
};

struct Setup {
  model* mdl = nullptr;
  optimize_selection sel;
  Setup()
  {
    static libraries* libs = bench::start_with_residue_types(TRV_SOURCE_DIR);
    benchmark::DoNotOptimize(libs);
    memory_model::new_model(mdl);
    mdl->seq.nres = residues;
    mdl->seq.nseg = 1;
    mdl->cd.natm = mdl->cd.natmtot = residues * per_residue;
    alloc_routines::amaxmodel(*mdl);
    for (int a = 1; a <= mdl->cd.natm; ++a) {
      mdl->cd.x(a) = 1.5f * static_cast<float>(a) * std::cos(0.1f * static_cast<float>(a));
      mdl->cd.y(a) = 1.5f * static_cast<float>(a) * std::sin(0.1f * static_cast<float>(a));
      mdl->cd.z(a) = 0.3f * static_cast<float>(a % 17);
    }
    for (int b = bodies; b >= 1; --b) {
      auto* body = new rigid_body();
      body->natm = body->maxatm = body_atoms;
      body->indatm.resize(1, body_atoms, false, "bench", "indatm");
      for (int k = 1; k <= body_atoms; ++k) body->indatm(k) = 40 * b + k;
      body->next = mdl->rigid_bodies;
      if (mdl->rigid_bodies) mdl->rigid_bodies->prev = body;
      mdl->rigid_bodies = body;
    }
    std::vector<int> all(static_cast<std::size_t>(mdl->cd.natm));
    std::iota(all.begin(), all.end(), 1);
    selection_routines::new_optimize_selection(*mdl, all, sel);
  }
  ~Setup()
  {
    selection_routines::free_optimize_selection(sel);
    memory_model::free_model(mdl);
  }
};

void FourConversions(benchmark::State& state)
{
  Setup s;
  const auto n = static_cast<std::size_t>(s.sel.nstate);
  std::vector<float> a(n), b(n), grad(n);
  const auto xyz = state_routines::coordinates_of(*s.mdl);
  const auto dv = state_routines::gradients_of(*s.mdl);
  state_routines::xyz_to_state(xyz, a, s.sel, *s.mdl);
  b = a;
  float largest = 0.0f, mean = 0.0f, accumulated = 0.0f;
  for (auto _ : state) {
    state_routines::xyz_to_state(xyz, a, s.sel, *s.mdl);
    state_routines::state_to_xyz(b, xyz, s.sel, *s.mdl);
    state_routines::dxyz_to_state(dv, grad, s.sel, *s.mdl);
    state_routines::movsiz(a, b, s.sel, s.mdl->rigid_bodies, largest, mean, accumulated);
    benchmark::DoNotOptimize(grad.data());
    benchmark::ClobberMemory();
  }
  state.counters["nvar"] = static_cast<double>(n);
}

void HarmonicEvaluation(benchmark::State& state)
{
  Setup s;
  HarmonicNetwork f(*s.mdl, static_cast<int>(state.range(0)));
  int ierr = 0;
  for (auto _ : state) benchmark::DoNotOptimize(f.evaluate(true, nullptr, ierr));
}

void ConjugateGradients(benchmark::State& state)
{
  Setup s;
  HarmonicNetwork f(*s.mdl, static_cast<int>(state.range(0)));
  constexpr int evaluations = 50;
  const auto xyz = state_routines::coordinates_of(*s.mdl);
  const std::vector<float> x0(xyz.x.begin(), xyz.x.end()), y0(xyz.y.begin(), xyz.y.end()),
      z0(xyz.z.begin(), xyz.z.end());
  cg_optimizer cg;
  energy_data ed;
  int made = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(x0.begin(), x0.end(), xyz.x.begin());
    std::copy(y0.begin(), y0.end(), xyz.y.begin());
    std::copy(z0.begin(), z0.end(), xyz.z.begin());
    state.ResumeTiming();
    int status = 0;
    float value = 0.0f;
    cg_routines::conmin(status, value, ed, evaluations - 1, *s.mdl, s.sel, f, 0, 0.0f, cg);
    made += cg.opt.run_status.n_evaluations;
    benchmark::DoNotOptimize(value);
  }
  state.counters["s_per_evaluation"] =
      benchmark::Counter(static_cast<double>(made), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(FourConversions);
BENCHMARK(HarmonicEvaluation)->Arg(2)->Arg(24);
BENCHMARK(ConjugateGradients)->Arg(2)->Arg(24)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
