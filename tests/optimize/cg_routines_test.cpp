// Conjugate-gradients minimisation through the analytic seam: convergence
// on known functions, the stop rules, the line search, the trace lines,
// stops from outside, and the small kernels.
#include "optimize/cg_routines.hpp"

#include "modelio/selection_routines.hpp"
#include "objects/memory_cg_optimizer.hpp"
#include "runtime/format_fields.hpp"
#include "optimize/optimizer_routines.hpp"
#include "optimize/state_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/trv_file.hpp"
#include "support/analytic_objective.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace cr = trv::cg_routines;
namespace sr = trv::selection_routines;
using trv::test::AnalyticObjective;

// Wraps a seam binding and records the value of every evaluation and the
// coordinates of atom 1 at it.
class Recording : public trv::objective_seam::objective {
public:
  Recording(trv::model& mdl, trv::objective_seam::objective& inner) : mdl_(mdl), inner_(inner) {}
  void prepare(int& ierr) override { inner_.prepare(ierr); }
  float evaluate(bool deriv, const trv::objective_seam::optimiser_entry* entry, int& ierr) override
  {
    points.push_back({mdl_.cd.x(1), mdl_.cd.y(1), mdl_.cd.z(1)});
    values.push_back(inner_.evaluate(deriv, entry, ierr));
    with_derivatives.push_back(deriv);
    return values.back();
  }
  std::vector<float> values;
  std::vector<std::array<float, 3>> points;
  std::vector<bool> with_derivatives;

private:
  trv::model& mdl_;
  trv::objective_seam::objective& inner_;
};

// A function that goes up at every call while its gradient points the
// same way: every line search fails.
class AlwaysUphill : public trv::objective_seam::objective {
public:
  explicit AlwaysUphill(trv::model& mdl) : mdl_(mdl) {}
  void prepare(int& ierr) override { ierr = 0; }
  float evaluate(bool deriv, const trv::objective_seam::optimiser_entry*, int& ierr) override
  {
    ierr = 0;
    if (deriv)
      for (int a = 1; a <= mdl_.cd.natmtot; ++a) mdl_.dvx(a) = mdl_.dvy(a) = mdl_.dvz(a) = 1.0f;
    return static_cast<float>(++calls);
  }
  int calls = 0;

private:
  trv::model& mdl_;
};

// A function of one atom whose values and gradients follow a script, one
// entry per evaluation (the last repeated), whatever the coordinates: the
// gradient is deliberately unrelated to the value, so every branch of the
// line search and of the direction update can be reached with numbers
// chosen by hand. Records the point of every evaluation.
class Scripted : public trv::objective_seam::objective {
public:
  struct Entry {
    float value;
    std::array<float, 3> gradient;
  };
  Scripted(trv::model& mdl, std::vector<Entry> script) : mdl_(mdl), script_(std::move(script)) {}
  void prepare(int& ierr) override { ierr = 0; }
  float evaluate(bool deriv, const trv::objective_seam::optimiser_entry*, int& ierr) override
  {
    ierr = 0;
    points.push_back({mdl_.cd.x(1), mdl_.cd.y(1), mdl_.cd.z(1)});
    const Entry& e = script_[std::min(points.size(), script_.size()) - 1];
    if (deriv) {
      mdl_.dvx(1) = e.gradient[0];
      mdl_.dvy(1) = e.gradient[1];
      mdl_.dvz(1) = e.gradient[2];
    }
    return e.value;
  }
  std::vector<std::array<float, 3>> points;

private:
  trv::model& mdl_;
  std::vector<Entry> script_;
};

struct ActionLog {
  std::vector<int> steps;
  int result = 0;
  int stop_at = 0;
  trv::cg_optimizer* cg = nullptr;
};

int log_action(void* data, void*)
{
  auto* log = static_cast<ActionLog*>(data);
  log->steps.push_back(log->cg->opt.step);
  return static_cast<int>(log->steps.size()) == log->stop_at ? log->result : 0;
}

