// Factor form (see e_factor_module.hpp).
#include "energy/e_factor_module.hpp"

namespace trv::e_factor_module {

// The energy is linear in x. For example, s = 1, k = 2 and x = 3 give E = 6.
float e_factor(float scale, std::span<const float> values, std::span<const float> params)
{
  return scale * params[0] * values[0];
}

float e_factor2(bool deriv, float scale, std::span<const int> atoms, std::span<const float> params,
                const form_support::coordinates& xyz, const form_support::gradient& grad, std::span<const int> block,
                int& ierr)
{
  return form_support::evaluate(deriv, atoms, block, xyz, grad, 0, ierr,
                                [&](std::span<float> v, std::span<float>, std::span<float> dedf) {
                                  // The slope s k does not depend on x, so no work array is
                                  // needed.
                                  dedf[0] = scale * params[0];
                                  return form_support::result{e_factor(scale, v, params), true};
                                });
}

void dfactor(float scale, std::span<const float> values, std::span<const int> block, std::span<const int> atoms,
             std::span<const float> params, const form_support::coordinates& xyz, const form_support::gradient& grad,
             int& ierr)
{
  // The slope is passed as the same constant; values only carry the feature values through to
  // add_gradient.
  ierr = form_support::add_gradient(atoms, block, xyz, values, scale * params[0], grad);
}

}  // namespace trv::e_factor_module
