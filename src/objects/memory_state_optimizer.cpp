// Lifecycle of the state optimizer record.
#include "objects/memory_state_optimizer.hpp"

#include "objects/alloc_routines.hpp"
#include "objects/dynmem_common.hpp"

namespace trv::memory_state_optimizer {

void new_state_optimizer(state_optimizer*& out)
{
  out = alloc_routines::new_record(dynmem_common::first_state_optimizer, init_state_optimizer);
}

void init_state_optimizer(state_optimizer& so)
{
  // Unlike dealloc_state_optimizer, this also releases the selections' arrays and clears mdl, so a
  // reused record keeps nothing from a previous run.
  memory_optimizer::init_optimizer(so.opt);
  so.mdl = nullptr;
  so.optsel.inds.release();
  so.enesel.inds.release();
  so.enesel.picatm.release();
  so.state.release();
  so.scaln.release();
  so.prev = nullptr;
  so.next = nullptr;
}

void dealloc_state_optimizer(state_optimizer& so)
{
  // The common part is released through its own routine first, then state and scaln; the
  // selections' arrays are left untouched here.
  memory_optimizer::dealloc_optimizer(so.opt);
  so.state.release();
  so.scaln.release();
}

void free_state_optimizer(state_optimizer* so)
{
  alloc_routines::free_record(dynmem_common::first_state_optimizer, so, dealloc_state_optimizer);
}

}  // namespace trv::memory_state_optimizer
