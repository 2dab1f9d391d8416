// The state vector: layout, conversions, shifts, descriptions, index
// mapping and the objective function in state space through the analytic
// seam.
#include "optimize/state_routines.hpp"

#include "modelio/selection_routines.hpp"
#include "support/analytic_objective.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

namespace st = trv::state_routines;
namespace sr = trv::selection_routines;
using trv::test::AnalyticObjective;

// Each test starts from one chain whose 12 atoms sit at x = a, y = a % 4 and z = 0.25 (a % 3), so
// a packed value can be checked by hand. For example, atom 9 is at (9, 1, 0).
class StateVector : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    trv::test::build_model(*mdl, {{"A", 1, 12, 1, 1}});
    // The coordinate arrays exist only after this allocation, so the loop below must follow it.
    trv::memory_model::alloc_model(*mdl);
    for (int a = 1; a <= mdl->cd.natm; ++a) {
      mdl->cd.x(a) = static_cast<float>(a);
      mdl->cd.y(a) = static_cast<float>(a % 4);
      mdl->cd.z(a) = 0.25f * static_cast<float>(a % 3);
    }
  }
  // The selection made by each test owns arrays. It is released here even when an assertion ends
  // the test early.
  void TearDown() override { sr::free_optimize_selection(osel); }

  std::vector<float> packed()
  {
    // The vector is sized from osel.nstate, so packed() is only meaningful after
    // new_optimize_selection has been called for the current selection.
    std::vector<float> state(static_cast<std::size_t>(osel.nstate));
    st::xyz_to_state(st::coordinates_of(*mdl), state, osel, *mdl);
    return state;
  }

  trv::test::Model mdl;
  trv::optimize_selection osel;
  trv::test::LogCapture log;
};

TEST_F(StateVector, LayoutAndRoundTrip)
{
  // Atoms 4, 5 and 6 form one rigid body. A selected atom of that body brings the whole body into
  // the state instead of its own coordinates.
  trv::test::add_rigid_body(*mdl, {4, 5, 6});
  // Atom 4 is in the body, so the free atoms are 2 and 9 (sorted), plus one body.
  sr::new_optimize_selection(*mdl, std::vector<int>{9, 2, 4}, osel);
  // Two free atoms give 3 × 2 = 6 coordinate entries, and the body gives 6 more.
  ASSERT_EQ(osel.nstate, 12);
  std::vector<float> state = packed();
  // The layout is all x values, then all y, then all z, in ascending atom order. Atom 2 gives (2,
  // 2, 0.5) and atom 9 gives (9, 1, 0), hence {2, 9, 2, 1, 0.5, 0}.
  EXPECT_EQ((std::vector<float>(state.begin(), state.begin() + 6)), (std::vector<float>{2, 9, 2, 1, 0.5f, 0}));
  EXPECT_FLOAT_EQ(state[6], 5.0f);  // the body's centre x
  state[0] = 20.0f;
  // In 1-based terms this is entry 11, the fifth of the body's six. The descriptions test names
  // that slot the y rotation.
  state[10] = 0.4f;
  // Writing the state back changes only selected atoms and the body. Re-packing must then
  // reproduce the edited state, rotation included.
  st::state_to_xyz(state, st::coordinates_of(*mdl), osel, *mdl);
  EXPECT_EQ(mdl->cd.x(2), 20.0f);
  EXPECT_EQ(mdl->cd.x(1), 1.0f);  // outside the selection
  const std::vector<float> again = packed();
  for (std::size_t k = 0; k < state.size(); ++k) EXPECT_NEAR(again[k], state[k], 1e-6f) << k;

  // Bodies only: the first body starts at position 1.
  sr::new_optimize_selection(*mdl, std::vector<int>{5}, osel);
  // With atom 5 alone, only its body is selected, so there are no coordinate entries and the
  // body's block begins the vector.
  EXPECT_EQ(osel.nstate, 6);
  EXPECT_NEAR(packed()[0], mdl->rigid_bodies->pos[0], 0.0f);
}

