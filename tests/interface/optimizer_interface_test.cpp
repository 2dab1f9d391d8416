// The exported optimizer family: creating and freeing the three optimizers,
// the schedule of their actions, driven through the C functions with a
// recording action, and conjugate-gradients runs on a chain of harmonic
// distance restraints; the quasi-Newton and dynamics runs with their
// reports and failures, and the legacy optimize command.
#include <tarvesse/legacy.h>
#include <tarvesse/optimizer.h>

#include "modelio/selection_routines.hpp"
#include "objects/memory_state_optimizer.hpp"
#include "objects/dynmem_common.hpp"
#include "objects/memory_cg_optimizer.hpp"
#include "objects/memory_md_optimizer.hpp"
#include "objects/special_common.hpp"
#include "optimize/cg_routines.hpp"
#include "optimize/optimizer_routines.hpp"
#include "runtime/trv_file.hpp"
#include "support/analytic_objective.hpp"
#include "support/optimization_fixtures.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace {

// What the recording actions saw, shared by all of them.
struct Journal {
  // For example "a@12F" is action a called at step 12 in the final call.
  std::vector<std::string> calls;  // "<name>@<step><F if final>"
  // Only actions registered with a free function appear here, in the order they were released.
  std::vector<std::string> frees;  // free_func calls in order
  // The step and final fields are set by the fixture before each walk of the actions, and record
  // reads them.
  int step = 0;
  bool final = false;
};

// One recording action: records each call and returns `result` at its
// `stop_at`-th call (1-based).
struct Recorder {
  Journal* journal;
  std::string name;
  // The recorder returns `result` at its `stop_at`-th call and 0 at every other call. A `stop_at`
  // of 0 is never reached, because the count is already 1 at the first check.
  int result = 0;
  int stop_at = 0;
  int count = 0;
  // Holds the owner argument from the latest call, so a test can check what the optimizer passed.
  void* owner_seen = nullptr;
  // Starts at -1 so a test can tell guide values that were read apart from values that were never
  // asked for.
  float guide[3] = {-1.0f, -1.0f, -1.0f};
  // When this is set, every call of the action also reads atom 0's guide values from this md
  // optimizer.
  void* ask_guide = nullptr;  // md optimizer to ask for atom 0's guide values
};

int record(void* data, void* owner)
{
  auto* r = static_cast<Recorder*>(data);
  r->owner_seen = owner;
  r->journal->calls.push_back(r->name + "@" + std::to_string(r->journal->step) + (r->journal->final ? "F" : ""));
  if (r->ask_guide) trv_md_optimizer_guide_f_get(r->ask_guide, 0, &r->guide[0], &r->guide[1], &r->guide[2]);
  // The count is incremented before the comparison. With stop_at 2, the first call returns 0 and
  // the second returns result.
  return ++r->count == r->stop_at ? r->result : 0;
}

void forget(void* data)
{
  auto* r = static_cast<Recorder*>(data);
  // Only the name is recorded. The recorders themselves live on the test's stack.
  r->journal->frees.push_back(r->name);
}

class Optimizers : public ::testing::Test {
protected:
  // Sets the started flag directly, so object creation is not refused without a full start-up.
  void SetUp() override { trv::special_common::tarvesse_initialized = true; }

  // Runs a run of `steps` steps the way the engines call the actions: step
  // 0, every step, then the final call at the last step.
  int run(void* handle, int steps, bool with_final)
  {
    auto& opt = *static_cast<trv::optimizer*>(handle);
    // Walks steps 0 through `steps` inclusive. The first non-zero result ends the run and is
    // returned.
    for (int s = 0; s <= steps; ++s)
      if (const int r = at(opt, s, false); r != 0) return r;
    return with_final ? at(opt, steps, true) : 0;
  }
  int at(const trv::optimizer& opt, int step, bool final)
  {
    journal.step = step;
    journal.final = final;
    // The engines' flag is -1 for the final call and 0 otherwise. Whether an action runs at a step
    // is decided inside do_optimizer_actions_.
    return trv::do_optimizer_actions_(opt.actions, opt, step, final ? -1 : 0);
  }

  Journal journal;
};

TEST_F(Optimizers, NewStoresOwnerAndFreeReleasesActionsInOrder)
{
  int owner = 0;
  using New = void* (*)(void*);
  using Free = void (*)(void*);
  // All three kinds are read through trv::optimizer, so one loop checks owner, actions and release
  // for each kind.
  const std::vector<std::pair<New, Free>> kinds = {{trv_cg_optimizer_new, trv_cg_optimizer_free},
                                                    {trv_qn_optimizer_new, trv_qn_optimizer_free},
                                                    {trv_md_optimizer_new, trv_md_optimizer_free}};
  for (const auto& [make, release] : kinds) {
    journal.frees.clear();
    void* handle = make(&owner);
    ASSERT_NE(handle, nullptr);
    const auto& opt = *static_cast<trv::optimizer*>(handle);
    EXPECT_EQ(opt.owner, &owner);
    EXPECT_EQ(opt.actions, nullptr);
    // Actions a and c get a free function and b gets none, so only a and c should be reported when
    // released.
    Recorder a{&journal, "a"}, b{&journal, "b"}, c{&journal, "c"};
    trv_optimizer_action_new(handle, record, forget, &a, 1, 1, 1);
    trv_optimizer_action_new(handle, record, nullptr, &b, 1, 1, 1);
    trv_optimizer_action_new(handle, record, forget, &c, 1, 1, 1);
    // With every, first and last all 1, a step-0 walk calls each action and passes it the
    // optimizer's owner.
    EXPECT_EQ(at(opt, 0, false), 0);
    EXPECT_EQ(a.owner_seen, &owner);
    release(handle);
    // Free functions run in registration order, and the action without one is skipped.
    EXPECT_EQ(journal.frees, (std::vector<std::string>{"a", "c"}));
  }
}

