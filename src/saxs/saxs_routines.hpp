// The SAXS term of the objective function (group 38).
//
// Stand-in: the SAXS score is not in this library yet. The term returns a
// fixed score times `scale` and, with `deriv`, adds the fixed gradient
// times `scale` to the x entry of every selected real atom; it can be told
// to fail, which writes an error and sets ierr to 1, as the real term does.
#pragma once

#include "energy/form_support.hpp"

namespace trv {
struct energy_data;
struct energy_selection;
struct model;
}  // namespace trv

namespace trv::saxs_routines {

float saxs_score(energy_data& ed, bool deriv, model& mdl, const double* x, const double* y, const double* z,
                 const form_support::gradient& grad, double scale, int n_real, const energy_selection& sel,
                 int& ierr);

// The stand-in's behaviour, for tests: score, gradient and failure switch.
struct saxs_stand_in {
  float score = 0.0f;
  float gradient = 0.0f;
  bool fail = false;
};
saxs_stand_in& stand_in();

}  // namespace trv::saxs_routines
