// The exported optimizer family (<tarvesse/optimizer.h>): the one-call
// optimizer objects, the periodic actions of any optimizer, the runs and
// the state optimizer that the embedding program drives call by call.
// No handle is checked (a null or stale one is the caller's error), except
// that the releases ignore a null one.
//
// A run function gathers the per-group arrays of the model's current
// schedule step, calls its driver and hands back the optimizer's energy
// whatever happened; an action's non-zero result becomes the error flag
// unchanged.
#include <tarvesse/optimizer.h>

#include "interface/c_arguments.hpp"
#include "modelio/selection_routines.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "objects/memory_state_optimizer.hpp"
#include "objects/restr_common.hpp"
#include "optimize/objective_binding.hpp"
#include "optimize/optimize_module.hpp"
#include "optimize/optimizer_routines.hpp"
#include "optimize/state_routines.hpp"
#include "runtime/c_utilities.hpp"
#include "runtime/failure.hpp"

#include <algorithm>
#include <vector>

using namespace trv;

namespace {

// The handle must point to a live record of exactly this type; the cast is unchecked, so a handle
// of another kind is read as if it were a Record.
template <class Record>
Record& record_of(void* handle)
{
  return *static_cast<Record*>(handle);
}

// Turns the 64-bit integer address that a _new_f routine returns back into a pointer, going
// through intptr_t so the conversion follows the platform's pointer width.
void* handle_of(std::int64_t address) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(address)); }

// The body of a release: `release` on the record, nothing for a null
// handle (a caller may free what a failed new gave it).
template <class Record, class Release>
void release_handle(const char* routine, void* handle, Release&& release)
{
  if (handle == nullptr) return;
  // The release runs inside c_boundary with no error flag, because a release has no error result
  // to hand back.
  c_boundary(routine, nullptr, [&] { release(record_of<Record>(handle)); });
}

// The frame of a run function: runs `driver` (which returns 0 or an
// action's result), then copies the optimizer's energy to `energy`, also
// when the driver failed, and stores an action's result in `ierr`.
template <class Driver>
void run_function(const trv::optimizer& opt, float* energy, int* ierr, Driver&& driver)
{
  // Starts at 0, so a driver that throws never reaches the ierr write below; the failure is left
  // to the caller's c_boundary.
  int code = 0;
  // The catch copies the energy before rethrowing, so the caller still sees the energy the
  // optimizer reached before it failed.
  try {
    code = driver();
  } catch (...) {
    *energy = opt.run_status.energy;
    throw;
  }
  *energy = opt.run_status.energy;
  // Only a non-zero result is written, and only when ierr is given. For example, a driver result
  // of 3 sets *ierr to 3, while a result of 0 leaves whatever the caller put there.
  if (code != 0 && ierr) *ierr = code;
}

// Conjugate-gradient run. Its options come from the call, with tracing fixed off, and the cg
// record is passed through so the driver works on that optimizer's state.
void trv_cg_optimize_f(cg_optimizer& cg, model& mdl, energy_data& ed, libraries& libs, const int* atoms, const int& n,
                       const float& min_atom_shift, const int& max_iterations, const int* range, const char* output,
                       float* energy, int* ierr)
{
  run_function(cg.opt, energy, ierr, [&] {
    // The run frame is gathered from the model's current schedule step at the moment of the call,
    // inside the driver, so any failure while gathering is also covered by the energy copy.
    const optimize_module::run_frame frame = optimize_module::gather_run_frame(mdl);
    const optimize_module::cg_options options{
        .max_iterations = max_iterations, .trace_interval = 0, .min_atom_shift = min_atom_shift};
    // The span constructor reads exactly range[0] and range[1], so range must point to at least
    // two ints. The atoms are taken as a list of n ints.
    return optimize_module::cg_optimize(mdl, ed, c_arguments::list_of(atoms, n), c_arguments::text_of(output),
                                        std::span<const int, 2>(range, 2), options, frame, libs, cg);
  });
}

// Quasi-Newton run. It is built like the cg one, but adds a maximum atom shift and has no trace
// interval among its options.
void trv_qn_optimize_f(qn_optimizer& qn, model& mdl, energy_data& ed, libraries& libs, const int* atoms, const int& n,
                       const float& min_atom_shift, const float& max_atom_shift, const int& max_iterations,
                       const int* range, const char* output, float* energy, int* ierr)
{
  run_function(qn.opt, energy, ierr, [&] {
    const optimize_module::run_frame frame = optimize_module::gather_run_frame(mdl);
    const optimize_module::qn_options options{
        .max_iterations = max_iterations, .min_atom_shift = min_atom_shift, .max_atom_shift = max_atom_shift};
    return optimize_module::qn_optimize(mdl, ed, c_arguments::list_of(atoms, n), c_arguments::text_of(output),
                                        std::span<const int, 2>(range, 2), options, frame, libs, qn);
  });
}

