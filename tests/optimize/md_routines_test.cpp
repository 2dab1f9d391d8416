// Molecular dynamics: the run's bookkeeping (statistics, returned
// coordinates, trace lines, actions, refusals), the four integrators and
// their random draws, and physical checks on harmonic systems.
#include "optimize/md_routines.hpp"

#include "modelio/selection_routines.hpp"
#include "numerics/ranlib_routines.hpp"
#include "optimize/optimizer_routines.hpp"
#include "support/analytic_objective.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace {

namespace md = trv::md_routines;
namespace sr = trv::selection_routines;
using trv::engine_support::trace_line;
using trv::test::AnalyticObjective;

// Harmonic springs: every atom with an anchor is held by 1/2 K |r - r0|^2,
// every pair by 1/2 k (|ri - rj| - d0)^2.
class Harmonic : public trv::objective_seam::objective {
public:
  explicit Harmonic(trv::model& mdl) : mdl_(mdl) {}
  struct anchor {
    int atom;
    float x, y, z;
  };
  struct spring {
    int i, j;
    float d0;
  };
  std::vector<anchor> anchors;
  std::vector<spring> springs;
  float anchor_k = 100.0f, spring_k = 100.0f;

  void prepare(int& ierr) override { ierr = 0; }
  float evaluate(bool deriv, const trv::objective_seam::optimiser_entry*, int& ierr) override
  {
    ierr = 0;
    auto& x = mdl_.cd.x;
    auto& y = mdl_.cd.y;
    auto& z = mdl_.cd.z;
    for (int a = 1; a <= mdl_.cd.natmtot; ++a) mdl_.dvx(a) = mdl_.dvy(a) = mdl_.dvz(a) = 0.0f;
    double f = 0.0;
    for (const auto& an : anchors) {
      const double d[3] = {x(an.atom) - an.x, y(an.atom) - an.y, z(an.atom) - an.z};
      f += 0.5 * anchor_k * (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      mdl_.dvx(an.atom) += static_cast<float>(anchor_k * d[0]);
      mdl_.dvy(an.atom) += static_cast<float>(anchor_k * d[1]);
      mdl_.dvz(an.atom) += static_cast<float>(anchor_k * d[2]);
    }
    for (const auto& s : springs) {
      const double d[3] = {x(s.i) - x(s.j), y(s.i) - y(s.j), z(s.i) - z(s.j)};
      const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      f += 0.5 * spring_k * (r - s.d0) * (r - s.d0);
      const double g = spring_k * (r - s.d0) / r;
      for (int c = 0; c < 3; ++c) {
        auto& dv = c == 0 ? mdl_.dvx : c == 1 ? mdl_.dvy : mdl_.dvz;
        dv(s.i) += static_cast<float>(g * d[c]);
        dv(s.j) -= static_cast<float>(g * d[c]);
      }
    }
    (void)deriv;
    return static_cast<float>(f);
  }

private:
  trv::model& mdl_;
};

class Dynamics : public ::testing::Test {
protected:
  void SetUp() override { build(12); }
  void build(int atoms)
  {
    trv::test::load_messages();
    trv_error_clear();
    trv::memory_rigid_body::dealloc_rigid_body(mdl->rigid_bodies);
    trv::test::build_model(*mdl, {{"A", 1, atoms, 1, 1}});
    trv::memory_model::alloc_model(*mdl);
    for (int a = 1; a <= atoms; ++a) {
      mdl->cd.x(a) = 1.5f * static_cast<float>(a);
      mdl->cd.y(a) = 0.2f * static_cast<float>(a % 3);
      mdl->cd.z(a) = -0.1f * static_cast<float>(a % 2);
      mdl->vx(a) = mdl->vy(a) = mdl->vz(a) = 0.0f;
    }
    build_selection();
    rng = {};
    rng.ranseed = -4711;
    opt.md_work.temperature = 300.0f;
    opt.guide_factor = opt.guide_time = opt.friction = 0.0f;
  }
  // Every atom of the model (bodies holding any of them are selected).
  void build_selection()
  {
    std::vector<int> all(static_cast<std::size_t>(mdl->cd.natm));
    std::iota(all.begin(), all.end(), 1);
    sr::free_optimize_selection(osel);
    sr::new_optimize_selection(*mdl, all, osel);
  }
  void TearDown() override
  {
    sr::free_optimize_selection(osel);
    trv::optimizer_actions_free_(opt.opt.actions);
    md::release_run_arrays(opt);
  }
  // A chain of springs at rest between neighbours, the first atom
  // anchored: the start is the minimum.
  Harmonic chain()
  {
    Harmonic h(*mdl);
    for (int a = 1; a < mdl->cd.natm; ++a) h.springs.push_back({a, a + 1, distance(a, a + 1)});
    h.anchors.push_back({1, mdl->cd.x(1), mdl->cd.y(1), mdl->cd.z(1)});
    return h;
  }
  float distance(int i, int j)
  {
    const float d[3] = {mdl->cd.x(i) - mdl->cd.x(j), mdl->cd.y(i) - mdl->cd.y(j), mdl->cd.z(i) - mdl->cd.z(j)};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  }
  int run(trv::objective_seam::objective& f, const md::md_settings& s, int trace_interval = 0)
  {
    trv::engine_support::run_binding binding{f, *mdl, osel, edat};
    int ierr = -5;
    lines.clear();
    md::md(s, rng, opt, binding, [this](const trace_line& l) { lines.push_back(l); }, trace_interval, ierr);
    return ierr;
  }
  std::vector<float> coords()
  {
    std::vector<float> c;
    for (int a = 1; a <= mdl->cd.natm; ++a) c.insert(c.end(), {mdl->cd.x(a), mdl->cd.y(a), mdl->cd.z(a)});
    return c;
  }
  std::vector<float> velocities()
  {
    std::vector<float> c;
    for (int a = 1; a <= mdl->cd.natm; ++a) c.insert(c.end(), {mdl->vx(a), mdl->vy(a), mdl->vz(a)});
    return c;
  }
  // Steps of the due trace lines, finals marked negative.
  std::vector<int> due_steps() const
  {
    std::vector<int> out;
    for (const auto& l : lines)
      if (l.due()) out.push_back(l.final ? -l.step : l.step);
    return out;
  }