TEST_F(Optimizers, MdFreeReleasesRunArraysAndGuideValuesOutsideARun)
{
  void* handle = trv_md_optimizer_new(nullptr);
  float g[3] = {1.0f, 1.0f, 1.0f};
  // Outside a run the accumulators are unallocated, so the call overwrites the 1.0 values with
  // zeros.
  trv_md_optimizer_guide_f_get(handle, 0, &g[0], &g[1], &g[2]);
  EXPECT_EQ(g[0], 0.0f);
  EXPECT_EQ(g[1], 0.0f);
  EXPECT_EQ(g[2], 0.0f);
  // During a guided run an action reads the accumulators.
  auto& md = *static_cast<trv::md_optimizer*>(handle);
  // Allocates three-element accumulators with indices 1 to 3, as a run would. Atom 0 then reads
  // element 1.
  for (auto* a : {&md.xmin, &md.ymin, &md.zmin, &md.guide_x, &md.guide_y, &md.guide_z})
    a->resize(1, 3, false, "t", "a");
  md.randf.resize({{{1, 3}, {1, 3}}}, false, "t", "randf");
  md.guide_x(1) = 1.5f;
  md.guide_y(1) = -2.0f;
  md.guide_z(1) = 3.0f;
  Recorder r{&journal, "r"};
  r.ask_guide = handle;
  // This registration uses every 1, first 1, last 0, so the step-0 walk below calls the action
  // once.
  trv_optimizer_action_new(handle, record, nullptr, &r, 1, 1, 0);
  EXPECT_EQ(at(md.opt, 0, false), 0);
  EXPECT_EQ(r.guide[0], 1.5f);
  EXPECT_EQ(r.guide[1], -2.0f);
  EXPECT_EQ(r.guide[2], 3.0f);
  // An atom outside the three accumulators: 214 in the error record, zeros.
  trv::test::load_messages();
  // Both -1 and 3 fall outside atoms 0 to 2, which the three-element accumulators cover.
  for (const int atom : {-1, 3}) {
    trv_error_clear();
    float h[3] = {1.0f, 1.0f, 1.0f};
    trv_md_optimizer_guide_f_get(handle, atom, &h[0], &h[1], &h[2]);
    const trv::test::ErrorSnapshot error = trv::test::current_error();
    EXPECT_EQ(error.code, TRV_INDEX_ERROR) << atom;
    // Characters 7 to 10 of the message text hold the message number.
    EXPECT_EQ(error.message.substr(7, 4), "_214") << atom;
    EXPECT_EQ(h[0], 0.0f);
    EXPECT_EQ(h[1], 0.0f);
    EXPECT_EQ(h[2], 0.0f);
  }
  trv_error_clear();
  trv_md_optimizer_free(handle);  // with every array allocated: clean under ASan
}

TEST_F(Optimizers, ActionSchedule)
{
  struct Case {
    const char* what;
    int every, first, last, steps;
    bool final;
    std::vector<std::string> expected;
  };
  // With every 5 over 12 steps, the action runs at 0, 5 and 10, then the final call runs at 12.
  // Over 10 steps there is no extra final call after step 10. A step of 0 or less disables the
  // action entirely. At step 0 the final call follows the first call only when first is set.
  const std::vector<Case> cases = {
      {"every 5, 12 steps", 5, 1, 1, 12, true, {"a@0", "a@5", "a@10", "a@12F"}},
      {"every 5, 10 steps", 5, 1, 1, 10, true, {"a@0", "a@5", "a@10"}},
      {"every 5 without first or last", 5, 0, 0, 12, true, {"a@5", "a@10"}},
      {"every 0", 0, 1, 1, 3, true, {}},
      {"every -1", -1, 1, 1, 3, true, {}},
      {"every 1", 1, 1, 1, 3, true, {"a@0", "a@1", "a@2", "a@3"}},
      {"final call at step 0, first", 5, 1, 1, 0, true, {"a@0", "a@0F"}},
      {"final call at step 0, no first", 5, 0, 1, 0, true, {}},
  };
  for (const Case& c : cases) {
    journal.calls.clear();
    // Each case gets a fresh optimizer, so actions from earlier cases are never walked.
    void* handle = trv_cg_optimizer_new(nullptr);
    Recorder a{&journal, "a"};
    trv_optimizer_action_new(handle, record, nullptr, &a, c.every, c.first, c.last);
    EXPECT_EQ(run(handle, c.steps, c.final), 0) << c.what;
    EXPECT_EQ(journal.calls, c.expected) << c.what;
    trv_cg_optimizer_free(handle);
  }
}

TEST_F(Optimizers, NonZeroResultStopsTheWalkAndListsAreReusable)
{
  void* handle = trv_qn_optimizer_new(nullptr);
  // Freeing an empty action list calls no free function.
  trv_optimizer_actions_free(handle);  // empty list: nothing to call
  EXPECT_TRUE(journal.frees.empty());
  // Action b returns 7 at its first call. Actions a and c never stop the walk.
  Recorder a{&journal, "a"}, b{&journal, "b", 7, 1}, c{&journal, "c"};
  for (Recorder* r : {&a, &b, &c}) trv_optimizer_action_new(handle, record, forget, r, 1, 1, 0);
  // The walk stops at b in step 0, so c is never called and 7 is returned.
  EXPECT_EQ(run(handle, 3, true), 7);
  EXPECT_EQ(journal.calls, (std::vector<std::string>{"a@0", "b@0"}));
  trv_optimizer_actions_free(handle);
  // actions_free calls each free function in registration order and leaves the optimizer with no
  // actions, so it can take new ones.
  EXPECT_EQ(journal.frees, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(static_cast<trv::optimizer*>(handle)->actions, nullptr);
  journal.calls.clear();
  Recorder d{&journal, "d"};
  // This registration uses every 2 with no first or last call. A 4-step run calls the action at 2
  // and 4 only.
  trv_optimizer_action_new(handle, record, forget, &d, 2, 0, 0);
  EXPECT_EQ(run(handle, 4, true), 0);
  EXPECT_EQ(journal.calls, (std::vector<std::string>{"d@2", "d@4"}));
  trv_qn_optimizer_free(handle);
  // Freeing the optimizer also releases actions still registered on it.
  EXPECT_EQ(journal.frees.back(), "d");
}

// ---- Conjugate-gradients runs ----------------------------------------------------

// Six atoms near a line, harmonic distance restraints of mean 1.5 between
// neighbours in group 1, three restraint groups.
class CgRuns : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Messages are loaded so the log can be searched by message number.
    trv::test::load_messages();
    trv::test::set_restraint_groups(3);
    mdl.emplace();
    // Builds a six-atom chain restrained in group 1. All six atoms, numbered 1 to 6, form the
    // default selection.
    trv::test::build_restrained_chain(**mdl, 6);
    atoms.resize(6);
    std::iota(atoms.begin(), atoms.end(), 1);
    cg = trv_cg_optimizer_new(nullptr);
  }
  void TearDown() override
  {
    trv_cg_optimizer_free(cg);
    // The model is reset after the optimizer is freed.
    mdl.reset();
  }

  trv::cg_optimizer& cg_record() { return *static_cast<trv::cg_optimizer*>(cg); }
  trv::model& model() { return **mdl; }
  float distance(int i, int j)
  {
    const float d[3] = {model().cd.x(i) - model().cd.x(j), model().cd.y(i) - model().cd.y(j),
                        model().cd.z(i) - model().cd.z(j)};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  }
  void optimize(const std::vector<int>& list, const char* output, int max_iterations = 500)
  {
    // Both outputs start at -1, so a test can see that the call overwrote them.
    ierr = -1;
    energy = -1.0f;
    trv_cg_optimize(cg, mdl->get(), &ed, libs.get(), list.data(), static_cast<int>(list.size()), 1e-6f,
                    max_iterations, range, output, &energy, &ierr);
  }

  std::optional<trv::test::Model> mdl;
  trv::test::Libraries libs;
  trv::energy_data ed;
  void* cg = nullptr;
  std::vector<int> atoms;
  // The call stores this residue span range into the model's restraints before it runs.
  int range[2] = {0, 99999};
  float energy = 0.0f;
  int ierr = 0;
  trv::test::LogCapture log;
};

