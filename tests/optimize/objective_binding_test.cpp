// The production binding of the objective seam: it evaluates what the
// objective function itself gives, through the optimiser entry with the
// engine's integers or through the plain entry, and keeps its own copy of
// the rebuild count across a run.
#include "optimize/objective_binding.hpp"

#include "energy/objective_function_routines.hpp"
#include "modelio/selection_routines.hpp"
#include "objects/memory_energy_data.hpp"
#include "optimize/state_routines.hpp"
#include "support/optimization_fixtures.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace {

namespace of = trv::objective_function_routines;
namespace st = trv::state_routines;
using trv::objective_binding::production;

// Six atoms near a line with harmonic distance restraints between
// neighbours (mean 1.5, sd 0.1) and one across (1-4, mean 3.0, group 2).
class ProductionBinding : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    trv::test::set_restraint_groups(3);
    mdl.emplace();
    trv::test::build_restrained_chain(**mdl, 6);
    trv::test::add_distance_restraint(**mdl, 1, 4, 3.0f, 0.2f, 2);
    (*mdl)->rsr.span_range[1] = 1000;
    atoms.resize(6);
    std::iota(atoms.begin(), atoms.end(), 1);
    trv::selection_routines::new_energy_selection(**mdl, atoms, esel);
    trv::selection_routines::new_optimize_selection(**mdl, atoms, osel);
  }
  void TearDown() override
  {
    trv::selection_routines::free_energy_selection(esel);
    trv::selection_routines::free_optimize_selection(osel);
    mdl.reset();
  }

  std::optional<trv::test::Model> mdl;
  trv::test::Libraries libs;
  trv::energy_data ed;
  trv::energy_selection esel;
  trv::optimize_selection osel;
  std::vector<int> atoms;
  std::vector<float> scales = {1.0f, 0.5f, 1.0f};
  std::vector<float> scratch = std::vector<float>(3);
  trv::test::LogCapture log;
};

TEST_F(ProductionBinding, EqualsTheObjectiveFunctionCalledDirectly)
{
  production binding(**mdl, esel, ed, *libs, scales, scratch);
  int ierr = -1;
  binding.prepare(ierr);
  ASSERT_EQ(ierr, 0) << log.text();
  EXPECT_GE(binding.pair_routine(), 1);

  const trv::objective_seam::optimiser_entry entry{0, 1000, (*mdl)->rsr.pairs_update};
  const float via_seam = binding.evaluate(true, &entry, ierr);
  ASSERT_EQ(ierr, 0);
  const std::vector<float> gx((*mdl)->dvx.data(), (*mdl)->dvx.data() + 6);

  int count = entry.change_count;
  float direct = 0.0f;
  std::vector<float> group_scratch(3);
  of::opt_objfunc(true, false, group_scratch, esel, ed, binding.pair_routine(), **mdl, scales, *libs, 0, 1000, count,
                  direct);
  EXPECT_FLOAT_EQ(via_seam, direct);
  EXPECT_GT(direct, 1.0f);
  for (int a = 1; a <= 6; ++a) EXPECT_FLOAT_EQ(gx[static_cast<std::size_t>(a - 1)], (*mdl)->dvx(a)) << a;
  // The plain entry gives the same value.
  EXPECT_FLOAT_EQ(binding.evaluate(false, nullptr, ierr), direct);

  // The gradient in state space matches central differences.
  std::vector<float> state(static_cast<std::size_t>(osel.nstate)), grad(state.size());
  st::xyz_to_state(st::coordinates_of(**mdl), state, osel, **mdl);
  st::state_objfunc(binding, true, **mdl, osel, state, grad, ierr, &entry);
  for (std::size_t k = 0; k < state.size(); ++k) {
    std::vector<float> up = state, down = state, unused(state.size());
    const float h = 1e-3f;
    up[k] += h;
    down[k] -= h;
    const double fd = (st::state_objfunc(binding, false, **mdl, osel, up, unused, ierr, &entry) -
                       static_cast<double>(st::state_objfunc(binding, false, **mdl, osel, down, unused, ierr, &entry))) /
                      (static_cast<double>(up[k]) - down[k]);
    EXPECT_NEAR(grad[k], fd, 1e-3 * std::max(1.0, std::fabs(fd)) + 2e-2) << k;
  }
}

TEST_F(ProductionBinding, KeepsItsCopyOfTheRebuildCountAcrossARun)
{
  // With dynamic pairs each rebuild raises the count; the binding's copy
  // follows it, so a later evaluation of the same run does not force a
  // rebuild, while a changed count from outside does.
  ed.dynamic_pairs = true;
  ed.update_dynamic = 100.0f;
  ed.contact_shell = 4.0f;
  ed.nonbonded_sel_atoms = 1;
  ed.nlogn_use = 100;
  production binding(**mdl, esel, ed, *libs, scales, scratch);
  int ierr = -1;
  binding.prepare(ierr);
  ASSERT_EQ(ierr, 0) << log.text();
  const trv::objective_seam::optimiser_entry entry{0, 1000, (*mdl)->rsr.pairs_update};
  binding.evaluate(true, &entry, ierr);
  ASSERT_EQ(ierr, 0) << log.text();
  const int after_first = (*mdl)->rsr.pairs_update;
  EXPECT_EQ(after_first, entry.change_count + 1);  // the first evaluation rebuilt the list
  binding.evaluate(true, &entry, ierr);
  EXPECT_EQ((*mdl)->rsr.pairs_update, after_first);  // no forced rebuild
  (*mdl)->rsr.pairs_update += 5;                     // another evaluation rebuilt it meanwhile
  binding.evaluate(true, &entry, ierr);
  EXPECT_EQ((*mdl)->rsr.pairs_update, after_first + 6);  // the run's settings restored, list rebuilt
}

TEST_F(ProductionBinding, FailuresGiveTheFlagAndTheValue)
{
  production binding(**mdl, esel, ed, *libs, scales, scratch);
  int ierr = 0;
  binding.prepare(ierr);
  ASSERT_EQ(ierr, 0);
  (*mdl)->cd.x(2) = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(binding.evaluate(true, nullptr, ierr), -999.0f);
  EXPECT_EQ(ierr, 1);

  // A preparation that fails: no atoms in the model.
  trv::energy_selection none;
  trv::test::Model empty;
  production unprepared(*empty, none, ed, *libs, scales, scratch);
  unprepared.prepare(ierr);
  EXPECT_EQ(ierr, 1);
}

}  // namespace
