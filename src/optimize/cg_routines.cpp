// Conjugate-gradients minimisation over the state vector.
#include "optimize/cg_routines.hpp"

#include "numerics/algebra_routines.hpp"
#include "objects/memory_array.hpp"
#include "runtime/format_fields.hpp"
#include "optimize/optimizer_routines.hpp"
#include "optimize/state_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/fixed_text.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace trv::cg_routines {

namespace {

// The tolerance for the gradient test, the shortest step and the acceptance slope; it is close to
// single-precision machine epsilon.
constexpr float eps = 1.2e-7f;
// Compared against squared norms, so no square root is needed.
constexpr float eps_sq = eps * eps;

// Sums in eight lanes, so that the loops vectorise; the order of summation
// is free.
constexpr std::size_t lanes = 8;

template <class Term>
float lane_sum(std::size_t n, Term term)
{
  // For n = 19, indices 0..15 go into the eight partial sums in two blocks, 16..18 go straight
  // into sum, and the partial sums are added last. Rounding can therefore differ from a plain
  // left-to-right sum.
  float part[lanes] = {};
  std::size_t i = 0;
  for (; i + lanes <= n; i += lanes)
    for (std::size_t k = 0; k < lanes; ++k) part[k] += term(i + k);
  float sum = 0.0f;
  for (; i < n; ++i) sum += term(i);
  for (const float p : part) sum += p;
  return sum;
}

float dot(std::span<const float> a, std::span<const float> b)
{
  return lane_sum(a.size(), [&](std::size_t i) { return a[i] * b[i]; });
}

// One work array of the run, 1..nvar (one element when nvar is 0).
struct work_array {
  Array<float, 1> storage;
  std::span<float> v;
  work_array(int nvar, std::string_view name)
  {
    // At least one element is allocated even when nvar is 0; v then views only the first nvar of
    // them, which is empty for nvar 0.
    memory_array::alloc1real(storage, 1, std::max(nvar, 1), false, "conmin", name);
    v = storage.elements().first(static_cast<std::size_t>(nvar));
  }
};

// The cubic-interpolation trial step through (ap, fp, dp) and (alpha, f, dal).
float interpolate(float ap, float fp, float dp, float alpha, float f, float dal)
{
  const float u1 = dp + dal - 3.0f * (fp - f) / (ap - alpha);
  // A negative discriminant is clamped to 0 and does not produce a NaN.
  const float u2 = std::sqrt(std::max(0.0f, u1 * u1 - dp * dal));
  float at = alpha - (alpha - ap) * (dal - u1 + u2) / (dal - dp + 2.0f * u2);
  const float q = dal / dp;
  if (q <= 0.0f) {  // bracketed (a quotient that is not a number counts as positive)
    // Opposite-signed slopes bracket a minimum. The trial point must lie strictly inside the
    // interval shrunk by 1%, otherwise the midpoint is used: with ap 0 and alpha 1, a trial point
    // of 1.2 becomes 0.5. The negated test also rejects a NaN trial point.
    if (!(at >= 1.01f * std::min(alpha, ap) && at <= 0.99f * std::max(alpha, ap))) at = (ap + alpha) * 0.5f;
  } else if (dal > 0.0f) {
    // Both slopes point uphill, so the minimum lies before the smaller step. The trial point must
    // fall in (0, 0.99·min), otherwise half the smaller step is used.
    if (!(at > 0.0f && at < 0.99f * std::min(ap, alpha))) at = std::min(ap, alpha) * 0.5f;
  } else {
    // Both slopes point downhill, so the search extrapolates: the trial point must pass 1.01 times
    // the larger step, otherwise the larger step is doubled.
    if (!(at > 1.01f * std::max(ap, alpha))) at = 2.0f * std::max(ap, alpha);
  }
  return at;
}

}  // namespace