TEST_F(CgRuns, FullPathMinimisesTheChainLikeTheSeamVersion)
{
  // The seam version first: the same chain as an analytic bond network.
  trv::test::Model copy;
  trv::test::build_model(*copy, {{"A", 1, 6, 1, 1}});
  // The copy gets the same six atoms and then the chain's starting coordinates, so both
  // minimisations start from one geometry.
  trv::memory_model::alloc_model(*copy);
  for (int a = 1; a <= 6; ++a) {
    copy->cd.x(a) = model().cd.x(a);
    copy->cd.y(a) = model().cd.y(a);
    copy->cd.z(a) = model().cd.z(a);
  }
  trv::optimize_selection osel;
  trv::selection_routines::new_optimize_selection(*copy, atoms, osel);
  trv::test::AnalyticObjective bonds(*copy, trv::test::AnalyticObjective::kind::bonds);
  // Five neighbour bonds mirror the chain's restraints, with a force constant of 50.
  bonds.bonds = {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}};
  bonds.bond_k = 50.0f;
  trv::cg_optimizer seam_cg;
  trv::energy_data seam_ed;
  int status = -1;
  float f = 0.0f;
  // conmin returns 0 on success and writes its final energy to f.
  EXPECT_EQ(trv::cg_routines::conmin(status, f, seam_ed, 500, *copy, osel, bonds, 0, 1e-6f, seam_cg), 0);
  trv::selection_routines::free_optimize_selection(osel);
  EXPECT_LT(f, 1e-3f);

  // A trace file is attached, but this path writes no trace lines.
  trv::test::TempDir dir;
  const std::string trace = (dir / "trace.txt").string();
  model().trace_file = trv::openf_(trace, "w");
  optimize(atoms, "REPORT");
  int close_error = 0;
  // The trace file is closed before it is read, so anything written would be flushed.
  trv::closef_(model().trace_file, close_error);
  ASSERT_EQ(ierr, 0) << log.text();
  EXPECT_LT(energy, 1e-3f);
  // On success the energy is recorded both in the model and in the optimizer's run status.
  EXPECT_EQ(model().last_energy, energy);
  EXPECT_EQ(cg_record().opt.run_status.energy, energy);
  EXPECT_EQ(model().rsr.span_range[0], 0);
  EXPECT_EQ(model().rsr.span_range[1], 99999);
  EXPECT_EQ(trv::test::read_file(trace), "");
  // The report's label padding is part of the expected text.
  EXPECT_TRUE(log.contains("Optimizer exit status                             :        0")) << log.text();
  for (int a = 1; a < 6; ++a) {
    const float seam_d = std::sqrt((copy->cd.x(a) - copy->cd.x(a + 1)) * (copy->cd.x(a) - copy->cd.x(a + 1)) +
                                   (copy->cd.y(a) - copy->cd.y(a + 1)) * (copy->cd.y(a) - copy->cd.y(a + 1)) +
                                   (copy->cd.z(a) - copy->cd.z(a + 1)) * (copy->cd.z(a) - copy->cd.z(a + 1)));
    // The full path and the direct conmin call agree within 2e-3, and both reach the restraint
    // mean of 1.5.
    EXPECT_NEAR(distance(a, a + 1), seam_d, 2e-3) << a;
    EXPECT_NEAR(distance(a, a + 1), 1.5f, 2e-3) << a;
  }
}

