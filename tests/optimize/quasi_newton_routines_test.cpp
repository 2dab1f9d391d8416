// Quasi-Newton minimisation: the line search (step cap, acceptance,
// backtracking, fall-backs), the minimiser's counting, tests, actions and
// inverse-Hessian update, and convergence on the analytic seam.
#include "optimize/quasi_newton_routines.hpp"

#include "modelio/selection_routines.hpp"
#include "optimize/optimizer_routines.hpp"
#include "optimize/state_routines.hpp"
#include "support/analytic_objective.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace qn = trv::quasi_newton_routines;
namespace sr = trv::selection_routines;
using trv::test::AnalyticObjective;

// F = value(x of atom 1, y of atom 1, call number) with the gradient
// grad(x, y): scripted values for the line search, linear functions for the
// minimiser. Records the x of atom 1 at every call.
class FunctionObjective : public trv::objective_seam::objective {
public:
  using value_fn = std::function<float(float x, float y, int call)>;
  FunctionObjective(trv::model& mdl, value_fn value, std::function<std::array<float, 2>(float, float)> grad = {})
      : mdl_(mdl), value_(std::move(value)), grad_(std::move(grad))
  {
  }
  void prepare(int& ierr) override { ierr = 0; }
  float evaluate(bool deriv, const trv::objective_seam::optimiser_entry*, int& ierr) override
  {
    ierr = 0;
    ++calls;
    const float x = mdl_.cd.x(1), y = mdl_.cd.y(1);
    xs.push_back(x);
    if (deriv) {
      for (int a = 1; a <= mdl_.cd.natmtot; ++a) mdl_.dvx(a) = mdl_.dvy(a) = mdl_.dvz(a) = 0.0f;
      if (grad_) {
        const auto g = grad_(x, y);
        mdl_.dvx(1) = g[0];
        mdl_.dvy(1) = g[1];
      }
    }
    return value_(x, y, calls);
  }
  int calls = 0;
  std::vector<float> xs;

private:
  trv::model& mdl_;
  value_fn value_;
  std::function<std::array<float, 2>(float, float)> grad_;
};

// The analytic quadratic shifted by a constant.
class Shifted : public trv::objective_seam::objective {
public:
  Shifted(trv::objective_seam::objective& inner, float shift) : inner_(inner), shift_(shift) {}
  void prepare(int& ierr) override { inner_.prepare(ierr); }
  float evaluate(bool deriv, const trv::objective_seam::optimiser_entry* entry, int& ierr) override
  {
    return inner_.evaluate(deriv, entry, ierr) + shift_;
  }

private:
  trv::objective_seam::objective& inner_;
  float shift_;
};

class QuasiNewton : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    trv_error_clear();
    trv::test::build_model(*mdl, {{"A", 1, 4, 1, 1}});
    trv::memory_model::alloc_model(*mdl);
    for (int a = 1; a <= mdl->cd.natm; ++a) {
      mdl->cd.x(a) = 0.5f * static_cast<float>(a);
      mdl->cd.y(a) = 1.0f;
      mdl->cd.z(a) = -0.25f * static_cast<float>(a);
    }
  }
  void TearDown() override
  {
    sr::free_optimize_selection(osel);
    trv::optimizer_actions_free_(opt.opt.actions);
  }
  void select(std::vector<int> atoms) { sr::new_optimize_selection(*mdl, atoms, osel); }
  std::vector<float> state()
  {
    std::vector<float> s(static_cast<std::size_t>(osel.nstate));
    trv::state_routines::xyz_to_state(trv::state_routines::coordinates_of(*mdl), s, osel, *mdl);
    return s;
  }
  trv::engine_support::run_binding bind(trv::objective_seam::objective& f) { return {f, *mdl, osel, edat}; }

  trv::test::Model mdl;
  trv::optimize_selection osel;
  trv::energy_data edat;
  trv::qn_optimizer opt;
  trv::test::LogCapture log;
};

