// Lifecycle of the conjugate-gradients optimizer record.
#include "objects/memory_cg_optimizer.hpp"

#include "objects/alloc_routines.hpp"
#include "objects/dynmem_common.hpp"

namespace trv::memory_cg_optimizer {

void new_cg_optimizer(cg_optimizer*& out)
{
  out = alloc_routines::new_record(dynmem_common::first_cg_optimizer, init_cg_optimizer);
}

// engine_word is not set here, so a reinitialised record keeps its previous value.
void init_cg_optimizer(cg_optimizer& cg)
{
  memory_optimizer::init_optimizer(cg.opt);
  cg.prev = nullptr;
  cg.next = nullptr;
}

// Only the common part holds storage to free; engine_word and the links need none.
void dealloc_cg_optimizer(cg_optimizer& cg) { memory_optimizer::dealloc_optimizer(cg.opt); }

void free_cg_optimizer(cg_optimizer* cg)
{
  alloc_routines::free_record(dynmem_common::first_cg_optimizer, cg, dealloc_cg_optimizer);
}

}  // namespace trv::memory_cg_optimizer
