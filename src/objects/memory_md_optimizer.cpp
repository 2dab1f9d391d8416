// Lifecycle of the molecular-dynamics optimizer record.
#include "objects/memory_md_optimizer.hpp"

#include "objects/alloc_routines.hpp"
#include "objects/dynmem_common.hpp"

namespace trv::memory_md_optimizer {

void new_md_optimizer(md_optimizer*& out)
{
  // The list head and init_md_optimizer go to the shared record routine, which gives the new
  // record its idle creation values and links it.
  out = alloc_routines::new_record(dynmem_common::first_md_optimizer, init_md_optimizer);
}

void init_md_optimizer(md_optimizer& md)
{
  memory_optimizer::init_optimizer(md.opt);
  // Releasing here means that init on a record left over from a run also drops the arrays sized by
  // that run.
  for (auto* a : {&md.xmin, &md.ymin, &md.zmin, &md.guide_x, &md.guide_y, &md.guide_z}) a->release();
  md.randf.release();
  md.guide_factor = 0.0f;
  md.guide_time = 0.0f;
  md.friction = 0.0f;
  md.prev = nullptr;
  md.next = nullptr;
}

void dealloc_md_optimizer(md_optimizer& md)
{
  // The common part's action list is freed before the seven arrays; the three settings and md_work
  // keep their values.
  memory_optimizer::dealloc_optimizer(md.opt);
  for (auto* a : {&md.xmin, &md.ymin, &md.zmin, &md.guide_x, &md.guide_y, &md.guide_z}) a->release();
  md.randf.release();
}

void free_md_optimizer(md_optimizer* md)
{
  alloc_routines::free_record(dynmem_common::first_md_optimizer, md, dealloc_md_optimizer);
}

}  // namespace trv::memory_md_optimizer
