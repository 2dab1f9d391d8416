// The evaluation set-up: switching windows and their constants, the
// Coulomb prefactor, the contact shell and DYNAMIC_PAIRS, the atom-type
// checks (also of the partners the pair routine can reach), the warnings
// and the stopping errors, the emptied pair list, the pseudo-atom check
// and the density preparation.
#include "energy/objective_function_routines.hpp"

#include "em/em_routines.hpp"
#include "em/em_support_routines.hpp"
#include "energy/objfunc_module.hpp"
#include "objects/alloc_routines.hpp"
#include "objects/restr_common.hpp"
#include "objects/memory_saxsdata.hpp"
#include "saxs/saxs_routines.hpp"
#include "energy/shell_routines.hpp"
#include "energy/user_terms.hpp"
#include "modelio/selection_routines.hpp"
#include "objects/memory_array.hpp"
#include "objects/em_common.hpp"
#include "objects/memory_density.hpp"
#include "support/em_fixtures.hpp"
#include "objects/memory_group_restraints.hpp"
#include "objects/special_common.hpp"
#include "restraints/exclusion_hash.hpp"
#include "runtime/failure.hpp"
#include "support/residue_fixtures.hpp"
#include "support/saxs_fixtures.hpp"
#include "support/topology_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <string_view>
#include <vector>

namespace {

namespace of = trv::objective_function_routines;

int constant_term(void*, void*, int, const int*, int, float* energy, float*, float*, float*, void*, void*, void*)
{
  *energy = 1.0f;
  return 0;
}

// A model of 10 residues of 3 atoms (types 1..3) on a line, selected whole,
// a radii table of four types (the fourth the undefined one), well depths
// and radii for the Lennard-Jones tables, and settings with every dynamic
// term off and the switching windows (6, 8) and (8, 10).
class EvaluationSetUp : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    trv::special_common::iatund = 4;
    trv::test::build_model(*mdl, {{"A", 1, 10, 1, 3}});
    for (int a = 1; a <= mdl->cd.natm; ++a) {
      mdl->cd.x(a) = 1.5f * a;
      mdl->cd.y(a) = mdl->cd.z(a) = 0.0f;
      mdl->iatttyp(a) = 1 + (a - 1) % 3;
    }
    mdl->rsr.span_range[1] = 1000;
    libs->natmtyp = 4;
    trv::memory_array::alloc2real(libs->vdwcnt, 1, 4, 1, 11, false, "test", "vdwcnt");
    trv::memory_array::alloc1real(libs->parameters.eminat, 1, 4, false, "test", "eminat");
    trv::memory_array::alloc1real(libs->parameters.rminat, 1, 4, false, "test", "rminat");
    for (int t = 1; t <= 4; ++t) {
      libs->vdwcnt(t, 1) = 1.0f + 0.25f * t;
      libs->parameters.eminat(t) = -0.1f * t;
      libs->parameters.rminat(t) = 1.5f + 0.1f * t;
    }
    ed.lennard_jones_switch[0] = 6.0f;
    ed.lennard_jones_switch[1] = 8.0f;
    ed.coulomb_switch[0] = 8.0f;
    ed.coulomb_switch[1] = 10.0f;
    ed.relative_dielectric = 1.0f;
    ed.radii_factor = 1.0f;
    ed.contact_shell = 4.0f;
    ed.nonbonded_sel_atoms = 1;
    ed.nlogn_use = 15;
    select_atoms(all_atoms());
  }
  void TearDown() override
  {
    trv::selection_routines::free_energy_selection(sel);
    trv::user_terms_free_(ed.user_terms);
  }

  std::vector<int> all_atoms() const
  {
    std::vector<int> atoms(static_cast<std::size_t>(mdl_natm()));
    std::iota(atoms.begin(), atoms.end(), 1);
    return atoms;
  }
  int mdl_natm() const { return 30; }

  void select_atoms(const std::vector<int>& atoms)
  {
    trv::selection_routines::free_energy_selection(sel);
    trv::selection_routines::new_energy_selection(*mdl, atoms, sel);
  }

  int run() { return of::preppdf(*mdl, sel, ed, *libs, scales); }

  // A 56 x 12 x 12 map of voxel 1 around the atoms (resolution 3, GAUSS,
  // CCF) whose values rise along x and y, attached to the energy data.
  void attach_map(trv::density& map)
  {
    trv::test::shape_density(map, 56, 12, 12, 1.0f, 3.0f, 2);
    map.origin_x = -4.0f;
    map.origin_y = map.origin_z = -6.0f;
    map.ccf_type = 1;
    float sum = 0.0f;
    for (int i = 1; i <= 56; ++i)
      for (int j = 1; j <= 12; ++j)
        for (int k = 1; k <= 12; ++k) {
          const float v = 1.0f + 0.05f * static_cast<float>(i) + 0.1f * static_cast<float>(j);
          map.grid(k, j, i) = v;
          sum += v * v;
        }
    map.map_sumsq = sum;
    ed.density = &map;
  }

  trv::test::Model mdl;
  trv::test::Libraries libs;
  trv::energy_data ed;
  trv::energy_selection sel;
  std::vector<float> scales = std::vector<float>(40, 1.0f);
  trv::test::LogCapture log;
};