  trv::test::Model mdl;
  trv::optimize_selection osel;
  trv::energy_data edat;
  trv::md_optimizer opt;
  trv::random_state rng;
  std::vector<trace_line> lines;
  trv::test::LogCapture log;
};

md::md_settings settings(int steps, float dt = 1.0f, bool init = true, std::string_view ret = "")
{
  return {.equilibrate = 0, .md_return = ret, .init_velocities = init, .time_step = dt, .cap_atom_shift = 0.39f,
          .max_iterations = steps};
}

// Records the optimizer's step at every action call.
struct StepLog {
  trv::md_optimizer* opt;
  std::vector<int> steps;
  int stop_at = -1;
  std::vector<float> guide;  // |guide| of atom 1 at each call
};
int record_step(void* data, void*)
{
  auto* s = static_cast<StepLog*>(data);
  s->steps.push_back(s->opt->opt.step);
  float gx = 0, gy = 0, gz = 0;
  trv::trv_md_optimizer_guide_f_get_f(*s->opt, 0, gx, gy, gz);
  s->guide.push_back(std::fabs(gx) + std::fabs(gy) + std::fabs(gz));
  return s->opt->opt.step == s->stop_at ? 9 : 0;
}

TEST_F(Dynamics, NoStepsOneEvaluationAndStatistics)
{
  Harmonic f = chain();
  f.springs[0].d0 = 1.0f;  // not at the minimum
  StepLog seen{&opt};
  trv::optimizer_action_append(opt.opt.actions, record_step, nullptr, &seen, 1, 1, 1);
  const auto start = coords();
  ASSERT_EQ(run(f, settings(0), 1), 0);
  EXPECT_EQ(opt.opt.run_status.n_evaluations, 1);
  EXPECT_EQ(edat.counters[1], 1);
  EXPECT_EQ(opt.md_work.energy_average, opt.opt.run_status.energy);
  EXPECT_EQ(opt.md_work.energy_sd, 0.0f);
  EXPECT_EQ(opt.md_work.shift_axis_average, 0.0f);
  EXPECT_EQ(coords(), start);
  // The final line is numbered 1, a multiple of the interval: not written.
  EXPECT_EQ(due_steps(), (std::vector<int>{0}));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[1].final);
  EXPECT_EQ(lines[1].step, 1);
  // At step 0 and at the final call, which comes at step 0 too.
  EXPECT_EQ(seen.steps, (std::vector<int>{0, 0}));
  EXPECT_GT(opt.md_work.current_temperature, 0.0f);
}

