// Coulomb form (see e_coulomb_module.hpp).
#include "energy/e_coulomb_module.hpp"

#include "energy/switch_routines.hpp"

namespace trv::e_coulomb_module {

namespace {

// dE/dr from the work array at the distance r > 0.
float slope(float scale, float r, std::span<const float> work, float r_on, float r_off, float c2)
{
  // Reads the u and S that coulomb stored, so coulomb must have run at this same r first.
  const float u = work[0], s = work[1];
  // Product rule on S u with du/dr = -u/r. For example, with u = -83 at r = 4 the second term is
  // -(-83)S/4 = 20.75 S.
  return scale * (u * switch_routines::dswitch(r, r_on, r_off, c2) - u * s / r);
}

}  // namespace

float coulomb(float scale, float r, std::span<const float> params, float r_on, float r_off, float c1,
              float prefactor, std::span<float> work)
{
  // The work array is cleared first, so a rejected pair leaves u = S = 0 for any later slope.
  work[0] = work[1] = 0.0f;
  // The negated test also rejects a NaN distance.
  if (!(r > 0.0f)) return 0.0f;
  // For example, C = 332, q1 = 1, q2 = -1 and r = 4 give u = -83.
  const float u = prefactor * params[0] * params[1] / r;
  const float s = switch_routines::switch_(r, r_on, r_off, c1);
  work[0] = u;
  work[1] = s;
  return scale * s * u;
}

float coulomb2(bool deriv, float scale, std::span<const int> atoms, std::span<const float> params,
               const form_support::coordinates& xyz, float r_on, float r_off, float c1, float prefactor, float c2,
               const form_support::gradient& grad, std::span<const int> block, int& ierr)
{
  // Two work slots hold u and S for the slope.
  return form_support::evaluate(deriv, atoms, block, xyz, grad, 2, ierr,
                                [&](std::span<float> v, std::span<float> work, std::span<float> dedf) {
                                  const float e = coulomb(scale, v[0], params, r_on, r_off, c1, prefactor, work);
                                  // At zero distance the energy (0) is reported without a
                                  // gradient, and dedf is left untouched.
                                  if (!(v[0] > 0.0f)) return form_support::result{e, false};
                                  dedf[0] = slope(scale, v[0], work, r_on, r_off, c2);
                                  return form_support::result{e, true};
                                });
}

void dcoulomb(float scale, std::span<const float> values, std::span<const int> block, std::span<const int> atoms,
              std::span<const float> work, const form_support::coordinates& xyz, float r_on, float r_off, float c2,
              const form_support::gradient& grad, int& ierr)
{
  ierr = 0;
  // This is the same guard as in coulomb2; ierr stays 0 and no gradient is added.
  if (!(values[0] > 0.0f)) return;
  ierr = form_support::add_gradient(atoms, block, xyz, values, slope(scale, values[0], work, r_on, r_off, c2), grad);
}

}  // namespace trv::e_coulomb_module
