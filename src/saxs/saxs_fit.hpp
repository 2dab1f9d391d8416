// The roll-off fitting layer: fits a model profile I(s) to a measured one
// E(s) as E + o = c R(s) C(s) I(s) with the Gaussian roll-off
// R(s) = 1 - b exp(-a s^2) (a >= 0, 0 <= b < 1), by minimising
// sum over the band of w_s^2 (E + o - c R C I)^2. C(s) is 1, or with
// use_conv the normalised nitrogen form factor less its solvent term,
// K fN(s) - 2.49 rho_solv exp(-0.1461918 s^2), K = 1/(6.9946 - 2.49
// rho_solv), which the chi gradient applies too.
//
// The scaling routines reach the fit through one function pointer of
// fourteen by-reference arguments (`fitter()`), which tests may replace;
// its default is `rolloff_fit`: Levenberg-Marquardt on a and b with c
// (and o with use_offset) solved in closed form at every step, starting
// from the a and b passed in (a zero b starts at 1e-3), and at a = 0, where
// b cannot be told from c, or without convergence, also from a few roll-offs
// spread over the band (the lowest cost wins). It leaves c R C I
// in `intensity` (1..ns), c in `scale`, a and b in `rolloff_a`,
// `rolloff_b`, and o in `offset` only with use_offset. Arrays are 1-based
// in the caller's view and passed as plain contiguous pointers to their
// first element; logicals are 32-bit, the lowest bit tested. A fit that
// does not converge (the iteration limit, a non-finite cost, or b at its top
// where c runs off) leaves every argument as it came and clears
// `fit_converged()`, which the caller sets before each call.
#pragma once

#include <cstdint>

namespace trv::saxs_fit {

using fit_function = void (*)(double* intensity, double* int_exp, double* w_s, double* sigma_exp, double* s,
                              std::int32_t* ns, std::int32_t* i_low, std::int32_t* i_hi, double* scale,
                              double* rolloff_a, double* rolloff_b, double* offset, std::int32_t* use_offset,
                              std::int32_t* use_conv);

void rolloff_fit(double* intensity, double* int_exp, double* w_s, double* sigma_exp, double* s, std::int32_t* ns,
                 std::int32_t* i_low, std::int32_t* i_hi, double* scale, double* rolloff_a, double* rolloff_b,
                 double* offset, std::int32_t* use_offset, std::int32_t* use_conv);

// The function the scaling routines call; rolloff_fit unless replaced.
fit_function& fitter();

// The solvent density the nitrogen factor uses during one fit; the caller
// sets it before each call (the fourteen arguments do not carry it).
void set_solvent_density(double rho_solv);
double solvent_density();
void set_fit_converged(bool converged);
bool fit_converged();

// The per-s factor C(s) of use_conv.
double nitrogen_factor(double s, double rho_solv);

}  // namespace trv::saxs_fit
