// Cosine restraints (form 7): E = s (|k| - k cos(n x + p)) on the feature
// value x itself, with phase p and force constant k (the parameters) and
// periodicity n (the modality); its minimum is 0.
#pragma once

#include "energy/form_support.hpp"

#include <span>

namespace trv::e_cosine_module {

float cosine(float scale, std::span<const float> values, int n, std::span<const float> params);
float cosine2(bool deriv, float scale, std::span<const int> atoms, std::span<const float> params,
              const form_support::coordinates& xyz, const form_support::gradient& grad, std::span<const int> block,
              int& ierr);
void dcosine(float scale, std::span<const float> values, std::span<const int> block, std::span<const int> atoms,
             int n, std::span<const float> params, const form_support::coordinates& xyz,
             const form_support::gradient& grad, int& ierr);

}  // namespace trv::e_cosine_module
