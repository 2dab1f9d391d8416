// The quasi-Newton minimiser and the dynamics engine on an analytic
// objective (a separable quadratic, so the objective costs O(n) and the
// engine's own work shows): seconds per quasi-Newton iteration for state
// lengths 300, 3,000 and 7,200 (the last needs 207 MB for the inverse
// Hessian), and the engine's own time per dynamics step for a model of
// ubiquitin's size (600 atoms) and larger.
//
// The inverse Hessian takes 4 n^2 bytes and an iteration reads it twice and
// writes it once, so the time per iteration grows as n^2 (December 2026, on a loaded
// machine: 0.2 ms, 28 ms and 0.18 s). The longest state the minimiser
// accepts is 46,340 values (the matrix must stay below 2^31 elements):
// 8.6 GB, well inside a 24 GB machine, which would otherwise hold
// n = sqrt(24e9 / 4) = 77,459 less the memory of the rest of the process;
// an iteration there would take about (46,340 / 7,200)^2 x 0.18 s = 7.5 s.
#include "modelio/selection_routines.hpp"
#include "objects/alloc_routines.hpp"
#include "objects/memory_model.hpp"
#include "objects/restr_common.hpp"
#include "objects/special_common.hpp"
#include "optimize/md_routines.hpp"
#include "optimize/quasi_newton_routines.hpp"

#include <benchmark/benchmark.h>
#include <tarvesse/log.h>

#include <numeric>
#include <vector>

namespace {

// F = sum over atoms of |r_a - c_a|^2 with c_a = (a, -a, 2a) / 10.
class Quadratic : public trv::objective_seam::objective {
public:
  explicit Quadratic(trv::model& mdl) : mdl_(mdl) {}
  void prepare(int& ierr) override { ierr = 0; }
  float evaluate(bool deriv, const trv::objective_seam::optimiser_entry*, int& ierr) override
  {
    ierr = 0;
    float f = 0.0f;
    for (int a = 1; a <= mdl_.cd.natm; ++a) {
      const float c = 0.1f * static_cast<float>(a);
      const float d[3] = {mdl_.cd.x(a) - c, mdl_.cd.y(a) + c, mdl_.cd.z(a) - 2.0f * c};
      f += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
      if (deriv) {
        mdl_.dvx(a) = 2.0f * d[0];
        mdl_.dvy(a) = 2.0f * d[1];
        mdl_.dvz(a) = 2.0f * d[2];
      }
    }
    return f;
  }

private:
  trv::model& mdl_;
};

struct System {
  explicit System(int atoms)
  {
    trv_set_log_handler_();
    trv_log_function_set([](gpointer, const char*) {}, nullptr, nullptr);
    trv::special_common::tarvesse_initialized = true;
    if (trv::restr_common::maxphycns < 1) trv::restr_common::maxphycns = 1;
    trv::memory_model::new_model(mdl);
    mdl->seq.nres = 1;
    mdl->cd.natm = mdl->cd.natmtot = atoms;
    trv::alloc_routines::amaxmodel(*mdl);
    trv::memory_model::alloc_model(*mdl);
    reset();
    std::vector<int> all(static_cast<std::size_t>(atoms));
    std::iota(all.begin(), all.end(), 1);
    trv::selection_routines::new_optimize_selection(*mdl, all, sel);
  }
  ~System()
  {
    trv::selection_routines::free_optimize_selection(sel);
    trv::memory_model::free_model(mdl);
  }
  void reset()
  {
    for (int a = 1; a <= mdl->cd.natm; ++a) {
      mdl->cd.x(a) = 0.15f * static_cast<float>(a % 17);
      mdl->cd.y(a) = 0.1f * static_cast<float>(a % 5);
      mdl->cd.z(a) = 0.3f * static_cast<float>(a % 7);
    }
  }
  trv::model* mdl = nullptr;
  trv::optimize_selection sel;
  trv::energy_data edat;
};

void QuasiNewtonIterations(benchmark::State& state)
{
  const int atoms = static_cast<int>(state.range(0)) / 3;
  System sys(atoms);
  Quadratic f(*sys.mdl);
  trv::engine_support::run_binding run{f, *sys.mdl, sys.sel, sys.edat};
  trv::qn_optimizer qn;
  const int iterations = 20;
  for (auto _ : state) {
    sys.reset();
    float value = 0.0f;
    int ierr = 0;
    trv::quasi_newton_routines::quasi_newton_min(value, iterations, -1.0f, 1.0f, run, qn, ierr);
    benchmark::DoNotOptimize(value);
  }
  state.counters["iterations"] = qn.opt.step - 1;
  state.counters["s_per_iteration"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * (qn.opt.step - 1), benchmark::Counter::kIsRate |
                                                                                     benchmark::Counter::kInvert);
}
BENCHMARK(QuasiNewtonIterations)->Arg(300)->Arg(3000)->Arg(7200)->Unit(benchmark::kMillisecond);

void DynamicsSteps(benchmark::State& state)
{
  System sys(static_cast<int>(state.range(0)));
  Quadratic f(*sys.mdl);
  trv::engine_support::run_binding run{f, *sys.mdl, sys.sel, sys.edat};
  trv::md_optimizer md;
  md.md_work.temperature = 300.0f;
  md.friction = state.range(1) != 0 ? 0.01f : 0.0f;
  trv::random_state rng;
  rng.ranseed = -1;
  const trv::md_routines::md_settings settings{.equilibrate = 10, .md_return = "FINAL", .init_velocities = true,
                                                .time_step = 1.0f, .cap_atom_shift = 0.39f, .max_iterations = 200};
  for (auto _ : state) {
    int ierr = 0;
    trv::md_routines::md(settings, rng, md, run, {}, 0, ierr);
  }
  trv::md_routines::release_run_arrays(md);
  const double steps = static_cast<double>(state.iterations()) * settings.max_iterations;
  state.counters["steps_per_s"] = benchmark::Counter(steps, benchmark::Counter::kIsRate);
}
BENCHMARK(DynamicsSteps)->Args({600, 0})->Args({600, 1})->Args({6000, 0})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