class Conmin : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    cg.opt.run_status.energy = cg.opt.run_status.initial_energy = 77.0f;
  }
  void TearDown() override
  {
    sr::free_optimize_selection(osel);
    trv::optimizer_actions_free_(cg.opt.actions);
  }

  // A model of n atoms at the given start (x, y, z per atom), all free.
  void make_model(int n, const std::vector<float>& xyz)
  {
    trv::test::build_model(*mdl, {{"A", 1, n, 1, 1}});
    trv::memory_model::alloc_model(*mdl);
    for (int a = 1; a <= n; ++a) {
      const auto k = static_cast<std::size_t>(3 * (a - 1));
      mdl->cd.x(a) = xyz[k];
      mdl->cd.y(a) = xyz[k + 1];
      mdl->cd.z(a) = xyz[k + 2];
    }
    std::vector<int> atoms(static_cast<std::size_t>(n));
    std::iota(atoms.begin(), atoms.end(), 1);
    sr::new_optimize_selection(*mdl, atoms, osel);
  }

  int run(trv::objective_seam::objective& f, int max_iterations, float min_shift = 1e-5f, int interval = 0)
  {
    return cr::conmin(status, value, ed, max_iterations, *mdl, osel, f, interval, min_shift, cg);
  }

  trv::test::Model mdl;
  trv::energy_data ed;
  trv::optimize_selection osel;
  trv::cg_optimizer cg;
  int status = -1;
  float value = 0.0f;
  trv::test::LogCapture log;
};

TEST_F(Conmin, ReachesTheMinimaOfKnownFunctions)
{
  // Separable quadratic over two atoms: minimum at (a, -a, 2a).
  make_model(2, {0.3f, 0.1f, -0.2f, 4.0f, 1.0f, 0.5f});
  AnalyticObjective quadratic(*mdl, AnalyticObjective::kind::quadratic);
  ASSERT_EQ(run(quadratic, 200), 0);
  EXPECT_EQ(status, cr::converged);
  for (int a = 1; a <= 2; ++a) {
    EXPECT_NEAR(mdl->cd.x(a), a, 1e-3);
    EXPECT_NEAR(mdl->cd.y(a), -a, 1e-3);
    EXPECT_NEAR(mdl->cd.z(a), 2 * a, 1e-3);
  }
  EXPECT_EQ(cg.opt.run_status.energy, value);
  EXPECT_EQ(ed.counters[1], cg.opt.run_status.n_evaluations);
  EXPECT_EQ(ed.counters[0], cg.opt.step);
  EXPECT_GT(cg.opt.run_status.initial_energy, value);

  // Rosenbrock in the x and y of one atom from (-1.2, 1): scipy's CG needs
  // about 100 gradient evaluations; 400 is the budget here.
  make_model(1, {-1.2f, 1.0f, 0.0f});
  AnalyticObjective rosenbrock(*mdl, AnalyticObjective::kind::rosenbrock);
  ASSERT_EQ(run(rosenbrock, 400), 0);
  EXPECT_NEAR(mdl->cd.x(1), 1.0f, 1e-2);
  EXPECT_NEAR(mdl->cd.y(1), 1.0f, 1e-2);
  EXPECT_LE(cg.opt.run_status.n_evaluations, 401);
}