TEST_F(EvaluationSetUp, SwitchWindowsNarrowerThanAMillionthAreWidened)
{
  struct Case {
    float on, off, stored_off, c1;
    int messages;
  };
  for (const Case& c : {Case{8.0f, 8.0f, 8.5f, 8.0f, 1}, Case{8.0f, 8.005f, 8.005f, 1.0e6f, 0},
                        Case{8.0f, 7.0f, 8.5f, 8.0f, 1}, Case{6.0f, 8.0f, 8.0f, 0.125f, 0}}) {
    log.clear();
    ed.lennard_jones_switch[0] = ed.coulomb_switch[0] = c.on;
    ed.lennard_jones_switch[1] = ed.coulomb_switch[1] = c.off;
    run();
    EXPECT_EQ(ed.lennard_jones_switch[1], c.stored_off);
    EXPECT_EQ(ed.coulomb_switch[1], c.stored_off);
    EXPECT_FLOAT_EQ(ed.lennard_sw1, c.c1) << c.off;
    EXPECT_FLOAT_EQ(ed.lennard_sw2, 6.0f * c.c1);
    EXPECT_FLOAT_EQ(ed.coulomb_sw1, c.c1);
    EXPECT_EQ(log.count_message(205), 2 * c.messages) << log.text();
    if (c.messages > 0) EXPECT_TRUE(log.contains("its end is moved to       8.5")) << log.text();
  }
}

TEST_F(EvaluationSetUp, CoulombPrefactorFollowsTheDielectric)
{
  run();
  EXPECT_FLOAT_EQ(ed.coulomb_factor, 331.8416f);
  ed.relative_dielectric = 0.0f;
  run();
  EXPECT_EQ(ed.coulomb_factor, 0.0f);
}

TEST_F(EvaluationSetUp, UnsetShellTakesTheLargestActiveCutoffAndStaysStored)
{
  ed.contact_shell = -999.0f;
  ed.dynamic_coulomb = true;
  trv::energy_term_new(ed.user_terms, 0, constant_term, nullptr, nullptr, 12, 12.0f);
  run();
  EXPECT_EQ(ed.contact_shell, 12.0f);
  EXPECT_TRUE(ed.dynamic_pairs);
  trv::energy_term_del(ed.user_terms, 0);
  run();
  EXPECT_EQ(ed.contact_shell, 12.0f);

  using trv::shell_routines::shell;
  for (float unset : {-999.0f, 9999.0f, 9999.9f}) {
    EXPECT_EQ(shell(unset, 3.0f, 8.0f, 10.0f, 25.0f, {true, false, false, false}, 0.0f), 3.0f);
    EXPECT_EQ(shell(unset, 3.0f, 8.0f, 10.0f, 25.0f, {true, true, true, true}, 0.0f), 25.0f);
    EXPECT_EQ(shell(unset, 3.0f, 8.0f, 10.0f, 25.0f, {}, 0.0f), 0.0f);
  }
  EXPECT_EQ(shell(-1.0f, 3.0f, 8.0f, 10.0f, 25.0f, {true, true, true, true}, 40.0f), -1.0f);
}

TEST_F(EvaluationSetUp, SwitchedOffGroupsNeitherCheckTypesNorNeedPairs)
{
  ed.dynamic_sphere = true;
  scales[4] = 0.0f;
  for (int a = 1; a <= 30; ++a) mdl->iatttyp(a) = 0;
  EXPECT_NO_THROW(run());
  EXPECT_FALSE(ed.dynamic_pairs);
  EXPECT_EQ(ed.shift_since_update, 0.0f);
  EXPECT_EQ(log.count_message(203), 0);

  // A plug-in term in a switched-off group does not count either.
  trv::energy_term_new(ed.user_terms, 0, constant_term, nullptr, nullptr, 12, 12.0f);
  scales[11] = 0.0f;
  run();
  EXPECT_FALSE(ed.dynamic_pairs);
}