TEST_F(Dynamics, ReturnedCoordinatesAndVelocities)
{
  struct Case {
    const char* md_return;
    bool keeps_last;
  };
  for (const Case& c : {Case{"final", true}, Case{"keep FINAL", true}, Case{"", false}, Case{"FINALS", false},
                        Case{"lowest", false}}) {
    SCOPED_TRACE(c.md_return);
    build(12);
    Harmonic f = chain();
    const auto start = coords();
    ASSERT_EQ(run(f, settings(30, 1.0f, true, c.md_return)), 0);
    const auto v_end = velocities();
    // The start is the minimum: only "FINAL" leaves the atoms elsewhere.
    if (c.keeps_last) EXPECT_NE(coords(), start);
    else EXPECT_EQ(coords(), start);
    EXPECT_EQ(opt.md_work.energy_min_step, 0);
    EXPECT_NE(v_end, std::vector<float>(v_end.size(), 0.0f));  // velocities of the last step stay
    EXPECT_GT(opt.opt.run_status.energy, 0.0f);                // of the last step
    md::release_run_arrays(opt);
  }
}

TEST_F(Dynamics, EdgeCasesOfTheRun)
{
  // CAP_ATOM_SHIFT 0 keeps every atom in place.
  {
    Harmonic f = chain();
    auto s = settings(10, 1.0f, true, "final");
    s.cap_atom_shift = 0.0f;
    const auto start = coords();
    ASSERT_EQ(run(f, s), 0);
    EXPECT_EQ(coords(), start);
    EXPECT_EQ(velocities(), std::vector<float>(start.size(), 0.0f));
  }
  // Temperature 0 gives zero velocities; at rest on the minimum the
  // kinetic temperature stays 0 and is never rescaled (no NaN).
  {
    build(12);
    Harmonic f(*mdl);  // every atom anchored where it stands: no force at all
    for (int a = 1; a <= 12; ++a) f.anchors.push_back({a, mdl->cd.x(a), mdl->cd.y(a), mdl->cd.z(a)});
    opt.md_work.temperature = 0.0f;
    auto s = settings(5);
    s.equilibrate = 1;
    ASSERT_EQ(run(f, s), 0);
    EXPECT_EQ(velocities(), std::vector<float>(36, 0.0f));
    opt.md_work.temperature = 300.0f;
    s.init_velocities = false;
    ASSERT_EQ(run(f, s), 0);
    EXPECT_EQ(velocities(), std::vector<float>(36, 0.0f));
    EXPECT_EQ(opt.md_work.current_temperature, 0.0f);
  }
  // A new minimum is not tested as a maximum: from a stretched start the
  // energy first falls.
  {
    build(12);
    Harmonic f = chain();
    mdl->cd.x(12) += 0.3f;
    opt.md_work.temperature = 0.0f;
    ASSERT_EQ(run(f, settings(40, 1.0f, true, "final")), 0);
    EXPECT_GT(opt.md_work.energy_min_step, 0);
    EXPECT_NE(opt.md_work.energy_min_step, opt.md_work.energy_max_step);
    EXPECT_LE(opt.md_work.energy_min, opt.md_work.energy_average);
    EXPECT_GT(opt.md_work.shift_axis_average, 0.0f);
  }
}

