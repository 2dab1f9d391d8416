// Lennard-Jones restraints (form 5) between two atoms at distance r, with
// parameters A and B: E = s S(r) ((A/r)^12 - (B/r)^6), S the switching
// function of the Lennard-Jones window (switch_routines). Closer than A/6
// the distance is raised to A/6 (the cap): the energy stays at its value
// there while the gradient, that of a distance A/6 on the atoms' difference
// vector, shrinks to 0 as the atoms meet. Work array: (A/r)^12, (B/r)^6, S.
//
// Decided here: with A = 0 (no cap) two atoms at the same place give
// energy 0 and no gradient.
#pragma once

#include "energy/form_support.hpp"

#include <span>

namespace trv::e_lennard_module {

// `r` is raised to the cap where that applies.
float lennard(float scale, float& r, std::span<const float> params, float r_on, float r_off, float c1,
              std::span<float> work);
float lennard2(bool deriv, float scale, std::span<const int> atoms, std::span<const float> params,
               const form_support::coordinates& xyz, float r_on, float r_off, float c1, float c2,
               const form_support::gradient& grad, std::span<const int> block, int& ierr);
// `values` as `lennard` left its distance argument.
void dlennard(float scale, std::span<const float> values, std::span<const int> block, std::span<const int> atoms,
              std::span<const float> work, const form_support::coordinates& xyz, float r_on, float r_off, float c2,
              const form_support::gradient& grad, int& ierr);

}  // namespace trv::e_lennard_module
