// Harmonic and bound forms (see e_harmonic_module.hpp).
#include "energy/e_harmonic_module.hpp"

#include "features/features_routines.hpp"

namespace trv::e_harmonic_module {

namespace {

// Energies multiply by this constant, while slopes use form_support::rt.
constexpr float half_rt = 0.29504955f;

// lower = true makes the restraint active only below m. For example, m = 3, sd = 0.5 and x = 2
// give diff = -1, d = -2 and E = 4 s half_rt.
float plain_bound(float scale, float x, std::span<const float> params, bool lower)
{
  const float m = params[0], sd = params[1];
  const float diff = x - m;
  // Inert both on the inactive side and when sd = 0.
  if ((lower ? diff >= 0.0f : diff <= 0.0f) || sd == 0.0f) return 0.0f;
  const float d = diff / sd;
  return scale * half_rt * d * d;
}

// E and dE/dx of the harmonic rule with the (periodic) deviation.
form_support::result harmonic_rule(float scale, float x, int type, std::span<const float> params, float& d,
                                   float& dedx)
{
  const float m = params[0], sd = params[1];
  // Returns a default result without calling deltafn, so d and dedx keep whatever the caller set.
  if (sd == 0.0f) return {};
  form_support::result r;
  r.status = features_routines::deltafn(x, m, sd, type, d);
  // On failure only the status is set; energy and gradient flag stay at their defaults.
  if (r.status != 0) return r;
  r.energy = scale * half_rt * d * d;
  // The slope is s RT d / sd, the derivative of the energy when d changes by 1/sd per unit of x.
  dedx = scale * form_support::rt * d / sd;
  r.has_gradient = true;
  return r;
}

float bound2(bool deriv, float scale, std::span<const int> atoms, std::span<const float> params,
             const form_support::coordinates& xyz, const form_support::gradient& grad, std::span<const int> block,
             int& ierr, bool lower)
{
  return form_support::evaluate(deriv, atoms, block, xyz, grad, 0, ierr,
                                [&](std::span<float> v, std::span<float>, std::span<float> dedf) {
                                  const float diff = v[0] - params[0];
                                  // The side test uses the plain difference, while harmonic_rule
                                  // then works from the periodic deviation.
                                  if (lower ? diff >= 0.0f : diff <= 0.0f) return form_support::result{};
                                  float d = 0.0f;
                                  // Only the slope is needed here, so the deviation d is thrown
                                  // away.
                                  return harmonic_rule(scale, v[0], block[2], params, d, dedf[0]);
                                });
}

}  // namespace

float leftharmonic(float scale, std::span<const float> values, std::span<const float> params)
{
  return plain_bound(scale, values[0], params, true);
}

float rightharmonic(float scale, std::span<const float> values, std::span<const float> params)
{
  return plain_bound(scale, values[0], params, false);
}

float harmonic(float scale, std::span<const float> values, int type, std::span<const float> params,
               std::span<float> work, int& ierr)
{
  float d = 0.0f, dedx = 0.0f;
  const form_support::result r = harmonic_rule(scale, values[0], type, params, d, dedx);
  ierr = r.status;
  // d is stored even when sd = 0 or deltafn fails; it stays 0 for sd = 0.
  work[0] = d;
  return r.status == 0 ? r.energy : 0.0f;
}

float leftharmonic2(bool deriv, float scale, std::span<const int> atoms, std::span<const float> params,
                    const form_support::coordinates& xyz, const form_support::gradient& grad,
                    std::span<const int> block, int& ierr)
{
  return bound2(deriv, scale, atoms, params, xyz, grad, block, ierr, true);
}

float rightharmonic2(bool deriv, float scale, std::span<const int> atoms, std::span<const float> params,
                     const form_support::coordinates& xyz, const form_support::gradient& grad,
                     std::span<const int> block, int& ierr)
{
  return bound2(deriv, scale, atoms, params, xyz, grad, block, ierr, false);
}

float harmonic2(bool deriv, float scale, std::span<const int> atoms, std::span<const float> params,
                const form_support::coordinates& xyz, const form_support::gradient& grad, std::span<const int> block,
                int& ierr)
{
  return form_support::evaluate(deriv, atoms, block, xyz, grad, 0, ierr,
                                [&](std::span<float> v, std::span<float>, std::span<float> dedf) {
                                  float d = 0.0f;
                                  return harmonic_rule(scale, v[0], block[2], params, d, dedf[0]);
                                });
}

void dharmonic(float scale, std::span<const float> values, std::span<const int> block, std::span<const int> atoms,
               std::span<const float> params, std::span<const float> work, const form_support::coordinates& xyz,
               const form_support::gradient& grad, int& ierr)
{
  const float sd = params[1];
  // Rebuilds the slope from the d left by harmonic, so harmonic must have run on the same values.
  // A zero sd gives slope 0, matching harmonic_rule.
  ierr = form_support::add_gradient(atoms, block, xyz, values, sd == 0.0f ? 0.0f : scale * form_support::rt * work[0] / sd, grad);
}

}  // namespace trv::e_harmonic_module