TEST_F(EvaluationSetUp, WarningsContinueAndErrorsStop)
{
  // No restraints (453, 454), no dynamic term (455), soft sphere and
  // Lennard-Jones (456), a radius below 1e-4 (204): warnings.
  run();
  EXPECT_EQ(log.count_message(453) + log.count_message(454), 2);
  EXPECT_EQ(log.count_message(455), 1);
  ed.dynamic_sphere = ed.dynamic_lennard = true;
  libs->vdwcnt(2, 1) = 0.0f;
  log.clear();
  EXPECT_NO_THROW(run());
  EXPECT_EQ(log.count_message(456), 1);
  EXPECT_EQ(log.count_message(204), 10) << log.text();  // once per selected atom of type 2

  // No atom selected: 449 only.
  select_atoms({});
  log.clear();
  EXPECT_NO_THROW(run());
  EXPECT_EQ(log.count_message(449), 1);
  EXPECT_EQ(log.count_message(450), 0);

  // A positive well depth: 275 and a failure.
  select_atoms(all_atoms());
  libs->parameters.eminat(3) = 0.2f;
  EXPECT_THROW(run(), trv::Failure);
  EXPECT_EQ(log.count_message(275), 1);
  libs->parameters.eminat(3) = -0.2f;

  // An atom type outside the table under the soft sphere: 203.
  mdl->iatttyp(7) = 5;
  log.clear();
  EXPECT_THROW(run(), trv::Failure);
  EXPECT_EQ(log.count_message(203), 1);
  EXPECT_TRUE(log.contains("Atom       7 has an atom type")) << log.text();

  // A model without atoms: 449, 450 and a failure.
  trv::test::build_model(*mdl, std::vector<trv::test::ChainSpec>{});
  select_atoms({});
  log.clear();
  EXPECT_THROW(run(), trv::Failure);
  EXPECT_EQ(log.count_message(450), 1);
}

TEST_F(EvaluationSetUp, PairPartnersOutsideTheTypeTablesAreRefused)
{
  // Lennard-Jones on and every atom of type 0, as after reading a model
  // without generating its topology.
  ed.dynamic_lennard = true;
  for (int a = 1; a <= 30; ++a) mdl->iatttyp(a) = 0;
  EXPECT_THROW(run(), trv::Failure);
  EXPECT_EQ(log.count_message(203), 1);

  // Soft sphere with selected atoms typed, an unselected partner of type
  // 0 under routine 5.
  ed.dynamic_lennard = false;
  ed.dynamic_sphere = true;
  for (int a = 1; a <= 30; ++a) mdl->iatttyp(a) = a == 25 ? 0 : 1;
  select_atoms({1, 2, 3});
  log.clear();
  EXPECT_THROW(run(), trv::Failure);
  EXPECT_TRUE(log.contains("Atom      25 has an atom type")) << log.text();

  // Under routine 4 only the selected atoms are paired.
  ed.nonbonded_sel_atoms = 2;
  EXPECT_EQ(run(), 4);
}

TEST_F(EvaluationSetUp, EmptiesTheListChecksPseudoAtomsAndPreparesTheDensity)
{
  mdl->rsr.npairs = 17;
  std::fill(std::begin(ed.counters), std::end(ed.counters), 5);
  mdl->topo.nbond = 1;
  trv::alloc_routines::amaxmodel(*mdl);
  mdl->topo.iatb(1, 1) = 4;
  mdl->topo.iatb(2, 1) = 9;
  ed.excl_pairs[0] = true;
  EXPECT_EQ(run(), 1);  // 10 residues, not above NLOGN_USE 15
  EXPECT_EQ(mdl->rsr.npairs, 0);
  EXPECT_EQ(ed.shift_since_update, 0.0f);
  for (int c : ed.counters) EXPECT_EQ(c, 0);
  const std::span<const int> types(mdl->iatttyp.data(), 30), residues(mdl->cd.iresatm.data(), 30);
  EXPECT_FALSE(trv::restraint_routines::gethash_blk(4, 9, types, residues, 30, mdl->hashc));
  EXPECT_TRUE(trv::restraint_routines::gethash_blk(4, 10, types, residues, 30, mdl->hashc));

  ed.dynamic_coulomb = true;
  ed.nlogn_use = 5;
  trv::density map;
  ed.density = &map;
  // A density without a map is refused at set-up.
  EXPECT_THROW(run(), trv::Failure);
  EXPECT_EQ(trv::test::current_error().code, TRV_TARVESSE_ERROR);
  trv_error_clear();
  attach_map(map);
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(ed.shift_since_update, 8.5e37f);
  EXPECT_EQ(trv::em_common::tag.map, &map);
  EXPECT_EQ(trv::em_common::pdb(1).natoms, 30);
  EXPECT_GT(map.norm, 0.0);
  ed.density = nullptr;

  // A pseudo atom placed between atoms 1 and 3; then one on a missing atom.
  trv::test::add_pseudo_atom(*mdl, {1, 3});
  select_atoms(all_atoms());
  run();
  EXPECT_FLOAT_EQ(mdl->cd.x(31), 3.0f);
  trv::test::add_pseudo_atom(*mdl, {2, 40});
  select_atoms(all_atoms());
  log.clear();
  EXPECT_THROW(run(), trv::Failure);
  EXPECT_EQ(log.count_message(333), 1) << log.text();
}

}  // namespace

