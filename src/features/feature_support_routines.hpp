// Geometry shared by the restraint features and the restraint forms: the
// bond angle of three atoms.
#pragma once

#include <span>

namespace trv::feature_support_routines {

// The angle in radians at atom atoms[1] between its bonds to atoms[0] and
// atoms[2] (1-based indices into x, y, z). The cosine is 0 when the product
// of the bond lengths is below 1e-15 and is clamped into [-1, 1], so the
// angle is pi/2 for a bond of zero length and never NaN for finite input.
float angle(const float* x, const float* y, const float* z, std::span<const int> atoms);

}  // namespace trv::feature_support_routines
