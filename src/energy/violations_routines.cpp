// Violation measures of one restraint (see violations_routines.hpp).
#include "energy/violations_routines.hpp"

#include "energy/e_cosine_module.hpp"
#include "energy/e_spline_module.hpp"
#include "energy/form_support.hpp"
#include "energy/objective_function_routines.hpp"
#include "features/features_routines.hpp"
#include "modelio/check_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "objects/user_features.hpp"
#include "restraints/restraint_routines.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <vector>

namespace trv::violations_routines {
namespace {

namespace rr = restraint_routines;
namespace es = e_spline_module;

// Codes found in block[0]; every other code is a user form, so dispatch and reference send it to
// the registered callbacks.
constexpr int form_lower = 1, form_upper = 2, form_harmonic = 3, form_gauss = 4, form_lennard = 5,
              form_coulomb = 6, form_cosine = 7, form_factor = 8, form_binormal = 9, form_spline = 10;
// Starting value for the nearest-component and spline searches: any smaller finite candidate
// replaces it, and if none does (e.g. every candidate is NaN), the first choice (component 1, or
// xlow for a spline) is kept.
constexpr float huge = 8.5e37f;
constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;

// Parameter k (1-based).
float par(std::span<const float> params, int k) { return params[static_cast<std::size_t>(k - 1)]; }

// The block header read here: block[0] is the form code, block[1] the modality n (number of
// components) and block[2] the feature type used for periodic differences.
int modality(std::span<const int> block) { return block[1]; }
int type_of(std::span<const int> block) { return block[2]; }
bool several_features(std::span<const int> block) { return form_support::feature_count(block) > 1; }

// The measures, one per report label.
enum class measure { vmin, vheavy, rvmin, rvheavy };

// Calls call(args) with the user-form arguments of the restraint (its
// feature values, types and modalities in feature order, its parameters)
// and returns its status.
template <class Call>
int call_user_form(std::span<const int> block, std::span<const float> values, std::span<const float> params,
                   Call&& call)
{
  const auto nfeat = static_cast<std::size_t>(form_support::feature_count(block));
  // Types and modalities share one buffer, types in the first nfeat slots and modalities right
  // after, so up to 16 features need no heap allocation.
  constexpr std::size_t local = 16;  // ordinary restraints: no allocation
  std::array<int, 2 * local> fixed{};
  std::vector<int> large;
  int* types = fixed.data();
  // Above 16 features the vector takes over; it lives until the callback returns, so the spans
  // passed to it stay valid during the call.
  if (nfeat > local) {
    large.resize(2 * nfeat);
    types = large.data();
  }
  int* modalities = types + nfeat;
  for (std::size_t k = 1; k <= nfeat; ++k) {
    types[k - 1] = rr::feature_type(block, static_cast<int>(k));
    modalities[k - 1] = rr::feature_modality(block, static_cast<int>(k));
  }
  // values must hold at least nfeat entries, since first(nfeat) takes that many.
  return call(user_form_args{values.first(nfeat), {types, nfeat}, {modalities, nfeat}, params});
}

// A user form's measure through its callback; the callback's status is ierr.
float user_measure(measure which, std::span<const int> block, std::span<const float> values,
                   std::span<const float> params, int& ierr)
{
  // Stays 0 if the callback does not write it, so a failing callback still returns a defined value
  // alongside its ierr.
  float result = 0.0f;
  const int form = block[0];
  ierr = call_user_form(block, values, params, [&](const user_form_args& args) {
    switch (which) {
    case measure::vmin: return user_form_vmin_(form, args, result);
    case measure::vheavy: return user_form_vheavy_(form, args, result);
    case measure::rvmin: return user_form_rvmin_(form, args, result);
    // rvheavy leaves the switch, so the lambda returns a status on every path.
    case measure::rvheavy: break;
    }
    return user_form_rvheavy_(form, args, result);
  });
  return result;
}

// The spline measures of a one-feature spline restraint.
float spline_measure(bool relative, std::span<const int> block, std::span<const float> values,
                     std::span<const float> params, const energy_data& ed, int& ierr)
{
  // The search's failure is passed on and the difference is never taken from a default
  // spline_best.
  const spline_best best = rsr_spline(block, params, ed, ierr);
  if (ierr != 0) return 0.0f;
  return relative ? rvheavy_spline(values[0], best, block, params, ierr)
                  : vheavy_spline(values[0], best, block, params, ierr);
}

// One of the four measures of any restraint.
float dispatch(measure which, std::span<const int> block, std::span<const float> values,
               std::span<const float> params, const energy_data& ed, int& ierr)
{
  // Cleared first, so forms that cannot fail (bounds, Lennard-Jones, binormal, cosine) report
  // success.
  ierr = 0;
  const float x = values[0];
  const int n = modality(block), type = type_of(block);
  const bool relative = which == measure::rvmin || which == measure::rvheavy;
  const bool nearest = which == measure::vmin || which == measure::rvmin;
  switch (block[0]) {
  // Parameter 1 is the bound m, parameter 2 the sd; e.g. x = 3, m = 5, sd = 0.5 gives vmin =
  // min(0, -2) = -2 and rvmin = -4, while x = 7 gives 0 for a lower bound.
  case form_lower: return relative ? rvmin_lowerbound(x, par(params, 1), par(params, 2)) : vmin_lowerbound(x, par(params, 1));
  case form_upper: return relative ? rvmin_upperbound(x, par(params, 1), par(params, 2)) : vmin_upperbound(x, par(params, 1));
  // A harmonic restraint has one component, so the nearest and heaviest measures coincide.
  case form_harmonic: return relative ? rvmin_gauss(x, params, type, ierr) : vmin_gauss(x, params, type, ierr);
  case form_gauss: {
    // Only ivmin_multigauss can fail; its 0 must not be used as a component index, hence the check
    // before the measure.
    const int k = nearest ? ivmin_multigauss(block, values, params, ierr) : ivheavy_multigauss(n, params);
    if (ierr != 0) return 0.0f;
    return relative ? rvmin_multigauss(block, values, params, k, ierr) : vmin_multigauss(block, values, params, k, ierr);
  }
  case form_lennard: return relative ? 0.0f : vmin_lj(x, params);
  case form_coulomb:
  case form_factor: return 0.0f;
  case form_cosine: return relative ? rvmin_cosine(x, n, params) : vmin_cosine(x, n, params);
  case form_binormal: {
    // The nearest binormal component is the one at the smallest absolute distance, not the
    // smallest relative distance.
    const int k = nearest ? ivmin_binormal(n, values, params) : ivheavy_binormal(n, params);
    return relative ? rvmin_binormal(n, values, params, k) : vmin_binormal(n, values, params, k);
  }
  // Only a one-feature spline has a best value to measure from.
  case form_spline: return several_features(block) ? 0.0f : spline_measure(relative, block, values, params, ed, ierr);
  default: return user_measure(which, block, values, params, ierr);
  }
}

// The reference value of any restraint into result.
void reference(bool nearest, std::span<const int> block, std::span<const float> values,
               std::span<const float> params, const energy_data& ed, std::span<float> result, int& ierr)
{
  ierr = 0;
  const int n = modality(block);
  switch (block[0]) {
  case form_lower:
  case form_upper:
  // The bounds and the harmonic keep their reference in parameter 1.
  case form_harmonic: result[0] = rsrmin_gauss(params); return;
  case form_gauss: {
    const int k = nearest ? ivmin_multigauss(block, values, params, ierr) : ivheavy_multigauss(n, params);
    if (ierr == 0) result[0] = rsrmin_multigauss(block, params, k);
    return;
  }
  case form_lennard: result[0] = rsrmin_lj(params); return;
  case form_coulomb:
    // The nearest reference clears the whole array while the heaviest writes only result[0].
    if (nearest) std::fill(result.begin(), result.end(), 0.0f);
    else result[0] = 0.0f;
    return;
  case form_factor: std::fill(result.begin(), result.end(), 0.0f); return;
  case form_cosine: {
    // Nearest and heaviest share this path: both give the cosine minimum nearest x.
    const float c = rsrmin_cosine(values[0], n, params, type_of(block), ierr);
    if (ierr == 0) result[0] = c;
    return;
  }
  case form_binormal:
    // Writes two values, so result must hold at least two.
    rsrmin_binormal(n, params, nearest ? ivmin_binormal(n, values, params) : ivheavy_binormal(n, params), result);
    return;
  case form_spline:
    if (several_features(block)) {
      std::fill(result.begin(), result.end(), 0.0f);
    } else {
      const spline_best best = rsr_spline(block, params, ed, ierr);
      if (ierr == 0) result[0] = rsrheavy_spline(best);
    }
    return;
  default: {
    const int form = block[0];
    // The callback writes result[0] only; any second value is left as it was.
    ierr = call_user_form(block, values, params, [&](const user_form_args& args) {
      return nearest ? user_form_rsrmin_(form, args, result[0]) : user_form_rsrheavy_(form, args, result[0]);
    });
    return;
  }
  }
}

}  // namespace

// ---- The seven measures -----------------------------------------------------------

float vmin(std::span<const int> block, std::span<const float> values, std::span<const float> params,
           const energy_data& ed, int& ierr)
{
  return dispatch(measure::vmin, block, values, params, ed, ierr);
}

float vheavy(std::span<const int> block, std::span<const float> values, std::span<const float> params,
             const energy_data& ed, int& ierr)
{
  return dispatch(measure::vheavy, block, values, params, ed, ierr);
}

float rvmin(std::span<const int> block, std::span<const float> values, std::span<const float> params,
            const energy_data& ed, int& ierr)
{
  return dispatch(measure::rvmin, block, values, params, ed, ierr);
}

float rvheavy(std::span<const int> block, std::span<const float> values, std::span<const float> params,
              const energy_data& ed, int& ierr)
{
  return dispatch(measure::rvheavy, block, values, params, ed, ierr);
}

void rsrmin(std::span<const int> block, std::span<const float> values, std::span<const float> params,
            const energy_data& ed, std::span<float> result, int& ierr)
{
  reference(true, block, values, params, ed, result, ierr);
}

void rsrheavy(std::span<const int> block, std::span<const float> values, std::span<const float> params,
              const energy_data& ed, std::span<float> result, int& ierr)
{
  reference(false, block, values, params, ed, result, ierr);
}

bool violrsr(float cutoff, std::span<const int> block, std::span<const float> values, std::span<const float> params,
             const energy_data& ed, int& ierr)
{
  const float r = rvheavy(block, values, params, ed, ierr);
  // A failed measure never counts as a violation, and a NaN measure fails the comparison, so it is
  // not reported either.
  return ierr == 0 && std::fabs(r) > cutoff;
}

float rvmin_multigauss_i(int i, std::span<const int> block, std::span<const float> values,
                         std::span<const float> params, int& ierr)
{
  // i is not checked against the modality; callers must pass 1..n.
  ierr = 0;
  return rvmin_multigauss(block, values, params, i, ierr);
}

// ---- Component choice -----------------------------------------------------------------

int ivmin_multigauss(std::span<const int> block, std::span<const float> values, std::span<const float> params,
                     int& ierr)
{
  const int n = modality(block);
  float best = huge;
  int k = 1;
  // Means sit at parameters n+1..n+n; e.g. n = 2 reads parameters 3 and 4.
  for (int j = 1; j <= n; ++j) {
    float d = 0.0f;
    ierr = features_routines::deltaf(values[0], par(params, imean_multigauss(n, j)), type_of(block), d);
    // Stops at the first failing deviation, so no later component is examined.
    if (ierr != 0) return 0;
    // Strict < keeps the earlier component when two are equally near.
    if (std::fabs(d) < best) {
      best = std::fabs(d);
      k = j;
    }
  }
  return k;
}

int ivheavy_multigauss(int n, std::span<const float> params)
{
  float best = -huge;
  int k = 1;
  for (int j = 1; j <= n; ++j) {
    // Weights are parameters 1..n; strict > keeps the first of equal weights.
    if (par(params, iwght_multigauss(j)) > best) {
      best = par(params, iwght_multigauss(j));
      k = j;
    }
  }
  return k;
}

int ivmin_binormal(int n, std::span<const float> values, std::span<const float> params)
{
  float best = huge;
  int k = 1;
  for (int j = 1; j <= n; ++j) {
    const float d = vmin_binormal(n, values, params, j);
    if (d < best) {
      best = d;
      k = j;
    }
  }
  return k;
}

int ivheavy_binormal(int n, std::span<const float> params)
{
  // Any finite weight beats -infinity, so the first non-NaN weight is always a candidate; NaN
  // weights never win.
  float best = -std::numeric_limits<float>::infinity();
  int k = 1;
  for (int j = 1; j <= n; ++j) {
    // The binormal weights are also parameters 1..n.
    if (par(params, j) > best) {
      best = par(params, j);
      k = j;
    }
  }
  return k;
}

// ---- The cells ----------------------------------------------------------------------------

float vmin_lowerbound(float x, float m) { return std::min(0.0f, x - m); }
float rvmin_lowerbound(float x, float m, float sd) { return vmin_lowerbound(x, m) / sd; }
float vmin_upperbound(float x, float m) { return std::max(0.0f, x - m); }
float rvmin_upperbound(float x, float m, float sd) { return vmin_upperbound(x, m) / sd; }

float vmin_gauss(float x, std::span<const float> params, int type, int& ierr)
{
  float d = 0.0f;
  ierr = features_routines::deltaf(x, par(params, 1), type, d);
  return ierr == 0 ? d : 0.0f;
}

float rvmin_gauss(float x, std::span<const float> params, int type, int& ierr)
{
  float d = 0.0f;
  ierr = features_routines::deltafn(x, par(params, 1), par(params, 2), type, d);
  return ierr == 0 ? d : 0.0f;
}

float rsrmin_gauss(std::span<const float> params) { return par(params, 1); }

float vmin_multigauss(std::span<const int> block, std::span<const float> values, std::span<const float> params, int k,
                      int& ierr)
{
  // The subspan starts at component k's mean, so vmin_gauss reads it as its parameter 1; e.g. n =
  // 3, k = 2 gives position 5 and subspan(4).
  return vmin_gauss(values[0], params.subspan(static_cast<std::size_t>(imean_multigauss(modality(block), k) - 1)),
                    type_of(block), ierr);
}

float rvmin_multigauss(std::span<const int> block, std::span<const float> values, std::span<const float> params,
                       int k, int& ierr)
{
  const int n = modality(block);
  float d = 0.0f;
  // deltafn divides the periodic deviation by the component's sd at position 2n + k.
  ierr = features_routines::deltafn(values[0], par(params, imean_multigauss(n, k)), par(params, istdv_multigauss(n, k)),
                                    type_of(block), d);
  return ierr == 0 ? d : 0.0f;
}

float rsrmin_multigauss(std::span<const int> block, std::span<const float> params, int k)
{
  return par(params, imean_multigauss(modality(block), k));
}

float rsrmin_lj(std::span<const float> params)
{
  const float a = par(params, 1), b = par(params, 2);
  // 0.16666667 is 1/6, so r0 = 2^(1/6) A^2 / B; e.g. A = 2, B = 4 gives about 1.1225.
  return std::exp2(0.16666667f) * a * a / b;
}

float vmin_lj(float x, std::span<const float> params) { return x - rsrmin_lj(params); }

namespace {

// x's signed distance from the nearest minimum of |k| - k cos(n x + p): the
// phase n x + p is taken to the nearest multiple of 2 pi (k >= 0) or odd
// multiple of pi (k < 0). 0 when every value is a minimum.
float cosine_offset(float x, int n, std::span<const float> params)
{
  const float p = par(params, 1), k = par(params, 2);
  // With n = 0 or k = 0 the energy is flat, so x is its own minimum.
  if (n == 0 || k == 0.0f) return 0.0f;
  // Minima of |k| - k cos lie at phase 0 for k > 0 and at phase pi for k < 0.
  const double target = k > 0.0f ? 0.0 : std::numbers::pi;
  // Computed in double to limit rounding when the phase spans many turns.
  const double t = static_cast<double>(n) * x + p - target;
  // Whole turns to subtract; e.g. n = 1, p = 0, k = 1, x = 4: t = 4, t / 2 pi is about 0.64,
  // rounding to 1, so the offset is about -2.283 and the minimum lies near 6.283.
  const double turns = std::nearbyint(t / (2.0 * std::numbers::pi));
  return static_cast<float>((t - turns * 2.0 * std::numbers::pi) / n);
}

}  // namespace

float rsrmin_cosine(float x, int n, std::span<const float> params, int type, int& ierr)
{
  ierr = 0;
  // Subtracting the offset lands on the minimum; in the example above c is about 6.283, which
  // angrad then brings into [-pi, pi].
  const float c = x - cosine_offset(x, n, params);
  // An unknown feature type sets ierr here and the result is 0.
  const bool angular = check_routines::isangle(type, ierr);
  if (ierr != 0) return 0.0f;
  return angular ? algebra_routines::angrad(c) : c;
}

float vmin_cosine(float x, int n, std::span<const float> params) { return cosine_offset(x, n, params); }

float rvmin_cosine(float x, int n, std::span<const float> params)
{
  // The energy of x alone at scale 1, with the restraint's own n and parameters.
  return e_cosine_module::cosine(1.0f, std::span<const float>(&x, 1), n, params);
}

float vmin_binormal(int n, std::span<const float> values, std::span<const float> params, int k)
{
  // 0-based start of component k's two means; e.g. n = 2, k = 2 gives parameter 5, index 4, means
  // at params[4] and params[5].
  const std::size_t m = static_cast<std::size_t>(imean_binormal(n, k) - 1);
  std::array<float, 2> e{};
  features_routines::deltaf2(values.first<2>(), params.subspan(m).first<2>(), e);
  return std::sqrt(e[0] * e[0] + e[1] * e[1]);
}

float rvmin_binormal(int n, std::span<const float> values, std::span<const float> params, int k)
{
  const std::size_t m = static_cast<std::size_t>(imean_binormal(n, k) - 1);
  const std::size_t s = static_cast<std::size_t>(istdv_binormal(n, k) - 1);
  std::array<float, 2> z{};
  features_routines::deltafn2(values.first<2>(), params.subspan(m).first<2>(), params.subspan(s).first<2>(), z);
  // rho of component k, in parameters 5n + 1..6n.
  const float rho = par(params, irho_binormal(n, k));
  // The clamp keeps sqrt defined when |rho| > 1 or rounding makes the quadratic form slightly
  // negative.
  return std::sqrt(std::max(0.0f, z[0] * z[0] - 2.0f * rho * z[0] * z[1] + z[1] * z[1]));
}

void rsrmin_binormal(int n, std::span<const float> params, int k, std::span<float> result)
{
  result[0] = par(params, imean_binormal(n, k));
  result[1] = par(params, imean_binormal(n, k) + 1);
}

// ---- One-feature splines ---------------------------------------------------------------

spline_best rsr_spline(std::span<const int> block, std::span<const float> params, const energy_data& ed, int& ierr)
{
  ierr = 0;
  const int n = modality(block), type = type_of(block);
  // On an unknown feature type the default spline_best comes back with ierr set.
  const bool angular = check_routines::isangle(type, ierr);
  if (ierr != 0) return {};
  // Parameters 1..4: the wrap flag, the lower and upper ends of the range and the grid spacing h.
  const float flag = params[0], xlow = params[1], xup = params[2], h = params[3];
  // A one-feature spline block with this restraint's modality and type, so featpdf evaluates this
  // spline alone.
  const int probe_block[7] = {form_spline, n, type, 0, 0, 0, 1};
  // The position brought into the spline's range and, for an angle, into [-pi, pi].
  const auto place = [&](float x) {
    x = es::wrap_spline(x, flag, xlow, xup);
    return angular ? algebra_routines::angrad(x) : x;
  };
  // featpdf may set ierr; probe checks ierr after every call before it trusts the energy.
  const auto energy = [&](float x) {
    return objective_function_routines::featpdf(1.0f, std::span<const float>(&x, 1), probe_block, params, ed, ierr);
  };
  // Starts at xlow with energy huge, so the first successful probe below huge becomes the best.
  spline_best best{xlow, huge, 0.0f};
  const auto probe = [&](float x) {
    const float e = energy(x);
    // Strict < keeps the earliest of equal energies.
    if (ierr == 0 && e < best.energy) {
      best.energy = e;
      best.x = x;
    }
  };
  float x = xlow;
  // n grid points from xlow in steps of h, each wrapped before the next step is added.
  for (int i = 1; i <= n && ierr == 0; ++i) {
    x = place(x);
    probe(x);
    x += h;
  }
  // E.g. h = 0.21 gives step 0.02.
  const float step = 2.0f * h / 21.0f;
  // The refinement covers best.x - 19h/21 to best.x + 19h/21 (with h = 0.21, -0.19 to +0.19 in
  // steps of 0.02); best.x itself is not probed again, and its energy is kept unless a probe beats
  // it.
  x = best.x - h;
  for (int i = 1; i <= 20 && ierr == 0; ++i) {
    x = place(x + step);
    probe(x);
  }
  if (ierr != 0) return {};
  // E.g. step 0.02 gives probes 0.12 to each side.
  const float g = 6.0f * std::fabs(step);
  float spread = 0.0f;
  for (const float side : {best.x - g, best.x + g}) {
    const float de = energy(place(side)) - best.energy;
    if (ierr != 0) return {};
    // Solving RT g^2 / (2 sd^2) = de for sd, with RT = form_support::rt; e.g. RT = 0.6, g = 0.12,
    // de = 0.3 gives 0.12. A side no higher than the minimum counts as sd = g.
    spread += de > 1e-37f ? g * std::sqrt(form_support::rt / (2.0f * de)) : g;
  }
  // The spread is the mean of the two side estimates.
  best.spread = 0.5f * spread;
  return best;
}

float rsrheavy_spline(const spline_best& best) { return best.x; }

float vheavy_spline(float x, const spline_best& best, std::span<const int> block, std::span<const float> params,
                    int& ierr)
{
  float d = 0.0f;
  // Periodic difference for angular types, then wrapped by the spline's flag and range.
  ierr = features_routines::deltaf(x, best.x, type_of(block), d);
  if (ierr != 0) return 0.0f;
  return es::wrap_splinediff(d, params[0], params[1], params[2]);
}

float rvheavy_spline(float x, const spline_best& best, std::span<const int> block, std::span<const float> params,
                     int& ierr)
{
  const float d = vheavy_spline(x, best, block, params, ierr);
  // A spline without a spacing has no spread: no relative measure.
  return ierr == 0 && best.spread > 0.0f ? d / best.spread : 0.0f;
}

}  // namespace trv::violations_routines