// ---- The objective function ----------------------------------------------------------------

namespace {

// The set-up's model with harmonic distance restraints (group 1) between
// neighbouring atoms, a zig-zag chain so that no two atoms overlap, and the
// density stand-in leaving a score of 2.0.
class Evaluation : public EvaluationSetUp {
protected:
  void SetUp() override
  {
    EvaluationSetUp::SetUp();
    trv::restr_common::nphycns = 39;
    scales.assign(39, 1.0f);
    for (int a = 1; a <= mdl->cd.natm; ++a) {
      mdl->cd.y(a) = 0.4f * static_cast<float>(a % 2);
      mdl->cd.z(a) = 0.1f * static_cast<float>(a % 3);
    }
    trv::restraints& rsr = mdl->rsr;
    const int n = mdl->cd.natm - 1;
    rsr.ncsr = rsr.npick = n;
    rsr.nitcsr = 7 * n, rsr.nindatm = 2 * n, rsr.npcsr = 2 * n;
    rsr.maxcsr = n;
    trv::alloc_routines::amaxrestraints(rsr);
    for (int i = 1; i <= n; ++i) {
      rsr.ispec(i) = 7 * (i - 1) + 1, rsr.iatm(i) = 2 * i - 1, rsr.ipcsr(i) = 2 * i - 1;
      const int block[7] = {3, 1, 1, 1, 2, 2, 1};
      for (int k = 0; k < 7; ++k) rsr.itcsr(7 * (i - 1) + 1 + k) = block[k];
      rsr.indatm(2 * i - 1) = i, rsr.indatm(2 * i) = i + 1;
      rsr.pcsr(2 * i - 1) = 1.4f, rsr.pcsr(2 * i) = 0.1f;
      rsr.indcsr(i) = i;
    }
  }
  void TearDown() override
  {
    ed.density = nullptr;
    trv::em_common::reset();
    trv::restr_common::nphycns = 0;
    EvaluationSetUp::TearDown();
  }

  float evaluate(bool deriv, bool report = false)
  {
    float f = 0.0f;
    of::objfunc(deriv, report, groups, sel, ed, pair_routine, *mdl, scales, *libs, f);
    return f;
  }

  // The largest difference between the analytic gradient and central
  // differences of F over every coordinate of the real atoms, relative to
  // the largest gradient entry (which must exceed 1).
  double gradient_error()
  {
    evaluate(true);
    const int n = mdl->cd.natm;
    std::vector<double> analytic;
    for (int a = 1; a <= n; ++a) analytic.insert(analytic.end(), {mdl->dvx(a), mdl->dvy(a), mdl->dvz(a)});
    double worst = 0.0, largest = 0.0;
    for (int a = 1; a <= n; ++a) {
      for (int c = 0; c < 3; ++c) {
        float& v = c == 0 ? mdl->cd.x(a) : c == 1 ? mdl->cd.y(a) : mdl->cd.z(a);
        const float keep = v, h = 1e-3f;
        v = keep + h;
        const double up = evaluate(false);
        v = keep - h;
        const double down = evaluate(false);
        v = keep;
        const double fd = (up - down) / (2.0 * h);
        const double g = analytic[static_cast<std::size_t>(3 * (a - 1) + c)];
        worst = std::max(worst, std::fabs(fd - g));
        largest = std::max(largest, std::fabs(g));
      }
    }
    EXPECT_GT(largest, 1.0);
    return worst / std::max(largest, 1e-30);
  }