TEST_F(Conmin, StopRules)
{
  struct Case {
    const char* what;
    std::vector<float> start;
    int max_iterations;
    int status, evaluations;
  };
  const std::vector<float> minimum = {1, -1, 2, 2, -2, 4};
  for (const Case& c : {Case{"at the minimum", minimum, 100, 0, 1}, Case{"no evaluations", {0, 0, 0, 0, 0, 0}, 0, 1, 1},
                        Case{"negative limit", {0, 0, 0, 0, 0, 0}, -3, 1, 1}}) {
    make_model(2, c.start);
    AnalyticObjective quadratic(*mdl, AnalyticObjective::kind::quadratic);
    ASSERT_EQ(run(quadratic, c.max_iterations), 0) << c.what;
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(cg.opt.run_status.n_evaluations, c.evaluations) << c.what;
    EXPECT_EQ(quadratic.calls, c.evaluations) << c.what;  // no final check
    EXPECT_EQ(cg.opt.step, 0) << c.what;
    EXPECT_EQ(cg.opt.run_status.initial_energy, cg.opt.run_status.energy) << c.what;
    for (int a = 1; a <= 2; ++a) EXPECT_EQ(mdl->cd.x(a), c.start[static_cast<std::size_t>(3 * a - 3)]) << c.what;
  }

  // The limit counts evaluations: the 11th ends the run, one uncounted
  // final check follows, and the lower of the last trial point and the
  // start of its line search is kept.
  trv::test::build_model(*mdl, {{"A", 1, 12, 1, 1}});
  trv::memory_model::alloc_model(*mdl);
  for (int a = 1; a <= 12; ++a) mdl->cd.x(a) = mdl->cd.y(a) = mdl->cd.z(a) = 0.0f;
  std::vector<int> atoms(12);
  std::iota(atoms.begin(), atoms.end(), 1);
  sr::new_optimize_selection(*mdl, atoms, osel);
  AnalyticObjective quadratic(*mdl, AnalyticObjective::kind::quadratic);
  Recording recorded(*mdl, quadratic);
  ASSERT_EQ(run(recorded, 10), 0);
  EXPECT_EQ(status, cr::evaluation_limit);
  EXPECT_EQ(cg.opt.run_status.n_evaluations, 11);
  ASSERT_EQ(recorded.values.size(), 12u);
  EXPECT_FALSE(recorded.with_derivatives.back());
  const float last_trial = recorded.values[10], check = recorded.values[11];
  EXPECT_EQ(value, std::min(last_trial, check));
  EXPECT_EQ(cg.opt.run_status.energy, value);
  const std::array<float, 3> kept = last_trial <= check ? recorded.points[10] : recorded.points[11];
  EXPECT_EQ(mdl->cd.x(1), kept[0]);
  EXPECT_EQ(mdl->cd.y(1), kept[1]);
}

TEST_F(Conmin, RoundingCanMakeTheNewDirectionUphill)
{
  // In exact arithmetic the new direction is always downhill: an accepted
  // line search has s.y > 0, which keeps the restart matrix positive
  // definite. A gradient inconsistent with the function and rounding make
  // one uphill. From the origin g0 = (-1, -3, 0); the first trial meets
  // g1 = (3b, -b, 0) (3b rounded), orthogonal to the search (1, 3, 0) in
  // float, so the trial is accepted at once. y = g1 - g0 rounds to g1, so
  // s.y and s.g1 are the same rounded sum, -2^17 instead of 0; the new
  // direction is then exactly -s, whose slope is +2^17: status 3, no final
  // check, the model at the accepted point.
  make_model(1, {0, 0, 0});
  constexpr float b = 1200001777664.0f;
  Scripted tilted(*mdl, {{10, {-1, -3, 0}}, {9, {3.0f * b, -b, 0}}});
  ASSERT_EQ(run(tilted, 100), 0);
  EXPECT_EQ(status, cr::uphill_direction);
  EXPECT_EQ(cg.opt.step, 1);
  EXPECT_EQ(cg.opt.run_status.n_evaluations, 2);
  EXPECT_EQ(tilted.points.size(), 2u);
  EXPECT_EQ(value, 9.0f);
  EXPECT_EQ(cg.opt.run_status.energy, 9.0f);
  const float alpha = 1.0f / std::sqrt(10.0f);
  EXPECT_FLOAT_EQ(mdl->cd.x(1), alpha);
  EXPECT_FLOAT_EQ(mdl->cd.y(1), 3.0f * alpha);
  EXPECT_EQ(trv::test::current_error().code, -1);
}

TEST_F(Conmin, ShiftTestWithZeroOrNotANumberThreshold)
{
  // The shift test ends a run only on a step no longer than the threshold:
  // with 0 only a step that moves nothing, with NaN never; the run then
  // ends by the gradient test or the limit.
  for (const float threshold : {0.0f, std::numeric_limits<float>::quiet_NaN()}) {
    make_model(1, {-1.2f, 1.0f, 0.0f});
    AnalyticObjective rosenbrock(*mdl, AnalyticObjective::kind::rosenbrock);
    ASSERT_EQ(run(rosenbrock, 60, threshold), 0);
    if (status == cr::converged && cg.opt.run_status.max_shift > 0.0f) {
      std::vector<float> state(3);
      trv::state_routines::xyz_to_state(trv::state_routines::coordinates_of(*mdl), state, osel, *mdl);
      const float xsq = state[0] * state[0] + state[1] * state[1] + state[2] * state[2];
      EXPECT_LE(cg.gradient_sq, 1.2e-7f * 1.2e-7f * std::max(1.0f, xsq)) << threshold;
    } else {
      EXPECT_NE(status, cr::uphill_direction) << threshold;
    }
  }
  make_model(1, {-1.2f, 1.0f, 0.0f});
  AnalyticObjective rosenbrock(*mdl, AnalyticObjective::kind::rosenbrock);
  ASSERT_EQ(run(rosenbrock, 60, 10.0f), 0);  // the first accepted step is short enough
  EXPECT_EQ(status, cr::converged);
  EXPECT_EQ(cg.opt.step, 1);
  EXPECT_LE(cg.opt.run_status.max_shift, 10.0f);
}

