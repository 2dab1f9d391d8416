// Molecular dynamics on the objective function: plain leapfrog steps
// (velocity from the gradient, then position from the velocity), Langevin
// dynamics (friction and random force), self-guided dynamics and
// self-guided Langevin dynamics, with velocity initialisation, rescaling to
// the target temperature and the run statistics of the `md_optimizer`
// record.
//
// Units: A, fs, kcal/mol; every atom has the mass of carbon (0.012011
// kg/mol) and 4.1868e-7 turns kcal/(mol A) per kg/mol into A/fs^2. All
// arithmetic is single precision. Only the free atoms of the optimize
// selection and its selected rigid bodies move; per-atom loops run over
// the free-atom list. Gaussian draws come from ranlib_routines::ran22 over
// the caller's random-number state, in the order documented per procedure,
// so a seed fixes the trajectory.
#pragma once

#include "objects/memory_md_optimizer.hpp"
#include "objects/random_state.hpp"
#include "optimize/engine_support.hpp"

#include <span>
#include <string_view>

namespace trv::md_routines {

// The per-atom arrays a step works on (all atoms of the model, pseudo
// atoms included) and what it reports to: the model (rigid bodies), the
// optimize selection and the energy data (accumulated shift).
struct md_system {
  model& mdl;
  const optimize_selection& sel;
  energy_data& edat;
  std::span<float> x, y, z;
  std::span<float> vx, vy, vz;
  std::span<const float> gx, gy, gz;  // the gradient of the latest evaluation
};
// The model's coordinates, velocities and gradients.
md_system system_of(model& mdl, const optimize_selection& sel, energy_data& edat);

// The settings of one run.
struct md_settings {
  int equilibrate = 0;         // rescaling interval in steps; below 1 no rescaling
  std::string_view md_return;  // the word "FINAL" keeps the last coordinates
  bool init_velocities = false;
  float time_step = 0.0f;      // fs
  float cap_atom_shift = 0.0f; // largest displacement per axis and step (A)
  int max_iterations = 0;      // number of steps
};

// Refuses, with message 951 (tag "check_md_settings") and ierr 1, a
// negative or NaN temperature, friction or cap_atom_shift and a NaN guide
// time; ierr 0 otherwise. A negative guide time is allowed.
void check_md_settings(float temperature, float friction, float cap_atom_shift, float guide_time, int& ierr);

// The record's per-atom arrays of a run for `natm` real atoms: xmin, ymin,
// zmin, the guide arrays when guide_factor is not 0, randf when friction
// is not 0 as well (new space zero-filled); release_run_arrays frees all.
void prepare_run_arrays(md_optimizer& md, int natm, const char* routine);
void release_run_arrays(md_optimizer& md);

// One run of max_iterations steps from the model's coordinates and
// velocities at md.md_work.temperature, with the integrator chosen by
// md.friction and md.guide_factor. Every trace line goes to `trace` with
// `trace_interval`; the actions run at step 0, after every step and at the
// final call. Afterwards the model holds the lowest-energy coordinates (or
// the last ones, with "FINAL") and the last velocities. ierr: 1 with
// message 609 for a time step below 0.0001 or NaN (velocities already
// drawn), 216 for self-guiding with guide time 0, 951 for the settings that
// check_md_settings refuses (nothing changed), the objective's flag, or an
// action's non-zero result.
void md(const md_settings& settings, random_state& rng, md_optimizer& md, engine_support::run_binding& run,
        const engine_support::trace_writer& trace, int trace_interval, int& ierr);

// ---- The pieces of a step ----------------------------------------------------
// Each step moves the free atoms (v from the gradient, capped per axis at
// vcap, x += v dt) and the selected rigid bodies, sets opt's mean and
// largest atomic shift of the step and adds the largest to the energy
// data's accumulated shift. dtf = -dt 4.1868e-7 / 0.012011.

// Plain dynamics.
void md_step(optimizer& opt, md_system& sys, float dtf, float dt, float vcap);
// Langevin dynamics (friction md.friction, target md.md_work.temperature):
// three random-force draws per free atom, x then y then z.
void lang_step(md_optimizer& md, md_system& sys, float dtf, float dt, float vcap, random_state& rng);
// Self-guided dynamics; guide time 0 gives message 216 and ierr 1.
void guided_md_step(md_optimizer& md, md_system& sys, float dtf, float dt, float vcap, int& ierr);
// Self-guided Langevin dynamics (random forces kept in md.randf); guide
// time 0 gives message 216 and ierr 1.
void guided_lang_step(md_optimizer& md, md_system& sys, float dtf, float dt, float vcap, random_state& rng,
                      int& ierr);

// Maxwell-Boltzmann velocities at md.md_work.temperature: vx, vy, vz of
// each free atom in selection order, then the selected rigid bodies.
void assign_velocities(const md_optimizer& md, md_system& sys, random_state& rng);
// Scales the velocities to md.md_work.temperature from the kinetic
// temperature `current` (nothing at 1e-6 K or below).
void rescale_velocities(float current, const md_optimizer& md, md_system& sys);
// Each component to sign(v) min(|v|, cap).
void cap_velocities(float& vx, float& vy, float& vz, float cap);
// 0.0060055 times the sum of v^2 over the free atoms.
float ekinetic(const md_system& sys);
// The kinetic temperature of energy e over n degrees of freedom; 0 when
// n < 1.
float tmpkin(float e, int n);
// Copies the free atoms' and the selected bodies' coordinates.
void copyxyz(std::span<const float> sx, std::span<const float> sy, std::span<const float> sz, std::span<float> tx,
             std::span<float> ty, std::span<float> tz, const optimize_selection& sel, const model& mdl);
// Three Gaussian draws of mean 0 and standard deviation `spread`.
void get_random_force(float (&r)[3], float spread, random_state& rng);

}  // namespace trv::md_routines
