// The SAXS term stand-in (see saxs_routines.hpp).
#include "saxs/saxs_routines.hpp"

#include "objects/selections.hpp"

#include <tarvesse/log.h>

namespace trv::saxs_routines {

// A function-local static, so every call returns the same object, created on the first call.
saxs_stand_in& stand_in()
{
  static saxs_stand_in settings;
  return settings;
}

float saxs_score(energy_data&, bool deriv, model&, const double*, const double*, const double*,
                 const form_support::gradient& grad, double scale, int n_real, const energy_selection& sel,
                 int& ierr)
{
  const saxs_stand_in& s = stand_in();
  ierr = 0;
  // When `fail` is set, the call logs an error, sets ierr and returns 0 without touching the
  // gradient.
  if (s.fail) {
    trv_logerror("saxs_score", TRV_VALUE_ERROR, "SAXS term failed");
    ierr = 1;
    return 0.0f;
  }
  if (deriv) {
    for (int k = 1; k <= sel.natm_sel; ++k) {
      const int a = sel.inds(k);
      // Only dx is changed, by gradient * scale, for each selected atom numbered up to n_real.
      if (a <= n_real) grad.dx[a - 1] += static_cast<float>(s.gradient * scale);
    }
  }
  return static_cast<float>(s.score * scale);
}

}  // namespace trv::saxs_routines