TEST_F(Dynamics, TraceLinesAndActions)
{
  struct Case {
    int steps;
    std::vector<int> due;  // finals negative
  };
  std::vector<int> hundred, ninety;
  for (int s = 0; s <= 100; s += 10) hundred.push_back(s);
  hundred.push_back(-101);
  for (int s = 0; s <= 90; s += 10) ninety.push_back(s);
  for (const Case& c : {Case{100, hundred}, Case{99, ninety}}) {
    SCOPED_TRACE(c.steps);
    build(4);
    Harmonic f = chain();
    StepLog seen{&opt};
    trv::optimizer_action_append(opt.opt.actions, record_step, nullptr, &seen, 25, 0, 1);
    ASSERT_EQ(run(f, settings(c.steps), 10), 0);
    EXPECT_EQ(due_steps(), c.due);
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(c.steps + 2));
    const trace_line& last = lines.back();
    EXPECT_TRUE(last.final);
    EXPECT_EQ(last.column2, last.step);
    EXPECT_FLOAT_EQ(last.total, last.value + last.kinetic);
    EXPECT_EQ(last.value, opt.opt.run_status.energy);
    // every 25, last: 25, 50, 75, 100 and, for 99 steps, the final call at 99.
    EXPECT_EQ(seen.steps, c.steps == 100 ? (std::vector<int>{25, 50, 75, 100}) : (std::vector<int>{25, 50, 75, 99}));
    trv::optimizer_actions_free_(opt.opt.actions);
    md::release_run_arrays(opt);
  }
  // A non-zero action result stops the run at once: no statistics, no
  // restoring.
  build(4);
  Harmonic f = chain();
  StepLog seen{&opt, {}, 3};
  trv::optimizer_action_append(opt.opt.actions, record_step, nullptr, &seen, 1, 1, 1);
  EXPECT_EQ(run(f, settings(10), 1), 9);
  EXPECT_EQ(seen.steps, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(opt.opt.step, 3);
  EXPECT_EQ(lines.back().step, 3);
  EXPECT_FALSE(lines.back().final);
}

TEST_F(Dynamics, RefusedSettings)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float dt, temperature, friction, cap, guide_time;
    int message;
    bool velocities_drawn;
  };
  const Case cases[] = {
      {"time step below 0.0001", 0.00009f, 300, 0, 0.39f, 0, 609, true},
      {"NaN time step", nan, 300, 0, 0.39f, 0, 609, true},
      {"negative temperature", 1, -1, 0, 0.39f, 0, 951, false},
      {"NaN temperature", 1, nan, 0, 0.39f, 0, 951, false},
      {"negative friction", 1, 300, -0.01f, 0.39f, 0, 951, false},
      {"NaN friction", 1, 300, nan, 0.39f, 0, 951, false},
      {"negative cap", 1, 300, 0, -0.1f, 0, 951, false},
      {"NaN cap", 1, 300, 0, nan, 0, 951, false},
      {"NaN guide time", 1, 300, 0, 0.39f, nan, 951, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    build(6);
    Harmonic f = chain();
    opt.md_work.temperature = c.temperature;
    opt.friction = c.friction;
    opt.guide_time = c.guide_time;
    auto s = settings(5, c.dt);
    s.cap_atom_shift = c.cap;
    const auto start = coords();
    log.clear();
    trv_error_clear();
    EXPECT_EQ(run(f, s), 1);
    EXPECT_EQ(log.count_message(c.message), 1);
    EXPECT_EQ(trv::test::current_error().code, TRV_VALUE_ERROR);
    EXPECT_EQ(coords(), start);
    EXPECT_EQ(velocities() != std::vector<float>(18, 0.0f), c.velocities_drawn);
    EXPECT_TRUE(lines.empty());
  }
  // Non-finite coordinates at the second step: the objective's error, the
  // model as that step left it, no statistics.
  {
    build(6);
    AnalyticObjective q(*mdl, AnalyticObjective::kind::quadratic);
    q.non_finite_at = 3;
    opt.md_work.temperature = 300.0f;
    EXPECT_EQ(run(q, settings(5)), 1);
    EXPECT_EQ(opt.opt.step, 2);
    EXPECT_EQ(opt.opt.run_status.n_evaluations, 2);
    EXPECT_EQ(opt.opt.run_status.energy, -999.0f);
    EXPECT_EQ(lines.size(), 2u);
  }
  // A negative guide time is used as given.
  build(6);
  Harmonic f = chain();
  opt.guide_factor = 0.5f;
  opt.guide_time = -50.0f;
  EXPECT_EQ(run(f, settings(5)), 0);
}

