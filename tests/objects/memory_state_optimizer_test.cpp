// State optimizers: creation, and release of what a started optimizer
// holds (its selections, state vector and scale factors).
#include "objects/memory_state_optimizer.hpp"

#include "model_records_fixture.hpp"
#include "modelio/selection_routines.hpp"
#include "objects/dynmem_common.hpp"

#include <gtest/gtest.h>

using namespace trv;

namespace {

class StateOptimizer : public test::StartedLibrary {
protected:
  // What starting the optimizer on a model of 10 atoms leaves in it.
  void start(state_optimizer& so)
  {
    so.nscal = 4;
    so.scaln.resize(1, 4, false, "state_optimizer_start", "scaln");
    so.enesel.picatm.resize(1, 10, false, "new_energy_selection", "picatm");
    so.enesel.inds.resize(1, 10, false, "new_energy_selection", "inds");
    so.optsel.inds.resize(1, 10, false, "new_optimize_selection", "inds");
    so.optsel.natm_free = 10;
    so.optsel.nstate = 30;
    so.state.resize(1, so.optsel.nstate, false, "state_optimizer_start", "state");
  }
};

TEST_F(StateOptimizer, NewOptimizerHoldsNothing)
{
  state_optimizer* so = nullptr;
  memory_state_optimizer::new_state_optimizer(so);
  EXPECT_EQ(dynmem_common::first_state_optimizer, so);
  EXPECT_EQ(so->mdl, nullptr);
  EXPECT_EQ(so->opt.owner, nullptr);
  EXPECT_FALSE(so->optsel.inds.allocated());
  EXPECT_FALSE(so->enesel.inds.allocated());
  EXPECT_FALSE(so->enesel.picatm.allocated());
  EXPECT_FALSE(so->state.allocated());
  EXPECT_FALSE(so->scaln.allocated());
  memory_state_optimizer::free_state_optimizer(so);
}

TEST_F(StateOptimizer, DeallocReleasesStateAndScaleFactorsButNotTheSelections)
{
  state_optimizer* so = nullptr;
  memory_state_optimizer::new_state_optimizer(so);
  start(*so);
  memory_state_optimizer::dealloc_state_optimizer(*so);
  EXPECT_FALSE(so->state.allocated());
  EXPECT_FALSE(so->scaln.allocated());
  EXPECT_TRUE(so->optsel.inds.allocated());
  EXPECT_TRUE(so->enesel.picatm.allocated());
  memory_state_optimizer::free_state_optimizer(so);
}

TEST_F(StateOptimizer, FreeingAfterTheSelectionsReleasesEverything)
{
  // As the destroying wrapper does: the optimize selection, the energy
  // selection, then the record. The sanitizer build checks for leaks.
  state_optimizer* so = nullptr;
  memory_state_optimizer::new_state_optimizer(so);
  start(*so);
  selection_routines::free_optimize_selection(so->optsel);
  selection_routines::free_energy_selection(so->enesel);
  EXPECT_FALSE(so->optsel.inds.allocated());
  EXPECT_FALSE(so->enesel.inds.allocated());
  EXPECT_FALSE(so->enesel.picatm.allocated());
  EXPECT_EQ(so->optsel.nstate, 30);  // counts stay
  selection_routines::free_energy_selection(so->enesel);  // again: harmless
  memory_state_optimizer::free_state_optimizer(so);
  EXPECT_EQ(dynmem_common::first_state_optimizer, nullptr);

  // Freed without its selections released first, the record takes them along.
  memory_state_optimizer::new_state_optimizer(so);
  start(*so);
  memory_state_optimizer::free_state_optimizer(so);
}

}  // namespace
