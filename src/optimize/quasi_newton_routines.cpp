// Quasi-Newton minimisation and its line search.
#include "optimize/quasi_newton_routines.hpp"

#include "numerics/algebra_routines.hpp"
#include "optimize/optimizer_routines.hpp"
#include "optimize/state_routines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace trv::quasi_newton_routines {

namespace {

using engine_support::run_binding;

// Minimum and maximum that give the second operand whenever the comparison
// fails (a NaN first operand), so an undefined interpolation falls back
// on the bound.
float min2(float a, float b) { return a < b ? a : b; }
float max2(float a, float b) { return a > b ? a : b; }

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// The step cap halves a direction at most this often: enough to bring any
// finite direction to zero, and an end for one that is not finite.
constexpr int max_halvings = 320;

// One evaluation at `state` through the seam; counted in the optimizer and
// the energy data's call counter.
float evaluate(run_binding& run, bool deriv, std::span<const float> state, std::span<float> grad,
               const objective_seam::optimiser_entry& entry, optimizer& opt, int& ierr)
{
  const float value = state_routines::state_objfunc(run.objective, deriv, run.mdl, run.sel, state, grad, ierr, &entry);
  ++opt.run_status.n_evaluations;
  engine_support::set_calls(run.edat, opt.run_status.n_evaluations);
  return value;
}

void measure_shift(run_binding& run, std::span<const float> from, std::span<const float> to, optimizer& opt)
{
  state_routines::movsiz(from, to, run.sel, run.mdl.rigid_bodies, opt.run_status.max_shift,
                         opt.run_status.mean_shift, run.edat.shift_since_update);
}

// The fraction of the next trial from the last two (cubic, or quadratic
// after the full step), before the lower bound 0.1 lambda.
float next_fraction(float lambda, float f, float lambda2, float f2, float f0, float slope)
{
  if (lambda == 1.0f) return min2(0.8f, -slope / (2.0f * ((f - f0) - slope)));
  const float r1 = (f - f0) - lambda * slope;
  const float r2 = (f2 - f0) - lambda2 * slope;
  const float a = (r1 / (lambda * lambda) - r2 / (lambda2 * lambda2)) / (lambda - lambda2);
  const float b = (-lambda2 * r1 / (lambda * lambda) + lambda * r2 / (lambda2 * lambda2)) / (lambda - lambda2);
  float t = 0.0f;
  if (a == 0.0f) {
    t = -slope / (2.0f * b);
  } else {
    const float disc = b * b - a * (3.0f * slope);
    if (disc < 0.0f) t = 0.5f * lambda;
    else if (b <= 0.0f) t = (std::sqrt(disc) - b) / (3.0f * a);
    else t = -slope / (b + std::sqrt(disc));
  }
  return min2(0.5f * lambda, t);
}

// With `update`, the BFGS update H += a xi xi^T - b hdg hdg^T + e w w^T,
// each element taking the three terms in that order (as three calls of
// add_outer_product would); then hg = H g with the updated H, each sum in
// column order. One pass over H instead of four.
// (The arrays never overlap; saying so lets the column loops vectorise.
// Every element is formed alone, so the results do not change.)
void update_and_multiply(float* __restrict h, std::size_t n, bool update, float a, const float* __restrict xi,
                         float b, const float* __restrict hdg, float e, const float* __restrict w,
                         const float* __restrict g, float* __restrict hg)
{
  std::fill(hg, hg + n, 0.0f);
  for (std::size_t i = 0; i < n; ++i) {
    float* __restrict column = h + i * n;
    if (update) {
      const float xi_i = xi[i], hdg_i = hdg[i], w_i = w[i];
      for (std::size_t j = 0; j < n; ++j) {
        float v = column[j] + (xi[j] * a) * xi_i;
        v += (hdg[j] * -b) * hdg_i;
        column[j] = v + (w[j] * e) * w_i;
      }
    }
    const float gi = g[i];
    for (std::size_t j = 0; j < n; ++j) hg[j] += column[j] * gi;
  }
}

// hv = H v, each sum in column order.
void multiply(const float* __restrict h, std::size_t n, const float* __restrict v, float* __restrict hv)
{
  std::fill(hv, hv + n, 0.0f);
  for (std::size_t i = 0; i < n; ++i) {
    const float* __restrict column = h + i * n;
    const float vi = v[i];
    for (std::size_t j = 0; j < n; ++j) hv[j] += column[j] * vi;
  }
}

}  // namespace