TEST_F(CgRuns, FailuresBeforeTheEngine)
{
  // The energies are preset, so the checks show that a failure returns the optimizer's stored 5.5
  // and leaves the model's 12 in place.
  cg_record().opt.run_status.energy = 5.5f;
  model().last_energy = 12.0f;
  const float x1 = model().cd.x(1);
  struct Case {
    const char* what;
    std::vector<int> list;
    const char* output;
    int message;
  };
  // A null OUTPUT gives message 663. Atom 0, or atom 7 in a six-atom model, is out of range and
  // gives 596.
  for (const Case& c : {Case{"null OUTPUT", atoms, nullptr, 663}, Case{"atom 0", {1, 0, 2}, "REPORT", 596},
                        Case{"atom beyond the model", {1, 7}, "REPORT", 596}}) {
    log.clear();
    // Range 4 is written on each pass and the model's value is reset to 0, so a stored 4 proves
    // the range was stored before the check failed.
    range[0] = 4;
    model().rsr.span_range[0] = 0;
    optimize(c.list, c.output);
    EXPECT_EQ(ierr, 1) << c.what;
    EXPECT_EQ(energy, 5.5f) << c.what;
    EXPECT_EQ(log.count_message(c.message), 1) << c.what << log.text();
    EXPECT_EQ(model().rsr.span_range[0], 4) << c.what;  // stored before the failure
    EXPECT_EQ(model().last_energy, 12.0f) << c.what;
    EXPECT_EQ(model().cd.x(1), x1) << c.what;
  }

  // A model without atoms: 582 from the set-up, nothing changed.
  trv::test::Model empty;
  // In contrast with the list failures above, the set-up of an empty model fails before the range
  // is stored, so 42 stays.
  empty->rsr.span_range[0] = 42;
  ierr = -1;
  trv_cg_optimize(cg, empty.get(), &ed, libs.get(), atoms.data(), 6, 1e-6f, 10, range, "REPORT", &energy, &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_TRUE(log.contains("setup_o_582E>")) << log.text();
  EXPECT_EQ(empty->rsr.span_range[0], 42);
}

TEST_F(CgRuns, EmptySelectionReportsWithoutAnEngine)
{
  const float x1 = model().cd.x(1);
  // With an empty selection, the report is written with no minimisation, and the model's
  // coordinates stay as they were.
  optimize({}, "REPORT");
  EXPECT_EQ(ierr, 0) << log.text();
  EXPECT_EQ(energy, 0.0f);  // a new optimizer
  EXPECT_EQ(model().last_energy, 0.0f);
  EXPECT_EQ(model().cd.x(1), x1);
  EXPECT_TRUE(log.contains("Optimizer exit status                             :        0")) << log.text();
  EXPECT_TRUE(log.contains("Current energy                                    :           0.0000"));
}

TEST_F(CgRuns, EngineFailureAndActionStopLeaveTheRecordedValue)
{
  model().last_energy = 12.0f;
  // A NaN coordinate makes the engine fail. The caller gets -999, the model keeps 12, and no
  // energy line is written.
  model().cd.y(3) = std::numeric_limits<float>::quiet_NaN();
  optimize(atoms, "REPORT");
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(energy, -999.0f);
  EXPECT_EQ(model().last_energy, 12.0f);
  EXPECT_FALSE(log.contains("Current energy")) << log.text();

  model().cd.y(3) = 0.0f;
  log.clear();
  Journal journal;
  // The stopper returns 5 at its second call, which is step 1 after step 0.
  Recorder stopper{&journal, "stop", 5, 2};
  trv_optimizer_action_new(cg, record, nullptr, &stopper, 1, 1, 0);
  optimize(atoms, "REPORT");
  EXPECT_EQ(ierr, 5);
  // A stop by an action returns the optimizer's recorded energy. The model keeps its old value,
  // and the report is skipped.
  EXPECT_EQ(energy, cg_record().opt.run_status.energy);
  EXPECT_EQ(model().last_energy, 12.0f);
  EXPECT_FALSE(log.contains("Current energy")) << log.text();
  EXPECT_FALSE(log.contains("conmin")) << log.text();
}

TEST_F(CgRuns, ScaleFactorsAreTheCurrentScheduleColumn)
{
  // Group 1 scaled by 1 in step 1 and by 2.5 in step 2: the first value of
  // a run doubles and a half.
  model().nstep = 2;
  model().scaln(1, 2) = 2.5f;
  optimize(atoms, "NO_REPORT", 0);
  ASSERT_EQ(ierr, 0) << log.text();
  const float step1 = cg_record().opt.run_status.initial_energy;
  // Switching to column 2 scales every restraint in the chain by 2.5, so the initial energy grows
  // by the same factor.
  model().istep = 2;
  optimize(atoms, "NO_REPORT", 0);
  ASSERT_EQ(ierr, 0) << log.text();
  EXPECT_FLOAT_EQ(cg_record().opt.run_status.initial_energy, 2.5f * step1);
  EXPECT_GT(step1, 0.0f);
  EXPECT_FALSE(log.contains("Current energy")) << log.text();
}

// ---- Quasi-Newton and dynamics runs, and the legacy optimize command -----------

// A real in a field of `width` with `decimals` decimals, as the report
// prints it.
std::string fixed(float value, int width, int decimals)
{
  char text[64];
  // For example, fixed(1.5f, 8, 3) gives "   1.500".
  std::snprintf(text, sizeof text, "%*.*f", width, decimals, static_cast<double>(value));
  return text;
}

std::string integer(int value)
{
  char text[32];
  // Right-aligns the integer in eight columns, as the report does.
  std::snprintf(text, sizeof text, "%8d", value);
  return text;
}

class DriverRuns : public CgRuns {
protected:
  void SetUp() override
  {
    CgRuns::SetUp();
    qn = trv_qn_optimizer_new(nullptr);
    md = trv_md_optimizer_new(nullptr);
  }
  void TearDown() override
  {
    // The extra optimizers are freed before the base teardown frees cg and the model.
    trv_qn_optimizer_free(qn);
    trv_md_optimizer_free(md);
    CgRuns::TearDown();
  }
  trv::optimizer& qn_opt() { return static_cast<trv::qn_optimizer*>(qn)->opt; }
  trv::md_optimizer& md_record() { return *static_cast<trv::md_optimizer*>(md); }

  void quasi_newton(float max_atom_shift, const char* output = "REPORT", int max_iterations = 200)
  {
    ierr = -1;
    energy = -1.0f;
    // The convergence shift of 1e-5 and the step cap are passed to the quasi-Newton engine with
    // the same list and range.
    trv_qn_optimize(qn, mdl->get(), &ed, libs.get(), atoms.data(), static_cast<int>(atoms.size()), 1e-5f,
                    max_atom_shift, max_iterations, range, output, &energy, &ierr);
  }

  // The dynamics settings of one call.
  struct Md {
    // These defaults are one working run. The tests override single fields with designated
    // initialisers.
    int init_velocities = 1;
    float temperature = 300.0f;
    float time_step = 1.0f;
    float cap = 0.39f;
    int equilibrate = 5;
    int steps = 20;
    const char* md_return = "final";
    float guide_factor = 0.0f, guide_time = 0.0f, friction = 0.0f;
    const char* output = "REPORT";
  };
  void dynamics(const Md& m)
  {
    ierr = -1;
    energy = -1.0f;
    trv_md_optimize(md, mdl->get(), &ed, libs.get(), atoms.data(), static_cast<int>(atoms.size()), m.init_velocities,
                    m.temperature, m.time_step, m.cap, m.equilibrate, m.steps, range, m.md_return, m.guide_factor,
                    m.guide_time, m.friction, m.output, &energy, &ierr);
  }

  // The report lines from the first optimisation-method line on, less the
  // fixed non-bonded block between them.
  std::vector<std::string> run_lines()
  {
    const auto& r = log.records();
    std::vector<std::string> out;
    bool in = false;
    for (const std::string& l : r) {
      // Everything before the first method line is dropped. After it, the non-bonded settings and
      // rows indented by two spaces are skipped, so the golden lists stay short.
      if (l.starts_with("Optimization method")) in = true;
      if (!in || l.starts_with("RESIDUE_SPAN") || l.starts_with("NLOGN") || l.starts_with("CONTACT_SHELL") ||
          l.starts_with("DYNAMIC_PAIRS") || l.starts_with("SPHERE_STDV") || l.starts_with("RADII_FACTOR") ||
          l.starts_with("Atomic shift for contacts") || l.find("_SWITCH") != std::string::npos || l.starts_with("  "))
        continue;
      out.push_back(l);
    }
    return out;
  }
  std::string counters()
  {
    // The counters are read from positions 0, 1, 3 and 2 of the energy data, in that order.
    return "Number of iterations                              : " + integer(ed.counters[0]) +
           "\nNumber of calls to energy function                : " + integer(ed.counters[1]) +
           "\nNumber of updates of dynamic contacts             : " + integer(ed.counters[3]) +
           "\nNumber of non-updates of dynamic contacts         : " + integer(ed.counters[2]);
  }
  std::vector<float> coordinates()
  {
    std::vector<float> c;
    for (int a = 1; a <= 6; ++a)
      for (float v : {model().cd.x(a), model().cd.y(a), model().cd.z(a)}) c.push_back(v);
    return c;
  }
  std::vector<float> velocities()
  {
    std::vector<float> v;
    for (int a = 1; a <= 6; ++a)
      for (float w : {model().vx(a), model().vy(a), model().vz(a)}) v.push_back(w);
    return v;
  }
  bool run_arrays_released()
  {
    const trv::md_optimizer& r = md_record();
    // Returns true only when none of the seven run arrays is allocated.
    return !r.xmin.allocated() && !r.ymin.allocated() && !r.zmin.allocated() && !r.guide_x.allocated() &&
           !r.guide_y.allocated() && !r.guide_z.allocated() && !r.randf.allocated();
  }

  void* qn = nullptr;
  void* md = nullptr;
};

TEST_F(DriverRuns, QuasiNewtonGoldenReport)
{
  quasi_newton(0.5f);
  ASSERT_EQ(ierr, 0) << log.text();
  EXPECT_LT(energy, 1e-3f);
  EXPECT_EQ(model().last_energy, energy);
  EXPECT_NEAR(distance(2, 3), 1.5f, 2e-3);
  const trv::optimizer_run_status& rs = qn_opt().run_status;
  // Quasi-Newton reports itself as method 4.
  const std::vector<std::string> want = {
      "Optimization method (OPTIMIZATON_METHOD)          :        4",
      "Atomic shift for convergence (MIN_ATOM_SHIFT)     :    0.000",
      "Maximal number of iterations (MAX_ITERATIONS)     :      200",
      "All restraint types and their scaling factors     :",
      "Initial value of energy before optimization       : " + fixed(rs.initial_energy, 16, 4),
      "Current energy                                    : " + fixed(energy, 16, 4),
      counters(),
      "Final maximal atomic shift                        : " + fixed(rs.max_shift, 8, 3),
      "\n\n"};
  EXPECT_EQ(run_lines(), want) << log.text();
  EXPECT_GT(rs.initial_energy, 1.0f);
}

TEST_F(DriverRuns, QuasiNewtonRefusalsAndEngineStops)
{
  // A negative step cap: refused before the range is stored.
  const std::vector<float> start = coordinates();
  model().last_energy = 12.0f;
  range[0] = 4;
  // A negative step cap is refused with 951 before the range is stored, so span_range stays 0,
  // unlike the conjugate-gradients failures.
  quasi_newton(-0.1f);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(log.count_message(951), 1) << log.text();
  EXPECT_EQ(model().rsr.span_range[0], 0);
  EXPECT_EQ(coordinates(), start);
  EXPECT_EQ(model().last_energy, 12.0f);

  // An action's result and a failing evaluation: no report, the recorded
  // value stays, the caller gets the optimizer's energy.
  struct Case {
    const char* what;
    int stop_result;
    bool nan;
    int expected;
  };
  // The stopper returns 3 at its third call, in iteration 2 after steps 0 and 1. The NaN case has
  // no action and fails in the evaluation with 1.
  for (const Case& c : {Case{"action 3 in iteration 2", 3, false, 3}, Case{"NaN coordinate", 0, true, 1}}) {
    log.clear();
    Journal journal;
    Recorder stopper{&journal, "stop", c.stop_result, 3};
    // Clears the actions from the previous case before a new one may be added.
    trv_optimizer_actions_free(qn);
    if (c.stop_result != 0) trv_optimizer_action_new(qn, record, nullptr, &stopper, 1, 1, 0);
    if (c.nan) model().cd.y(3) = std::numeric_limits<float>::quiet_NaN();
    quasi_newton(0.5f);
    // The coordinate is restored before the checks, so later cases and the teardown see a valid
    // model.
    model().cd.y(3) = 0.0f;
    EXPECT_EQ(ierr, c.expected) << c.what;
    EXPECT_EQ(energy, qn_opt().run_status.energy) << c.what;
    EXPECT_EQ(model().last_energy, 12.0f) << c.what;
    EXPECT_FALSE(log.contains("Current energy")) << c.what << log.text();
  }
  trv_optimizer_actions_free(qn);
}

TEST_F(DriverRuns, DynamicsGoldenReportAndReleasedArrays)
{
  // The seed is set before the run, and the report line is compared with its value after the run.
  libs->ranstate.ranseed = -8123;
  dynamics({});
  ASSERT_EQ(ierr, 0) << log.text();
  EXPECT_EQ(model().last_energy, energy);
  EXPECT_EQ(energy, md_record().opt.run_status.energy);
  EXPECT_TRUE(run_arrays_released());
  const trv::md_run_values& w = md_record().md_work;
  // Dynamics reports itself as method 3. The run statistics come from the optimizer's md_work
  // record.
  const std::vector<std::string> want = {
      "Optimization method (OPTIMIZATON_METHOD)          :        3",
      "Maximal number of iterations (MAX_ITERATIONS)     :       20",
      "All restraint types and their scaling factors     :",
      "Current energy                                    : " + fixed(energy, 16, 4),
      counters(),
      "Final maximal atomic shift                        : " + fixed(md_record().opt.run_status.max_shift, 8, 3),
      "TEMPERATURE                                       :  300.000",
      "EQUILIBRATE                                       :        5",
      "EQUILIBRATE                                       :        T",
      "Seed for the random number generator (RAND_SEED)  : " + integer(libs->ranstate.ranseed),
      "Molecular dynamics time step (MD_TIME_STEP)       :    1.000",
      "CAP_ATOM_SHIFT                                    :    0.390",
      "Maximal energy, step                              : " + fixed(w.energy_max, 16, 4) + integer(w.energy_max_step),
      "Minimal energy, step                              : " + fixed(w.energy_min, 16, 4) + integer(w.energy_min_step),
      "Average energy, stand.dev.                        : " + fixed(w.energy_average, 16, 4) +
          fixed(w.energy_sd, 16, 4),
      "Average atomic shift along one axis               : " + fixed(w.shift_axis_average, 8, 3),
      "MODEL returned                                    : final",
      "\n\n"};
  EXPECT_EQ(run_lines(), want) << log.text();
  // Over 20 steps at 300 K the energy has varied, so the maximum exceeds the minimum.
  EXPECT_GT(w.energy_max, w.energy_min);
}

TEST_F(DriverRuns, DynamicsArguments)
{
  // The lowest bit of init_velocities: 2 keeps the model's (zero)
  // velocities, 1 and -1 draw new ones, which persist after the run.
  for (const int init : {2, 1, -1}) {
    // Velocities are zeroed first, so any non-zero value after the run was drawn by it.
    for (int a = 1; a <= 6; ++a) model().vx(a) = model().vy(a) = model().vz(a) = 0.0f;
    log.clear();
    // Zero steps is enough. Velocities are drawn, or kept, before the first step.
    dynamics({.init_velocities = init, .steps = 0, .output = "NO_REPORT"});
    ASSERT_EQ(ierr, 0) << init << log.text();
    const std::vector<float> v = velocities();
    const bool moving = std::any_of(v.begin(), v.end(), [](float x) { return x != 0.0f; });
    EXPECT_EQ(moving, init != 2) << init;
    EXPECT_FALSE(log.contains("Current energy")) << log.text();
  }

  // Guide factor, guide time and friction are stored before the run; an
  // action sees the guide accumulators during a guided run only.
  Journal journal;
  Recorder r{&journal, "r"};
  r.ask_guide = md;
  trv_optimizer_action_new(md, record, nullptr, &r, 1, 1, 0);
  // A non-zero guide factor makes the run guided. The action then reads accumulators that are
  // non-zero, and afterwards every run array is released again.
  dynamics({.steps = 3, .guide_factor = 0.5f, .guide_time = 0.2f, .friction = 0.01f, .output = "NO_REPORT"});
  ASSERT_EQ(ierr, 0) << log.text();
  EXPECT_EQ(md_record().guide_factor, 0.5f);
  EXPECT_EQ(md_record().guide_time, 0.2f);
  EXPECT_EQ(md_record().friction, 0.01f);
  EXPECT_TRUE(r.guide[0] != 0.0f || r.guide[1] != 0.0f || r.guide[2] != 0.0f);
  EXPECT_TRUE(run_arrays_released());
  trv_optimizer_actions_free(md);

}

TEST_F(DriverRuns, DynamicsFailures)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Refused before anything changes: range, coordinates and velocities stay.
  struct Refusal {
    const char* what;
    Md m;
  };
  const std::vector<Refusal> refusals = {
      {"negative temperature", {.temperature = -1.0f}}, {"NaN temperature", {.temperature = nan}},
      {"negative friction", {.friction = -0.01f}},       {"NaN friction", {.friction = nan}},
      {"negative cap", {.cap = -0.1f}},                  {"NaN cap", {.cap = nan}},
      {"NaN guide time", {.guide_factor = 0.5f, .guide_time = nan}}};
  model().last_energy = 12.0f;
  for (const Refusal& c : refusals) {
    log.clear();
    // Range 4 is passed each time, and the model's value of 0 shows that it was never stored.
    range[0] = 4;
    const std::vector<float> x = coordinates(), v = velocities();
    dynamics(c.m);
    EXPECT_EQ(ierr, 1) << c.what;
    EXPECT_EQ(log.count_message(951), 1) << c.what << log.text();
    EXPECT_EQ(model().rsr.span_range[0], 0) << c.what;
    EXPECT_EQ(coordinates(), x) << c.what;
    EXPECT_EQ(velocities(), v) << c.what;
    EXPECT_EQ(model().last_energy, 12.0f) << c.what;
    EXPECT_TRUE(run_arrays_released()) << c.what;
  }

  // Engine failures: no report, but the arrays are freed and the energy is
  // recorded in the model.
  struct Failing {
    const char* what;
    Md m;
    bool nan_coordinate;
    int message;
  };
  const std::vector<Failing> failures = {
      {"time step below 0.0001", {.time_step = 0.00005f}, false, 609},
      {"NaN time step", {.time_step = nan}, false, 609},
      {"guide time 0", {.guide_factor = 0.5f, .guide_time = 0.0f, .friction = 0.01f}, false, 216},
      {"NaN coordinate", {}, true, 0}};
  for (const Failing& c : failures) {
    log.clear();
    model().last_energy = 12.0f;
    // Unlike the other optimizers, a failed dynamics run still records the optimizer's energy in
    // the model, replacing the preset 12.
    md_record().opt.run_status.energy = 7.5f;
    const std::vector<float> x = coordinates();
    if (c.nan_coordinate) model().cd.z(4) = nan;
    dynamics(c.m);
    // x[11] is atom 4's z, since (4-1)*3+2 = 11.
    if (c.nan_coordinate) model().cd.z(4) = x[11];
    EXPECT_EQ(ierr, 1) << c.what << log.text();
    // Unchanged coordinates are checked only for the failures that carry a message.
    if (c.message != 0) {
      EXPECT_EQ(log.count_message(c.message), 1) << c.what << log.text();
      EXPECT_EQ(coordinates(), x) << c.what;
    }
    EXPECT_FALSE(log.contains("Current energy")) << c.what << log.text();
    EXPECT_TRUE(run_arrays_released()) << c.what;
    EXPECT_EQ(model().last_energy, md_record().opt.run_status.energy) << c.what;
    EXPECT_EQ(energy, md_record().opt.run_status.energy) << c.what;
  }
}

