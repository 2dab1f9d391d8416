// Harmonic (form 3), lower-bound (form 1) and upper-bound (form 2)
// restraints: E = s RT d^2 / 2 with d the deviation of the feature from the
// mean (or bound) over the standard deviation, periodic for angular
// features. A bound is active only on its side of the bound (plain
// difference, also for angles); the energy entry of a bound then uses the
// plain deviation, its coordinate entry the periodic one.
//
// A zero standard deviation leaves the restraint inert: energy 0 and no
// gradient (the deviation would be infinite).
#pragma once

#include "energy/form_support.hpp"

#include <span>

namespace trv::e_harmonic_module {

// Energy entries; `harmonic` leaves d in work[0].
float leftharmonic(float scale, std::span<const float> values, std::span<const float> params);
float rightharmonic(float scale, std::span<const float> values, std::span<const float> params);
float harmonic(float scale, std::span<const float> values, int type, std::span<const float> params,
               std::span<float> work, int& ierr);

// Coordinate entries (the contract of form_support::evaluate).
float leftharmonic2(bool deriv, float scale, std::span<const int> atoms, std::span<const float> params,
                    const form_support::coordinates& xyz, const form_support::gradient& grad,
                    std::span<const int> block, int& ierr);
float rightharmonic2(bool deriv, float scale, std::span<const int> atoms, std::span<const float> params,
                     const form_support::coordinates& xyz, const form_support::gradient& grad,
                     std::span<const int> block, int& ierr);
float harmonic2(bool deriv, float scale, std::span<const int> atoms, std::span<const float> params,
                const form_support::coordinates& xyz, const form_support::gradient& grad, std::span<const int> block,
                int& ierr);

// Adds the gradient from d left in work[0] by `harmonic`.
void dharmonic(float scale, std::span<const float> values, std::span<const int> block, std::span<const int> atoms,
               std::span<const float> params, std::span<const float> work, const form_support::coordinates& xyz,
               const form_support::gradient& grad, int& ierr);

}  // namespace trv::e_harmonic_module
