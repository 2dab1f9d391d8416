// The form dispatch: sends one restraint to the form its integer block
// names (word 1): 1 lower bound, 2 upper bound, 3 harmonic, 4
// multi-Gaussian, 5 Lennard-Jones, 6 Coulomb, 7 cosine, 8 factor, 9
// binormal, 10 cubic spline; any other code goes to the user-defined forms,
// which serve codes from 50 up and refuse the rest (IndexError "Functional
// form %d out of range", ierr set). The block, the parameters and the atom
// list are trusted; the dispatch writes no message of its own.
//
// Every form multiplies its energy and gradient by `scale`. The coordinate
// entry computes the feature values from x, y, z, adds the gradient to the
// caller's arrays when `deriv` is set (never clearing them), and follows the
// contract of form_support::evaluate on failures.
#pragma once

#include "energy/form_support.hpp"
#include "objects/memory_energy_data.hpp"

#include <span>

namespace trv::objective_function_routines {

// The energy of a restraint whose feature values are known. ierr is
// cleared first; the caller's values are left unchanged.
float featpdf(float scale, std::span<const float> values, std::span<const int> block, std::span<const float> params,
              const energy_data& ed, int& ierr);

// The energy of the restraint on `atoms` from the coordinates, and its
// gradient when `deriv` is set.
float featpdf2(bool deriv, float scale, std::span<const int> block, std::span<const int> atoms,
               std::span<const float> params, const energy_data& ed, const form_support::coordinates& xyz,
               const form_support::gradient& grad, int& ierr);

}  // namespace trv::objective_function_routines