TEST_F(DriverRuns, LegacyOptimizeCommand)
{
  trv::test::TempDir dir;
  const std::string trace = (dir / "trace.txt").string();
  struct Case {
    const char* what;
    int method;
    int expected;  // ierr and result
    int message;
    bool traced;
  };
  // Methods 2 and 0 are refused with 201. Methods 1 and 3 run conjugate gradients and dynamics,
  // and both write trace lines.
  const std::vector<Case> cases = {{"method 2", 2, 1, 201, false},
                                   {"method 0", 0, 1, 201, false},
                                   {"conjugate gradients", 1, 0, 0, true},
                                   {"dynamics", 3, 0, 0, true}};
  for (const Case& c : cases) {
    log.clear();
    model().trace_file = trv::openf_(trace, "w");
    // The heads of the cg and md optimizer lists are saved. Finding the same heads afterwards
    // shows the command freed any optimizer it created.
    const auto* cg_head = trv::dynmem_common::first_cg_optimizer;
    const auto* md_head = trv::dynmem_common::first_md_optimizer;
    int result = -1;
    ierr = -1;
    // The command writes the same status to both result and ierr.
    trv_top_optimize(mdl->get(), &ed, libs.get(), 10, c.method, 1e-6f, 300.0f, 1.0f, 0.39f, atoms.data(), 6, 5, 1,
                     2, range, "FINAL", "REPORT", &result, &ierr);
    int close_error = 0;
    trv::closef_(model().trace_file, close_error);
    EXPECT_EQ(ierr, c.expected) << c.what << log.text();
    EXPECT_EQ(result, c.expected) << c.what;
    if (c.message != 0) EXPECT_EQ(log.count_message(c.message), 1) << c.what << log.text();
    EXPECT_EQ(trv::dynmem_common::first_cg_optimizer, cg_head) << c.what;
    EXPECT_EQ(trv::dynmem_common::first_md_optimizer, md_head) << c.what;
    EXPECT_EQ(!trv::test::read_file(trace).empty(), c.traced) << c.what;
    if (c.method == 3)
      EXPECT_TRUE(log.contains("Optimization method (OPTIMIZATON_METHOD)          :        3")) << log.text();
  }
  // A failing dynamics run: the code reaches both outputs.
  int result = -1;
  // A time step of 0.00001 is below 0.0001, so the dynamics run fails with 609, and both outputs
  // receive 1.
  trv_top_optimize(mdl->get(), &ed, libs.get(), 10, 3, 0.0f, 300.0f, 0.00001f, 0.39f, atoms.data(), 6, 5, 1, 0, range,
                   "", "REPORT", &result, &ierr);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(log.count_message(609), 1) << log.text();
}

}  // namespace