  std::vector<float> groups = std::vector<float>(39, 0.0f);
  int pair_routine = 0;
};

TEST_F(Evaluation, NonFiniteCoordinateAnywhereGivesTheOverflowError)
{
  select_atoms({1, 2, 3});
  pair_routine = run();
  mdl->cd.y(7) = std::numeric_limits<float>::infinity();
  float f = 1.0f;
  EXPECT_THROW(of::objfunc(true, false, groups, sel, ed, pair_routine, *mdl, scales, *libs, f), trv::Failure);
  EXPECT_EQ(f, -999.0f);
  const trv::test::ErrorSnapshot err = trv::test::current_error();
  EXPECT_EQ(err.code, TRV_OVERFLOW_ERROR);
  EXPECT_NE(err.message.find("Atom 7 has out-of-range coordinates"), std::string::npos);
  trv_error_clear();

  // Finite coordinates so far apart that the energy overflows: refused in
  // the same way, with or without the gradient.
  mdl->cd.y(7) = 0.0f;
  mdl->cd.x(1) = 1e30f;
  for (const bool deriv : {true, false}) {
    trv::test::LogCapture log;
    f = 1.0f;
    EXPECT_THROW(of::objfunc(deriv, false, groups, sel, ed, pair_routine, *mdl, scales, *libs, f), trv::Failure);
    EXPECT_EQ(f, -999.0f);
    EXPECT_EQ(trv::test::current_error().code, TRV_OVERFLOW_ERROR);
    EXPECT_EQ(log.count_message(934) + log.count_message(935), 1) << log.text();
    trv_error_clear();
  }
}

TEST_F(Evaluation, NothingPickedGivesZero)
{
  mdl->rsr.npick = 0;
  pair_routine = run();
  EXPECT_EQ(evaluate(true), 0.0f);
}

TEST_F(Evaluation, GroupsAddUpAndTheDensityScoreLowersF)
{
  trv::density map;
  attach_map(map);
  ed.dynamic_sphere = true;
  ed.sphere_stdv = 0.1f;
  pair_routine = run();
  const float f = evaluate(true, true);
  const float em = map.em_energy;
  EXPECT_GT(em, 0.0f);
  EXPECT_FLOAT_EQ(groups[36], -em);
  EXPECT_NEAR(std::accumulate(groups.begin(), groups.end(), 0.0f), f, 1e-4f * std::fabs(f) + 1e-5f);
  // The restraint's derivatives agree with the objective's differences.
  EXPECT_LT(gradient_error(), 2e-3);
  ed.density = nullptr;
  pair_routine = run();
  EXPECT_NEAR(evaluate(false), f + em, 1e-4f * std::fabs(f));

  // A group-37 scale of 0 computes nothing.
  ed.density = &map;
  pair_routine = run();
  scales[36] = 0.0f;
  std::fill(groups.begin(), groups.end(), 0.0f);
  evaluate(false, true);
  EXPECT_EQ(map.em_energy, 0.0f);
  EXPECT_EQ(groups[36], 0.0f);
}

TEST_F(Evaluation, DensityRestraintFailsWithoutItsSetUp)
{
  trv::density map;
  attach_map(map);
  pair_routine = run();
  trv::em_common::reset();  // as a grid search leaves it
  float f = 0.0f;
  EXPECT_THROW(of::objfunc(false, false, groups, sel, ed, pair_routine, *mdl, scales, *libs, f), trv::Failure);
  EXPECT_EQ(trv::test::current_error().code, TRV_TARVESSE_ERROR);
  trv_error_clear();
}

TEST_F(Evaluation, FailingSaxsTermKeepsThePartialSum)
{
  trv::saxsdata data;
  data.spaceflag = std::string_view("fourier");
  trv::saxsdata_pt node{&data, nullptr};
  ed.saxs_list = &node;
  pair_routine = run();
  float f = 0.0f;
  trv::test::LogCapture log;
  EXPECT_THROW(of::objfunc(false, false, groups, sel, ed, pair_routine, *mdl, scales, *libs, f), trv::Failure);
  EXPECT_TRUE(log.contains("saxs_forces: unrecognized spaceflag: fourier"));
  ed.saxs_list = nullptr;
  EXPECT_FLOAT_EQ(f, evaluate(false));
  trv_error_clear();
}

// A SAXS data set on the list: its term under group 38, scaled by that
// group's factor, and its gradient within the objective's differences.
TEST_F(Evaluation, SaxsTermUnderItsGroupWithItsGradient)
{
  trv::saxsdata data;
  const int n = mdl->cd.natm;
  trv::test::shape_saxs(data, 30, 0.01, 0.015, 1);
  for (int i = 1; i <= 30; ++i) data.formfactor(1, i) = 6.0 * std::exp(-2.0 * data.s(i) * data.s(i));
  trv::memory_array::alloc1int(data.atmindx, 1, n, false, "test", "atmindx");
  trv::memory_array::alloc1int(data.isaxsatm, 1, n, false, "test", "isaxsatm");
  for (int a = 1; a <= n; ++a) data.atmindx(a) = 1, data.isaxsatm(a) = a;
  data.nsaxsatm = n;
  data.use_lookup = false;
  std::vector<double> x(n), y(n), z(n);
  for (int a = 1; a <= n; ++a) {
    x[a - 1] = mdl->cd.x(a) + 0.3 * std::sin(2.0 * a);
    y[a - 1] = mdl->cd.y(a);
    z[a - 1] = mdl->cd.z(a) + 0.2 * std::cos(3.0 * a);
  }
  int ierr = 0;
  trv::saxs_routines::saxs_computeis(data, x.data(), y.data(), z.data(), n, n, data.isaxsatm.data(), ierr);
  for (int i = 1; i <= 30; ++i) {
    data.int_exp(i) = 1.4 * data.intensity(i);
    data.sigma_exp(i) = 0.01 * data.int_exp(i) + 1.0;
  }
  trv::saxsdata_pt node{&data, nullptr};
  const float without = evaluate(false);
  ed.saxs_list = &node;
  pair_routine = run();
  std::fill(groups.begin(), groups.end(), 0.0f);
  const float f = evaluate(false, true);
  EXPECT_GT(groups[37], 0.0f);
  EXPECT_NEAR(f - without, groups[37], 1e-4f * std::fabs(f));
  EXPECT_FLOAT_EQ(groups[37], static_cast<float>(data.chi * n * static_cast<double>(0.198586f)));
  scales[37] = 2.0f;
  EXPECT_NEAR(evaluate(false) - without, 2.0f * groups[37], 2e-4f * std::fabs(f));
  EXPECT_LT(gradient_error(), 2e-3);
  ed.saxs_list = nullptr;
}

TEST_F(Evaluation, GradientOutsideTheSelectionAccumulates)
{
  select_atoms({1, 2, 3, 4, 5});
  pair_routine = run();
  mdl->dvx(20) = 5.0f;
  mdl->dvx(3) = 5.0f;
  evaluate(true);
  const float step = mdl->dvx(20) - 5.0f;
  EXPECT_NE(step, 0.0f);
  evaluate(true);
  EXPECT_NEAR(mdl->dvx(20), 5.0f + 2.0f * step, 1e-4f);
  const float inside = mdl->dvx(3);
  evaluate(true);
  EXPECT_FLOAT_EQ(mdl->dvx(3), inside);
}

TEST_F(Evaluation, WholeGradientMatchesCentralDifferences)
{
  ed.dynamic_sphere = true;
  ed.sphere_stdv = 0.3f;
  ed.radii_factor = 1.6f;
  pair_routine = run();
  EXPECT_LT(gradient_error(), 2e-2);
}

// A plug-in term tying every atom it is given to the point (5, 1, 0) with
// 0.05 |r - p|^2.
int tether_term(void*, void* model, int deriv, const int* atoms, int n, float* energy, float* dx, float* dy, float* dz,
                void*, void*, void*)
{
  const trv::model& m = *static_cast<const trv::model*>(model);
  float e = 0.0f;
  for (int k = 0; k < n; ++k) {
    const float rx = m.cd.x(atoms[k]) - 5.0f, ry = m.cd.y(atoms[k]) - 1.0f, rz = m.cd.z(atoms[k]);
    e += 0.05f * (rx * rx + ry * ry + rz * rz);
    if (deriv != 0) dx[k] = 0.1f * rx, dy[k] = 0.1f * ry, dz[k] = 0.1f * rz;
  }
  *energy = e;
  return 0;
}

// The restraint forms and dynamic terms that the harmonic chain does not
// reach, each added on top of it.
class EvaluationTerms : public Evaluation, public ::testing::WithParamInterface<std::string_view> {
protected:
  void TearDown() override
  {
    mdl->gprsr = nullptr;
    Evaluation::TearDown();
  }