TEST_F(Conmin, LineSearchInterpolatesAfterAnInexactFirstTrial)
{
  // One coordinate 0.8 from the minimum of x (the gradient is -1.6): the
  // first trial has length 1 (x = 1.2); it passes the decrease and slope
  // tests but is no exact line minimum, so the cubic gives the second trial
  // at the minimum, which is accepted. The gradient vanishes there: the
  // next restart ends the run.
  make_model(1, {0.2f, -1.0f, 2.0f});
  AnalyticObjective quadratic(*mdl, AnalyticObjective::kind::quadratic);
  Recording recorded(*mdl, quadratic);
  ASSERT_EQ(run(recorded, 100), 0);
  ASSERT_EQ(recorded.points.size(), 5u);  // with the final check
  EXPECT_FLOAT_EQ(recorded.points[1][0], 1.2f);
  EXPECT_NEAR(recorded.points[2][0], 1.0f, 1e-6f);
  EXPECT_EQ(recorded.points[2][1], -1.0f);
  EXPECT_EQ(status, cr::converged);
  EXPECT_EQ(cg.opt.run_status.n_evaluations, 4);
  EXPECT_NEAR(mdl->cd.x(1), 1.0f, 1e-6f);
  EXPECT_NEAR(cg.opt.run_status.max_shift, 0.8f, 1e-6f);
}

TEST_F(Conmin, TrialAfterABealeRestartHasLengthOneInAlpha)
{
  // One atom from the origin. The first trials of iterations 1 and 2 are
  // accepted at once (their slope along the search is exactly 0 and the
  // value falls); the limit ends the run at the trial of iteration 3. The
  // directions follow from the scripted gradients by hand, in exact binary
  // fractions.
  //  1. g0 = (-1, 0, 0): search (1, 0, 0), first trial of length 1 at (1, 0, 0).
  //  2. g1 = (0, 1, 0): the restart pair s = (1, 0, 0), y = (1, 1, 0) is
  //     taken (a Beale restart); the new direction is
  //     -(s.y / y.y) g1 + (g1.y / y.y) s = (0.5, -0.5, 0), with slope -0.5.
  //     The ratio rule would try alpha = 1 * (-1) / (-0.5) = 2; after the
  //     restart the trial is alpha = 1: (1.5, -0.5, 0).
  //  3. g2 = (0, 0, 2): no restart (g1.g2 = 0); the restart matrix updated
  //     with the step s2 = (0.5, -0.5, 0), y2 = (0, -1, 2) gives the
  //     direction (2, -2, -1) with slope -2, and now the ratio rule holds:
  //     alpha = 1 * (-0.5) / (-2) = 0.25, the trial (2, -1, -0.25).
  make_model(1, {0, 0, 0});
  Scripted f(*mdl, {{10, {-1, 0, 0}}, {9, {0, 1, 0}}, {8, {0, 0, 2}}, {7, {0, 0, 2}}});
  ASSERT_EQ(run(f, 3), 0);
  EXPECT_EQ(status, cr::evaluation_limit);
  ASSERT_EQ(f.points.size(), 5u);  // four counted evaluations and the final check
  const std::array<std::array<float, 3>, 4> trials = {{{0, 0, 0}, {1, 0, 0}, {1.5f, -0.5f, 0}, {2, -1, -0.25f}}};
  for (std::size_t k = 0; k < trials.size(); ++k)
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(f.points[k][i], trials[k][i]) << k << " " << i;
}

