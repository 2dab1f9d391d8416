// The density-fit term stand-in (see em_routines.hpp).
#include "em/em_routines.hpp"

#include "objects/memory_density.hpp"
#include "runtime/failure.hpp"

#include <tarvesse/log.h>

namespace trv::em_routines {

density_stand_in& stand_in()
{
  static density_stand_in settings;
  return settings;
}

void density_forces(density& map, bool deriv, const float*, const float*, const float*,
                    const form_support::gradient& grad, float scale, int n_real)
{
  const density_stand_in& s = stand_in();
  if (s.fail) {
    trv_logerror("density_forces", TRV_VALUE_ERROR, "Density-fit term failed");
    fail();
  }
  map.em_energy = s.score * scale;
  if (!deriv) return;
  for (int i = 0; i < n_real; ++i) grad.dx[i] += s.gradient * scale;
}

}  // namespace trv::em_routines