TEST_F(StateVector, EmptySelectionAndShifts)
{
  sr::new_optimize_selection(*mdl, std::vector<int>{}, osel);
  std::vector<float> none;
  // Every routine must accept an empty selection and empty vectors without touching anything.
  st::xyz_to_state(st::coordinates_of(*mdl), none, osel, *mdl);
  st::state_to_xyz(none, st::coordinates_of(*mdl), osel, *mdl);
  st::dxyz_to_state(st::gradients_of(*mdl), none, osel, *mdl);
  float largest = 5.0f, mean = 5.0f, accumulated = 1.5f;
  // The three outputs are preset to non-zero values. With nothing selected, largest and mean drop
  // to zero, and accumulated keeps its 1.5 because nothing was added to it.
  st::movsiz(none, none, osel, mdl->rigid_bodies, largest, mean, accumulated);
  EXPECT_EQ(largest, 0.0f);
  EXPECT_EQ(mean, 0.0f);
  EXPECT_EQ(accumulated, 1.5f);

  // This fixture has no rigid body, so atoms 1 and 2 give six entries: x1, x2, y1, y2, z1, z2.
  sr::new_optimize_selection(*mdl, std::vector<int>{1, 2}, osel);
  // Atom 1 moves by (3, 4, 0), a length of 5. Atom 2 moves by (0, 0, 1), a length of 1.
  const std::vector<float> before = {0, 0, 0, 0, 0, 0}, after = {3, 0, 4, 0, 0, 1};
  st::movsiz(before, after, osel, mdl->rigid_bodies, largest, mean, accumulated);
  // The largest shift is 5 and the mean is (5 + 1) / 2 = 3. Accumulated grows by the largest
  // shift: 1.5 + 5 = 6.5.
  EXPECT_FLOAT_EQ(largest, 5.0f);
  EXPECT_FLOAT_EQ(mean, 3.0f);
  EXPECT_FLOAT_EQ(accumulated, 6.5f);
}

TEST_F(StateVector, DescriptionsAndIndexMapping)
{
  trv::optimize_selection s;
  // With three free atoms, entries 1..9 are coordinates and each body takes the next six entries,
  // starting at 10.
  s.natm_free = 3;
  s.inds.resize(1, 3, false, "t", "inds");
  s.inds(1) = 5;
  s.inds(2) = 9;
  s.inds(3) = 1234567;
  // Entry 2 is in the x block (1..3) and refers to the second entry of inds, which is atom 9.
  EXPECT_EQ(st::describe_state_index(2, s), "x coordinate of atom      9");
  EXPECT_EQ(st::describe_state_index(4, s), "y coordinate of atom      5");
  // Entry 9 is the z of the third atom. Atom 1234567 does not fit the six-character field, so the
  // field is filled with asterisks.
  EXPECT_EQ(st::describe_state_index(9, s), "z coordinate of atom ******");
  // Entries 10..15 belong to body 1. Its fourth slot, entry 13, is the z rotation, and its fifth,
  // entry 14, is the y rotation.
  EXPECT_EQ(st::describe_state_index(13, s), "z rotation of body   1");
  EXPECT_EQ(st::describe_state_index(14, s), "y rotation of body   1");
  // This is the sixth slot of body 1001, the x rotation. The body number overflows its
  // three-character field.
  EXPECT_EQ(st::describe_state_index(9 + 6 * 1000 + 6, s), "x rotation of body ***");
  trv::optimize_selection ten;
  ten.natm_free = 10;
  ten.inds.resize(1, 10, false, "t", "inds");
  for (int i = 1; i <= 10; ++i) ten.inds(i) = i;
  // Ten free atoms fill entries 1..30, body 1 takes 31..36, so entry 37 is the first slot of body
  // 2, its centre x.
  EXPECT_EQ(st::describe_state_index(37, ten), "x COM coordinate of body   2");
  EXPECT_EQ(st::describe_state_index(3, ten), "x coordinate of atom      3");

  // The body wins over the picked flag; an unselected body's atom and an
  // atom below 1 give zeros.
  std::vector<trv::logical> picked(12, false);
  picked[8] = picked[4] = picked[6] = true;  // atoms 9, 5 and 7
  std::vector<int> body_of(12, 0);
  body_of[4] = 2;  // atom 5 in the second selected body
  std::array<int, 6> out{};
  // Atom 5 is picked but lies in the second body, so it maps to that body's six entries: 9 + 6 + 1
  // = 16 through 21.
  st::atom_index_to_state_indices(5, out, picked, body_of, s);
  EXPECT_EQ(out, (std::array<int, 6>{16, 17, 18, 19, 20, 21}));
  // Atom 9 is the second entry of inds, so it gets x 2, y 3 + 2 = 5 and z 6 + 2 = 8. The three
  // unused slots stay 0.
  st::atom_index_to_state_indices(9, out, picked, body_of, s);
  EXPECT_EQ(out, (std::array<int, 6>{2, 5, 8, 0, 0, 0}));
  // Atom 7 is picked but not in s.inds. Atoms 0 and -3 are below 1. Atom 40 lies beyond the 12
  // entries of picked and body_of.
  for (const int atom : {7, 0, -3, 40}) {
    st::atom_index_to_state_indices(atom, out, picked, body_of, s);
    EXPECT_EQ(out, (std::array<int, 6>{})) << atom;
  }
}

