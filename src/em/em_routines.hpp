// The density-fit term of the objective function (group 37).
//
// Stand-in: the density-fit score is not in this library yet. The term
// leaves a fixed weighted score (the stand-in's score times `scale`) in
// the map's em_energy and, with `deriv`, adds the fixed gradient times
// `scale` to the x entry of every real atom; it can be told to fail, which
// writes an error and throws like the real term would.
#pragma once

#include "energy/form_support.hpp"

namespace trv {
struct density;
}

namespace trv::em_routines {

void density_forces(density& map, bool deriv, const float* x, const float* y, const float* z,
                    const form_support::gradient& grad, float scale, int n_real);

// The stand-in's behaviour, for tests: score, gradient and failure switch.
struct density_stand_in {
  float score = 0.0f;
  float gradient = 0.0f;
  bool fail = false;
};
density_stand_in& stand_in();

}  // namespace trv::em_routines
