// The gradient arrays of an energy evaluation as the terms receive them:
// three caller-owned arrays of reals, one per axis, that each term adds its
// derivatives to. Plain data, so that the density and SAXS terms take it
// without the restraint forms (energy/form_support names it `gradient`).
#pragma once

namespace trv {

// Gradient arrays a term adds to (never clears), atom i at index i - 1.
struct gradient_arrays {
  float* dx;
  float* dy;
  float* dz;
};

}  // namespace trv