TEST_F(StateVector, ObjectiveInStateSpace)
{
  trv::test::add_rigid_body(*mdl, {6, 7, 8});
  // Free atoms 1 and 3 plus the body {6, 7, 8} give 6 + 6 = 12 state entries. The bonds below join
  // free atoms to body atoms, so body moves change the value.
  sr::new_optimize_selection(*mdl, std::vector<int>{1, 3, 6, 7, 8}, osel);
  AnalyticObjective f(*mdl, AnalyticObjective::kind::bonds);
  f.bonds = {{1, 3}, {3, 6}, {1, 8}, {7, 3}};
  const std::vector<float> state = packed();
  // The gradient is prefilled with 42 so that any entry the call fails to write would show up.
  std::vector<float> grad(state.size(), 42.0f);
  int ierr = 0;
  // The third field of the entry reaches the objective as change_count.
  const trv::objective_seam::optimiser_entry entry{2, 9, 17};
  const float value = st::state_objfunc(f, true, *mdl, osel, state, grad, ierr, &entry);
  EXPECT_EQ(ierr, 0);
  ASSERT_TRUE(f.entries.back().has_value());
  EXPECT_EQ(f.entries.back()->change_count, 17);
  // The gradient matches central differences of the state function.
  for (std::size_t k = 0; k < state.size(); ++k) {
    std::vector<float> up = state, down = state, scratch(state.size());
    const float h = 1e-2f;
    up[k] += h;
    down[k] -= h;
    int e = 0;
    // The divisor is the difference actually stored in float, not 2h, so rounding in up[k] and
    // down[k] does not bias the quotient.
    const double fd = (st::state_objfunc(f, false, *mdl, osel, up, scratch, e) -
                       static_cast<double>(st::state_objfunc(f, false, *mdl, osel, down, scratch, e))) /
                      (static_cast<double>(up[k]) - down[k]);
    EXPECT_NEAR(grad[k], fd, 1e-3 * std::max(1.0, std::fabs(fd))) << k;
    // With derivatives off, the scratch vector must stay at its zero fill.
    EXPECT_EQ(scratch, std::vector<float>(state.size(), 0.0f));  // no derivatives: untouched
  }
  EXPECT_FALSE(f.entries.back().has_value());  // the plain entry

  // An error leaves the gradient alone and returns the value.
  std::vector<float> kept(state.size(), 42.0f);
  // The objective yields a non-finite value on its next call.
  f.non_finite_at = f.calls + 1;
  // On that failure the call returns -999, sets ierr to 1 and leaves the prefilled gradient
  // unchanged.
  EXPECT_EQ(st::state_objfunc(f, true, *mdl, osel, state, kept, ierr), -999.0f);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(kept, std::vector<float>(state.size(), 42.0f));
  // The next call returns the first value again, so the failure left no lasting change.
  EXPECT_NEAR(st::state_objfunc(f, false, *mdl, osel, state, kept, ierr), value, 1e-5f);
}

}  // namespace

// ---- The state optimizer through the analytic seam ----------------------------

namespace {

// A state optimizer record outside the live list, its selections and
// arrays released at the end.
struct StateRecord {
  // The record is set up by init_state_optimizer in the constructor and torn down in the
  // destructor. Each test thus gets a fresh record without touching the live list.
  trv::state_optimizer so;
  StateRecord() { trv::memory_state_optimizer::init_state_optimizer(so); }
  ~StateRecord()
  {
    // Both selections are freed before the record itself is deallocated.
    sr::free_optimize_selection(so.optsel);
    sr::free_energy_selection(so.enesel);
    trv::memory_state_optimizer::dealloc_state_optimizer(so);
  }
};

class FailingPrepare : public AnalyticObjective {
public:
  using AnalyticObjective::AnalyticObjective;
  // Preparation always reports an error, which lets a test exercise a start that fails after its
  // selection is built.
  void prepare(int& ierr) override { ierr = 1; }
};

class StateOptimizerSeam : public StateVector {
protected:
  int start(const std::vector<int>& atoms, trv::objective_seam::objective& objective)
  {
    // The -1 starting value means that a start which never writes ierr cannot pass as 0.
    int ierr = -1;
    st::state_optimizer_start(rec.so, *mdl, atoms, scales, objective, ierr);
    return ierr;
  }
  float energy(const std::vector<float>& state, std::vector<float>* grad, int& ierr)
  {
    std::vector<float> none;
    // A null grad turns derivatives off and passes an empty vector in its place.
    return st::state_optimizer_energy(rec.so, ed, state, quadratic, grad != nullptr, grad ? *grad : none, ierr);
  }
  const trv::optimizer_run_status& status() const { return rec.so.opt.run_status; }

