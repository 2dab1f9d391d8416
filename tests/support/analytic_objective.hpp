// Test bindings of the objective seam (optimize/objective_seam.hpp):
// analytic functions of a model's coordinates with known values and
// gradients, so that the engines and the state vector can be tried without
// the evaluation set-up.
#pragma once

#include "objects/memory_model.hpp"
#include "optimize/objective_seam.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace trv::test {

class AnalyticObjective : public objective_seam::objective {
public:
  enum class kind {
    quadratic,   // sum over atoms of w_a |r_a - c_a|^2, w_a = a, c_a = (a, -a, 2a)
    rosenbrock,  // (1 - x1)^2 + 100 (y1 - x1^2)^2 (the x and y of atom 1)
    bonds,       // sum over `bonds` of k (|r_i - r_j| - d0)^2
  };
  AnalyticObjective(model& mdl, kind k) : mdl_(mdl), kind_(k) {}

  std::vector<std::pair<int, int>> bonds;
  float bond_k = 1.0f, bond_d0 = 1.5f;
  int fail_at = 0;       // the k-th call fails (ierr 1)
  int non_finite_at = 0; // the k-th call sees non-finite coordinates: -999.0, ierr 1
  int calls = 0, prepares = 0;
  std::vector<std::optional<objective_seam::optimiser_entry>> entries;  // per call

  void prepare(int& ierr) override
  {
    ++prepares;
    ierr = 0;
  }

  float evaluate(bool deriv, const objective_seam::optimiser_entry* entry, int& ierr) override
  {
    ++calls;
    entries.push_back(entry ? std::optional(*entry) : std::nullopt);
    ierr = 0;
    if (calls == fail_at) {
      ierr = 1;
      return 0.0f;
    }
    if (calls == non_finite_at) {
      ierr = 1;
      return -999.0f;
    }
    const int n = mdl_.cd.natmtot;
    if (deriv)
      for (int a = 1; a <= n; ++a) mdl_.dvx(a) = mdl_.dvy(a) = mdl_.dvz(a) = 0.0f;
    auto& x = mdl_.cd.x;
    auto& y = mdl_.cd.y;
    auto& z = mdl_.cd.z;
    double f = 0.0;
    switch (kind_) {
    case kind::quadratic:
      for (int a = 1; a <= n; ++a) {
        const double d[3] = {x(a) - a, y(a) + a, z(a) - 2.0 * a};
        f += a * (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (deriv) {
          mdl_.dvx(a) = static_cast<float>(2.0 * a * d[0]);
          mdl_.dvy(a) = static_cast<float>(2.0 * a * d[1]);
          mdl_.dvz(a) = static_cast<float>(2.0 * a * d[2]);
        }
      }
      break;
    case kind::rosenbrock: {
      const double u = x(1), v = y(1);
      f = (1 - u) * (1 - u) + 100 * (v - u * u) * (v - u * u);
      if (deriv) {
        mdl_.dvx(1) = static_cast<float>(-2 * (1 - u) - 400 * u * (v - u * u));
        mdl_.dvy(1) = static_cast<float>(200 * (v - u * u));
      }
      break;
    }
    case kind::bonds:
      for (const auto& [i, j] : bonds) {
        const double d[3] = {x(i) - x(j), y(i) - y(j), z(i) - z(j)};
        const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        f += bond_k * (r - bond_d0) * (r - bond_d0);
        if (deriv && r > 0) {
          const double g = 2 * bond_k * (r - bond_d0) / r;
          mdl_.dvx(i) += static_cast<float>(g * d[0]);
          mdl_.dvy(i) += static_cast<float>(g * d[1]);
          mdl_.dvz(i) += static_cast<float>(g * d[2]);
          mdl_.dvx(j) -= static_cast<float>(g * d[0]);
          mdl_.dvy(j) -= static_cast<float>(g * d[1]);
          mdl_.dvz(j) -= static_cast<float>(g * d[2]);
        }
      }
      break;
    }
    return static_cast<float>(f);
  }

private:
  model& mdl_;
  kind kind_;
};

// Expects `grad` (one value per state value) to equal the central
// differences of `value` (a function of a state vector) with step `h`, to
// a relative 1e-3 (absolute below 1).
template <class Value>
void expect_gradient_of(Value&& value, const std::vector<float>& state, const float* grad, float h)
{
  for (std::size_t i = 0; i < state.size(); ++i) {
    std::vector<float> up = state, down = state;
    up[i] += h;
    down[i] -= h;
    const double fd = (static_cast<double>(value(up)) - value(down)) / (2.0 * h);
    EXPECT_NEAR(grad[i], fd, 1e-3 * std::max(1.0, std::fabs(fd))) << "state value " << i + 1;
  }
}

}  // namespace trv::test