// ---- The state optimizer through the C functions and the real objective ----------

namespace {

// An action that notes the step of the state optimizer in `handle` and
// returns `result`.
struct StepNotes {
  void* handle = nullptr;
  std::vector<int> steps;
  int result = 0;
};

int note_step(void* data, void* /*owner*/)
{
  auto* n = static_cast<StepNotes*>(data);
  // Reads the optimizer's current step at the moment of the call.
  n->steps.push_back(static_cast<trv::optimizer*>(n->handle)->step);
  return n->result;
}

class StateRuns : public CgRuns {
protected:
  void SetUp() override
  {
    CgRuns::SetUp();
    so = trv_state_optimizer_new(nullptr);
    // Points the notes at this state optimizer, so note_step reads its step.
    notes.handle = so;
  }
  void TearDown() override
  {
    trv_state_optimizer_free(so);  // selections and arrays with it: clean under ASan
    CgRuns::TearDown();
  }
  trv::state_optimizer& rec() { return *static_cast<trv::state_optimizer*>(so); }
  int start(const std::vector<int>& list)
  {
    int e = -1;
    trv_state_optimizer_start(so, mdl->get(), libs.get(), &ed, list.data(), static_cast<int>(list.size()), &e);
    return e;
  }
  std::vector<float> state()
  {
    float* s = nullptr;
    int n = -1;
    // The state comes back as a glib-allocated copy with its length. A negative length is treated
    // as empty.
    trv_state_optimizer_state_get(so, &s, &n);
    std::vector<float> out(s, s + std::max(n, 0));
    g_free(s);
    return out;
  }
  float energy_only(const std::vector<float>& s)
  {
    int e = -1;
    const float f = trv_state_optimizer_energy_only(so, &ed, s.data(), static_cast<int>(s.size()), libs.get(), &e);
    EXPECT_EQ(e, 0) << log.text();
    return f;
  }

