// The numerical check of the objective function's derivatives: Ridders'
// derivative, the comparison rule, the reports of a correct and of a
// deliberately wrong gradient, rigid bodies, and what is put back after
// success and failure.
#include "energy/debug_function_module.hpp"

#include "energy/user_terms.hpp"
#include "modelio/selection_routines.hpp"
#include "objects/memory_array.hpp"
#include "objects/memory_model.hpp"
#include "objects/restr_common.hpp"
#include "objects/user_features.hpp"
#include "optimize/objective_binding.hpp"
#include "optimize/state_routines.hpp"
#include "runtime/failure.hpp"
#include "support/optimization_fixtures.hpp"
#include "support/residue_fixtures.hpp"
#include "support/topology_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/features.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace dfm = trv::debug_function_module;

namespace {

// ---- Ridders' derivative and the comparison rule ------------------------------

// F = a x1^3 + y1 of atom 1 (z1 does not count); counts its evaluations.
class CubicObjective : public trv::objective_seam::objective {
public:
  // Keeps a reference to the model, so each evaluation reads atom 1's current coordinates; the
  // fixture's model must outlive the objective.
  explicit CubicObjective(trv::model& mdl) : mdl_(mdl) {}
  void prepare(int& ierr) override { ierr = 0; }
  // The flag and entry arguments are ignored. At (1.3, -0.4, 0.7) with a = 0.5 the exact
  // derivatives are 3a x^2 = 3 × 0.5 × 1.69 = 2.535 for x, 1 for y and 0 for z, which are the
  // values the tests expect.
  float evaluate(bool, const trv::objective_seam::optimiser_entry*, int& ierr) override
  {
    ierr = 0;
    // Counted so the tests can bound how many evaluations a derivative costs.
    ++calls;
    const float x = mdl_.cd.x(1);
    return a * x * x * x + mdl_.cd.y(1);
  }
  int calls = 0;
  float a = 0.5f;

private:
  trv::model& mdl_;
};

class Ridders : public ::testing::Test {
protected:
  // Builds a one-atom model and places the atom at the point where the derivatives above are
  // known. It then selects that atom and copies its coordinates into the three-entry state.
  void SetUp() override
  {
    trv::test::load_messages();
    trv::test::build_model(*mdl, {{"A", 1, 1, 1, 1}});
    trv::memory_model::alloc_model(*mdl);
    mdl->cd.x(1) = 1.3f;
    mdl->cd.y(1) = -0.4f;
    mdl->cd.z(1) = 0.7f;
    const std::vector<int> atoms = {1};
    trv::selection_routines::new_optimize_selection(*mdl, atoms, sel);
    // The fixed-size state array relies on one free atom giving exactly three state variables.
    ASSERT_EQ(sel.nstate, 3);
    // State and model must agree before any derivative is taken, or dfridr would start from a
    // different point than the objective reads.
    trv::state_routines::xyz_to_state(trv::state_routines::coordinates_of(*mdl), state, sel, *mdl);
  }
  // Releases the selection made in SetUp.
  void TearDown() override { trv::selection_routines::free_optimize_selection(sel); }

