// The common part of the optimizer records.
#include "objects/memory_optimizer.hpp"

namespace trv::memory_optimizer {

void init_optimizer(optimizer& opt)
{
  opt.owner = nullptr;
  opt.actions = nullptr;
}

void dealloc_optimizer(optimizer& opt) { optimizer_actions_free_(opt.actions); }

}  // namespace trv::memory_optimizer