// Molecular-dynamics run. It has the most arguments; the guide and friction values go into the md
// record, and the rest go into the options.
void trv_md_optimize_f(md_optimizer& md, model& mdl, energy_data& ed, libraries& libs, const int* atoms, const int& n,
                       const int& init_velocities, const float& temperature, const float& md_time_step,
                       const float& cap_atom_shift, const int& equilibrate, const int& max_iterations,
                       const int* range, const char* md_return, const float& guide_factor, const float& guide_time,
                       const float& friction, const char* output, float* energy, int* ierr)
{
  // These three are written into the record itself rather than the options, so they stay set on
  // the md optimizer after the call, even when the run then fails.
  run_function(md.opt, energy, ierr, [&] {
    md.guide_factor = guide_factor;
    md.guide_time = guide_time;
    md.friction = friction;
    const optimize_module::run_frame frame = optimize_module::gather_run_frame(mdl);
    // Only the lowest bit of init_velocities counts: 2 gives false and 3 gives true.
    const optimize_module::md_options options{.equilibrate = equilibrate,
                                              .md_return = c_arguments::text_of(md_return),
                                              .init_velocities = (init_velocities & 1) != 0,
                                              .temperature = temperature,
                                              .md_time_step = md_time_step,
                                              .cap_atom_shift = cap_atom_shift,
                                              .max_iterations = max_iterations,
                                              .trace_interval = 0};
    return optimize_module::md_optimize(mdl, ed, c_arguments::list_of(atoms, n), c_arguments::text_of(output),
                                        std::span<const int, 2>(range, 2), options, frame, libs, md);
  });
}

// ---- The state optimizer -------------------------------------------------------

std::int64_t trv_state_optimizer_new_f(void* const& owner)
{
  // new_state_optimizer fills `so` through its reference argument. The owner is then stored on the
  // embedded optimizer, and the address is returned as an integer that handle_of turns back into a
  // pointer.
  state_optimizer* so = nullptr;
  memory_state_optimizer::new_state_optimizer(so);
  so->opt.owner = owner;
  return reinterpret_cast<std::intptr_t>(so);
}

void trv_state_optimizer_free_f(state_optimizer& so)
{
  // The two selections are released before the record that holds them, because the record is gone
  // after free_state_optimizer.
  selection_routines::free_optimize_selection(so.optsel);
  selection_routines::free_energy_selection(so.enesel);
  memory_state_optimizer::free_state_optimizer(&so);
}

// The record's actions at its current step; their result, 0 when none.
int run_state_actions(const state_optimizer& so, bool final)
{
  // A null actions list means no action was ever appended, so there is nothing to run and the
  // result is 0.
  if (so.opt.actions == nullptr) return 0;
  // Actions are run for the record's current step, with the final flag passed as the int 1 or 0.
  return do_optimizer_actions_(so.opt.actions, so.opt, so.opt.step, final ? 1 : 0);
}

// The production objective of a started run: the record's energy selection
// and scale factors with the pair routine its start chose.
struct run_objective {
  // The scratch buffer has at least one element: with nscal = 0 or a negative value it gets one
  // zero, and with nscal = 3 it gets three zeros.
  std::vector<float> scratch;
  objective_binding::production binding;
  // Builds on so.mdl and so.prep_value, which only a successful start sets, so an energy call
  // needs a started record.
  run_objective(state_optimizer& so, energy_data& ed, libraries& libs)
      : scratch(static_cast<std::size_t>(std::max(so.nscal, 1)), 0.0f),
        binding(*so.mdl, so.enesel, ed, libs, so.scaln.elements(), scratch)
  {
    // Restores the pair routine that the start chose, so every later energy call uses the same
    // routine instead of choosing again.
    binding.resume(so.prep_value);
  }
};