  trv::test::Model mdl;
  trv::optimize_selection sel;
  std::array<float, 3> state{};
};

TEST_F(Ridders, ExtrapolationMatchesTheDerivativeAndPutsTheEntryBack)
{
  CubicObjective f(*mdl);
  dfm::evaluation_context ctx{f, *mdl, sel};
  const std::array<float, 3> before = state;
  float err = -1.0f;
  // Variable indices are 1-based: 1 is x, 2 is y and 3 is z. The tolerance is relative, 1e-3 of
  // the exact 2.535.
  const float dx = dfm::dfridr(1, 0.01f, err, ctx, state);
  EXPECT_NEAR(dx, 3.0f * 0.5f * 1.3f * 1.3f, 1e-3f * 2.535f);
  // dfridr moves one state entry to take differences; the whole array must come back bit-for-bit
  // equal.
  EXPECT_EQ(state, before);
  EXPECT_LE(f.calls, 100);
  EXPECT_NEAR(dfm::dfridr(2, 0.01f, err, ctx, state), 1.0f, 1e-3f);
  EXPECT_EQ(state, before);

  // No dependence: every difference is 0, so column 2 ends the search.
  f.calls = 0;
  EXPECT_EQ(dfm::dfridr(3, 0.01f, err, ctx, state), 0.0f);
  EXPECT_EQ(err, 0.0f);
  EXPECT_EQ(f.calls, 4);
  EXPECT_EQ(state, before);

  std::array<float, 3> numgrad{};
  // ndobjfunc fills one gradient entry per state variable, and each entry is expected to match the
  // single-variable dfridr result above.
  dfm::ndobjfunc(ctx, state, numgrad);
  EXPECT_NEAR(numgrad[0], 2.535f, 2.535e-3f);
  EXPECT_NEAR(numgrad[1], 1.0f, 1e-3f);
  EXPECT_EQ(numgrad[2], 0.0f);
}

TEST(DerivativeComparison, ReportsOnlyDefinedDifferencesBeyondBothCutoffs)
{
  // Both values below the 1e-15 threshold give the marker -999 instead of a relative difference;
  // 9e-16 is just under it.
  EXPECT_EQ(dfm::frcerr(0.0f, 0.0f), -999.0f);
  EXPECT_EQ(dfm::frcerr(9e-16f, -9e-16f), -999.0f);
  // The expected values are |a - n| over a magnitude: 1/2 for (2, 1), and 2/1 for (-1, 1).
  EXPECT_FLOAT_EQ(dfm::frcerr(2.0f, 1.0f), 0.5f);
  EXPECT_FLOAT_EQ(dfm::frcerr(-1.0f, 1.0f), 2.0f);
  // Each case is analytic value, numerical value, absolute cut-off, relative cut-off, and whether
  // a report is expected. A report needs both differences strictly above their cut-offs and a
  // defined relative difference.
  struct Case {
    float a, n, absolute, relative;
    bool reported;
  };
  for (const Case& c : {
           // Absolute difference 1 > 0.5 and relative 0.5 > 0.4, so this case is reported.
           Case{2.0f, 1.0f, 0.5f, 0.4f, true},
           Case{2.0f, 1.0f, 1.0f, 0.4f, false},    // difference equal to the absolute cut-off
           Case{2.0f, 1.0f, 0.5f, 0.5f, false},    // relative difference equal to its cut-off
           Case{9e-16f, 0.0f, -1.0f, -1.0f, false},  // both below 1e-15: undefined
           Case{0.0f, 0.0f, -1.0f, -1000.0f, false},
           Case{1.0f, 1.0f, -1.0f, -1.0f, true},   // negative cut-offs take equal values
           Case{1.0f, 1.0f, 0.0f, 0.0f, false},
       }) {
    // The case values are streamed so a failing row can be identified.
    EXPECT_EQ(dfm::derivatives_differ(c.a, c.n, c.absolute, c.relative), c.reported)
        << c.a << " " << c.n << " " << c.absolute << " " << c.relative;
  }
}

// ---- The check on a model ---------------------------------------------------------

// A feature of two atoms: x + y + z of both. Its derivative is right, or
// doubled for the second atom while `wrong` is set.
struct SumFeature {
  // While set, sum_deriv doubles the derivative of the second listed atom, so only that atom's
  // three variables should disagree with the numerical values.
  bool wrong = false;
};

// Sums x + y + z over the first two listed atoms and ignores the count, so every coordinate of
// both atoms has a true derivative of 1.
int sum_eval(void*, void* model, const int* atoms, int, float* value)
{
  const auto& cd = static_cast<trv::model*>(model)->cd;
  *value = 0.0f;
  for (int i = 0; i < 2; ++i) *value += cd.x(atoms[i]) + cd.y(atoms[i]) + cd.z(atoms[i]);
  return 0;
}

int sum_deriv(void* data, void*, const int*, int natm, float, float* dx, float* dy, float* dz)
{
  const bool wrong = static_cast<SumFeature*>(data)->wrong;
  // Index 1 is the second atom of the restraint. For add_sum_restraint(2, 4) that is atom 4, which
  // is the atom the reports must name.
  for (int i = 0; i < natm; ++i) dx[i] = dy[i] = dz[i] = i == 1 && wrong ? 2.0f : 1.0f;
  return 0;
}

int sum_not_angle(void*, int* is_angle)
{
  *is_angle = 0;
  return 0;
}

// A plug-in term E = k sum |r_a|^2 over the selected atoms whose gradient
// is scaled by `skew` for atom `skewed`, failing at call `fail_at` (0:
// never); counts its calls.
struct PlugIn {
  // The true gradient of this term is 2k r per coordinate. For atom 4 at x = 6.0 that is 0.6.
  float k = 0.05f;
  int skewed = 0;
  float skew = 1.0f;
  int calls = 0;
  int fail_at = 0;
};

// The call is counted before the failure test, so `fail_at` = 10 fails on the tenth call overall.
// Energy-only calls (deriv 0) leave the gradient arrays untouched.
int plug_in(void* data, void* model, int deriv, const int* atoms, int n, float* energy, float* dx, float* dy,
            float* dz, void*, void*, void*)
{
  auto& p = *static_cast<PlugIn*>(data);
  // The failure is returned before the energy or any gradient is written.
  if (++p.calls == p.fail_at) return 5;
  const auto& cd = static_cast<trv::model*>(model)->cd;
  *energy = 0.0f;
  for (int i = 0; i < n; ++i) {
    const int a = atoms[i];
    const float x = cd.x(a), y = cd.y(a), z = cd.z(a);
    *energy += p.k * (x * x + y * y + z * z);
    if (deriv == 0) continue;
    // Only the atom numbered `skewed` gets a scaled gradient. With skew 1.5, atom 4's x derivative
    // becomes 0.9 against a true 0.6.
    const float s = a == p.skewed ? p.skew : 1.0f;
    dx[i] = 2.0f * p.k * x * s, dy[i] = 2.0f * p.k * y * s, dz[i] = 2.0f * p.k * z * s;
  }
  return 0;
}

// Six one-atom residues on a zigzag, typed for the soft sphere, held by
// distance, angle and dihedral restraints (groups 1, 2, 3) that pull them
// away from where they are.
class DerivativeCheck : public ::testing::Test {
protected:
  // Atom a sits at x = 1.5a, y alternating 0 and 1.1, z = 0.4(a mod 3). Atoms 1 and 2, at (1.5, 0,
  // 0.4) and (3.0, 1.1, 0.8), are sqrt(3.62) ≈ 1.90 apart against the chain's 1.6, so the
  // restraints have non-zero gradients.
  void SetUp() override
  {
    // Forty groups, matching the forty scales and energies below.
    trv::test::set_restraint_groups(40);
    trv::test::load_messages();
    notes.on();
    trv::test::build_model(*mdl, {{"A", 1, 6, 1, 1}});
    trv::memory_model::alloc_model(*mdl);
    for (int a = 1; a <= 6; ++a) {
      mdl->cd.x(a) = 1.5f * static_cast<float>(a);
      mdl->cd.y(a) = a % 2 == 0 ? 1.1f : 0.0f;
      mdl->cd.z(a) = 0.4f * static_cast<float>(a % 3);
      mdl->iatttyp(a) = 1;
    }
    // A span range of 0 to 1000 admits restraints between any residues of this six-residue model.
    mdl->rsr.span_range[0] = 0;
    mdl->rsr.span_range[1] = 1000;
    libs->natmtyp = 1;
    trv::memory_array::alloc2real(libs->vdwcnt, 1, 1, 1, 11, false, "test", "vdwcnt");
    // The single atom type gets its one table entry.
    libs->vdwcnt(1, 1) = 1.2f;
    ed.radii_factor = 1.0f;
    ed.lennard_jones_switch[0] = ed.coulomb_switch[0] = 6.0f;
    ed.lennard_jones_switch[1] = ed.coulomb_switch[1] = 8.0f;
    ed.sphere_stdv = 0.3f;
    ed.contact_shell = 4.0f;
    ed.update_dynamic = 0.39f;
    ed.nonbonded_sel_atoms = 1;
    ed.nlogn_use = 1000;
    // Group 1, a chain of distance restraints along atoms 1 to 6; the first one, between atoms 1
    // and 2, is what the Ridders test picks alone.
    trv::test::add_distance_chain(*mdl, 1, 6, 1.6f, 0.2f);
    trv::restraint_routines::addone(mdl->rsr, std::vector<int>{1, 2, 3}, std::vector<float>{1.9f, 0.2f}, 3, 0, 2, 2);
    trv::restraint_routines::addone(mdl->rsr, std::vector<int>{2, 3, 4, 5}, std::vector<float>{1.0f, 0.5f}, 3, 0, 3,
                                    3);
  }
  // Frees any user terms that a test registered through ed.
  void TearDown() override { trv::user_terms_free_(ed.user_terms); }

