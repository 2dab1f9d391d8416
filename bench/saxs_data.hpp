// SAXS data sets of the SAXS benchmarks, shaped in memory: point atoms of
// two form-factor types on a grid of s points 0..0.5 (weights and errors
// 1, the band the whole grid), with optional sinc and cosine tables of 500
// entries per unit.
#pragma once

#include "numerics/algebra_routines.hpp"
#include "objects/memory_array.hpp"
#include "objects/memory_saxsdata.hpp"

#include <cmath>

namespace trv::bench {

// natm atoms (all scattering, types alternating), ns s points, P(r) of nr
// bins of dr.
inline void shape_saxs(saxsdata& sx, int natm, int ns, bool tables, int nr = 400, double dr = 0.5)
{
  sx.ns = sx.maxns = ns;
  sx.natomtyp = 2;
  for (Array<double, 1>* a : {&sx.s, &sx.w_s, &sx.intensity, &sx.int_exp, &sx.sigma_exp})
    memory_array::alloc1real8(*a, 1, ns, false, "bench", "saxs");
  memory_array::alloc2real8(sx.formfactor, 1, 3, 1, ns, false, "bench", "formfactor");
  for (int i = 1; i <= ns; ++i) {
    const double s = 0.5 * (i - 1) / (ns - 1);
    sx.s(i) = s;
    sx.w_s(i) = 1.0;
    sx.sigma_exp(i) = 1.0;
    sx.intensity(i) = 0.0;
    sx.formfactor(1, i) = 6.0 * std::exp(-2.0 * s * s);
    sx.formfactor(2, i) = 8.0 * std::exp(-s * s);
    sx.formfactor(3, i) = 0.0;
  }
  sx.s_min = sx.s_low = 0.0;
  sx.s_max = sx.s_hi = 0.5;
  memory_array::alloc1int(sx.atmindx, 1, natm, false, "bench", "atmindx");
  memory_array::alloc1int(sx.isaxsatm, 1, natm, false, "bench", "isaxsatm");
  for (int a = 1; a <= natm; ++a) sx.atmindx(a) = 1 + a % 2, sx.isaxsatm(a) = a;
  sx.nsaxsatm = natm;
  sx.dr = dr;
  sx.nr = nr;
  memory_array::alloc1real8(sx.p_r, 1, sx.nr, false, "bench", "p_r");
  sx.use_lookup = tables;
  if (tables) {
    const int n_tab = static_cast<int>(0.5 * 500 * sx.nr * sx.dr) + 1;
    sx.nlookup = 500;
    sx.lookup_step = 0.002;
    memory_array::alloc1real8(sx.sinc_lookup, 1, n_tab, false, "bench", "sinc");
    memory_array::alloc1real8(sx.cos_lookup, 1, n_tab, false, "bench", "cos");
    for (int i = 1; i <= n_tab; ++i) {
      sx.sinc_lookup(i) = algebra_routines::sinc((i - 1) * 0.002);
      sx.cos_lookup(i) = std::cos((i - 1) * 0.002);
    }
  }
}

}  // namespace trv::bench
