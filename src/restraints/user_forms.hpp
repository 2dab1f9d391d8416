// Energies and gradients of restraints whose form is a user-defined form
// (form numbers from 50 up, registered in restraints/user_features).
//
// The feature types and modalities handed to the form's callback are
// gathered from the restraint's integer block: words 2 and 3 for feature 1,
// the first two words of each further feature's triple for the others.
// Errors come back in `ierr` (0 ok): the status of a feature or of the
// form's callback, unchanged.
#pragma once

#include "objects/memory_model.hpp"

#include <span>

namespace trv::user_forms {

// The energy of the restraint whose feature values are already known:
// the form's energy (no derivatives asked) times `weight`. On failure the
// result means nothing.
float user_form(float weight, std::span<const float> values, std::span<const float> params,
                std::span<const int> block, int& ierr);

// The energy of the restraint on `atoms` (its features as `block` gives
// them), computed from the coordinates x, y, z; when `deriv` is true, also
// adds weight x dE/dfeature x dfeature/dcoordinate to dx, dy, dz (indexed by
// model atom, 1-based atom i at index i - 1), which accumulate over
// restraints. With `deriv` false no feature derivative is computed and the
// derivative arrays are not touched.
float user_form2(bool deriv, float weight, std::span<const int> atoms, std::span<const float> params,
                 const float* x, const float* y, const float* z, model* mdl, float* dx, float* dy, float* dz,
                 std::span<const int> block, int& ierr);

}  // namespace trv::user_forms
