// Lifecycle of the quasi-Newton optimizer record.
#include "objects/memory_qn_optimizer.hpp"

#include "objects/alloc_routines.hpp"
#include "objects/dynmem_common.hpp"

namespace trv::memory_qn_optimizer {

void new_qn_optimizer(qn_optimizer*& out)
{
  out = alloc_routines::new_record(dynmem_common::first_qn_optimizer, init_qn_optimizer);
}

void init_qn_optimizer(qn_optimizer& qn)
{
  memory_optimizer::init_optimizer(qn.opt);
  qn.prev = nullptr;
  qn.next = nullptr;
}

// Only the common part owns storage, so releasing it is the whole of this routine.
void dealloc_qn_optimizer(qn_optimizer& qn) { memory_optimizer::dealloc_optimizer(qn.opt); }

void free_qn_optimizer(qn_optimizer* qn)
{
  // dealloc_qn_optimizer is handed to free_record, so the action list is released along with the
  // record.
  alloc_routines::free_record(dynmem_common::first_qn_optimizer, qn, dealloc_qn_optimizer);
}

}  // namespace trv::memory_qn_optimizer