TEST_F(QuasiNewton, AddOuterProduct)
{
  std::vector<float> a = {1, 2, 3, 4};  // by columns: A(1,1)=1, A(2,1)=2, A(1,2)=3, A(2,2)=4
  const float u[2] = {1, 2}, v[2] = {3, 5};
  qn::add_outer_product(a.data(), 0.5f, u, v, 2);
  EXPECT_EQ(a, (std::vector<float>{1 + 1.5f, 2 + 3, 3 + 2.5f, 4 + 5}));
  qn::add_outer_product(a.data(), 9.0f, u, v, 0);
  EXPECT_EQ(a[0], 2.5f);
}

// One line search from the state of atoms 1 and 2 along a direction of
// atom 1, with a scripted objective.
struct SearchCase {
  const char* name;
  std::vector<float> d;    // direction (x, y, z of atom 1)
  std::vector<float> g;    // the gradient handed in
  float f0;
  float cap;
  std::function<float(float, float, int)> value;
  // expectations
  std::vector<float> d_after;
  float x_found;           // x of atom 1 found
  float f_found;
  int evaluations;
  std::vector<float> trial_x;  // x at each trial, when given
};

TEST_F(QuasiNewton, LineSearchTable)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Atom 1 starts at x = 0.5; the objective is scripted by call number or
  // as a function of x.
  const auto parabola = [](float x, float, int) { return (x - 0.5f) * (x - 0.5f); };
  const std::vector<SearchCase> cases = {
      // A shift of 2.5 with cap 1 halves twice (0.625), then the full step is accepted.
      {"cap halves twice", {1.5f, 2.0f, 0.0f}, {-1, -1, 0}, 10.0f, 1.0f, [](float, float, int) { return 1.0f; },
       {0.375f, 0.5f, 0.0f}, 0.875f, 1.0f, 1, {}},
      {"within the cap unchanged", {0.3f, 0.4f, 0.0f}, {-1, -1, 0}, 10.0f, 0.5f, [](float, float, int) { return 1.0f; },
       {0.3f, 0.4f, 0.0f}, 0.8f, 1.0f, 1, {}},
      // Uphill (sigma = 200 > 0): f0 < f <= f0 + 1e-4 sigma is accepted.
      {"uphill accepted", {0.1f, 0, 0}, {2000, 0, 0}, 0.0f, 10.0f, parabola, {0.1f, 0, 0}, 0.6f,
       (0.5f + 0.1f - 0.5f) * (0.5f + 0.1f - 0.5f), 1, {}},
      // A zero direction: one evaluation; x0 and f0 unless it came out lower.
      {"zero direction", {0, 0, 0}, {1, 1, 1}, 0.0f, 1.0f, [](float, float, int) { return 3.0f; }, {0, 0, 0}, 0.5f,
       0.0f, 1, {}},
      {"zero direction, lower", {0, 0, 0}, {1, 1, 1}, 5.0f, 1.0f, [](float, float, int) { return 3.0f; }, {0, 0, 0},
       0.5f, 3.0f, 1, {}},
      // Descent claimed but every trial higher: x0 and f0 once lambda < lambda_min.
      {"no lower point", {1, 0, 0}, {-1, 0, 0}, 0.0f, 10.0f, parabola, {1, 0, 0}, 0.5f, 0.0f, -1, {}},
      // Lower trials without sufficient decrease: the lowest (x = 1 at lambda 0.5).
      {"lowest trial", {1, 0, 0}, {-1e6f, 0, 0}, 0.25f, 10.0f,
       [](float x, float, int) { return (x - 1.0f) * (x - 1.0f); },
       {1, 0, 0}, 1.0f, 0.0f, -1, {}},
      // A NaN fraction continues with 0.1 lambda.
      {"NaN fraction", {1, 0, 0}, {-1, 0, 0}, 0.0f, 10.0f,
       [nan](float, float, int call) { return call == 1 ? nan : -1.0f; }, {1, 0, 0}, 0.6f, -1.0f, 2, {1.5f, 0.6f}},
  };
  select({1, 2});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mdl->cd.x(1) = 0.5f;
    mdl->cd.y(1) = 1.0f;
    mdl->cd.z(1) = -0.25f;
    FunctionObjective f(*mdl, c.value);
    auto run = bind(f);
    const std::vector<float> x0 = state();
    std::vector<float> g(6, 0.0f), d(6, 0.0f), x(6, 0.0f);
    for (std::size_t k = 0; k < 3; ++k) {  // atom 1 of two: x at 0, y at 2, z at 4
      d[2 * k] = c.d[k];
      g[2 * k] = c.g[k];
    }
    opt.opt.run_status.n_evaluations = 0;
    float fx = 0.0f;
    int ierr = 7;
    qn::lnsrch(x0, c.f0, g, d, x, fx, c.cap, opt, run, {}, 1.0f, ierr);
    EXPECT_EQ(ierr, 0);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(d[2 * k], c.d_after[k]);
    EXPECT_FLOAT_EQ(x[0], c.x_found);
    EXPECT_EQ(x[1], x0[1]);  // atom 2 never moves
    EXPECT_FLOAT_EQ(fx, c.f_found);
    if (c.evaluations > 0) EXPECT_EQ(f.calls, c.evaluations);
    else EXPECT_GT(f.calls, 5);
    EXPECT_EQ(opt.opt.run_status.n_evaluations, f.calls);
    EXPECT_EQ(edat.counters[1], f.calls);
    if (!c.trial_x.empty()) EXPECT_EQ(f.xs, c.trial_x);
  }
}