  void* so = nullptr;
  StepNotes notes;
};

TEST_F(StateRuns, ProtocolWithScheduleFactorsAndActions)
{
  // This registration uses every 2 with first and last calls.
  trv_optimizer_action_new(so, note_step, nullptr, &notes, 2, 1, 1);
  model().nstep = 2;
  model().istep = 2;
  model().scaln(1, 2) = 2.0f;
  // Starting runs the step-0 actions, copies the schedule's current column, and fills the state.
  ASSERT_EQ(start(atoms), 0) << log.text();
  EXPECT_EQ(notes.steps, std::vector<int>{0});
  // Three factors match the three restraint groups. Column istep = 2 gives group 1 the factor 2.0.
  EXPECT_EQ(rec().nscal, 3);
  EXPECT_EQ(rec().scaln(1), 2.0f);

  // The state in its layout: all x, then all y, then all z.
  const std::vector<float> s = state();
  // Six atoms times three axes gives 18 values. Atom a sits at a-1, 5+a and 11+a.
  ASSERT_EQ(s.size(), 18u);
  for (int a = 1; a <= 6; ++a) {
    EXPECT_EQ(s[static_cast<std::size_t>(a - 1)], model().cd.x(a));
    EXPECT_EQ(s[static_cast<std::size_t>(5 + a)], model().cd.y(a));
    EXPECT_EQ(s[static_cast<std::size_t>(11 + a)], model().cd.z(a));
  }

  // A later schedule edit does not reach the started run; a restart takes it.
  const float f1 = energy_only(s);
  EXPECT_GT(f1, 0.0f);
  model().scaln(1, 2) = 6.0f;
  // The running record keeps the factors copied at start, so the new 6.0 has no effect. Both
  // evaluations are counted, and the first one set the initial energy.
  EXPECT_EQ(energy_only(s), f1);
  EXPECT_EQ(rec().opt.run_status.n_evaluations, 2);
  EXPECT_EQ(rec().opt.run_status.initial_energy, f1);

  // Steps without evaluations still run the actions; finish twice, twice.
  int e = -1;
  // The three steps are 1, 2 and 3, so the action runs at 2. Each finish makes a last call at step
  // 3, giving 0, 2, 3, 3.
  for (int k = 0; k < 3; ++k) trv_state_optimizer_next_step(so, &e);
  EXPECT_EQ(e, 0);
  trv_state_optimizer_finish(so, &e);
  trv_state_optimizer_finish(so, &e);
  EXPECT_EQ(notes.steps, (std::vector<int>{0, 2, 3, 3}));
  notes.result = 5;
  trv_state_optimizer_next_step(so, &e);
  // A step returns the action's non-zero result through e.
  EXPECT_EQ(e, 5);

  notes.result = 0;
  notes.steps.clear();
  ASSERT_EQ(start(atoms), 0);
  EXPECT_EQ(notes.steps, std::vector<int>{0});
  EXPECT_EQ(rec().opt.step, 0);
  // A restart sets the step back to 0 and copies factor 6.0 in place of 2.0, which triples the
  // energy.
  EXPECT_NEAR(energy_only(s), 3.0f * f1, 1e-4f * f1);
}

TEST_F(StateRuns, GradientMatchesCentralDifferencesWithABody)
{
  // Atoms 4 to 6 become one body. The state then holds 3 free atoms times 3 plus 6 values for the
  // body, 15 in all.
  trv::test::add_rigid_body(model(), {4, 5, 6});
  ASSERT_EQ(start(atoms), 0) << log.text();
  std::vector<float> s = state();
  ASSERT_EQ(s.size(), 15u);  // three free atoms and one body
  // Moving the state off the minimum makes the gradient non-zero.
  s[0] += 0.2f;              // off the minimum
  s[10] += 0.3f;
  float f = 0.0f;
  float* grad = nullptr;
  int n = 0, e = -1;
  trv_state_optimizer_energy(so, &ed, s.data(), 15, &f, &grad, &n, libs.get(), &e);
  ASSERT_EQ(e, 0) << log.text();
  ASSERT_EQ(n, 15);
  // Each gradient element is compared with central differences of energy_only, within 1e-2.
  trv::test::expect_gradient_of([&](const std::vector<float>& at) { return energy_only(at); }, s, grad, 1e-2f);
  g_free(grad);
}

TEST_F(StateRuns, FailuresAndTheFailedStart)
{
  // Not started: nothing to get, nothing to evaluate.
  float* s = reinterpret_cast<float*>(&notes);
  int n = -1, e = -1;
  trv_state_optimizer_state_get(so, &s, &n);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(n, 0);
  std::vector<float> nine(9, 1.0f);
  trv_state_optimizer_state_set(so, &ed, nine.data(), 9, &e);
  EXPECT_EQ(e, 1);
  // Message 971 is logged once by the get and once by the set.
  EXPECT_EQ(log.count_message(971), 2);

  // A wrong length: 699, nothing touched.
  ASSERT_EQ(start({1, 2, 3}), 0) << log.text();
  const float x1 = model().cd.x(1);
  float f = -5.0f;
  float* grad = nullptr;
  int ng = -1;
  trv_state_optimizer_energy(so, &ed, nine.data(), 8, &f, &grad, &ng, libs.get(), &e);
  EXPECT_EQ(e, 1);
  EXPECT_EQ(f, -5.0f);
  EXPECT_EQ(ng, -1);
  EXPECT_EQ(model().cd.x(1), x1);
  EXPECT_EQ(log.count_message(699), 1);

  // A NaN state is applied; its evaluation fails with the value, one more
  // evaluation and no gradient.
  std::vector<float> bad = state();
  trv_state_optimizer_energy(so, &ed, bad.data(), 9, &f, &grad, &ng, libs.get(), &e);
  ASSERT_EQ(e, 0);
  g_free(grad);
  grad = nullptr;
  const trv::optimizer_run_status before = rec().opt.run_status;
  bad[0] = std::numeric_limits<float>::quiet_NaN();
  // Setting a state does not check its values, so the NaN state is accepted.
  trv_state_optimizer_state_set(so, &ed, bad.data(), 9, &e);
  EXPECT_EQ(e, 0);
  // The failing evaluation returns -999 and no gradient. It is counted, but the recorded energies
  // are left alone.
  trv_state_optimizer_energy(so, &ed, bad.data(), 9, &f, &grad, &ng, libs.get(), &e);
  EXPECT_EQ(e, 1);
  EXPECT_EQ(f, -999.0f);
  EXPECT_EQ(grad, nullptr);
  EXPECT_EQ(rec().opt.run_status.n_evaluations, before.n_evaluations + 1);
  EXPECT_EQ(rec().opt.run_status.energy, before.energy);
  EXPECT_EQ(rec().opt.run_status.initial_energy, before.initial_energy);

  // A start that fails after the selections were rebuilt leaves the record
  // not started, whatever length the next state has.
  trv_optimizer_action_new(so, note_step, nullptr, &notes, 1, 1, 1);
  // Atom 99 fails the start after the selections were rebuilt, and no step-0 action is run.
  EXPECT_EQ(start({1, 2, 3, 4, 5, 99}), 1);
  EXPECT_TRUE(notes.steps.empty());
  // Each length is refused, including 9, 15 and 18, because the record is not started.
  for (const int length : {9, 15, 18}) {
    std::vector<float> v(static_cast<std::size_t>(length), 0.5f);
    trv_state_optimizer_state_set(so, &ed, v.data(), length, &e);
    EXPECT_EQ(e, 1) << length;
    EXPECT_EQ(trv_state_optimizer_energy_only(so, &ed, v.data(), length, libs.get(), &e), 0.0f);
    EXPECT_EQ(e, 1) << length;
  }
  // A selection that moves nothing is refused.
  EXPECT_EQ(start({}), 1);
  EXPECT_EQ(log.count_message(972), 1);
}

}  // namespace
