// Multi-Gaussian restraints (form 4): E = -s RT ln(max(S, 1e-37)), S the
// sum over the n Gaussians of w_j / (sd_j sqrt(2 pi)) exp(-u_j^2 / 2), with
// parameters w(1..n), m(1..n), sd(1..n). u_j is the (periodic) deviation
// d_j of the feature from m_j over sd_j, softened beyond |d_j| = 4 to
// d_j / (0.6944444 + 0.07638889 |d_j|); the first Gaussian whose softened
// deviation passes 12 ends the sum. Work array (2n + 1 reals): S, then f_j
// (u_j times du_j/dd_j) and g_j for each Gaussian.
//
// Decided here: a Gaussian of zero standard deviation is left out of S (and
// of the gradient); a sum S of 0 (no Gaussian, all weights 0, all densities
// underflowed) gives the floor energy 50.27 s and no gradient.
#pragma once

#include "energy/form_support.hpp"

#include <span>

namespace trv::e_gauss_module {

float gauss(float scale, std::span<const float> values, int type, int n, std::span<const float> params,
            std::span<float> work, int& ierr);
float gauss2(bool deriv, float scale, std::span<const int> atoms, std::span<const float> params,
             const form_support::coordinates& xyz, const form_support::gradient& grad, std::span<const int> block,
             int n, int& ierr);
void dgauss(float scale, std::span<const float> values, std::span<const int> block, std::span<const int> atoms,
            int n, std::span<const float> params, std::span<const float> work, const form_support::coordinates& xyz,
            const form_support::gradient& grad, int& ierr);

}  // namespace trv::e_gauss_module