// Minimises the objective over the state vector and writes the result back to the model. It
// returns 0, or the first non-zero code from the optimizer actions. status ends as converged,
// evaluation_limit or uphill_direction, and f holds the last energy.
int conmin(int& status, float& f, energy_data& ed, int max_iterations, model& mdl, const optimize_selection& osel,
           objective_seam::objective& objective, int trace_interval, float min_atom_shift, cg_optimizer& cg)
{
  optimizer& opt = cg.opt;
  optimizer_run_status& run = opt.run_status;
  // The counters are reset so that the trace, the actions and ed.counters (steps, evaluations)
  // describe this run only.
  run.mean_shift = run.max_shift = 0.0f;
  cg.gradient_sq = 0.0f;
  opt.step = 0;
  run.n_evaluations = 0;
  status = converged;
  ed.counters[0] = ed.counters[1] = 0;

  const int nvar = osel.nstate;
  work_array state_w(nvar, "state"), sgrad_w(nvar, "sgrad"), search_w(nvar, "search"), curstat_w(nvar, "curstat"),
      curgrad_w(nvar, "curgrad"), resy_w(nvar, "resy"), ressearch_w(nvar, "ressearch");
  const std::span<float> state = state_w.v, sgrad = sgrad_w.v, search = search_w.v, curstat = curstat_w.v,
                         curgrad = curgrad_w.v, resy = resy_w.v, ressearch = ressearch_w.v;
  const std::size_t n = state.size();

  // The search starts from the model's current coordinates.
  state_routines::xyz_to_state(state_routines::coordinates_of(mdl), state, osel, mdl);
  const objective_seam::optimiser_entry entry{mdl.rsr.span_range[0], mdl.rsr.span_range[1], mdl.rsr.pairs_update};
  float alpha = 1.0f, dg = 1.0f, yy = 0.0f, dy = 0.0f;
  int failures = 0;
  float fmin = 0.0f, dg1 = 0.0f, gsq = 0.0f;
  // Counts the iterations since the last Beale restart; starting at nvar forces a restart at the
  // first accepted point.
  int nrst = nvar;
  bool rsw = true;
  bool line_start_kept = false;  // curstat holds the start of the last line search

  const auto unpack = [&] { state_routines::state_to_xyz(state, state_routines::coordinates_of(mdl), osel, mdl); };
  // One counted evaluation at `state`; true when it exceeds the limit.
  const auto evaluate = [&] {
    int ierr = 0;
    f = state_routines::state_objfunc(objective, true, mdl, osel, state, sgrad, ierr, &entry);
    run.energy = f;
    if (ierr != 0) fail();
    ++run.n_evaluations;
    ed.counters[1] = run.n_evaluations;
    if (run.n_evaluations == 1) run.initial_energy = f;
    // The evaluation that crosses the limit still counts and sets f: with max_iterations 100, the
    // 101st evaluation stops the run.
    if (run.n_evaluations > max_iterations) {
      status = evaluation_limit;
      return true;
    }
    return false;
  };
  const auto trace = [&](bool final) {
    // Dynamics fields (kinetic energy, temperature) are zero here, and the squared gradient fills
    // the general column.
    wrdeb(mdl, final, {opt.step, run.n_evaluations, fmin, run.mean_shift, run.max_shift, gsq, 0.0f, 0.0f, fmin},
          trace_interval);
  };
  // Without an action list this yields 0. A non-zero code makes conmin return at once, skipping
  // the final trace and the comparison at the finish.
  const auto actions = [&](int final) { return opt.actions ? do_optimizer_actions_(opt.actions, opt, opt.step, final) : 0; };

  bool restart = true;
  for (;;) {
    if (restart) {
      restart = false;
      if (evaluate()) break;
      nrst = nvar;
      rsw = true;
      for (std::size_t i = 0; i < n; ++i) search[i] = -sgrad[i];
      const float xsq = dot(state, state);
      gsq = dot(sgrad, sgrad);
      dg1 = -gsq;
      cg.gradient_sq = gsq;
      // The run converges when |g|² ≤ eps²·max(1, |x|²): with |x|² = 100, the gradient norm must
      // be at most 1.2e-6.
      if (gsq <= eps_sq * std::max(1.0f, xsq)) break;
    }

    // An iteration: one line search along `search`.
    const int ncalls = run.n_evaluations;
    fmin = f;
    unpack();
    trace(false);
    if (const int code = actions(0); code != 0) return code;
    // The previous step is scaled by the ratio of the old directional derivative to the new one;
    // alffun keeps the result finite.
    alpha = alffun(algebra_routines::divide2(alpha * dg, dg1));
    if (nrst == 1) alpha = 1.0f;
    // After a restart the first trial step is 1/|g| along -g, which moves the state by unit
    // length.
    if (rsw) alpha = alffun(algebra_routines::divide2(1.0f, std::sqrt(gsq)));
    ++opt.step;
    ed.counters[0] = opt.step;
    // The other point of the cubic starts at the line start: alpha 0 with value fmin and slope
    // dg1.
    float ap = 0.0f, fp = fmin, dp = dg1;
    dg = dg1;
    const float length = std::sqrt(dot(search, search));
    std::copy(state.begin(), state.end(), curstat.begin());
    std::copy(sgrad.begin(), sgrad.end(), curgrad.begin());
    line_start_kept = true;
    // The sufficient-decrease rule: f must fall by at least 1e-4·alpha·|dg|, since dg is negative.
    const float c = 0.0001f * dg;

    bool accepted = false, limit = false;
    // The loop gives up once the step alpha·|search| shrinks to eps or below; that leaves accepted
    // false.
    while (alpha * length > eps) {
      for (std::size_t i = 0; i < n; ++i) state[i] = curstat[i] + alpha * search[i];
      if (evaluate()) {
        limit = true;
        break;
      }
      const float dal = dot(search, sgrad);
      // The energy rose while the slope is still downhill, so the step jumped past a maximum. The
      // step is cut to a third and the bracket is reset to the line start.
      if (f > fmin && dal < 0.0f) {  // passed a local maximum
        alpha = alffun(alpha / 3.0f);
        ap = 0.0f;
        fp = fmin;
        dp = dg;
        continue;
      }
      const float slope = std::fabs(dal / dg);
      // Acceptance needs enough decrease and a slope ratio of at most 0.9, plus either two or more
      // evaluations in this search or an almost flat slope.
      if (f <= alpha * c + fmin && slope <= 0.9f && (run.n_evaluations - ncalls > 1 || slope <= eps)) {
        accepted = true;
        break;
      }
      const float at = interpolate(ap, fp, dp, alpha, f, dal);
      ap = alpha;
      fp = f;
      dp = dal;
      alpha = alffun(at);
    }
    if (limit) break;
    if (!accepted) {  // the line search failed: restart along the steepest descent
      // Only failures of a steepest-descent search are counted and reported (messages 610 and
      // 611); the restart then re-evaluates at the last trial point.
      if (rsw) {
        ++failures;
        alpha = 1.0f;
        if (failures == 1) io_routines::wrtmsg(610, "conmin");
        if (failures == 2) io_routines::wrtmsg(611, "conmin");
      }
      restart = true;
      continue;
    }

    // The accepted point.
    gsq = dot(sgrad, sgrad);
    cg.gradient_sq = gsq;
    // The shifts are measured from the line start in curstat to the accepted state; the run
    // converges when the largest shift is at most min_atom_shift.
    state_routines::movsiz(curstat, state, osel, mdl.rigid_bodies, run.max_shift, run.mean_shift,
                           ed.shift_since_update);
    if (convergence(run.max_shift, min_atom_shift)) break;
    // After scaling, search holds the step actually taken.
    for (std::size_t i = 0; i < n; ++i) search[i] *= alpha;
    // Successive gradients that are far from orthogonal (|g_old·g|/|g|² > 0.2) force a Beale
    // restart.
    if (std::fabs(algebra_routines::divide2(dot(curgrad, sgrad), gsq)) > 0.2f) nrst = nvar;
    if (nrst == nvar) {  // Beale restart
      // The gradient change and the step are stored as the restart pair, with their products yy
      // and dy.
      for (std::size_t i = 0; i < n; ++i) resy[i] = sgrad[i] - curgrad[i];
      std::copy(search.begin(), search.end(), ressearch.begin());
      yy = dot(resy, resy);
      dy = dot(resy, ressearch);
    }
    // The restart matrix times the gradient (the divisions are not guarded:
    // a zero divisor ends the run as an uphill or failing direction).
    const float a = dot(sgrad, ressearch), b = dot(sgrad, resy);
    const float u1 = a / -yy, u2 = 2.0f * a / dy - b / yy, u3 = dy / yy;
    // curstat is reused as scratch for the new direction, so the line start is no longer
    // available.
    for (std::size_t i = 0; i < n; ++i) curstat[i] = -u3 * sgrad[i] - u1 * resy[i] - u2 * ressearch[i];
    line_start_kept = false;
    if (nrst != nvar) {  // the update with the current step
      const float a2 = sprod3(sgrad, curgrad, ressearch), b2 = sprod3(sgrad, curgrad, resy);
      const float w1 = a2 / -yy, w2 = 2.0f * a2 / dy + b2 / -yy, w3 = sprod3(sgrad, curgrad, search);
      float u4 = 0.0f;
      // vadd4 overwrites curgrad in place, so cgv and the update below use the new vector and not
      // the old gradient.
      vadd4(u3, sgrad, curgrad, resy, ressearch, w1, w2, u4);
      const float sg = dot(search, sgrad), cgv = dot(curgrad, sgrad);
      const float z1 = sg / -w3, z2 = ((u4 / w3 + 1.0f) / w3) * sg - cgv / w3;
      for (std::size_t i = 0; i < n; ++i) curstat[i] = curstat[i] - z1 * curgrad[i] - z2 * search[i];
    }
    std::copy(curstat.begin(), curstat.end(), search.begin());
    dg1 = dot(search, sgrad);
    // A positive slope along the new direction is not a descent direction, and the run stops.
    if (dg1 > 0.0f) {
      status = uphill_direction;
      break;
    }
    // After a restart iteration nrst goes from nvar to 1, and it counts up from there.
    if (nrst == nvar) nrst = 0;
    ++nrst;
    rsw = false;
  }

  // Finish.
  unpack();
  trace(true);
  if (const int code = actions(-1); code != 0) return code;
  // The loop ended inside a line search, so the start of that search is evaluated and the
  // lower-energy point is kept.
  if (line_start_kept) {  // keep the lower of the last point and the line search's start
    std::vector<float> saved(state.begin(), state.end());
    std::copy(curstat.begin(), curstat.end(), state.begin());
    int ierr = 0;
    const float f2 = state_routines::state_objfunc(objective, false, mdl, osel, state, sgrad, ierr, &entry);
    if (ierr != 0) fail();
    if (f > f2) {
      f = f2;
      run.energy = f2;
    } else {
      std::copy(saved.begin(), saved.end(), state.begin());
      unpack();
    }
  }
  return 0;
}

