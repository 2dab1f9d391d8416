// Binormal form (see e_binormal_module.hpp).
#include "energy/e_binormal_module.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace trv::e_binormal_module {

namespace {

// Evaluates the mixture energy and its gradient. binormal sums the component densities at the two
// angles and stores each component's sines, cosines and density in the work array. slopes turns
// that array into dE/dx1 and dE/dx2. binormal2 runs both through form_support::evaluate, while
// dbinormal reuses a work array filled by an earlier binormal call, so it must get the same
// values, parameters and n.
constexpr float two_pi = 6.2831855f;
// Logarithm floor used when the mixture sum is not positive.
constexpr float floor_sum = 1e-37f;

// A negative component count behaves as zero.
std::size_t count(int n) { return static_cast<std::size_t>(std::max(n, 0)); }

// The parameters of component i (0-based) of an n-component mixture.
struct component {
  float w, m1, m2, sd1, sd2, rho;
};

// Layout for n components: weights from 0, means from n, standard deviations from 3n, correlations
// from 5n. With n = 2, component 1 reads w at 1, m1 and m2 at 4 and 5, sd1 and sd2 at 8 and 9, and
// rho at 11.
component at(std::span<const float> params, std::size_t n, std::size_t i)
{
  return {params[i],         params[n + 2 * i],     params[n + 2 * i + 1],
          params[3 * n + 2 * i], params[3 * n + 2 * i + 1], params[5 * n + i]};
}

// dE/dx1 and dE/dx2 from the work array.
void slopes(float scale, int n, std::span<const float> params, std::span<const float> work, std::span<float> dedf)
{
  dedf[0] = dedf[1] = 0.0f;
  const float s = work[0];
  // No gradient when the sum is zero, negative or NaN, matching the floored energy.
  if (!(s > 0.0f)) return;
  const std::size_t m = count(n);
  float g1 = 0.0f, g2 = 0.0f;
  for (std::size_t i = 0; i < m; ++i) {
    const float* c = &work[1 + 5 * i];
    const float p = c[4];
    // Left-out components add nothing, which also avoids dividing by their zero standard
    // deviation.
    if (p == 0.0f) continue;
    const component k = at(params, m, i);
    // The component's share p_i / S of the derivative of -ln S, with the 1 / (1 - rho^2) factor of
    // Q_i.
    const float f = p / ((1.0f - k.rho * k.rho) * s);
    // Times dQ_i/dx1 scaled by (1 - rho^2): sin d1 / sd1^2 - rho cos d1 sin d2 / (sd1 sd2).
    g1 += f / k.sd1 * (c[0] / k.sd1 - k.rho * c[1] * c[2] / k.sd2);
    g2 += f / k.sd2 * (c[2] / k.sd2 - k.rho * c[3] * c[0] / k.sd1);
  }
  dedf[0] = scale * form_support::rt * g1;
  dedf[1] = scale * form_support::rt * g2;
}

}  // namespace

float binormal(float scale, std::span<const float> values, int n, std::span<const float> params,
               std::span<float> work)
{
  const std::size_t m = count(n);
  float s = 0.0f;
  for (std::size_t i = 0; i < m; ++i) {
    const component k = at(params, m, i);
    const float d1 = values[0] - k.m1, d2 = values[1] - k.m2;
    const float s1 = std::sin(d1), c1 = std::cos(d1), s2 = std::sin(d2), c2 = std::cos(d2);
    float p = 0.0f;
    // A zero standard deviation leaves p at 0, but its sines and cosines are still stored.
    if (k.sd1 != 0.0f && k.sd2 != 0.0f) {
      const float r2 = 1.0f - k.rho * k.rho;
      const float q =
          ((1.0f - c1) / (k.sd1 * k.sd1) + (1.0f - c2) / (k.sd2 * k.sd2) - k.rho * s1 * s2 / (k.sd1 * k.sd2)) / r2;
      // Capping Q at 80 keeps exp(-Q) well above the float underflow range.
      p = k.w / (two_pi * k.sd1 * k.sd2 * std::sqrt(r2)) * std::exp(-std::min(q, 80.0f));
    }
    s += p;
    float* c = &work[1 + 5 * i];
    c[0] = s1;
    c[1] = c1;
    c[2] = s2;
    c[3] = c2;
    c[4] = p;
  }
  work[0] = s;
  return -scale * form_support::rt * std::log(s > 0.0f ? s : floor_sum);
}

float binormal2(bool deriv, float scale, std::span<const int> atoms, std::span<const float> params,
                const form_support::coordinates& xyz, const form_support::gradient& grad,
                std::span<const int> block, int n, int& ierr)
{
  return form_support::evaluate(deriv, atoms, block, xyz, grad, 5 * count(n) + 1, ierr,
                                [&](std::span<float> v, std::span<float> work, std::span<float> dedf) {
                                  const float e = binormal(scale, v, n, params, work);
                                  slopes(scale, n, params, work, dedf);
                                  // The flag is true only when the sum was positive, the same test
                                  // slopes uses.
                                  return form_support::result{e, work[0] > 0.0f};
                                });
}

void dbinormal(float scale, std::span<const float> values, std::span<const int> block, int n,
               std::span<const int> atoms, std::span<const float> params, std::span<const float> work,
               const form_support::coordinates& xyz, const form_support::gradient& grad, int& ierr)
{
  ierr = 0;
  // Nothing is added when the stored sum is not positive, and ierr stays 0.
  if (!(work[0] > 0.0f)) return;
  float dedf[2];
  slopes(scale, n, params, work, dedf);
  // Only the first two values, the two angles, are chained to the atom gradients.
  ierr = form_support::add_gradient(atoms, block, xyz, values.first(2), dedf, grad);
}

}  // namespace trv::e_binormal_module
