#include "em/em_support_routines.hpp"

namespace trv::em_support_routines {

namespace {
int calls = 0;
}  // namespace

void allocate_em(density& /*map*/, const model& /*mdl*/, std::span<const int> /*selected*/,
                 const libraries& /*libs*/)
{
  ++calls;
}

int allocate_em_calls() { return calls; }

}  // namespace trv::em_support_routines