  // The log is cleared first so messages() and records_of() see only this run. n starts at -1 so a
  // run that never sets it shows up. The third cut-off scales the absolute one per restraint: 0.02
  // × 3.0 gives the 0.0600 logged below.
  int check(const std::vector<int>& atoms, bool detailed, std::array<float, 3> cutoffs = {0.01f, 0.01f, 1.0f})
  {
    log.clear();
    int n = -1;
    dfm::debug_function(*mdl, atoms, ed, cutoffs, detailed, scales, energies, n, *libs);
    return n;
  }
  // The numbers of the check's own messages logged, in order.
  std::vector<int> messages() const
  {
    std::vector<int> numbers;
    for (const std::string& r : log.records()) {
      // Columns 8-11 hold the number, "_" for leading blanks.
      if (r.size() < 14 || r[7] != '_' || !std::isdigit(static_cast<unsigned char>(r[10]))) continue;
      const int number = std::atoi(r.substr(8, 3).c_str());
      // Only the check's own message numbers are kept, in log order; messages from other modules
      // are dropped.
      if (number == 596 || number == 617 || number == 618 || number == 621 || number == 624) numbers.push_back(number);
    }
    return numbers;
  }
  std::vector<std::string> records_of(int number) const
  {
    std::vector<std::string> found;
    // Matches "_NNN" anywhere in a record, not only in the number column.
    const std::string mark = "_" + std::to_string(number);
    for (const std::string& r : log.records())
      if (r.find(mark) != std::string::npos) found.push_back(r);
    return found;
  }
  // The user restraint (harmonic on the sum feature) on atoms i and j.
  int add_sum_restraint(int i, int j)
  {
    // Both data pointers are the fixture's `feature`, so setting `feature.wrong` later changes
    // what sum_deriv returns.
    const int type = trv_user_feature_new(sum_eval, &feature, sum_deriv, &feature, sum_not_angle, nullptr);
    trv::restraint_routines::addone(mdl->rsr, std::vector<int>{i, j}, std::vector<float>{0.0f, 2.0f}, 3, 0, type, 4);
    // The restraint count serves as the new restraint's number, which the detailed reports are
    // expected to contain.
    return mdl->rsr.ncsr;
  }
  void expect_body_variables(bool unselected_first);
  // A cut-off of 0 here, unlike the 3.0 used in StateIsPutBack, which switches the pair list on.
  void add_plug_in(PlugIn& p) { trv::energy_term_new(ed.user_terms, 1000, plug_in, nullptr, &p, 5, 0.0f); }

