// Binormal restraints (form 9) on two dihedral angles x1, x2: a mixture of
// n periodic bivariate normal densities, E = -s RT ln(S). Parameters (6n):
// weights w(1..n); mean pairs (m1, m2) per component; standard-deviation
// pairs (sd1, sd2) per component; correlations rho(1..n). Component i has
//   Q_i = ((1 - cos d1)/sd1^2 + (1 - cos d2)/sd2^2 - rho sin d1 sin d2/(sd1 sd2)) / (1 - rho^2),
//   p_i = w_i / (2 pi sd1 sd2 sqrt(1 - rho^2)) exp(-min(Q_i, 80)),
// d1 = x1 - m1, d2 = x2 - m2 (periodic through the sines and cosines). A
// capped component keeps the gradient of its uncapped Q_i, so the gradient
// does not vanish far from all means. Work array (5n + 1 reals): S, then
// sin d1, cos d1, sin d2, cos d2, p_i per component.
//
// Decided here: a component with a zero standard deviation is left out;
// a mixture sum that is not positive (n = 0, all weights 0) gives the
// energy -s RT ln(1e-37), about 50.27 s, and no gradient.
#pragma once

#include "energy/form_support.hpp"

#include <span>

namespace trv::e_binormal_module {

float binormal(float scale, std::span<const float> values, int n, std::span<const float> params,
               std::span<float> work);
float binormal2(bool deriv, float scale, std::span<const int> atoms, std::span<const float> params,
                const form_support::coordinates& xyz, const form_support::gradient& grad,
                std::span<const int> block, int n, int& ierr);
void dbinormal(float scale, std::span<const float> values, std::span<const int> block, int n,
               std::span<const int> atoms, std::span<const float> params, std::span<const float> work,
               const form_support::coordinates& xyz, const form_support::gradient& grad, int& ierr);

}  // namespace trv::e_binormal_module
