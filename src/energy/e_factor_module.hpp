// Factor restraints (form 8): E = s k x, the feature value times the single
// parameter k.
#pragma once

#include "energy/form_support.hpp"

#include <span>

namespace trv::e_factor_module {

float e_factor(float scale, std::span<const float> values, std::span<const float> params);
float e_factor2(bool deriv, float scale, std::span<const int> atoms, std::span<const float> params,
                const form_support::coordinates& xyz, const form_support::gradient& grad, std::span<const int> block,
                int& ierr);
void dfactor(float scale, std::span<const float> values, std::span<const int> block, std::span<const int> atoms,
             std::span<const float> params, const form_support::coordinates& xyz, const form_support::gradient& grad,
             int& ierr);

}  // namespace trv::e_factor_module