void add_outer_product(float* a, float scale, const float* u, const float* v, int n)
{
  if (n < 1) return;
  const auto un = at(n);
  for (std::size_t i = 0; i < un; ++i) {
    float* column = a + i * un;
    const float vi = v[i];
    for (std::size_t j = 0; j < un; ++j) column[j] += (u[j] * scale) * vi;
  }
}

void check_max_atom_shift(float max_atom_shift, const char* routine, int& ierr)
{
  ierr = 0;
  if (max_atom_shift < 0.0f) {
    io_routines::wrtmsg(951, routine, {.R = {max_atom_shift}, .S = {"MAX_ATOM_SHIFT", "zero or positive"}});
    ierr = 1;
  }
}

void lnsrch(std::span<const float> x0, float f0, std::span<const float> g, std::span<float> d, std::span<float> x,
            float& f, float max_atom_shift, qn_optimizer& qn, run_binding& run,
            const objective_seam::optimiser_entry& entry, float scale, int& ierr)
{
  const int n = run.sel.nstate;
  optimizer& opt = qn.opt;
  ierr = 0;
  opt.run_status.mean_shift = 0.0f;
  opt.run_status.max_shift = 0.0f;
  std::vector<float> best(x0.begin(), x0.begin() + n), prev(at(n)), scratch_grad(at(n));
  std::copy_n(x0.begin(), n, x.begin());
  float f_best = f0;

  // Step cap: halve d until no atom moves more than max_atom_shift.
  const auto measure_full_step = [&] {
    for (int i = 0; i < n; ++i) prev[at(i)] = x0[at(i)] + d[at(i)];
    measure_shift(run, x0, prev, opt);
  };
  measure_full_step();
  for (int h = 0; opt.run_status.max_shift > max_atom_shift && h < max_halvings; ++h) {
    for (int i = 0; i < n; ++i) d[at(i)] *= 0.5f;
    measure_full_step();
  }

  float slope = 0.0f;
  for (int i = 0; i < n; ++i) slope += g[at(i)] * d[at(i)];
  float largest = std::numeric_limits<float>::lowest();
  for (int i = 0; i < n; ++i)
    largest = std::max(largest, std::fabs(d[at(i)]) / std::max(std::fabs(x0[at(i)]), 1.0f));
  const float lambda_min = 1e-6f / largest;

  float lambda = 1.0f, lambda2 = 0.0f, f2 = 0.0f;
  for (;;) {
    std::copy_n(x.begin(), n, prev.begin());
    for (int i = 0; i < n; ++i) x[at(i)] = x0[at(i)] + lambda * d[at(i)];
    measure_shift(run, prev, x, opt);
    f = scale * evaluate(run, false, x, scratch_grad, entry, opt, ierr);
    if (f < f_best) {
      f_best = f;
      std::copy_n(x.begin(), n, best.begin());
    }
    if (ierr != 0) return;
    if (lambda < lambda_min) {
      std::copy_n(best.begin(), n, x.begin());
      f = f_best;
      return;
    }
    if (f <= f0 + lambda * (1e-4f * slope)) return;
    const float t = next_fraction(lambda, f, lambda2, f2, f0, slope);
    lambda2 = lambda;
    f2 = f;
    lambda = max2(t, 0.1f * lambda);
  }
}