void trv_state_optimizer_start_f(state_optimizer& so, model& mdl, libraries& libs, energy_data& ed, const int* atoms,
                                 const int& n, int& ierr)
{
  const optimize_module::run_frame frame = optimize_module::gather_run_frame(mdl);
  // The schedule scales are cut to the smaller of the frame's count and nphycns, with a negative
  // nphycns taken as 0. For example, 30 frame scales with nphycns = 25 keep the first 25, and
  // nphycns = -1 leaves an empty span.
  const std::span<const float> scales =
      frame.scales.first(std::min(frame.scales.size(), static_cast<std::size_t>(std::max(restr_common::nphycns, 0))));
  // At least one zero, so the binding gets a non-empty scratch buffer even when the scales are
  // empty.
  std::vector<float> scratch(std::max<std::size_t>(scales.size(), 1), 0.0f);
  objective_binding::production binding(mdl, so.enesel, ed, libs, scales, scratch);
  state_routines::state_optimizer_start(so, mdl, c_arguments::list_of(atoms, n), scales, binding, ierr);
  // On a failed start, neither the pair routine is recorded nor are the actions run.
  if (ierr != 0) return;
  // Saved so that run_objective can resume the same routine in the energy calls that follow.
  so.prep_value = binding.pair_routine();
  // The actions at the starting step run as non-final, and their result replaces the 0 that the
  // start left in ierr.
  ierr = run_state_actions(so, false);
}

void trv_state_optimizer_state_get_f(state_optimizer& so, float*& state, int& n)
{
  // The outputs are cleared first, so a failed check leaves a null state and a count of 0.
  state = nullptr;
  n = 0;
  int ierr = 0;
  // The check is run against the record's own state count. Since this routine has no error flag, a
  // non-zero result is turned into a failed call through fail().
  state_routines::check_state_nvar(so.optsel.nstate, so, "state_optimizer_state_get_f", ierr);
  if (ierr != 0) fail();
  // The state is filled into a local vector and then duplicated with crealarrdup_, so the caller
  // receives its own buffer. n is set only after that copy is made.
  std::vector<float> work(static_cast<std::size_t>(so.optsel.nstate));
  state_routines::get_state_optimizer_state(so, work);
  state = crealarrdup_(work.data(), so.optsel.nstate);
  n = so.optsel.nstate;
}

void trv_state_optimizer_state_set_f(state_optimizer& so, energy_data& ed, const float* state, const int& n,
                                     int& ierr)
{
  // A length that does not match makes the routine return before the state is touched, so the
  // record keeps its old state.
  state_routines::check_state_nvar(n, so, "set_state_optimizer_state_f", ierr);
  if (ierr != 0) return;
  state_routines::set_state_optimizer_state(so, ed, {state, static_cast<std::size_t>(n)});
}

void trv_state_optimizer_energy_f(state_optimizer& so, energy_data& ed, const float* state, const int& n,
                                  float& energy, float** gradient, int* n_gradient, libraries& libs, int& ierr)
{
  // Reset first, so a value left by an earlier call is never reported as this call's result.
  ierr = 0;
  state_routines::check_state_nvar(n, so, "state_optimizer_energy_f", ierr);
  if (ierr != 0) return;
  // A fresh objective is built on every call, using the pair routine saved by the start.
  run_objective objective(so, ed, libs);
  // The gradient buffer has one entry per state variable, and passing true asks the energy routine
  // to fill it.
  std::vector<float> grad(static_cast<std::size_t>(n));
  energy = state_routines::state_optimizer_energy(so, ed, {state, static_cast<std::size_t>(n)}, objective.binding,
                                                 true, grad, ierr);
  // On an error, energy has already been assigned, but no gradient is handed back.
  if (ierr != 0) return;
  // Both gradient outputs are optional: a null pointer skips that output, and the gradient copy is
  // made only when one is asked for.
  if (gradient) *gradient = crealarrdup_(grad.data(), n);
  if (n_gradient) *n_gradient = n;
}

float trv_stateopt_energy_only_f(state_optimizer& so, energy_data& ed, const float* state, const int& n,
                                 libraries& libs, int& ierr)
{
  // The same checks as the gradient version apply, but false and an empty span ask for the energy
  // alone; 0.0f is returned when the length does not match.
  ierr = 0;
  state_routines::check_state_nvar(n, so, "state_optimizer_energy_only_f", ierr);
  if (ierr != 0) return 0.0f;
  run_objective objective(so, ed, libs);
  return state_routines::state_optimizer_energy(so, ed, {state, static_cast<std::size_t>(n)}, objective.binding,
                                                false, {}, ierr);
}

