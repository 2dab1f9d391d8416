// Molecular dynamics.
#include "optimize/md_routines.hpp"

#include "numerics/ranlib_routines.hpp"
#include "optimize/optimizer_routines.hpp"
#include "optimize/rigid_body_motion.hpp"
#include "optimize/state_routines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/string_routines.hpp"

#include <algorithm>
#include <cmath>

namespace trv::md_routines {

namespace {

namespace rb = rigid_body_routines;

constexpr float mass = 0.012011f;          // kg/mol, every atom
constexpr float half_mass = 0.0060055f;
constexpr float conversion = 4.1868e-7f;   // kcal/(mol A) / (kg/mol) -> A/fs^2
constexpr float half_gas_constant = 0.00099293f;
constexpr float random_bound = 8.5e37f;
constexpr float smallest_time_step = 0.0001f;
constexpr float rescaling_threshold = 1e-6f;

// Turns a 1-based atom number into an array position: atom 1 is position 0.
std::size_t at(int atom) { return static_cast<std::size_t>(atom - 1); }

float gaussian(random_state& rng, float spread)
{
  // One draw with mean 0 and spread `spread`, bounded to ±random_bound. Each call advances `rng`,
  // so the order of the calls fixes the trajectory.
  return ranlib_routines::ran22(rng, 0.0f, spread, -random_bound, random_bound);
}

float velocity_spread(float temperature) { return std::sqrt(8.31441e-10f * temperature / mass); }

float random_force_spread(float temperature, float friction, float dt)
{
  return 68.8708f * std::sqrt(0.024022f * temperature * friction / dt);
}

// Shift sums of one step.
struct step_shifts {
  // The sum of the shifts of the step, used for the mean.
  float sum = 0.0f;
  float largest = 0.0f;
  // Moved atoms so far; the rigid-body step also receives it.
  int count = 0;
};

// Caps the velocity of free atom `a`, moves it and counts its shift.
void move_atom(md_system& sys, std::size_t a, float dt, float vcap, step_shifts& shifts)
{
  // Capping comes before the move, so no axis moves further than vcap dt, which is cap_atom_shift.
  cap_velocities(sys.vx[a], sys.vy[a], sys.vz[a], vcap);
  sys.x[a] += sys.vx[a] * dt;
  sys.y[a] += sys.vy[a] * dt;
  sys.z[a] += sys.vz[a] * dt;
  // The shift is the length of the capped velocity times dt, so a diagonal move can exceed
  // cap_atom_shift, up to sqrt(3) times it when all three axes are capped.
  const float shift =
      std::sqrt(sys.vx[a] * sys.vx[a] + sys.vy[a] * sys.vy[a] + sys.vz[a] * sys.vz[a]) * dt;
  shifts.sum += shift;
  shifts.largest = std::max(shifts.largest, shift);
  ++shifts.count;
}

// The selected bodies' step, then the step's shifts into opt and the
// energy data.
void finish_step(optimizer& opt, md_system& sys, float dt, float vcap, step_shifts& shifts)
{
  // The bodies step after every atom has moved; they receive the running count and pointers to the
  // sum and the largest shift.
  if (sys.sel.nrigid_sel > 0)
    rb::rigid_bodies_md_step(sys.mdl.rigid_bodies, sys.x, sys.y, sys.z, vcap, dt, shifts.count,
                             {&shifts.sum, &shifts.largest});
  sys.edat.shift_since_update += shifts.largest;
  opt.run_status.max_shift = shifts.largest;
  // The mean is 0 when nothing moved, which avoids a division by zero.
  opt.run_status.mean_shift = shifts.count > 0 ? shifts.sum / static_cast<float>(shifts.count) : 0.0f;
}

// Calls body(a) for every free atom a (0-based position in the arrays),
// in selection order.
template <class Body>
void for_free_atoms(const optimize_selection& sel, Body body)
{
  // inds holds 1-based atom numbers, and its entries 1 to natm_free are the free atoms.
  for (int i = 1; i <= sel.natm_free; ++i) body(at(sel.inds(i)));
}

std::span<float> atom_span(Array<float, 1>& v, int natm_all)
{
  // The velocity span covers the array's count clamped to [0, natm_all], so a longer array is seen
  // only up to natm_all, and a negative natm_all gives an empty span.
  return {v.data(), static_cast<std::size_t>(std::clamp<std::int64_t>(v.count(), 0, std::max(natm_all, 0)))};
}

// Self-guiding needs a guide time: 216 and ierr 1 when it is 0, else ierr 0.
bool no_guide_time(const md_optimizer& md, const char* routine, int& ierr)
{
  ierr = md.guide_time == 0.0f ? 1 : 0;
  if (ierr != 0) io_routines::wrtmsg(216, routine);
  return ierr != 0;
}

void refuse(const char* what, float value, const char* must_be, int& ierr)
{
  io_routines::wrtmsg(951, "check_md_settings", {.R = {value}, .S = {what, must_be}});
  ierr = 1;
}

}  // namespace

md_system system_of(model& mdl, const optimize_selection& sel, energy_data& edat)
{
  const int n = mdl.cd.natmtot;
  const auto xyz = state_routines::coordinates_of(mdl);
  const auto dv = state_routines::gradients_of(mdl);
  return {mdl, sel, edat, xyz.x, xyz.y, xyz.z, atom_span(mdl.vx, n), atom_span(mdl.vy, n), atom_span(mdl.vz, n),
          dv.x, dv.y, dv.z};
}

void check_md_settings(float temperature, float friction, float cap_atom_shift, float guide_time, int& ierr)
{
  ierr = 0;
  // Only the first refusal is reported. !(value >= 0) also refuses NaN, e.g. a NaN friction is
  // "not zero or positive".
  const auto non_negative = [&](const char* what, float value) {
    if (ierr == 0 && !(value >= 0.0f)) refuse(what, value, "zero or positive", ierr);
  };
  non_negative("TEMPERATURE", temperature);
  non_negative("friction", friction);
  non_negative("CAP_ATOM_SHIFT", cap_atom_shift);
  if (ierr == 0 && std::isnan(guide_time)) refuse("guide_time", guide_time, "a number", ierr);
}

void prepare_run_arrays(md_optimizer& md, int natm, const char* routine)
{
  // At least one element, so a model with no atoms still gets usable arrays.
  const int n = std::max(natm, 1);
  md.xmin.resize(1, n, false, routine, "xmin");
  md.ymin.resize(1, n, false, routine, "ymin");
  md.zmin.resize(1, n, false, routine, "zmin");
  if (md.guide_factor != 0.0f) {
    md.guide_x.resize(1, n, false, routine, "guide_x");
    md.guide_y.resize(1, n, false, routine, "guide_y");
    md.guide_z.resize(1, n, false, routine, "guide_z");
    // randf holds one random force per axis (rows 1 to 3) for each atom.
    if (md.friction != 0.0f) md.randf.resize({Bounds{1, 3}, Bounds{1, n}}, false, routine, "randf");
  }
}

void release_run_arrays(md_optimizer& md)
{
  for (auto* a : {&md.xmin, &md.ymin, &md.zmin, &md.guide_x, &md.guide_y, &md.guide_z}) a->release();
  md.randf.release();
}

// ---- Steps -----------------------------------------------------------------

void md_step(optimizer& opt, md_system& sys, float dtf, float dt, float vcap)
{
  step_shifts shifts;
  for_free_atoms(sys.sel, [&](std::size_t a) {
    // dtf is negative, so the velocity changes against the gradient, which is downhill.
    sys.vx[a] += dtf * sys.gx[a];
    sys.vy[a] += dtf * sys.gy[a];
    sys.vz[a] += dtf * sys.gz[a];
    move_atom(sys, a, dt, vcap, shifts);
  });
  finish_step(opt, sys, dt, vcap, shifts);
}

void lang_step(md_optimizer& md, md_system& sys, float dtf, float dt, float vcap, random_state& rng)
{
  const float gamma = md.friction;
  // The update ((1 - h) v + dtf (g + r)) / (1 + h) damps by friction: gamma 0.01 and dt 2 give h
  // 0.01, so the old velocity keeps 0.99/1.01 of itself.
  const float h = gamma * dt / 2.0f;
  const float spread = random_force_spread(md.md_work.temperature, gamma, dt);
  step_shifts shifts;
  for_free_atoms(sys.sel, [&](std::size_t a) {
    float r[3];
    // Three draws for each atom just before its own update, atom after atom in selection order.
    get_random_force(r, spread, rng);
    sys.vx[a] = ((1.0f - h) * sys.vx[a] + dtf * (sys.gx[a] + r[0])) / (1.0f + h);
    sys.vy[a] = ((1.0f - h) * sys.vy[a] + dtf * (sys.gy[a] + r[1])) / (1.0f + h);
    sys.vz[a] = ((1.0f - h) * sys.vz[a] + dtf * (sys.gz[a] + r[2])) / (1.0f + h);
    move_atom(sys, a, dt, vcap, shifts);
  });
  finish_step(md.opt, sys, dt, vcap, shifts);
}

void guided_md_step(md_optimizer& md, md_system& sys, float dtf, float dt, float vcap, int& ierr)
{
  if (no_guide_time(md, "guided_md_step", ierr)) return;
  // a_g weighs the current step in the running guide average: dt 1 and guide_time 100 keep 99% of
  // the old guide value.
  const float a_g = dt / md.guide_time;
  const float lambda = md.guide_factor;
  step_shifts shifts;
  const auto component = [&](float& guide, float& v, float g) {
    // The guide is updated first, and the velocity below uses the new value.
    guide = (1.0f - a_g) * guide + a_g * (lambda * guide - g);
    v += dtf * (g - lambda * guide);
  };
  for_free_atoms(sys.sel, [&](std::size_t a) {
    // The guide arrays are indexed by 1-based atom number.
    const int atom = static_cast<int>(a) + 1;
    component(md.guide_x(atom), sys.vx[a], sys.gx[a]);
    component(md.guide_y(atom), sys.vy[a], sys.gy[a]);
    component(md.guide_z(atom), sys.vz[a], sys.gz[a]);
    move_atom(sys, a, dt, vcap, shifts);
  });
  finish_step(md.opt, sys, dt, vcap, shifts);
}

void guided_lang_step(md_optimizer& md, md_system& sys, float dtf, float dt, float vcap, random_state& rng,
                      int& ierr)
{
  if (no_guide_time(md, "guided_lang_step", ierr)) return;
  const float a_g = dt / md.guide_time;
  const float gamma = md.friction;
  const float lambda = md.guide_factor;
  const float h = gamma * dt / 2.0f;
  const float spread = random_force_spread(md.md_work.temperature, gamma, dt);
  Array<float, 1>* guides[3] = {&md.guide_x, &md.guide_y, &md.guide_z};
  const std::span<float> v[3] = {sys.vx, sys.vy, sys.vz};
  const std::span<const float> g[3] = {sys.gx, sys.gy, sys.gz};

  // Pass 1: random forces, guide values from the friction force of the
  // current velocity, and the sums over the half-step velocities.
  float u_sum = 0.0f, v_sum = 0.0f;
  for_free_atoms(sys.sel, [&](std::size_t a) {
    const int atom = static_cast<int>(a) + 1;
    float r[3];
    get_random_force(r, spread, rng);
    for (int c = 0; c < 3; ++c) {
      // The draws are stored so that pass 2 uses the same random forces without drawing again.
      md.randf(c + 1, atom) = r[c];
      float& guide = (*guides[c])(atom);
      // The guide averages the friction force of the current velocity, divided by `conversion` to
      // bring it into force units.
      guide = (1.0f - a_g) * guide + a_g * mass * gamma * v[c][a] / conversion;
      const float w = v[c][a] + (dtf / 2.0f) * (g[c][a] + r[c] - lambda * guide);
      u_sum += guide * w;
      v_sum += w * w;
    }
  });
  // With no half-step motion at all the guiding term counts as 0.
  const float guiding = v_sum != 0.0f ? (1.0f + h) * conversion * lambda * u_sum / (mass * v_sum) : 0.0f;
  // With h (gamma + guiding) = 0.01, d = 1/1.01 ≈ 0.990 and e = 2d - 1 ≈ 0.980, so the old
  // velocity is scaled by e.
  const float d = 1.0f / (1.0f + h * (gamma + guiding));
  const float e = 2.0f * d - 1.0f;

  step_shifts shifts;
  // Pass 2 needs u_sum and v_sum over every atom, so it runs as a separate loop after pass 1.
  for_free_atoms(sys.sel, [&](std::size_t a) {
    const int atom = static_cast<int>(a) + 1;
    for (int c = 0; c < 3; ++c)
      v[c][a] = e * v[c][a] + d * dtf * (g[c][a] + md.randf(c + 1, atom) - lambda * (*guides[c])(atom));
    move_atom(sys, a, dt, vcap, shifts);
  });
  finish_step(md.opt, sys, dt, vcap, shifts);
}

void assign_velocities(const md_optimizer& md, md_system& sys, random_state& rng)
{
  const float spread = velocity_spread(md.md_work.temperature);
  for_free_atoms(sys.sel, [&](std::size_t a) {
    sys.vx[a] = gaussian(rng, spread);
    sys.vy[a] = gaussian(rng, spread);
    sys.vz[a] = gaussian(rng, spread);
  });
  // The bodies draw after every atom, which fixes the order of the draws on `rng`.
  if (sys.sel.nrigid_sel > 0) rb::rigid_bodies_speeda(sys.mdl.rigid_bodies, rng, md.md_work.temperature);
}

void rescale_velocities(float current, const md_optimizer& md, md_system& sys)
{
  // The negated test also skips NaN, and it avoids scaling from a temperature near zero.
  if (!(current > rescaling_threshold)) return;
  // Kinetic energy grows with s squared: target 300 with current 330 gives s ≈ 0.9535, which
  // brings the temperature back to 300.
  const float s = std::sqrt(md.md_work.temperature / current);
  for_free_atoms(sys.sel, [&](std::size_t a) {
    sys.vx[a] *= s;
    sys.vy[a] *= s;
    sys.vz[a] *= s;
  });
  if (sys.sel.nrigid_sel > 0) rb::rigid_bodies_equil(sys.mdl.rigid_bodies, s);
}

void cap_velocities(float& vx, float& vy, float& vz, float cap)
{
  // copysign keeps the direction: v = -5 with cap 2 becomes -2.
  for (float* v : {&vx, &vy, &vz}) *v = std::copysign(std::min(std::fabs(*v), cap), *v);
}

float ekinetic(const md_system& sys)
{
  float sum = 0.0f;
  for_free_atoms(sys.sel, [&](std::size_t a) {
    sum += sys.vx[a] * sys.vx[a] + sys.vy[a] * sys.vy[a] + sys.vz[a] * sys.vz[a];
  });
  return half_mass * sum;
}

float tmpkin(float e, int n) { return n < 1 ? 0.0f : e / (0.5f * static_cast<float>(n) * 0.00198586f); }

void copyxyz(std::span<const float> sx, std::span<const float> sy, std::span<const float> sz, std::span<float> tx,
             std::span<float> ty, std::span<float> tz, const optimize_selection& sel, const model& mdl)
{
  for_free_atoms(sel, [&](std::size_t a) {
    tx[a] = sx[a];
    ty[a] = sy[a];
    tz[a] = sz[a];
  });
  // The bodies are copied after the free atoms.
  if (sel.nrigid_sel > 0) rb::rigid_bodies_copyxyz(mdl.rigid_bodies, sx, sy, sz, tx, ty, tz);
}

void get_random_force(float (&r)[3], float spread, random_state& rng)
{
  for (float& v : r) v = gaussian(rng, spread);
}

// ---- The run -----------------------------------------------------------------

void md(const md_settings& settings, random_state& rng, md_optimizer& md, engine_support::run_binding& run,
        const engine_support::trace_writer& trace, int trace_interval, int& ierr)
{
  // Checked before anything changes, so a refusal leaves the model and the record as they were.
  check_md_settings(md.md_work.temperature, md.friction, settings.cap_atom_shift, md.guide_time, ierr);
  if (ierr != 0) return;
  optimizer& opt = md.opt;
  md_run_values& w = md.md_work;
  opt.run_status.mean_shift = 0.0f;
  opt.run_status.max_shift = 0.0f;
  opt.run_status.n_evaluations = 0;
  // Recorded once and passed to every evaluation of the run.
  const objective_seam::optimiser_entry entry = engine_support::restraint_entry(run.mdl.rsr);
  md_system sys = system_of(run.mdl, run.sel, run.edat);
  const int n_dof = run.sel.nstate;
  const bool bodies = run.sel.nrigid_sel > 0;

  // The velocities are drawn before the time step is checked, so a rejected time step has already
  // consumed draws from `rng`.
  if (settings.init_velocities) assign_velocities(md, sys, rng);
  const float dt = settings.time_step;
  // The negated test also rejects NaN.
  if (!(dt >= smallest_time_step)) {
    io_routines::wrtmsg(609, "md", {.R = {dt}});
    ierr = 1;
    return;
  }
  // For dt 1 fs, dtf ≈ -3.486e-5. vcap is a per-axis speed: cap 0.4 A at dt 4 fs gives 0.1 A/fs.
  const float dtf = -dt * conversion / mass;
  const float vcap = settings.cap_atom_shift / dt;

  prepare_run_arrays(md, run.mdl.cd.natm, "md");  // kept as they are when the caller sized them
  // A view of the whole of one of the lowest-energy arrays.
  const auto lowest = [](Array<float, 1>& v) {
    return std::span<float>(v.data(), static_cast<std::size_t>(v.count()));
  };
  const auto evaluate = [&] {
    // The energy is stored even when the evaluation fails, but only a successful one is counted
    // and turned into rigid-body forces.
    const float f = run.objective.evaluate(true, &entry, ierr);
    opt.run_status.energy = f;
    if (ierr != 0) return f;
    ++opt.run_status.n_evaluations;
    engine_support::set_calls(run.edat, opt.run_status.n_evaluations);
    if (bodies) rb::rigid_bodies_force(run.mdl.rigid_bodies, sys.x, sys.y, sys.z, sys.gx, sys.gy, sys.gz);
    return f;
  };
  const auto kinetic = [&] {
    w.kinetic_energy = ekinetic(sys) / conversion;
    if (bodies) w.kinetic_energy += rb::rigid_bodies_ekinetic(run.mdl.rigid_bodies) / conversion;
    // nstate serves as the number of degrees of freedom; with none, the temperature is 0.
    w.current_temperature = n_dof < 1 ? 0.0f : w.kinetic_energy / (static_cast<float>(n_dof) * half_gas_constant);
  };
  const auto trace_step = [&](bool final, int step, float f) {
    // An empty writer means no tracing.
    if (!trace) return;
    trace({.final = final, .step = step, .column2 = step, .value = f, .mean_shift = opt.run_status.mean_shift,
           .max_shift = opt.run_status.max_shift, .gsq = 0.0f, .kinetic = w.kinetic_energy,
           .temperature = w.current_temperature, .total = f + w.kinetic_energy, .interval = trace_interval});
  };
  const auto actions = [&](int final) {
    // The actions get the step, with 0 during the run and -1 at the end; a non-zero result ends
    // the run at once.
    if (opt.actions != nullptr) ierr = do_optimizer_actions_(opt.actions, opt, opt.step, final);
    return ierr == 0;
  };

  float f = evaluate();
  // Stored before the flag is checked, so a failed first evaluation still leaves its value here.
  opt.run_status.initial_energy = f;
  if (ierr != 0) return;
  // The starting point is the first lowest-energy point.
  copyxyz(sys.x, sys.y, sys.z, lowest(md.xmin), lowest(md.ymin), lowest(md.zmin), run.sel, run.mdl);
  w.energy_min = w.energy_max = w.energy_average = f;
  // Sums of squares accumulate here until the end of the run.
  w.energy_sd = f * f;
  w.shift_axis_average = 0.0f;
  w.energy_min_step = w.energy_max_step = 0;
  kinetic();
  opt.step = 0;
  trace_step(false, 0, f);
  if (!actions(0)) return;

  const bool langevin = md.friction != 0.0f;
  const bool guided = md.guide_factor != 0.0f;
  int step = 1;
  // After a full run `step` is max_iterations + 1, which the final trace line uses.
  for (; step <= settings.max_iterations; ++step) {
    opt.step = step;
    engine_support::set_iterations(run.edat, step);
    // Both guide_factor and friction non-zero select guided Langevin steps; neither selects plain
    // steps.
    if (guided && langevin) guided_lang_step(md, sys, dtf, dt, vcap, rng, ierr);
    else if (guided) guided_md_step(md, sys, dtf, dt, vcap, ierr);
    else if (langevin) lang_step(md, sys, dtf, dt, vcap, rng);
    else md_step(opt, sys, dtf, dt, vcap);
    if (ierr != 0) return;
    f = evaluate();
    if (ierr != 0) return;
    kinetic();
    // Because of the else-if, a step that sets a new minimum never sets the maximum.
    if (f < w.energy_min) {
      w.energy_min = f;
      w.energy_min_step = step;
      copyxyz(sys.x, sys.y, sys.z, lowest(md.xmin), lowest(md.ymin), lowest(md.zmin), run.sel, run.mdl);
    } else if (f > w.energy_max) {
      w.energy_max = f;
      w.energy_max_step = step;
    }
    w.energy_average += f;
    w.energy_sd += f * f;
    w.shift_axis_average += opt.run_status.mean_shift;
    trace_step(false, step, f);
    if (!actions(0)) return;
    // Rescaling follows the actions: with equilibrate 10 it happens after steps 10, 20 and so on.
    if (settings.equilibrate >= 1 && step % settings.equilibrate == 0)
      rescale_velocities(w.current_temperature, md, sys);
  }

  const int last = opt.step;
  // Step 0 counts as a sample: 100 steps give 101 energies.
  const auto samples = static_cast<float>(last + 1);
  w.energy_average /= samples;
  // sd = sqrt(mean of squares - mean squared), kept from going negative through rounding: energies
  // 1 and 3 give mean 2, mean square 5 and sd 1.
  w.energy_sd = std::sqrt(std::max(0.0f, w.energy_sd / samples - w.energy_average * w.energy_average));
  // Step 0 has no shift, so the average is over steps only.
  if (last > 0) w.shift_axis_average /= static_cast<float>(last);
  // Unless md_return holds FINAL, the lowest-energy coordinates go back into the model.
  if (!string_routines::strgin(settings.md_return, "FINAL"))
    copyxyz(lowest(md.xmin), lowest(md.ymin), lowest(md.zmin), sys.x, sys.y, sys.z, run.sel, run.mdl);
  trace_step(true, step, f);
  // The final action's result is left in ierr.
  actions(-1);
}

}  // namespace trv::md_routines
