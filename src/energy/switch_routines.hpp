// The switching function that fades the Lennard-Jones and Coulomb forms out
// between r_on and r_off: S = 1 up to r_on, 0 beyond r_off, and between them
// c1 (r_off - r)^2 (2r - 3 r_on + r_off) with c1 = 1/D^3, D = r_off - r_on,
// whose slope c2 (r_off - r)(r_on - r), c2 = 6/D^3, is 0 at both ends.
#pragma once

namespace trv::switch_routines {

inline float switch_(float r, float r_on, float r_off, float c1)
{
  if (r <= r_on) return 1.0f;
  if (r > r_off) return 0.0f;
  const float t = r_off - r;
  return c1 * t * t * (2.0f * r - 3.0f * r_on + r_off);
}

inline float dswitch(float r, float r_on, float r_off, float c2)
{
  if (r < r_on || r > r_off) return 0.0f;
  return c2 * (r_off - r) * (r_on - r);
}

}  // namespace trv::switch_routines
