// Coulomb restraints (form 6) between two atoms at distance r, with charges
// q1 and q2 (the parameters): E = s S(r) u, u = C q1 q2 / r, C the Coulomb
// prefactor and S the switching function of the Coulomb window
// (switch_routines). Work array: u, S.
//
// Decided here: two atoms at the same place give energy 0 and no gradient
// (the pair has no direction and no finite energy).
#pragma once

#include "energy/form_support.hpp"

#include <span>

namespace trv::e_coulomb_module {

float coulomb(float scale, float r, std::span<const float> params, float r_on, float r_off, float c1,
              float prefactor, std::span<float> work);
float coulomb2(bool deriv, float scale, std::span<const int> atoms, std::span<const float> params,
               const form_support::coordinates& xyz, float r_on, float r_off, float c1, float prefactor, float c2,
               const form_support::gradient& grad, std::span<const int> block, int& ierr);
void dcoulomb(float scale, std::span<const float> values, std::span<const int> block, std::span<const int> atoms,
              std::span<const float> work, const form_support::coordinates& xyz, float r_on, float r_off, float c2,
              const form_support::gradient& grad, int& ierr);

}  // namespace trv::e_coulomb_module
