// Cosine form (see e_cosine_module.hpp).
#include "energy/e_cosine_module.hpp"

#include <cmath>

namespace trv::e_cosine_module {

namespace {

// Derivative of the cosine energy, s k n sin(n x + p). For example, with k = 1, n = 3, p = 0 and x
// = pi/6 the sine is 1, so the slope is 3s.
float slope(float scale, float x, int n, std::span<const float> params)
{
  const float p = params[0], k = params[1];
  return scale * k * static_cast<float>(n) * std::sin(static_cast<float>(n) * x + p);
}

}  // namespace

// The |k| term makes the lowest energy 0 for either sign of k. For k = -2 the minimum is at cos =
// -1, where E = s(2 - 2) = 0.
float cosine(float scale, std::span<const float> values, int n, std::span<const float> params)
{
  const float p = params[0], k = params[1];
  return scale * (std::fabs(k) - k * std::cos(static_cast<float>(n) * values[0] + p));
}

float cosine2(bool deriv, float scale, std::span<const int> atoms, std::span<const float> params,
              const form_support::coordinates& xyz, const form_support::gradient& grad, std::span<const int> block,
              int& ierr)
{
  // cosine2 reads the periodicity from block[1], while dcosine receives it as an argument; the two
  // must agree.
  const int n = block[1];
  return form_support::evaluate(deriv, atoms, block, xyz, grad, 0, ierr,
                                [&](std::span<float> v, std::span<float>, std::span<float> dedf) {
                                  dedf[0] = slope(scale, v[0], n, params);
                                  // The gradient flag is always true, because the cosine energy is
                                  // smooth for every x.
                                  return form_support::result{cosine(scale, v, n, params), true};
                                });
}

void dcosine(float scale, std::span<const float> values, std::span<const int> block, std::span<const int> atoms,
             int n, std::span<const float> params, const form_support::coordinates& xyz,
             const form_support::gradient& grad, int& ierr)
{
  // The slope is recomputed from values[0], so values must be the feature values of the same
  // evaluation; no work array is needed.
  ierr = form_support::add_gradient(atoms, block, xyz, values, slope(scale, values[0], n, params), grad);
}

}  // namespace trv::e_cosine_module