void trv_state_optimizer_next_step_f(state_optimizer& so, int& ierr)
{
  // The step is advanced before the actions run, so they run at the new step; for example, step 4
  // becomes 5 and the actions are checked at 5.
  ++so.opt.step;
  ierr = run_state_actions(so, false);
}

// The step is not advanced here; the actions run once more at the current step with the final flag
// set.
void trv_state_optimizer_finish_f(state_optimizer& so, int& ierr) { ierr = run_state_actions(so, true); }

}  // namespace

extern "C" {

void* trv_cg_optimizer_new(void* owner)
{
  // nullptr is the value handed back when creating the record fails.
  return c_boundary_value("trv_cg_optimizer_new", static_cast<void*>(nullptr),
                          [&] { return handle_of(trv_cg_optimizer_new_f(owner)); });
}

void* trv_qn_optimizer_new(void* owner)
{
  return c_boundary_value("trv_qn_optimizer_new", static_cast<void*>(nullptr),
                          [&] { return handle_of(trv_qn_optimizer_new_f(owner)); });
}

void* trv_md_optimizer_new(void* owner)
{
  return c_boundary_value("trv_md_optimizer_new", static_cast<void*>(nullptr),
                          [&] { return handle_of(trv_md_optimizer_new_f(owner)); });
}

void trv_cg_optimizer_free(void* optimizer)
{
  // The shared release template does the null check and the c_boundary call; each kind only
  // supplies its record type and free routine.
  release_handle<cg_optimizer>("trv_cg_optimizer_free", optimizer, trv_cg_optimizer_free_f);
}

void trv_qn_optimizer_free(void* optimizer)
{
  release_handle<qn_optimizer>("trv_qn_optimizer_free", optimizer, trv_qn_optimizer_free_f);
}

void trv_md_optimizer_free(void* optimizer)
{
  release_handle<md_optimizer>("trv_md_optimizer_free", optimizer, trv_md_optimizer_free_f);
}

// gx, gy and gz are dereferenced, so all three must be non-null. This call has no error flag.
void trv_md_optimizer_guide_f_get(void* optimizer, int atom, float* gx, float* gy, float* gz)
{
  c_boundary("trv_md_optimizer_guide_f_get", nullptr,
             [&] { trv_md_optimizer_guide_f_get_f(record_of<md_optimizer>(optimizer), atom, *gx, *gy, *gz); });
}

void trv_optimizer_action_new(void* optimizer, trv_optimizer_action_func func, trv_optimizer_action_free_func free_func,
                              void* data, int every, int first, int last)
{
  c_boundary("trv_optimizer_action_new", nullptr, [&] {
    // The handle is read as a trv::optimizer, and every, first and last are passed on unchanged
    // with the callback and its data.
    optimizer_action_append(record_of<trv::optimizer>(optimizer).actions, func, free_func, data, every, first, last);
  });
}

void trv_optimizer_actions_free(void* optimizer)
{
  // Only the actions list is freed; the optimizer record itself stays alive.
  release_handle<trv::optimizer>("trv_optimizer_actions_free", optimizer,
                                 [](trv::optimizer& opt) { optimizer_actions_free_(opt.actions); });
}

void trv_cg_optimize(void* optimizer, void* model, void* energy_data, void* libraries, const int* atoms, int n,
                     float min_atom_shift, int max_iterations, const int* range, const char* output, float* energy,
                     int* ierr)
{
  // ierr goes both to c_boundary, for failures, and into the run, for action results, so it
  // carries either kind of result.
  c_boundary("trv_cg_optimize", ierr, [&] {
    trv_cg_optimize_f(record_of<cg_optimizer>(optimizer), record_of<trv::model>(model),
                      record_of<trv::energy_data>(energy_data), record_of<trv::libraries>(libraries), atoms, n,
                      min_atom_shift, max_iterations, range, output, energy, ierr);
  });
}

void trv_qn_optimize(void* optimizer, void* model, void* energy_data, void* libraries, const int* atoms, int n,
                     float min_atom_shift, float max_atom_shift, int max_iterations, const int* range,
                     const char* output, float* energy, int* ierr)
{
  c_boundary("trv_qn_optimize", ierr, [&] {
    trv_qn_optimize_f(record_of<qn_optimizer>(optimizer), record_of<trv::model>(model),
                      record_of<trv::energy_data>(energy_data), record_of<trv::libraries>(libraries), atoms, n,
                      min_atom_shift, max_atom_shift, max_iterations, range, output, energy, ierr);
  });
}

void trv_md_optimize(void* optimizer, void* model, void* energy_data, void* libraries, const int* atoms, int n,
                     int init_velocities, float temperature, float md_time_step, float cap_atom_shift,
                     int equilibrate, int max_iterations, const int* range, const char* md_return,
                     float guide_factor, float guide_time, float friction, const char* output, float* energy,
                     int* ierr)
{
  c_boundary("trv_md_optimize", ierr, [&] {
    trv_md_optimize_f(record_of<md_optimizer>(optimizer), record_of<trv::model>(model),
                      record_of<trv::energy_data>(energy_data), record_of<trv::libraries>(libraries), atoms, n,
                      init_velocities, temperature, md_time_step, cap_atom_shift, equilibrate, max_iterations,
                      range, md_return, guide_factor, guide_time, friction, output, energy, ierr);
  });
}

void* trv_state_optimizer_new(void* owner)
{
  // This follows the same pattern as the one-call optimizers: the integer address from the _f
  // routine becomes the handle, and nullptr is returned on failure.
  return c_boundary_value("trv_state_optimizer_new", static_cast<void*>(nullptr),
                          [&] { return handle_of(trv_state_optimizer_new_f(owner)); });
}

void trv_state_optimizer_free(void* optimizer)
{
  release_handle<state_optimizer>("trv_state_optimizer_free", optimizer, trv_state_optimizer_free_f);
}

void trv_state_optimizer_start(void* optimizer, void* model, void* libraries, void* energy_data, const int* atoms,
                               int n, int* ierr)
{
  c_boundary("trv_state_optimizer_start", ierr, [&] {
    // *ierr is dereferenced inside, so unlike the run functions this call needs a non-null ierr.
    trv_state_optimizer_start_f(record_of<state_optimizer>(optimizer), record_of<trv::model>(model),
                                record_of<trv::libraries>(libraries), record_of<trv::energy_data>(energy_data),
                                atoms, n, *ierr);
  });
}

void trv_state_optimizer_state_get(void* optimizer, float** state, int* n)
{
  *state = nullptr;
  *n = 0;
  c_boundary("trv_state_optimizer_state_get", nullptr,
             [&] { trv_state_optimizer_state_get_f(record_of<state_optimizer>(optimizer), *state, *n); });
}

void trv_state_optimizer_state_set(void* optimizer, void* energy_data, const float* state, int n, int* ierr)
{
  c_boundary("trv_state_optimizer_state_set", ierr, [&] {
    trv_state_optimizer_state_set_f(record_of<state_optimizer>(optimizer), record_of<trv::energy_data>(energy_data),
                                    state, n, *ierr);
  });
}

void trv_state_optimizer_energy(void* optimizer, void* energy_data, const float* state, int n, float* energy,
                                float** gradient, int* n_gradient, void* libraries, int* ierr)
{
  c_boundary("trv_state_optimizer_energy", ierr, [&] {
    trv_state_optimizer_energy_f(record_of<state_optimizer>(optimizer), record_of<trv::energy_data>(energy_data),
                                 state, n, *energy, gradient, n_gradient, record_of<trv::libraries>(libraries),
                                 *ierr);
  });
}

float trv_state_optimizer_energy_only(void* optimizer, void* energy_data, const float* state, int n,
                                      void* libraries, int* ierr)
{
  // Stays 0.0f when the boundary catches a failure, since the lambda never assigns it in that
  // case.
  float value = 0.0f;
  c_boundary("trv_state_optimizer_energy_only", ierr, [&] {
    value = trv_stateopt_energy_only_f(record_of<state_optimizer>(optimizer),
                                       record_of<trv::energy_data>(energy_data), state, n,
                                       record_of<trv::libraries>(libraries), *ierr);
  });
  return value;
}

void trv_state_optimizer_next_step(void* optimizer, int* ierr)
{
  // Each state-optimizer step is one such call: the step advances and the actions run, with ierr
  // taking their result.
  c_boundary("trv_state_optimizer_next_step", ierr,
             [&] { trv_state_optimizer_next_step_f(record_of<state_optimizer>(optimizer), *ierr); });
}

void trv_state_optimizer_finish(void* optimizer, int* ierr)
{
  // Ends a run by running the actions as final; the record is not freed, which is left to
  // trv_state_optimizer_free.
  c_boundary("trv_state_optimizer_finish", ierr,
             [&] { trv_state_optimizer_finish_f(record_of<state_optimizer>(optimizer), *ierr); });
}

}  // extern "C"