  StateRecord rec;
  trv::energy_data ed;
  // Three scale values, one per coordinate. A start must copy them into scaln unchanged.
  std::vector<float> scales{0.5f, 2.0f, 1.0f};
  AnalyticObjective quadratic{*mdl, AnalyticObjective::kind::quadratic};
};

TEST_F(StateOptimizerSeam, StartShiftsAndBookkeeping)
{
  // A non-zero step shows that a successful start resets it to 0.
  rec.so.opt.step = 7;
  // Atoms {3, 1, 2} give nine entries, and the state starts at zeros.
  ASSERT_EQ(start({3, 1, 2}, quadratic), 0);
  EXPECT_EQ(quadratic.prepares, 1);
  EXPECT_EQ(rec.so.optsel.nstate, 9);
  EXPECT_EQ(rec.so.opt.step, 0);
  EXPECT_EQ((std::vector<float>(rec.so.scaln.elements().begin(), rec.so.scaln.elements().end())), scales);
  EXPECT_EQ((std::vector<float>(rec.so.state.elements().begin(), rec.so.state.elements().end())),
            std::vector<float>(9, 0.0f));

  // From the zero state: atom 1 moves by 3 (3, 0, 0 is at distance 3), the
  // others stay at the origin.
  ed.shift_since_update = 1.0f;
  std::vector<float> s(9, 0.0f);
  s[0] = 3.0f;
  int ierr = -1;
  const float f1 = energy(s, nullptr, ierr);
  ASSERT_EQ(ierr, 0);
  // Only atom 1 moved (by 3), so the largest shift is 3 and the mean over the three atoms is 3 / 3
  // = 1.
  EXPECT_FLOAT_EQ(status().max_shift, 3.0f);
  EXPECT_FLOAT_EQ(status().mean_shift, 1.0f);
  // shift_since_update grows by the largest shift: 1 + 3 = 4.
  EXPECT_FLOAT_EQ(ed.shift_since_update, 4.0f);
  EXPECT_EQ(mdl->cd.x(1), 3.0f);
  // The same state again: no shift, still an evaluation.
  energy(s, nullptr, ierr);
  EXPECT_EQ(status().max_shift, 0.0f);
  EXPECT_EQ(status().mean_shift, 0.0f);
  EXPECT_FLOAT_EQ(ed.shift_since_update, 4.0f);
  EXPECT_EQ(status().n_evaluations, 2);
  // Every evaluation at step 0 sets the initial energy; later ones do not.
  s[1] = 1.0f;
  const float f3 = energy(s, nullptr, ierr);
  EXPECT_NE(f1, f3);
  // While step is 0, every evaluation overwrites initial_energy, so it holds the latest value f3
  // rather than f1.
  EXPECT_EQ(status().initial_energy, f3);
  rec.so.opt.step = 1;
  s[2] = 5.0f;
  const float f4 = energy(s, nullptr, ierr);
  EXPECT_EQ(status().initial_energy, f3);
  EXPECT_EQ(status().energy, f4);
  // The recorded restraint integers reach every evaluation.
  ASSERT_TRUE(quadratic.entries.back().has_value());
  // The change count seen by the objective is the model's pairs_update value.
  EXPECT_EQ(quadratic.entries.back()->change_count, mdl->rsr.pairs_update);

  // A second start with the same length measures against the last state;
  // another length starts from zeros.
  ASSERT_EQ(start({1, 2, 3}, quadratic), 0);
  EXPECT_EQ(rec.so.state(3), 5.0f);
  EXPECT_EQ(status().n_evaluations, 0);
  // Setting the kept state again therefore measures a zero shift.
  st::set_state_optimizer_state(rec.so, ed, s);
  EXPECT_EQ(status().max_shift, 0.0f);
  // Two atoms give a different length (6), so the state restarts from zeros.
  ASSERT_EQ(start({1, 2}, quadratic), 0);
  EXPECT_EQ((std::vector<float>(rec.so.state.elements().begin(), rec.so.state.elements().end())),
            std::vector<float>(6, 0.0f));
}

TEST_F(StateOptimizerSeam, GradientMatchesCentralDifferences)
{
  struct Case {
    std::vector<int> atoms;
    bool body;
    int nvar;
  };
  // The three cases are: three free atoms; two free atoms plus the body {4, 5, 6} (6 + 6 entries);
  // and the body alone (6 entries).
  const Case cases[] = {{{2, 7, 9}, false, 9}, {{2, 4, 5, 6, 9}, true, 12}, {{4, 5, 6}, true, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nvar);
    trv::test::Model fresh;
    trv::test::build_model(*fresh, {{"A", 1, 12, 1, 1}});
    trv::memory_model::alloc_model(*fresh);
    for (int a = 1; a <= 12; ++a) {
      // Near the quadratic's centres (a, -a, 2a): a small value, resolved
      // finely enough in single precision.
      fresh->cd.x(a) = static_cast<float>(a) + 0.1f * static_cast<float>(a % 3);
      fresh->cd.y(a) = -static_cast<float>(a) + 0.05f * static_cast<float>(a % 2);
      fresh->cd.z(a) = 2.0f * static_cast<float>(a) - 0.1f * static_cast<float>(a % 4);
    }
    // The body is added before the start so that it enters the selection.
    if (c.body) trv::test::add_rigid_body(*fresh, {4, 5, 6});
    AnalyticObjective f(*fresh, AnalyticObjective::kind::quadratic);
    StateRecord r;
    int ierr = -1;
    st::state_optimizer_start(r.so, *fresh, c.atoms, scales, f, ierr);
    ASSERT_EQ(ierr, 0);
    ASSERT_EQ(r.so.optsel.nstate, c.nvar);
    std::vector<float> state(static_cast<std::size_t>(c.nvar)), grad(state.size()), none;
    // The gradient is checked at the state the start produced, read back from the record.
    st::get_state_optimizer_state(r.so, state);
    st::state_optimizer_energy(r.so, ed, state, f, true, grad, ierr);
    ASSERT_EQ(ierr, 0);
    // Each probe goes through state_optimizer_energy with derivatives off, so the comparison
    // covers scaling, body moves and the objective together.
    trv::test::expect_gradient_of(
        [&](const std::vector<float>& at) { return st::state_optimizer_energy(r.so, ed, at, f, false, none, ierr); },
        state, grad.data(), 1e-2f);
  }
}

TEST_F(StateOptimizerSeam, FailuresLeaveTheBookkeeping)
{
  ASSERT_EQ(start({1, 2, 3}, quadratic), 0);
  std::vector<float> s(9, 1.0f), grad(9, 42.0f);
  int ierr = -1;
  energy(s, &grad, ierr);
  // The status is copied after one good evaluation, to compare with the status after a failed one.
  const trv::optimizer_run_status before = status();
  quadratic.non_finite_at = quadratic.calls + 1;
  s[0] = 2.0f;
  // The failed evaluation returns -999 and sets ierr to 1. It is still counted, but energy and
  // initial_energy keep their earlier values.
  EXPECT_EQ(energy(s, &grad, ierr), -999.0f);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(status().n_evaluations, before.n_evaluations + 1);
  EXPECT_EQ(status().energy, before.energy);
  EXPECT_EQ(status().initial_energy, before.initial_energy);
  EXPECT_EQ(mdl->cd.x(1), 2.0f);  // the state was applied

  // Length and start checks: 699 (nvar, length), then a start that fails in
  // the preparation leaves the record not started (971).
  st::check_state_nvar(10, rec.so, "set_state_optimizer_state_f", ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(log.count_message(699), 1);
  EXPECT_TRUE(trv::test::current_error().message.find("10") != std::string::npos);
  FailingPrepare failing(*mdl, AnalyticObjective::kind::quadratic);
  rec.so.opt.step = 3;
  // A failed preparation returns 1 without resetting step, and the record is left not started.
  EXPECT_EQ(start({1, 2, 3, 4, 5, 6}, failing), 1);
  EXPECT_EQ(rec.so.opt.step, 3);
  EXPECT_FALSE(st::state_optimizer_started(rec.so));
  // Any length check on a record that is not started fails with its own message, whatever the
  // length.
  st::check_state_nvar(18, rec.so, "set_state_optimizer_state_f", ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(log.count_message(971), 1);
  // A selection that moves nothing is refused before the state is sized.
  EXPECT_EQ(start({}, quadratic), 1);
  EXPECT_EQ(log.count_message(972), 1);
  EXPECT_FALSE(st::state_optimizer_started(rec.so));
  EXPECT_EQ(start({1}, quadratic), 0);
  EXPECT_TRUE(st::state_optimizer_started(rec.so));
}

}  // namespace
