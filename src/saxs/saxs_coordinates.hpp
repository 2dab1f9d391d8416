// Double-precision copies of a model's coordinates for the SAXS profiles
// and the SAXS term, reused from one call to the next (one per thread).
#pragma once

#include "objects/memory_model.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace trv::saxs_coordinates {

struct double_coordinates {
  std::vector<double> x, y, z;
  void fill(const model& mdl)
  {
    const auto n = static_cast<std::size_t>(std::max(mdl.cd.natmtot, 0));
    x.assign(mdl.cd.x.data(), mdl.cd.x.data() + n);
    y.assign(mdl.cd.y.data(), mdl.cd.y.data() + n);
    z.assign(mdl.cd.z.data(), mdl.cd.z.data() + n);
  }
};

// The calling thread's copy, filled from the model.
inline double_coordinates& of(const model& mdl)
{
  thread_local double_coordinates copy;
  copy.fill(mdl);
  return copy;
}

}  // namespace trv::saxs_coordinates