TEST_F(Dynamics, SelfGuidingAndGuideArrays)
{
  // Guide time 0: message 216 at the first step, after the step-0 trace
  // line and actions; the start coordinates.
  for (const float friction : {0.0f, 0.01f}) {
    build(6);
    Harmonic f = chain();
    opt.guide_factor = 0.5f;
    opt.guide_time = 0.0f;
    opt.friction = friction;
    StepLog seen{&opt};
    trv::optimizer_action_append(opt.opt.actions, record_step, nullptr, &seen, 1, 1, 0);
    const auto start = coords();
    log.clear();
    EXPECT_EQ(run(f, settings(5), 1), 1);
    EXPECT_EQ(log.count_message(216), 1);
    EXPECT_EQ(seen.steps, (std::vector<int>{0}));
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(coords(), start);
    trv::optimizer_actions_free_(opt.opt.actions);
    md::release_run_arrays(opt);
  }
  // The guide arrays while a run lasts, as the driver sizes them: non-zero
  // guide values after the first step of a guided run, zeros otherwise;
  // randf only with guiding and friction.
  struct Case {
    float guide_factor, friction;
    bool guided, has_randf;
  };
  for (const Case& c : {Case{0.5f, 0.0f, true, false}, Case{0.5f, 0.01f, true, true}, Case{0.0f, 0.01f, false, false},
                        Case{0.0f, 0.0f, false, false}}) {
    SCOPED_TRACE(c.guide_factor + c.friction);
    build(6);
    Harmonic f = chain();
    mdl->cd.x(1) += 0.2f;  // atom 1 feels a force from the start
    opt.guide_factor = c.guide_factor;
    opt.friction = c.friction;
    opt.guide_time = 20.0f;
    md::prepare_run_arrays(opt, mdl->cd.natm, "md_optimize");
    EXPECT_EQ(opt.randf.allocated(), c.has_randf);
    StepLog seen{&opt};
    trv::optimizer_action_append(opt.opt.actions, record_step, nullptr, &seen, 1, 1, 0);
    ASSERT_EQ(run(f, settings(5)), 0);
    ASSERT_EQ(seen.guide.size(), 6u);
    EXPECT_EQ(seen.guide[0], 0.0f);
    for (std::size_t k = 1; k < seen.guide.size(); ++k) EXPECT_EQ(seen.guide[k] > 0.0f, c.guided) << k;
    md::release_run_arrays(opt);
    float gx = 1, gy = 1, gz = 1;
    trv::trv_md_optimizer_guide_f_get_f(opt, 0, gx, gy, gz);
    EXPECT_EQ(gx + gy + gz, 0.0f);
    trv::optimizer_actions_free_(opt.opt.actions);
  }
}

TEST_F(Dynamics, DrawOrderAndReproducibility)
{
  // Velocities: vx, vy, vz of each free atom in selection order.
  trv::random_state copy = rng;
  Harmonic f = chain();
  ASSERT_EQ(run(f, settings(0)), 0);
  const float spread = std::sqrt(8.31441e-10f * 300.0f / 0.012011f);
  for (int a = 1; a <= 12; ++a) {
    EXPECT_EQ(mdl->vx(a), trv::ranlib_routines::ran22(copy, 0.0f, spread, -8.5e37f, 8.5e37f));
    EXPECT_EQ(mdl->vy(a), trv::ranlib_routines::ran22(copy, 0.0f, spread, -8.5e37f, 8.5e37f));
    EXPECT_EQ(mdl->vz(a), trv::ranlib_routines::ran22(copy, 0.0f, spread, -8.5e37f, 8.5e37f));
  }
  // The same seed gives the same trajectory with every integrator.
  struct Case {
    float guide_factor, friction;
  };
  for (const Case& c : {Case{0, 0}, Case{0, 0.01f}, Case{0.3f, 0}, Case{0.3f, 0.01f}}) {
    std::vector<float> ends[2];
    for (auto& end : ends) {
      build(12);
      Harmonic h = chain();
      opt.guide_factor = c.guide_factor;
      opt.friction = c.friction;
      opt.guide_time = 30.0f;
      ASSERT_EQ(run(h, settings(50, 1.0f, true, "FINAL")), 0);
      end = coords();
      md::release_run_arrays(opt);
    }
    EXPECT_EQ(ends[0], ends[1]);
  }
}

