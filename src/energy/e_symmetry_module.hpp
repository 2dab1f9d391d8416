// The symmetry term of the objective function (physical group 39): keeps
// copies of a chain alike by asking that the distance of every two atoms of
// copy A equal the distance of their equivalents in copy B. The definition
// is the model's `symmetry` part (objects/memory_symmetry.hpp): segments of
// (copy-A atom, copy-B atom, weight) entries; entries of different
// segments are never paired.
#pragma once

#include "energy/form_support.hpp"
#include "objects/memory_symmetry.hpp"

namespace trv::e_symmetry_module {

// E = scale * sum over the segments, over every two entries m < n of a
// segment, of w_m w_n (dA - dB)^2, with dA = |r(a_m) - r(a_n)| over the
// copy-A atoms and dB = |r(b_m) - r(b_n)| over the copy-B atoms. With
// `deriv` the gradient is added to `grad` (never cleared); a pair of
// coinciding atoms gives its copy no gradient. The cost of a segment is
// the square of its number of entries.
//
// A scale of exactly 0, or no segments, returns 0 before anything is read.
// Otherwise the definition is checked first: every segment must start
// within 1..natmsym (214) and every atom of a segment lie within 1..n_all
// (596); a failure writes the message and fails with nothing added.
float e_symmetry(bool deriv, const symmetry& sym, const float* x, const float* y, const float* z,
                 const form_support::gradient& grad, int n_all, float scale);

}  // namespace trv::e_symmetry_module