TEST_F(Conmin, RepeatedSteepestDescentFailuresAreReportedTwice)
{
  make_model(2, {0, 0, 0, 0, 0, 0});
  AlwaysUphill uphill(*mdl);
  ASSERT_EQ(run(uphill, 200), 0);
  EXPECT_EQ(status, cr::evaluation_limit);
  EXPECT_EQ(log.count_message(610), 1) << log.text();
  EXPECT_EQ(log.count_message(611), 1) << log.text();
  EXPECT_EQ(trv::test::current_error().code, -1);  // warnings only
}

TEST_F(Conmin, ActionsAndObjectiveFailuresStopTheRun)
{
  // Only the actions marked for step 0 run when the run ends at once.
  make_model(2, {1, -1, 2, 2, -2, 4});
  ActionLog first{.cg = &cg}, plain{.cg = &cg};
  trv::optimizer_action_append(cg.opt.actions, log_action, nullptr, &first, 1, 1, 1);
  trv::optimizer_action_append(cg.opt.actions, log_action, nullptr, &plain, 1, 0, 1);
  AnalyticObjective at_minimum(*mdl, AnalyticObjective::kind::quadratic);
  ASSERT_EQ(run(at_minimum, 100), 0);
  EXPECT_EQ(first.steps, std::vector<int>{0});
  EXPECT_TRUE(plain.steps.empty());
  trv::optimizer_actions_free_(cg.opt.actions);

  // An action's result ends the run unchanged, the model at the current state.
  make_model(2, {0, 0, 0, 0, 0, 0});
  ActionLog stopper{.result = 5, .stop_at = 3, .cg = &cg};
  trv::optimizer_action_append(cg.opt.actions, log_action, nullptr, &stopper, 1, 1, 0);
  AnalyticObjective quadratic(*mdl, AnalyticObjective::kind::quadratic);
  Recording recorded(*mdl, quadratic);
  EXPECT_EQ(run(recorded, 100), 5);
  EXPECT_EQ(stopper.steps, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(log.records().size(), 0u);
  std::vector<float> state(6), grad(6);
  trv::state_routines::xyz_to_state(trv::state_routines::coordinates_of(*mdl), state, osel, *mdl);
  int ierr = 0;
  EXPECT_FLOAT_EQ(quadratic.evaluate(false, nullptr, ierr), value);
  trv::optimizer_actions_free_(cg.opt.actions);

  // A failing evaluation: its value and coordinates stay, no final check.
  for (const bool non_finite : {false, true}) {
    make_model(2, {0, 0, 0, 0, 0, 0});
    AnalyticObjective failing(*mdl, AnalyticObjective::kind::quadratic);
    (non_finite ? failing.non_finite_at : failing.fail_at) = 4;
    Recording seen(*mdl, failing);
    EXPECT_THROW(run(seen, 100), trv::Failure);
    ASSERT_EQ(seen.values.size(), 4u);
    EXPECT_EQ(value, seen.values[3]);
    EXPECT_EQ(cg.opt.run_status.energy, seen.values[3]);
    EXPECT_EQ(cg.opt.run_status.n_evaluations, 3);
    EXPECT_EQ(mdl->cd.x(1), seen.points[3][0]);
    EXPECT_EQ(mdl->cd.y(1), seen.points[3][1]);
  }
}

TEST_F(Conmin, TraceLinesFollowTheInterval)
{
  trv::test::TempDir dir;
  const std::string path = (dir / "trace.txt").string();
  mdl->trace_file = trv::openf_(path, "w");
  const auto lines_for = [&](int iterations, int interval) {
    for (int step = 0; step < iterations; ++step) cr::wrdeb(*mdl, false, {.step = step}, interval);
    cr::wrdeb(*mdl, true, {.step = iterations}, interval);
  };
  lines_for(12, 5);
  lines_for(10, 5);
  lines_for(10, 0);
  int ierr = 0;
  trv::closef_(mdl->trace_file, ierr);
  mdl->trace_file = nullptr;
  lines_for(10, 1);  // no file: nothing
  std::string steps;
  const std::string text = trv::test::read_file(path);
  for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) steps += text.substr(at, 7) + "|";
  EXPECT_EQ(steps, "      0|      5|     10|     12|      0|      5|");

  // A conmin run writes its lines with the interval too: 1 gives one per
  // iteration and none at the end (every step is a multiple of 1).
  mdl->trace_file = trv::openf_(path, "w");
  make_model(2, {0, 0, 0, 0, 0, 0});
  AnalyticObjective quadratic(*mdl, AnalyticObjective::kind::quadratic);
  run(quadratic, 100, 1e-5f, 1);
  trv::closef_(mdl->trace_file, ierr);
  mdl->trace_file = nullptr;
  const std::string run_text = trv::test::read_file(path);
  EXPECT_EQ(std::count(run_text.begin(), run_text.end(), '\n'), cg.opt.step) << run_text;
  EXPECT_EQ(run_text.substr(0, 14), "      0      1");
}