  void add(const std::vector<int>& block, const std::vector<int>& atoms, const std::vector<float>& params)
  {
    const int i = trv::test::add_restraint(mdl->rsr, block, atoms, params);
    mdl->rsr.indcsr(++mdl->rsr.npick) = i;
  }
  void add_term(std::string_view what)
  {
    if (what == "harmonic angle") {
      add({3, 1, 2, 1, 3, 2, 1}, {4, 5, 6}, {2.0f, 0.1f});
    } else if (what == "lower and upper bounds") {
      add({1, 1, 1, 1, 2, 2, 1}, {1, 4}, {5.0f, 0.2f});  // atoms about 4.5 A apart
      add({2, 1, 1, 1, 2, 2, 1}, {2, 9}, {9.0f, 0.3f});  // about 10.5 A apart
    } else if (what == "multi-Gaussian distance") {
      add({4, 2, 1, 1, 2, 6, 1}, {3, 5}, {0.6f, 0.4f, 2.6f, 3.4f, 0.2f, 0.3f});
    } else if (what == "cosine dihedral") {
      add({7, 3, 3, 1, 4, 2, 1}, {2, 3, 4, 5}, {0.5f, 2.0f});
    } else if (what == "binormal dihedral pair") {
      add({9, 2, 3, 1, 8, 12, 2, 2, 3, 4}, {2, 3, 4, 5, 3, 4, 5, 6},
          {0.7f, 0.3f, -1.0f, 2.5f, 1.0f, -0.5f, 0.4f, 0.5f, 0.6f, 0.3f, 0.2f, -0.3f});
    } else if (what == "restraint on a pseudo atom") {
      trv::test::add_pseudo_atom(*mdl, {1, 3, 5});
      add({3, 1, 1, 1, 2, 2, 1}, {31, 12}, {9.0f, 0.5f});
    } else if (what == "Lennard-Jones pairs") {
      ed.dynamic_lennard = true;
      ed.contact_shell = 8.0f;
    } else if (what == "Coulomb pairs") {
      ed.dynamic_coulomb = true;
      ed.contact_shell = 10.0f;
      for (int a = 1; a <= mdl->cd.natm; ++a) mdl->charge(a) = a % 2 == 0 ? 0.4f : -0.3f;
    } else if (what == "one-feature spline") {
      // The parabola 0.8 (d - 5)^2 tabulated on [2, 8] with its exact second
      // derivatives: the spline is the parabola itself, smooth everywhere.
      const int n = 13;
      const float low = 2.0f, h = 0.5f;
      std::vector<float> p = {1.0f, low, low + h * (n - 1), h, 0.8f * 2.0f * (low - 5.0f),
                              0.8f * 2.0f * (low + h * (n - 1) - 5.0f)};
      for (int k = 0; k < n; ++k) p.push_back(0.8f * std::pow(low + h * static_cast<float>(k) - 5.0f, 2.0f));
      p.insert(p.end(), n, 1.6f);
      add({10, n, 1, 1, 2, 6 + 2 * n, 1}, {2, 6}, p);  // atoms about 6 A apart
    } else if (what == "class pairs") {
      // Classes A, B, C in turn along the chain; A-B pairs held near 3.2 A
      // by a harmonic distance whose block names group 20 (reported as 31).
      for (int a = 1; a <= mdl->cd.natm; ++a) mdl->iatta(a) = 1 + (a - 1) % 3;
      trv::group_restraints& g = *classes;
      g.ngrsr = 1, g.nitacsr = 7, g.nindatt = 2, g.npacsr = 2;
      trv::alloc_routines::amaxgroup_restraints(g);
      g.ispec(1) = g.iatt(1) = g.ipacsr(1) = 1;
      const int block[7] = {3, 0, 1, 20, 2, 2, 1};
      for (int k = 0; k < 7; ++k) g.itacsr(k + 1) = block[k];
      g.indatt(1) = 1, g.indatt(2) = 2;
      g.pacsr(1) = 3.2f, g.pacsr(2) = 0.4f;
      g.iarsr2(1, 2) = g.iarsr2(2, 1) = 1;
      mdl->gprsr = classes.get();
      ed.dynamic_tarvesse = true;
    } else if (what == "symmetry segment") {
      // Atoms 1-5 and every other atom from 16 on as two copies of one
      // segment (stretched twofold, so the term is far from 0).
      trv::symmetry& sym = mdl->sym;
      sym.nsegsym = 1, sym.natmsym = 5;
      trv::alloc_routines::amaxsymmetry(sym);
      sym.isegsym(1) = 1;
      for (int m = 1; m <= 5; ++m) sym.iatsym1(m) = m, sym.iatsym2(m) = 14 + 2 * m, sym.wghsym(m) = 0.5f + 0.2f * m;
    } else if (what == "plug-in term") {
      trv::energy_term_new(ed.user_terms, 0, tether_term, nullptr, nullptr, 12, 0.0f);
      scales[11] = 0.7f;
    } else {
      FAIL() << what;
    }
  }