TEST_F(Dynamics, LangevinStepDrawsPerAtom)
{
  // One Langevin step from rest with zero gradient: v = dtf R / (1 + h),
  // R drawn x, y, z per free atom.
  for (int a = 1; a <= 12; ++a) mdl->dvx(a) = mdl->dvy(a) = mdl->dvz(a) = 0.0f;
  opt.friction = 0.01f;
  trv::random_state copy = rng;
  auto sys = md::system_of(*mdl, osel, edat);
  const float dt = 2.0f, dtf = -dt * 4.1868e-7f / 0.012011f, h = 0.01f * dt / 2.0f;
  md::lang_step(opt, sys, dtf, dt, 1e9f, rng);
  const float spread = 68.8708f * std::sqrt(0.024022f * 300.0f * 0.01f / dt);
  for (int a = 1; a <= 12; ++a) {
    float r[3];
    md::get_random_force(r, spread, copy);
    EXPECT_FLOAT_EQ(mdl->vx(a), dtf * r[0] / (1.0f + h));
    EXPECT_FLOAT_EQ(mdl->vy(a), dtf * r[1] / (1.0f + h));
    EXPECT_FLOAT_EQ(mdl->vz(a), dtf * r[2] / (1.0f + h));
  }
  EXPECT_GT(opt.opt.run_status.max_shift, 0.0f);
  EXPECT_FLOAT_EQ(edat.shift_since_update, opt.opt.run_status.max_shift);
  // The small pieces.
  float vx = -3, vy = 0.5f, vz = 2;
  md::cap_velocities(vx, vy, vz, 1.0f);
  EXPECT_EQ((std::vector<float>{vx, vy, vz}), (std::vector<float>{-1, 0.5f, 1}));
  EXPECT_EQ(md::tmpkin(5.0f, 0), 0.0f);
  EXPECT_FLOAT_EQ(md::tmpkin(0.00198586f * 150.0f, 100), 3.0f);
}

TEST_F(Dynamics, RigidBodiesMoveRigidlyAndAreRestored)
{
  trv::test::add_rigid_body(*mdl, {4, 5, 6});
  build_selection();
  ASSERT_EQ(osel.nrigid_sel, 1);
  ASSERT_EQ(osel.nstate, 3 * 9 + 6);
  Harmonic f = chain();
  mdl->cd.x(12) += 0.4f;  // stretched: the atoms and the body start moving
  const auto start = coords();
  const float d45 = distance(4, 5), d46 = distance(4, 6);
  ASSERT_EQ(run(f, settings(40, 1.0f, true, "FINAL")), 0);
  EXPECT_NE(coords(), start);
  EXPECT_NE(mdl->cd.x(5), start[3 * 4]);
  EXPECT_NEAR(distance(4, 5), d45, 1e-4f);
  EXPECT_NEAR(distance(4, 6), d46, 1e-4f);
  EXPECT_GT(opt.md_work.kinetic_energy, 0.0f);

  // Without "FINAL" the lowest-energy coordinates come back, body atoms
  // included: from the minimum, those of the start.
  build(12);
  trv::test::add_rigid_body(*mdl, {4, 5, 6});
  build_selection();
  Harmonic at_rest = chain();
  const auto rest = coords();
  ASSERT_EQ(run(at_rest, settings(40)), 0);
  EXPECT_EQ(opt.md_work.energy_min_step, 0);
  EXPECT_EQ(coords(), rest);
}