  const std::vector<int> all = {1, 2, 3, 4, 5, 6};
  trv::test::Model mdl;
  trv::test::TopologyLibraries libs;
  trv::energy_data ed;
  std::vector<float> scales = std::vector<float>(40, 1.0f);
  std::vector<float> energies = std::vector<float>(40, 0.0f);
  SumFeature feature;
  trv::test::NotesSwitch notes;
  trv::test::LogCapture log;
};

TEST_F(DerivativeCheck, ACorrectObjectiveReportsNothing)
{
  ed.dynamic_sphere = true;
  // Nothing deviates, so the run logs only the header (621) and the closing message (617).
  EXPECT_EQ(check(all, true, {0.02f, 0.05f, 3.0f}), 0);
  EXPECT_EQ(messages(), (std::vector<int>{621, 617}));
  EXPECT_EQ(records_of(621), std::vector<std::string>{
                                 "debug_f_621_> Derivative check; cut-offs absolute       0.0200, relative       0.0500;"
                                 " per restraint absolute       0.0600, relative       0.0500; per restraint analysis T"});
}

TEST_F(DerivativeCheck, RiddersMatchesTheGradientOfADistanceRestraint)
{
  // The state lists all x, then all y, then all z. Over six atoms, indices 1, 2, 7, 8, 13 and 14
  // are x, y and z of atoms 1 and 2.
  mdl->rsr.npick = 1;  // the distance restraint between atoms 1 and 2 alone
  trv::energy_selection esel;
  trv::optimize_selection osel;
  trv::selection_routines::new_energy_selection(*mdl, all, esel);
  trv::selection_routines::new_optimize_selection(*mdl, all, osel);
  trv::objective_binding::production f(*mdl, esel, ed, *libs, scales, energies);
  int ierr = 0;
  f.prepare(ierr);
  ASSERT_EQ(ierr, 0);
  std::vector<float> state(static_cast<std::size_t>(osel.nstate)), grad(state.size());
  trv::state_routines::xyz_to_state(trv::state_routines::coordinates_of(*mdl), state, osel, *mdl);
  const std::vector<float> before = state;
  // Fills grad with the analytic gradient at the entry state, for comparison with dfridr.
  trv::state_routines::state_objfunc(f, true, *mdl, osel, state, grad, ierr);
  ASSERT_EQ(ierr, 0);
  dfm::evaluation_context ctx{f, *mdl, osel};
  for (const int k : {1, 2, 7, 8, 13, 14}) {  // x, y, z of atoms 1 and 2
    float err = 0.0f;
    const float analytic = grad[static_cast<std::size_t>(k - 1)];
    // A non-trivial analytic value keeps the relative tolerance below meaningful.
    ASSERT_GT(std::fabs(analytic), 0.1f) << k;
    EXPECT_NEAR(dfm::dfridr(k, 0.01f, err, ctx, state), analytic, 1e-3f * std::fabs(analytic)) << k;
    EXPECT_EQ(state, before);
  }
  trv::selection_routines::free_optimize_selection(osel);
  trv::selection_routines::free_energy_selection(esel);
}

TEST_F(DerivativeCheck, AWrongDerivativeIsReportedForItsAtomsVariables)
{
  const int icsr = add_sum_restraint(2, 4);
  feature.wrong = true;
  // Atom 4's three variables differ: analytic 2 against numerical 1, so n is 3.
  EXPECT_EQ(check(all, false), 3);
  EXPECT_EQ(messages(), (std::vector<int>{621, 618, 618, 618}));
  const std::vector<std::string> reports = records_of(618);
  ASSERT_EQ(reports.size(), 3u);
  const char* names[] = {"x coordinate of atom      4", "y coordinate of atom      4", "z coordinate of atom      4"};
  for (int k = 0; k < 3; ++k) EXPECT_NE(reports[k].find(names[k]), std::string::npos) << reports[k];

  // The detailed check: the same block after each report, naming the restraint.
  const int npick = mdl->rsr.npick, first = mdl->rsr.indcsr(1);
  EXPECT_EQ(check(all, true), 3);
  const std::vector<int> block = {624, 624, 624};
  std::vector<int> expected = {621};
  for (int k = 0; k < 3; ++k) {
    expected.push_back(618);
    expected.insert(expected.end(), block.begin(), block.end());
  }
  EXPECT_EQ(messages(), expected);
  const std::vector<std::string> details = records_of(624);
  ASSERT_EQ(details.size(), 9u);
  for (int k = 0; k < 3; ++k) {
    // Each detailed block repeats the same three lines, naming atom 4's variables and the sum
    // restraint.
    EXPECT_EQ(details[static_cast<std::size_t>(k + 3)], details[static_cast<std::size_t>(k)]);
    EXPECT_EQ(details[static_cast<std::size_t>(k + 6)], details[static_cast<std::size_t>(k)]);
    EXPECT_NE(details[static_cast<std::size_t>(k)].find(names[k]), std::string::npos);
    EXPECT_NE(details[static_cast<std::size_t>(k)].find(std::to_string(icsr)), std::string::npos);
  }
  EXPECT_EQ(mdl->rsr.npick, npick);
  EXPECT_EQ(mdl->rsr.indcsr(1), first);
}

TEST_F(DerivativeCheck, WithoutPickedRestraintsOnlyTheVariablesAreReported)
{
  PlugIn p;
  p.skewed = 4;
  p.skew = 1.5f;
  add_plug_in(p);
  mdl->rsr.npick = 0;
  // Atom 4's plug-in gradient is 1.5 times the true value, so its three variables are reported.
  // With no picked restraints there is nothing to analyse per restraint, so no 624 lines appear.
  EXPECT_EQ(check(all, true), 3);
  EXPECT_EQ(messages(), (std::vector<int>{621, 618, 618, 618}));
  EXPECT_NE(records_of(618).at(0).find("x coordinate of atom      4"), std::string::npos);
}

// The selected body holds atoms 1-3; with `unselected_first`, an unselected
// body (atoms 5 and 6) comes before it in the model's list, and the state
// still numbers the selected body 1.
void DerivativeCheck::expect_body_variables(bool unselected_first)
{
  SCOPED_TRACE(unselected_first ? "after an unselected body" : "one body");
  // The unselected body, added first, must not shift the numbering of the selected body in the
  // state.
  if (unselected_first) trv::test::add_rigid_body(*mdl, {5, 6});
  trv::test::add_rigid_body(*mdl, {1, 2, 3});
  add_sum_restraint(1, 2);
  feature.wrong = true;
  // Atom 4 stays a free atom whose derivatives are correct, so every report comes from the body.
  const int n = check({1, 2, 3, 4}, true);
  ASSERT_GT(n, 0);
  const std::vector<std::string> reports = records_of(618);
  ASSERT_EQ(static_cast<int>(reports.size()), n);
  for (const std::string& r : reports) EXPECT_NE(r.find(" of body   1"), std::string::npos) << r;
  EXPECT_NE(reports[0].find("x COM coordinate of body   1"), std::string::npos) << reports[0];
  // Both atoms of the restraint lie in the body: its variables come twice.
  const std::vector<std::string> details = records_of(624);
  // n blocks, one after each report.
  const std::size_t per_block = details.size() / static_cast<std::size_t>(n);
  // Atoms 1 and 2 both lie in the body, so each block lists the body's reported variables once per
  // restraint atom. The second half of the block repeats the first.
  ASSERT_EQ(per_block, 2 * reports.size());
  for (std::size_t k = 0; k < per_block / 2; ++k) {
    EXPECT_EQ(details[k], details[k + per_block / 2]);
    EXPECT_NE(details[k].find(" of body   1"), std::string::npos) << details[k];
  }
}

TEST_F(DerivativeCheck, RigidBodiesHaveSixVariables) { expect_body_variables(false); }

TEST_F(DerivativeCheck, StateIndicesCountOnlyTheSelectedBodies) { expect_body_variables(true); }

TEST_F(DerivativeCheck, EdgeRuns)
{
  // No moving atoms.
  EXPECT_EQ(check({}, true), 0);
  // An empty selection still logs the header and the closing message.
  EXPECT_EQ(messages(), (std::vector<int>{621, 617}));

  // A restraint atom outside the model: 596 before any evaluation.
  PlugIn p;
  add_plug_in(p);
  // Atom numbers 0 and 7 both fall outside 1 to 6. No plug-in call happens, so the range check
  // comes before any evaluation.
  for (const int bad : {0, 7}) {
    const int saved = mdl->rsr.indatm(3);
    mdl->rsr.indatm(3) = bad;
    EXPECT_THROW(check(all, false), trv::Failure);
    EXPECT_EQ(messages(), std::vector<int>{596});
    EXPECT_EQ(p.calls, 0);
    // Restored so the next bad value and the later checks start from valid restraints.
    mdl->rsr.indatm(3) = saved;
  }
  // Selection atoms outside the model, and a model without atoms.
  EXPECT_THROW(check({1, 9}, false), trv::Failure);
  EXPECT_EQ(log.count_message(596), 1);
  trv::test::Model empty;
  log.clear();
  int n = -1;
  // A model without atoms fails with 582, and n is set to 0 before the failure.
  EXPECT_THROW(dfm::debug_function(*empty, {}, ed, std::array<float, 3>{0.01f, 0.01f, 1.0f}, false, scales, energies,
                                   n, *libs),
               trv::Failure);
  EXPECT_EQ(log.count_message(582), 1);
  EXPECT_EQ(n, 0);
}

TEST_F(DerivativeCheck, StateIsPutBack)
{
  // A plug-in term with a cut-off switches the pair list on.
  PlugIn p;
  p.skewed = 2;
  p.skew = 2.0f;
  // The skew doubles atom 2's plug-in gradient, while the sum feature doubles atom 4's derivative.
  // Three variables each give the six reports expected on success.
  trv::energy_term_new(ed.user_terms, 1000, plug_in, nullptr, &p, 5, 3.0f);
  add_sum_restraint(2, 4);
  feature.wrong = true;
  std::vector<float> x0(7), y0(7), z0(7);
  for (int a = 1; a <= 6; ++a) x0[a] = mdl->cd.x(a), y0[a] = mdl->cd.y(a), z0[a] = mdl->cd.z(a);
  const int npick = mdl->rsr.npick, first = mdl->rsr.indcsr(1);
  // Coordinates, the pick list and the pair-list switch must all be restored, whether the check
  // returns or throws.
  const auto expect_put_back = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_TRUE(ed.dynamic_pairs);
    EXPECT_EQ(mdl->rsr.npick, npick);
    EXPECT_EQ(mdl->rsr.indcsr(1), first);
    for (int a = 1; a <= 6; ++a) {
      EXPECT_EQ(mdl->cd.x(a), x0[a]);
      EXPECT_EQ(mdl->cd.y(a), y0[a]);
      EXPECT_EQ(mdl->cd.z(a), z0[a]);
    }
  };

  // Success: one pair-list build, at the entry coordinates.
  EXPECT_EQ(check(all, false), 6);
  EXPECT_EQ(ed.counters[3], 1);
  expect_put_back("success");
  // The calls of a full non-detailed run, used to place the second failure past that stage in the
  // detailed run.
  const int main_calls = p.calls;

  struct Case {
    int fail_at;
    bool detailed;
    int deviations;
  };
  // Failing at call 10 interrupts the numerical gradient before anything is counted. Failing 5
  // calls past the main run's total lands in the detailed stage, after the one deviation already
  // counted.
  for (const Case& c : {Case{10, false, 0}, Case{main_calls + 5, true, 1}}) {
    // Resetting the count makes `fail_at` count from this run's first call.
    p.calls = 0;
    p.fail_at = c.fail_at;
    int n = -1;
    EXPECT_THROW(dfm::debug_function(*mdl, all, ed, std::array<float, 3>{0.01f, 0.01f, 1.0f}, c.detailed, scales,
                                     energies, n, *libs),
                 trv::Failure);
    EXPECT_EQ(n, c.deviations);
    expect_put_back(c.detailed ? "failure in the detailed check" : "failure in the numerical gradient");
  }
}

}  // namespace