void quasi_newton_min(float& f, int max_iterations, float min_atom_shift, float max_atom_shift, run_binding& run,
                      qn_optimizer& qn, int& ierr)
{
  check_max_atom_shift(max_atom_shift, "quasi_newton_min", ierr);
  if (ierr != 0) return;
  const int n = run.sel.nstate;
  const int extent = std::max(n, 1);  // the allocator takes no empty range
  // An inverse Hessian of 2^31 elements or more (n > 46340) is beyond what
  // an array can describe: refused, before anything changes, rather than
  // ending the run as a failed allocation would.
  if (std::int64_t{extent} * extent >= (std::int64_t{1} << 31)) {
    io_routines::wrtmsg(215, "quasi_newton_min", {.I = {2}, .S = {"hessin"}});
    ierr = 1;
    return;
  }
  optimizer& opt = qn.opt;
  auto& status = opt.run_status;
  status.mean_shift = 0.0f;
  status.max_shift = 0.0f;
  status.n_evaluations = 0;
  opt.step = 0;
  engine_support::set_iterations(run.edat, 0);
  engine_support::set_calls(run.edat, 0);

  Array<float, 1> p, pnew, g, dg, hdg, xi;
  const std::pair<Array<float, 1>*, const char*> vectors[] = {{&p, "p"},     {&dg, "dg"},     {&g, "g"},
                                                              {&hdg, "hdg"}, {&pnew, "pnew"}, {&xi, "xi"}};
  for (const auto& [array, name] : vectors) array->resize(1, extent, false, "quasi_newton_min", name);
  Array<float, 2> hessin;
  hessin.resize({Bounds{1, extent}, Bounds{1, extent}}, false, "quasi_newton_min", "hessin");
  const auto un = at(n);
  const std::span<float> ps{p.data(), un}, pnews{pnew.data(), un}, gs{g.data(), un}, dgs{dg.data(), un},
      hdgs{hdg.data(), un}, xis{xi.data(), un};
  float* const h = hessin.data();

  const objective_seam::optimiser_entry entry = engine_support::restraint_entry(run.mdl.rsr);
  state_routines::xyz_to_state(state_routines::coordinates_of(run.mdl), ps, run.sel, run.mdl);
  const float f_start = evaluate(run, true, ps, gs, entry, opt, ierr);
  // The start maps to 10 in magnitude: the scale is 10 / |F0|, and 1 when
  // |F0| < 1e-6, so a negative start does not turn minimising into
  // maximising and a vanishing one does not divide by zero.
  const float scale = std::fabs(f_start) >= 1e-6f ? 10.0f / std::fabs(f_start) : 1.0f;
  opt.step = 1;
  engine_support::set_iterations(run.edat, 1);
  status.energy = f_start;
  status.initial_energy = f_start;
  f = f_start * scale;
  for (float& v : gs) v *= scale;
  if (ierr != 0) return;

  algebra_routines::mid(h, n, extent);
  for (std::size_t i = 0; i < un; ++i) xis[i] = -gs[i];

  const auto final_evaluation = [&] {
    f = evaluate(run, true, ps, gs, entry, opt, ierr);
    status.energy = f;
  };

  for (int k = 1; k <= max_iterations; ++k) {
    float f_new = 0.0f;
    lnsrch(ps, f, gs, xis, pnews, f_new, max_atom_shift, qn, run, entry, scale, ierr);
    if (ierr != 0) return;
    f = f_new;
    for (std::size_t i = 0; i < un; ++i) xis[i] = pnews[i] - ps[i];
    measure_shift(run, ps, pnews, opt);
    std::copy(pnews.begin(), pnews.end(), ps.begin());
    if (status.max_shift <= min_atom_shift) return final_evaluation();

    std::copy(gs.begin(), gs.end(), dgs.begin());
    status.energy = evaluate(run, true, ps, gs, entry, opt, ierr);
    ++opt.step;
    engine_support::set_iterations(run.edat, opt.step);
    if (ierr != 0) return;
    if (opt.actions != nullptr) {
      ierr = do_optimizer_actions_(opt.actions, opt, opt.step, 0);
      if (ierr != 0) return;
    }
    for (float& v : gs) v *= scale;

    // Relative gradient test on the scaled value.
    const float denominator = std::max(f, 1.0f);
    float test = std::numeric_limits<float>::lowest();
    for (std::size_t i = 0; i < un; ++i)
      test = std::max(test, std::max(std::fabs(ps[i]), 1.0f) * std::fabs(gs[i]) / denominator);
    if (test < 1e-6f) return final_evaluation();

    // BFGS update of the inverse Hessian, when the curvature is not
    // negligible.
    for (std::size_t i = 0; i < un; ++i) dgs[i] = gs[i] - dgs[i];
    multiply(h, un, dg.data(), hdg.data());
    float c = 0.0f, e = 0.0f, q = 0.0f, r = 0.0f;
    for (std::size_t i = 0; i < un; ++i) {
      c += xis[i] * dgs[i];
      e += hdgs[i] * dgs[i];
      q += dgs[i] * dgs[i];
      r += xis[i] * xis[i];
    }
    const bool update = c * c > std::numeric_limits<float>::epsilon() * q * r;
    const float a = update ? 1.0f / c : 0.0f, b = update ? 1.0f / e : 0.0f;
    if (update)
      for (std::size_t i = 0; i < un; ++i) dgs[i] = a * xis[i] - b * hdgs[i];
    // The next direction -H g, formed in pnew (free until the next search).
    update_and_multiply(h, un, update, a, xi.data(), b, hdg.data(), e, dg.data(), g.data(), pnew.data());
    for (std::size_t i = 0; i < un; ++i) xis[i] = -pnews[i];
  }

  log_routines::logout("quasi_newton_min: not converged at itmax");
  final_evaluation();
}

}  // namespace trv::quasi_newton_routines