  trv::test::GroupRestraints classes{{"A", "B", "C"}};
};

TEST_P(EvaluationTerms, GradientMatchesCentralDifferences)
{
  pair_routine = run();
  const float chain_only = evaluate(false);
  add_term(GetParam());
  select_atoms(all_atoms());
  pair_routine = run();
  EXPECT_GT(std::fabs(evaluate(false) - chain_only), 1e-3f);  // the term takes part
  EXPECT_LT(gradient_error(), 2e-2);
}

INSTANTIATE_TEST_SUITE_P(Terms, EvaluationTerms,
                         ::testing::Values("harmonic angle", "lower and upper bounds", "multi-Gaussian distance",
                                           "cosine dihedral", "binormal dihedral pair", "restraint on a pseudo atom",
                                           "Lennard-Jones pairs", "Coulomb pairs", "one-feature spline",
                                           "class pairs", "symmetry segment", "plug-in term"));

// What a plug-in term sees of the non-bonded list: its pair count and the
// shift since the last rebuild, as it was before this evaluation's rebuild.
struct PairSpy {
  int pairs = -1;
  float shift = -1.0f;
};

int pair_spy_term(void* data, void* model, int, const int*, int, float* energy, float*, float*, float*, void*,
                  void* energy_data, void*)
{
  auto* spy = static_cast<PairSpy*>(data);
  spy->pairs = static_cast<trv::model*>(model)->rsr.npairs;
  spy->shift = static_cast<trv::energy_data*>(energy_data)->shift_since_update;
  *energy = 0.0f;
  return 0;
}

TEST_F(Evaluation, PlugInTermsSeeTheRebuiltPairList)
{
  PairSpy spy;
  trv::energy_term_new(ed.user_terms, 0, pair_spy_term, nullptr, &spy, 1, 4.0f);
  ed.dynamic_sphere = true;
  ed.update_dynamic = 0.5f;
  pair_routine = run();
  evaluate(false);
  const int before = spy.pairs;
  ASSERT_GT(before, 0);
  EXPECT_EQ(spy.pairs, mdl->rsr.npairs);

  // Atom 30 leaves the shell of everything and the mover records the shift:
  // the next evaluation rebuilds the list without its pairs, and the term
  // sees that list.
  mdl->cd.x(30) += 100.0f;
  ed.shift_since_update += 100.0f;
  evaluate(false);
  EXPECT_LT(spy.pairs, before);
  EXPECT_EQ(spy.pairs, mdl->rsr.npairs);
  EXPECT_GE(spy.shift, 100.0f);  // the shift that caused the rebuild
  EXPECT_LT(ed.shift_since_update, 0.5f);
}

TEST_F(Evaluation, OptimiserEntryRestoresItsSpanAfterAnotherRebuild)
{
  ed.dynamic_sphere = true;
  pair_routine = run();
  int count = -1;
  float f = 0.0f;
  of::opt_objfunc(false, false, groups, sel, ed, pair_routine, *mdl, scales, *libs, 0, 7, count, f);
  EXPECT_EQ(mdl->rsr.span_range[1], 7);
  EXPECT_EQ(count, mdl->rsr.pairs_update);
  const int rebuilt = mdl->rsr.pairs_update;
  mdl->rsr.pairs_update += 1;
  of::opt_objfunc(false, false, groups, sel, ed, pair_routine, *mdl, scales, *libs, 0, 3, count, f);
  EXPECT_EQ(mdl->rsr.span_range[1], 3);
  EXPECT_EQ(mdl->rsr.pairs_update, rebuilt + 2);
  EXPECT_EQ(count, mdl->rsr.pairs_update);
}

TEST_F(Evaluation, CommandStoresFOnlyOnSuccess)
{
  float f = 0.0f;
  trv::objfunc_module::get_objfunc(*mdl, all_atoms(), ed, f, scales, *libs);
  EXPECT_GT(f, 0.0f);
  EXPECT_EQ(mdl->last_energy, f);
  mdl->cd.x(3) = std::numeric_limits<float>::quiet_NaN();
  float g = 1.0f;
  EXPECT_THROW(trv::objfunc_module::get_objfunc(*mdl, all_atoms(), ed, g, scales, *libs), trv::Failure);
  EXPECT_EQ(g, 1.0f);
  EXPECT_EQ(mdl->last_energy, f);
  trv_error_clear();
}

}  // namespace
