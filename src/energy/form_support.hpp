// What the restraint forms share: scratch room that stays off the heap for
// ordinary restraints, and the coordinate-entry contract (feature values,
// energy, feature derivatives, gradient on each feature's own atoms).
//
// A form's coordinate entry is its energy rule wrapped by `evaluate`:
//
//   return form_support::evaluate(deriv, atoms, block, xyz, grad, nwork, ierr,
//       [&](std::span<float> values, std::span<float> work, std::span<float> dedf) {
//         ...; return form_support::result{energy, true};
//       });
//
// Scratch: up to `local_floats` reals live in the frame of the call; a
// larger request (a restraint with thousands of Gaussians or atoms) takes
// a per-thread buffer that grows to the largest size met and is reused,
// so it allocates only when a restraint is larger than any before it on
// that thread. A request made while the thread's buffer is in use (a user
// callback evaluating restraints from inside a form) gets a buffer of its
// own.
#pragma once

#include "objects/gradient_arrays.hpp"
#include "objects/memory_model.hpp"

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace trv::form_support {

inline constexpr float rt = 0.5900991f;  // kcal/mol, turns a density into an energy

class scratch {
public:
  static constexpr std::size_t local_floats = 512;

  explicit scratch(std::size_t size);
  ~scratch();
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;

  // The next n reals of the room asked for at construction, set to 0.
  std::span<float> take(std::size_t n);

private:
  std::array<float, local_floats> local_;
  std::vector<float> own_;
  float* base_ = nullptr;
  std::size_t size_ = 0, used_ = 0;
  bool thread_buffer_ = false;
};

// Coordinates read by the feature routines (atom i at index i - 1) and the
// model they hand on to user features.
struct coordinates {
  const float* x;
  const float* y;
  const float* z;
  model* mdl;
};

// Gradient arrays the forms add to (never clear), atom i at index i - 1.
using gradient = gradient_arrays;

// What a form's energy rule gives back to `evaluate`: the scaled energy,
// whether dE/df was written (false: an inactive bound, a pair whose
// direction is undefined), and the status of a failed deviation.
struct result {
  float energy = 0.0f;
  bool has_gradient = false;
  int status = 0;
};

// The number of features of a restraint (word 7 of its block, at least 1).
int feature_count(std::span<const int> block);

// Evaluates the feature derivatives of the restraint at `values` and adds
// dedf(k) times those of feature k to the gradient at the atoms of feature
// k. Returns the status of the derivative routine; on failure nothing is
// added.
int add_gradient(std::span<const int> atoms, std::span<const int> block, const coordinates& xyz,
                 std::span<const float> values, std::span<const float> dedf, const gradient& grad);
// The same for a one-feature restraint (values(1)) with dE/df = dedx.
int add_gradient(std::span<const int> atoms, std::span<const int> block, const coordinates& xyz,
                 std::span<const float> values, float dedx, const gradient& grad);

// add_gradient with room for the atoms' feature derivatives given (each as
// long as `atoms`).
int add_gradient(std::span<const int> atoms, std::span<const int> block, const coordinates& xyz,
                 std::span<const float> values, std::span<const float> dedf, const gradient& grad,
                 std::span<float> fx, std::span<float> fy, std::span<float> fz);

// The contract of a coordinate entry around `rule`(values, work, dedf):
// clears ierr; computes the feature values (energy 0 and ierr set when they
// fail); applies the rule to them with a work array of `nwork` reals; and,
// when `deriv` is set and the rule wrote dE/df, adds the gradient (on a
// failing derivative the energy with ierr set, the gradient untouched).
template <class Rule>
float evaluate(bool deriv, std::span<const int> atoms, std::span<const int> block, const coordinates& xyz,
               const gradient& grad, std::size_t nwork, int& ierr, Rule&& rule);

}  // namespace trv::form_support

#include "energy/form_support_impl.hpp"
