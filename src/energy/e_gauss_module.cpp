// Multi-Gaussian form (see e_gauss_module.hpp).
#include "energy/e_gauss_module.hpp"

#include "features/features_routines.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace trv::e_gauss_module {

namespace {

// Normalisation constant sqrt(2 pi) of each Gaussian density.
constexpr float sqrt_two_pi = 2.5066283f;
constexpr float floor_sum = 1e-37f;

// A negative count is treated as zero Gaussians.
std::size_t count(int n) { return static_cast<std::size_t>(std::max(n, 0)); }

// dE/dx from the work array.
float slope(float scale, int n, std::span<const float> params, std::span<const float> work)
{
  const float s = work[0];
  // S = 0 gives no slope, which also avoids dividing by S below.
  if (s == 0.0f) return 0.0f;
  const std::size_t m = count(n);
  float sum = 0.0f;
  for (std::size_t j = 0; j < m; ++j) {
    const float g = work[2 + 2 * j];
    // This term is g_j f_j / (sd_j S). Since E = -s RT ln S, this sum is dE/dx when each deviation
    // changes by 1/sd_j per unit of x. Skipped Gaussians have g = 0 and add nothing.
    if (g != 0.0f) sum += g * work[1 + 2 * j] / (params[2 * m + j] * s);
  }
  return scale * form_support::rt * sum;
}

}  // namespace

float gauss(float scale, std::span<const float> values, int type, int n, std::span<const float> params,
            std::span<float> work, int& ierr)
{
  ierr = 0;
  const std::size_t m = count(n);
  // All 2m + 1 slots are cleared, so Gaussians skipped by sd = 0 or cut off by the break keep f =
  // g = 0.
  std::fill(work.begin(), work.begin() + static_cast<std::ptrdiff_t>(2 * m + 1), 0.0f);
  float s = 0.0f;
  for (std::size_t j = 0; j < m; ++j) {
    const float w = params[j], mean = params[m + j], sd = params[2 * m + j];
    if (sd == 0.0f) continue;
    float d = 0.0f;
    ierr = features_routines::deltafn(values[0], mean, sd, type, d);
    // A failed deviation returns energy 0 with ierr set, and the work array is only partly filled.
    if (ierr != 0) return 0.0f;
    float u = d, f = d;
    // Beyond |d| = 4 the deviation is softened. For d = 8, q = 1.3056 and u = 6.128; f = u du/dd =
    // u 0.6944/q^2 = 2.497. Unsoftened, f = d.
    if (std::fabs(d) > 4.0f) {
      const float q = 0.6944444f + 0.07638889f * std::fabs(d);
      u = d / q;
      // The softened u tends to 1/0.07638889, about 13.09, so it passes 12 only once |d| exceeds
      // 100. The break also drops every later Gaussian.
      if (std::fabs(u) > 12.0f) break;
      f = u * 0.6944444f / (q * q);
    }
    const float g = w / (sd * sqrt_two_pi) * std::exp(-u * u / 2.0f);
    s += g;
    work[1 + 2 * j] = f;
    work[2 + 2 * j] = g;
  }
  work[0] = s;
  return -scale * form_support::rt * std::log(std::max(s, floor_sum));
}

float gauss2(bool deriv, float scale, std::span<const int> atoms, std::span<const float> params,
             const form_support::coordinates& xyz, const form_support::gradient& grad, std::span<const int> block,
             int n, int& ierr)
{
  // The work array has 2n + 1 slots: S, then an (f_j, g_j) pair for each Gaussian.
  return form_support::evaluate(deriv, atoms, block, xyz, grad, 2 * count(n) + 1, ierr,
                                [&](std::span<float> v, std::span<float> work, std::span<float> dedf) {
                                  form_support::result r;
                                  // block[2] is passed to deltafn as the deviation type.
                                  r.energy = gauss(scale, v, block[2], n, params, work, r.status);
                                  dedf[0] = slope(scale, n, params, work);
                                  // A gradient is reported only when some density survived into S.
                                  r.has_gradient = work[0] != 0.0f;
                                  return r;
                                });
}

void dgauss(float scale, std::span<const float> values, std::span<const int> block, std::span<const int> atoms,
            int n, std::span<const float> params, std::span<const float> work, const form_support::coordinates& xyz,
            const form_support::gradient& grad, int& ierr)
{
  // dgauss relies on the work array that gauss filled for these same values.
  ierr = form_support::add_gradient(atoms, block, xyz, values, slope(scale, n, params, work), grad);
}

}  // namespace trv::e_gauss_module
