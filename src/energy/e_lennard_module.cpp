// Lennard-Jones form (see e_lennard_module.hpp).
#include "energy/e_lennard_module.hpp"

#include "energy/switch_routines.hpp"

namespace trv::e_lennard_module {

namespace {

// dE/dr from the work array at the (capped) distance r > 0.
float slope(float scale, float r, std::span<const float> work, float r_on, float r_off, float c2)
{
  // The work entries are (A/r)^12, (B/r)^6 and S, as lennard stored them for this same distance.
  const float p = work[0], q = work[1], s = work[2];
  // Product rule on S(p - q): dp/dr = -12p/r and dq/dr = -6q/r give (6q - 12p)/r, and the switch's
  // own derivative multiplies p - q.
  return scale * (s * (6.0f * q - 12.0f * p) / r + switch_routines::dswitch(r, r_on, r_off, c2) * (p - q));
}

}  // namespace

float lennard(float scale, float& r, std::span<const float> params, float r_on, float r_off, float c1,
              std::span<float> work)
{
  const float a = params[0], b = params[1];
  // A/r > 6 means r < A/6; r = 0 with A > 0 also lands here, since A/0 is infinite. Example: A =
  // 3, r = 0.4 gives A/r = 7.5, so r becomes 0.5 and the caller sees 0.5.
  if (a / r > 6.0f) r = a / 6.0f;
  // Zeroed before the early return so that the work array holds nothing of an earlier pair when r
  // is not positive.
  work[0] = work[1] = work[2] = 0.0f;
  // Written as !(r > 0) so that NaN, from 0/0 with A = 0 and r = 0, also returns 0.
  if (!(r > 0.0f)) return 0.0f;
  const float ar = a / r, ar2 = ar * ar, ar4 = ar2 * ar2;
  const float br = b / r, br2 = br * br;
  const float p = ar4 * ar4 * ar4, q = br2 * br2 * br2;
  const float s = switch_routines::switch_(r, r_on, r_off, c1);
  work[0] = p;
  work[1] = q;
  work[2] = s;
  return scale * s * (p - q);
}

float lennard2(bool deriv, float scale, std::span<const int> atoms, std::span<const float> params,
               const form_support::coordinates& xyz, float r_on, float r_off, float c1, float c2,
               const form_support::gradient& grad, std::span<const int> block, int& ierr)
{
  return form_support::evaluate(deriv, atoms, block, xyz, grad, 3, ierr,
                                [&](std::span<float> v, std::span<float> work, std::span<float> dedf) {
                                  const float e = lennard(scale, v[0], params, r_on, r_off, c1, work);
                                  // A non-positive distance has no direction, so the result
                                  // reports no gradient and dedf is left as it was.
                                  if (!(v[0] > 0.0f)) return form_support::result{e, false};
                                  dedf[0] = slope(scale, v[0], work, r_on, r_off, c2);
                                  return form_support::result{e, true};
                                });
}

void dlennard(float scale, std::span<const float> values, std::span<const int> block, std::span<const int> atoms,
              std::span<const float> work, const form_support::coordinates& xyz, float r_on, float r_off, float c2,
              const form_support::gradient& grad, int& ierr)
{
  ierr = 0;
  if (!(values[0] > 0.0f)) return;
  // values[0] must be the distance lennard left, capped where that applied, and work must come
  // from that same call.
  ierr = form_support::add_gradient(atoms, block, xyz, values, slope(scale, values[0], work, r_on, r_off, c2), grad);
}

}  // namespace trv::e_lennard_module