TEST(TraceLine, ColumnsMatchTheirWidthsAndForms)
{
  const cr::trace_values v{5, 23, 1234.5f, 0.125f, 0.5f, 123456.0f, 0.0f, 0.0f, 1234.5f};
  EXPECT_EQ(cr::trace_line(v), "      5     23      1234.50000  0.1250  0.5000     0.12346E+06         0.00000"
                               "     0.00      1234.50000");
  const cr::trace_values md{7, 7, -2.25f, 0.0f, 12345.0f, 0.0f, 3.5f, 300.0f, 1.25f};
  EXPECT_EQ(cr::trace_line(md), "      7      7        -2.25000  0.0000********      0.0000             3.50000"
                                "   300.00         1.25000");
  struct Case {
    float value;
    const char* text;
  };
  for (const Case& c : {Case{0.0f, "      0.0000    "}, Case{1234.5f, "      1234.5    "},
                        Case{123456.0f, "     0.12346E+06"}, Case{0.05f, "     0.50000E-01"},
                        Case{-0.25f, "    -0.25000    "}, Case{99999.0f, "      99999.    "},
                        Case{99999.7f, "     0.10000E+06"}, Case{1e-20f, "     0.10000E-19"}}) {
    EXPECT_EQ(trv::format_fields::general(c.value), c.text) << c.value;
  }
  EXPECT_EQ(trv::format_fields::fixed(0.5f, 4, 3), ".500");
  EXPECT_EQ(trv::format_fields::fixed(10000.0f, 8, 3), "********");
  EXPECT_EQ(trv::format_fields::integer(100000000, 8), "********");
}

TEST(Kernels, BoundsProductsAndTests)
{
  EXPECT_EQ(cr::alffun(2e9f), 1e9f);
  EXPECT_EQ(cr::alffun(-2e9f), -1e9f);
  EXPECT_EQ(cr::alffun(std::numeric_limits<float>::quiet_NaN()), 1e9f);
  EXPECT_EQ(cr::alffun(std::numeric_limits<float>::infinity()), 1e9f);
  EXPECT_EQ(cr::alffun(0.25f), 0.25f);

  const std::vector<float> a = {3, 5}, c = {2, -1}, d = {1, 1};
  std::vector<float> b = {1, 2};
  EXPECT_EQ(cr::sprod3(a, b, c), 2 * 2 + 3 * -1);
  float sum = -1.0f;
  cr::vadd4(2.0f, a, b, c, d, 3.0f, 4.0f, sum);
  // e = (2, 3); b = c*3 + d*4 + 2e = (14, 7); sum = 2*14 + 3*7.
  EXPECT_EQ(b, (std::vector<float>{14, 7}));
  EXPECT_EQ(sum, 49.0f);
  std::vector<float> untouched = {9};
  sum = -1.0f;
  cr::vadd4(2.0f, {}, std::span<float>(untouched).first(0), {}, {}, 1.0f, 1.0f, sum);
  EXPECT_EQ(sum, 0.0f);
  EXPECT_EQ(untouched[0], 9.0f);
  EXPECT_EQ(cr::sprod3({}, {}, {}), 0.0f);

  EXPECT_TRUE(cr::convergence(1.0f, 1.0f));
  EXPECT_FALSE(cr::convergence(1.0f, 0.5f));
  EXPECT_FALSE(cr::convergence(std::numeric_limits<float>::quiet_NaN(), 1.0f));
  EXPECT_FALSE(cr::convergence(0.0f, std::numeric_limits<float>::quiet_NaN()));
}

}  // namespace