TEST_F(QuasiNewton, LineSearchShiftsAndZeroCap)
{
  select({1});
  FunctionObjective f(*mdl, [](float, float, int) { return 1.0f; });
  auto run = bind(f);
  const std::vector<float> x0 = state();
  std::vector<float> g = {-1, -1, 0}, d = {1.5f, 2.0f, 0.0f}, x(3);
  float fx = 0.0f;
  int ierr = 0;
  edat.shift_since_update = 0.0f;
  qn::lnsrch(x0, 10.0f, g, d, x, fx, 1.0f, opt, run, {}, 1.0f, ierr);
  // Measurements 2.5, 1.25, 0.625 of the cap and 0.625 of the one trial.
  EXPECT_FLOAT_EQ(edat.shift_since_update, 5.0f);
  EXPECT_FLOAT_EQ(opt.opt.run_status.max_shift, 0.625f);

  // A cap of 0 halves until x0 + d rounds to x0; x0 is returned.
  d = {1.5f, 2.0f, 0.0f};
  qn::lnsrch(x0, 1.0f, g, d, x, fx, 0.0f, opt, run, {}, 1.0f, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(x, x0);
  EXPECT_EQ(fx, 1.0f);
  EXPECT_NE(d[0], 0.0f);
  EXPECT_EQ(x0[0] + d[0], x0[0]);
}

TEST_F(QuasiNewton, LineSearchErrorReturnsTheFailingTrial)
{
  select({1});
  AnalyticObjective f(*mdl, AnalyticObjective::kind::quadratic);
  f.non_finite_at = 1;
  auto run = bind(f);
  const std::vector<float> x0 = state();
  std::vector<float> g = {1, 0, 0}, d = {-1, 0, 0}, x(3);
  float fx = 0.0f;
  int ierr = 0;
  qn::lnsrch(x0, 10.0f, g, d, x, fx, 5.0f, opt, run, {}, 2.0f, ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_FLOAT_EQ(x[0], x0[0] - 1.0f);
  EXPECT_FLOAT_EQ(fx, -1998.0f);
}

TEST_F(QuasiNewton, NoIterations)
{
  select({1, 2, 3});
  AnalyticObjective f(*mdl, AnalyticObjective::kind::quadratic);
  auto run = bind(f);
  const std::vector<float> start = state();
  float fx = 0.0f;
  int ierr = 5;
  qn::quasi_newton_min(fx, 0, 0.01f, 1.0f, run, opt, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_TRUE(log.contains("quasi_newton_min: not converged at itmax"));
  EXPECT_EQ(opt.opt.run_status.n_evaluations, 2);
  EXPECT_EQ(opt.opt.step, 1);
  EXPECT_EQ(edat.counters[0], 1);
  EXPECT_EQ(edat.counters[1], 2);
  EXPECT_EQ(state(), start);
  EXPECT_EQ(opt.opt.run_status.energy, opt.opt.run_status.initial_energy);
  EXPECT_EQ(fx, opt.opt.run_status.energy);
  ASSERT_EQ(f.entries.size(), 2u);
  EXPECT_TRUE(f.entries[0].has_value());  // the optimiser entry throughout
}

// A start value of 0 takes the scale 1: no infinite or NaN values, and
// the run ends at the start (the zero direction moves nothing).
TEST_F(QuasiNewton, VanishingStartValue)
{
  select({1, 2});
  for (int a = 1; a <= 4; ++a) {  // every atom on its centre: F = 0
    mdl->cd.x(a) = static_cast<float>(a);
    mdl->cd.y(a) = -static_cast<float>(a);
    mdl->cd.z(a) = 2.0f * static_cast<float>(a);
  }
  AnalyticObjective f(*mdl, AnalyticObjective::kind::quadratic);
  auto run = bind(f);
  const std::vector<float> start = state();
  float fx = 1.0f;
  int ierr = 0;
  qn::quasi_newton_min(fx, 10, 0.0f, 1.0f, run, opt, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(fx, 0.0f);
  EXPECT_EQ(state(), start);
  EXPECT_EQ(opt.opt.step, 1);
  EXPECT_EQ(opt.opt.run_status.n_evaluations, 3);
}

TEST_F(QuasiNewton, FirstStepBelowMinAtomShift)
{
  select({1, 2});
  AnalyticObjective f(*mdl, AnalyticObjective::kind::quadratic);
  auto run = bind(f);
  float fx = 0.0f;
  int ierr = 0;
  qn::quasi_newton_min(fx, 50, 100.0f, 1.0f, run, opt, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(opt.opt.step, 1);
  EXPECT_GE(f.calls, 3);  // the start, at least one trial, the final evaluation
  EXPECT_EQ(opt.opt.run_status.n_evaluations, f.calls);
  EXPECT_FALSE(log.contains("not converged"));
}

// F = 100 + 2 x of atom 1: constant gradient, so the curvature test fails
// every time and every direction is -g; the line search accepts the full
// (capped) step at once.
TEST_F(QuasiNewton, ConstantGradientKeepsSteepestDescent)
{
  select({1, 2});
  FunctionObjective f(
      *mdl, [](float x, float, int) { return 100.0f + 2.0f * x; },
      [](float, float) { return std::array<float, 2>{2.0f, 0.0f}; });
  auto run = bind(f);
  struct Seen {
    trv::qn_optimizer* opt;
    trv::model* mdl;
    std::vector<int> steps;
    std::vector<float> x;
  } seen{&opt, mdl.get(), {}, {}};
  trv::optimizer_action_append(
      opt.opt.actions,
      [](void* data, void*) {
        auto* s = static_cast<Seen*>(data);
        s->steps.push_back(s->opt->opt.step);
        s->x.push_back(s->mdl->cd.x(1));
        return 0;
      },
      nullptr, &seen, 1, 1, 1);
  const float x_start = mdl->cd.x(1);
  float fx = 0.0f;
  int ierr = 0;
  edat.shift_since_update = 0.0f;
  qn::quasi_newton_min(fx, 3, -1.0f, 1.0f, run, opt, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(seen.steps, (std::vector<int>{2, 3, 4}));  // never at 0 or 1, no final call
  // Scaled gradient 20/101 is below the cap: three equal steps of -20/101.
  const float step = 20.0f / 101.0f;
  ASSERT_EQ(seen.x.size(), 3u);
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(seen.x[static_cast<std::size_t>(k)], x_start - static_cast<float>(k + 1) * step, 1e-5f);
  EXPECT_TRUE(log.contains("not converged at itmax"));
  // Each iteration: the cap measurement, the one trial and the step itself.
  EXPECT_NEAR(edat.shift_since_update, 9.0f * step, 1e-5f);
  EXPECT_EQ(opt.opt.run_status.n_evaluations, 1 + 3 * 2 + 1);
}

// The gradient test divides by max(f, 1), f the scaled value: a start of
// 100 (scale 0.1) and then 0.01 (f = 0.001) with a slope of 5e-6 ends the
// run in iteration 1 (dividing by f itself would not).
TEST_F(QuasiNewton, GradientTestOnTheScaledValue)
{
  select({1});
  FunctionObjective f(
      *mdl, [](float, float, int call) { return call == 1 ? 100.0f : 0.01f; },
      [](float, float) { return std::array<float, 2>{5e-6f, 0.0f}; });
  auto run = bind(f);
  float fx = 0.0f;
  int ierr = 0;
  qn::quasi_newton_min(fx, 5, -1.0f, 1.0f, run, opt, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(opt.opt.step, 2);
  EXPECT_EQ(opt.opt.run_status.n_evaluations, 4);  // start, one trial, gradient, final
  EXPECT_FALSE(log.contains("not converged"));
  EXPECT_EQ(fx, 0.01f);  // unscaled
}

TEST_F(QuasiNewton, ActionStopsTheRun)
{
  select({1, 2, 3});
  AnalyticObjective f(*mdl, AnalyticObjective::kind::quadratic);
  auto run = bind(f);
  struct Seen {
    trv::qn_optimizer* opt;
    trv::model* mdl;
    float x = 0.0f;
  } seen{&opt, mdl.get()};
  trv::optimizer_action_append(
      opt.opt.actions,
      [](void* data, void*) {
        auto* s = static_cast<Seen*>(data);
        s->x = s->mdl->cd.x(2);
        return s->opt->opt.step == 3 ? 3 : 0;  // iteration 2
      },
      nullptr, &seen, 1, 0, 0);
  float fx = 0.0f;
  int ierr = 0;
  qn::quasi_newton_min(fx, 50, 0.0f, 1.0f, run, opt, ierr);
  EXPECT_EQ(ierr, 3);
  EXPECT_EQ(opt.opt.step, 3);
  EXPECT_EQ(mdl->cd.x(2), seen.x);
  EXPECT_EQ(opt.opt.run_status.n_evaluations, f.calls);  // no final evaluation after the action
}

TEST_F(QuasiNewton, ConvergesOnAnalyticFunctions)
{
  struct Case {
    const char* name;
    AnalyticObjective::kind kind;
    std::vector<int> atoms;
    float shift;
  };
  for (const Case& c : {Case{"quadratic", AnalyticObjective::kind::quadratic, {1, 2, 3, 4}, 0.0f},
                        Case{"quadratic below zero", AnalyticObjective::kind::quadratic, {1, 2, 3, 4}, -1000.0f},
                        Case{"rosenbrock", AnalyticObjective::kind::rosenbrock, {1}, 0.0f}}) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.kind == AnalyticObjective::kind::rosenbrock) {
      mdl->cd.x(1) = -1.2f;
      mdl->cd.y(1) = 1.0f;
    }
    select(c.atoms);
    AnalyticObjective inner(*mdl, c.kind);
    Shifted f(inner, c.shift);
    auto run = bind(f);
    float fx = 0.0f;
    int ierr = 0;
    log.clear();
    qn::quasi_newton_min(fx, 500, 0.0f, 1.0f, run, opt, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_FALSE(log.contains("not converged"));
    if (c.kind == AnalyticObjective::kind::rosenbrock) {
      EXPECT_NEAR(mdl->cd.x(1), 1.0f, 2e-2f);
      EXPECT_NEAR(mdl->cd.y(1), 1.0f, 4e-2f);
      EXPECT_NEAR(fx, 0.0f, 1e-3f);
    } else {
      for (int a : c.atoms) {
        EXPECT_NEAR(mdl->cd.x(a), static_cast<float>(a), 1e-2f);
        EXPECT_NEAR(mdl->cd.y(a), -static_cast<float>(a), 1e-2f);
        EXPECT_NEAR(mdl->cd.z(a), 2.0f * static_cast<float>(a), 1e-2f);
      }
      EXPECT_NEAR(fx, c.shift, 1e-2f);
    }
    sr::free_optimize_selection(osel);
  }
}

TEST_F(QuasiNewton, RefusesNegativeMaxAtomShiftAndStopsOnObjectiveErrors)
{
  select({1, 2});
  AnalyticObjective f(*mdl, AnalyticObjective::kind::quadratic);
  auto run = bind(f);
  const std::vector<float> start = state();
  opt.opt.step = 42;
  float fx = 0.0f;
  int ierr = 0;
  qn::quasi_newton_min(fx, 10, 0.0f, -0.5f, run, opt, ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(log.count_message(951), 1);
  EXPECT_EQ(trv::test::current_error().code, TRV_VALUE_ERROR);
  EXPECT_EQ(f.calls, 0);
  EXPECT_EQ(opt.opt.step, 42);
  EXPECT_EQ(state(), start);

  // A state of 46341 values needs an inverse Hessian of 2^31 elements or
  // more: refused before anything changes, the process goes on.
  trv::optimize_selection huge;
  huge.natm_free = 15447;
  huge.nstate = 46341;
  trv::engine_support::run_binding huge_run{f, *mdl, huge, edat};
  log.clear();
  qn::quasi_newton_min(fx, 10, 0.0f, 1.0f, huge_run, opt, ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(log.count_message(215), 1);
  EXPECT_EQ(f.calls, 0);
  EXPECT_EQ(opt.opt.step, 42);

  // Non-finite coordinates at the second evaluation (the first trial).
  f.non_finite_at = 2;
  qn::quasi_newton_min(fx, 10, 0.0f, 1.0f, run, opt, ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(f.calls, 2);
  EXPECT_EQ(opt.opt.run_status.energy, opt.opt.run_status.initial_energy);  // trials do not set it
}

// Peer check against scipy's BFGS (tools/verify/optimizers_vs_scipy) on
// the seam's quadratic and Rosenbrock functions: the same minimum and
// minimiser, not the same iterates. Skipped without python3-scipy.
TEST_F(QuasiNewton, PeerCheck)
{
  const std::string python = "/usr/bin/python3";
  if (!trv::test::run_program({python, "-c", "import scipy"})) GTEST_SKIP() << "python3-scipy is not installed";
  const std::string script = std::string(TRV_SOURCE_DIR) + "/tools/verify/optimizers_vs_scipy";
  struct Case {
    const char* name;
    AnalyticObjective::kind kind;
    int atoms;       // the first `atoms` atoms move
    int compared;    // coordinates of the minimiser compared
  };
  for (const Case& c : {Case{"quadratic", AnalyticObjective::kind::quadratic, 4, 12},
                        Case{"rosenbrock", AnalyticObjective::kind::rosenbrock, 1, 2}}) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.kind == AnalyticObjective::kind::rosenbrock) {
      mdl->cd.x(1) = -1.2f;
      mdl->cd.y(1) = 1.0f;
    }
    std::vector<int> atoms(static_cast<std::size_t>(c.atoms));
    std::vector<std::string> argv = {python, script, "minimize", "BFGS", c.name};
    for (int a = 1; a <= c.atoms; ++a) {
      atoms[static_cast<std::size_t>(a - 1)] = a;
      for (const float v : {mdl->cd.x(a), mdl->cd.y(a), mdl->cd.z(a)}) argv.push_back(std::to_string(v));
    }
    std::string out;
    ASSERT_TRUE(trv::test::run_program(argv, &out));
    std::istringstream peer(out);
    double peer_min = 0.0;
    peer >> peer_min;
    std::vector<double> peer_x(static_cast<std::size_t>(3 * c.atoms));
    for (double& v : peer_x) peer >> v;

    select(atoms);
    AnalyticObjective f(*mdl, c.kind);
    auto run = bind(f);
    float fx = 0.0f;
    int ierr = 0;
    qn::quasi_newton_min(fx, 500, 0.0f, 1.0f, run, opt, ierr);
    ASSERT_EQ(ierr, 0);
    EXPECT_NEAR(fx, peer_min, 1e-3);
    for (int k = 0; k < c.compared; ++k) {
      const int a = k / 3 + 1;
      const float ours = k % 3 == 0 ? mdl->cd.x(a) : k % 3 == 1 ? mdl->cd.y(a) : mdl->cd.z(a);
      EXPECT_NEAR(ours, peer_x[static_cast<std::size_t>(k)], 2e-2) << k;
    }
    sr::free_optimize_selection(osel);
  }
}

}  // namespace