std::string trace_line(const trace_values& v)
{
  namespace ff = format_fields;
  // Fixed-width columns: two integers of width 7, then the energies at width 16 with 5 decimals;
  // trailing blanks are trimmed.
  std::string line = ff::integer(v.step, 7) + ff::integer(v.count, 7) + ff::fixed(v.objective, 16, 5) +
                     ff::fixed(v.mean_shift, 8, 4) + ff::fixed(v.max_shift, 8, 4) + ff::general(v.general) +
                     ff::fixed(v.kinetic, 16, 5) + ff::fixed(v.temperature, 9, 2) + ff::fixed(v.total, 16, 5);
  return std::string(rtrim_blanks(line));
}

void wrdeb(model& mdl, bool final, const trace_values& v, int interval)
{
  if (interval < 1 || !io_routines::isopenf(mdl.trace_file)) return;
  const bool multiple = v.step % interval == 0;
  // Steps that are multiples of interval are written during the run; the final line is written
  // only when its step is not a multiple. With interval 5, step 10 is written once, and a finish
  // at step 12 adds a line.
  if (final == multiple) return;
  io_routines::writelinef(mdl.trace_file, trace_line(v));
}

// Converged once the largest shift is at most the threshold.
bool convergence(float a, float b) { return a <= b; }

float sprod3(std::span<const float> a, std::span<const float> b, std::span<const float> c)
{
  // The sum of (a - b)·c over all elements.
  return lane_sum(a.size(), [&](std::size_t i) { return (a[i] - b[i]) * c[i]; });
}

void vadd4(float s1, std::span<const float> a, std::span<float> b, std::span<const float> c,
           std::span<const float> d, float s2, float s3, float& sum)
{
  sum = lane_sum(a.size(), [&](std::size_t i) {
    // e is taken before b[i] is overwritten. Each index is visited exactly once, so the in-place
    // write is counted once in the sum of e times the new b.
    const float e = a[i] - b[i];
    b[i] = c[i] * s2 + d[i] * s3 + s1 * e;
    return e * b[i];
  });
}

float alffun(float x)
{
  // A NaN step becomes 1e9. Infinite steps are clamped to ±1e9, so the state stays finite.
  if (std::isnan(x)) return 1.0e9f;
  return std::max(-1.0e9f, std::min(x, 1.0e9f));
}

}  // namespace trv::cg_routines