// ---- Physics -------------------------------------------------------------------

TEST_F(Dynamics, HarmonicOscillatorPeriod)
{
  // One free atom on 1/2 K |r - r0|^2, K = 100: period
  // 2 pi sqrt(0.012011 / (K 4.1868e-7)) = 106.4 fs.
  build(1);
  Harmonic f(*mdl);
  f.anchors.push_back({1, mdl->cd.x(1) - 0.1f, mdl->cd.y(1), mdl->cd.z(1)});
  struct Track {
    trv::model* mdl;
    float x0;
    std::vector<float> dx;
  } track{mdl.get(), f.anchors[0].x, {}};
  trv::optimizer_action_append(
      opt.opt.actions,
      [](void* data, void*) {
        auto* t = static_cast<Track*>(data);
        t->dx.push_back(t->mdl->cd.x(1) - t->x0);
        return 0;
      },
      nullptr, &track, 1, 1, 0);
  const float dt = 0.5f;
  ASSERT_EQ(run(f, settings(1200, dt, false, "FINAL")), 0);
  // Upward zero crossings, interpolated.
  std::vector<double> crossings;
  for (std::size_t k = 1; k < track.dx.size(); ++k)
    if (track.dx[k - 1] < 0.0f && track.dx[k] >= 0.0f)
      crossings.push_back(dt * (static_cast<double>(k - 1) + track.dx[k - 1] / (track.dx[k - 1] - track.dx[k])));
  ASSERT_GE(crossings.size(), 4u);
  const double period = (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
  const double expected = 2.0 * M_PI * std::sqrt(0.012011 / (100.0 * 4.1868e-7));
  EXPECT_NEAR(expected, 106.4, 0.05);
  EXPECT_NEAR(period, expected, 0.01 * expected);
}

// A 50-atom network: a chain with cross links, anchored at both ends.
Harmonic network(trv::model& mdl)
{
  Harmonic h(mdl);
  const int n = mdl.cd.natm;
  const auto dist = [&](int i, int j) {
    const float d[3] = {mdl.cd.x(i) - mdl.cd.x(j), mdl.cd.y(i) - mdl.cd.y(j), mdl.cd.z(i) - mdl.cd.z(j)};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  };
  for (int a = 1; a < n; ++a) h.springs.push_back({a, a + 1, dist(a, a + 1)});
  for (int a = 1; a + 3 <= n; ++a) h.springs.push_back({a, a + 3, dist(a, a + 3)});
  h.anchors.push_back({1, mdl.cd.x(1), mdl.cd.y(1), mdl.cd.z(1)});
  h.anchors.push_back({n, mdl.cd.x(n), mdl.cd.y(n), mdl.cd.z(n)});
  h.spring_k = 20.0f;
  return h;
}

TEST_F(Dynamics, PlainDynamicsConservesEnergy)
{
  build(50);
  Harmonic f = network(*mdl);
  ASSERT_EQ(run(f, settings(2000, 0.5f, true, "FINAL"), 1), 0);
  ASSERT_EQ(lines.size(), 2002u);
  const auto mean_total = [&](std::size_t from) {
    double sum = 0;
    for (std::size_t k = from; k < from + 200; ++k) sum += lines[k].total;
    return sum / 200.0;
  };
  const double first = mean_total(1), last = mean_total(1801);
  EXPECT_GT(first, 10.0);
  EXPECT_NEAR(last, first, 0.005 * first);
}

TEST_F(Dynamics, LangevinReachesTheTargetTemperature)
{
  build(50);
  Harmonic f = network(*mdl);
  opt.friction = 0.01f;
  ASSERT_EQ(run(f, settings(22000, 1.0f, true, "FINAL"), 1), 0);
  double sum = 0;
  for (std::size_t k = 2001; k < 22001; ++k) sum += lines[k].temperature;
  EXPECT_NEAR(sum / 20000.0, 300.0, 15.0);
}

}  // namespace
