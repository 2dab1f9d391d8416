/* The optimizer family: the conjugate-gradients, quasi-Newton and
 * molecular-dynamics optimizer objects, the state optimizer that the
 * caller's own algorithm drives, and the periodic actions that an
 * optimizer calls while it runs.
 *
 * A handle is the address of the record (see <tarvesse/records.h>); every
 * optimizer record begins with the common optimizer part, so the action
 * functions take a handle of any kind, the state optimizer's included.
 * Nothing here checks a handle: a null or stale one is the caller's error,
 * as is a null action function and an action that frees the optimizer that
 * is running it. The releases are the exception: the four `_free`
 * functions and trv_optimizer_actions_free do nothing for NULL. */
#ifndef TARVESSE_OPTIMIZER_H
#define TARVESSE_OPTIMIZER_H

#include <tarvesse/export.h>

TRV_BEGIN_C

/* A new idle optimizer with `owner` (handed to every action) and no
 * actions. Made as the records of <tarvesse/objects.h>: before trv_start
 * has come as far as the start-up libraries (the cases are listed there),
 * or when storage is refused, the process ends with status 1; NULL is
 * returned only when an unexpected internal failure escapes the setting-up
 * (the reason in the error record). The same holds for
 * trv_state_optimizer_new. */
TRV_API void *trv_cg_optimizer_new(void *owner);
TRV_API void *trv_qn_optimizer_new(void *owner);
TRV_API void *trv_md_optimizer_new(void *owner);

/* Releases the optimizer: each action's free function is called once on
 * its data, in list order (a null free function is skipped), then the
 * record and, for molecular dynamics, whichever run arrays exist. */
TRV_API void trv_cg_optimizer_free(void *optimizer);
TRV_API void trv_qn_optimizer_free(void *optimizer);
TRV_API void trv_md_optimizer_free(void *optimizer);

/* The self-guiding accumulators of 0-based real atom `atom` (which must
 * lie in 0 to atoms - 1) during a self-guided run; 0, 0, 0 when no such run
 * is under way. Meant for actions. During a run, an atom outside the
 * accumulators gives 0, 0, 0 with message 214 in the error record. */
TRV_API void trv_md_optimizer_guide_f_get(void *optimizer, int atom, float *gx, float *gy, float *gz);

/* An action: called as func(data, owner); a non-zero result stops the run
 * and becomes its error flag unchanged. */
typedef int (*trv_optimizer_action_func)(void *data, void *owner);
typedef void (*trv_optimizer_action_free_func)(void *data);

/* Appends an action at the end of the optimizer's list. It runs after every
 * step that is a multiple of `every` (never when `every` is below 1), at
 * step 0 when `first` is set, and at the final call of a run whose last
 * step was no multiple of `every` when `last` is set. `free_func` (may be
 * NULL) releases `data` when the action is freed. */
TRV_API void trv_optimizer_action_new(void *optimizer, trv_optimizer_action_func func,
                                      trv_optimizer_action_free_func free_func, void *data, int every, int first,
                                      int last);

/* Frees every action of the optimizer (free functions in list order); the
 * optimizer then takes new actions. */
TRV_API void trv_optimizer_actions_free(void *optimizer);

/* Minimises the objective function of `model` over the atoms `atoms` (n
 * 1-based atom numbers; they define both the evaluated and the moved atoms,
 * rigid bodies moving whole) by conjugate gradients, with the scale
 * factors of the model's current schedule step (which must lie in 1 to the
 * number of steps). `range` (two ints, low and high) is stored in the
 * model's restraints as the residue-span range before anything else is
 * checked and stays there. The run ends when an accepted step moves no atom
 * further than `min_atom_shift` Angstrom, when the gradient vanishes, or
 * after `max_iterations` counted evaluations of the objective function.
 * `output` holds words of "NO_REPORT REPORT" (NULL or empty fails): the
 * report goes to the log unless NO_REPORT is among them. *energy receives
 * the optimizer's energy, also after a failure; on success it is also the
 * model's recorded objective value. *ierr is 0, 1 on a failure, or the
 * non-zero result of an action, unchanged. */
TRV_API void trv_cg_optimize(void *optimizer, void *model, void *energy_data, void *libraries, const int *atoms,
                             int n, float min_atom_shift, int max_iterations, const int *range, const char *output,
                             float *energy, int *ierr);

/* As trv_cg_optimize, by quasi-Newton minimisation: the run ends when a
 * step moves no atom further than `min_atom_shift`, when the relative
 * gradient vanishes, or after `max_iterations` iterations. No atom moves
 * further than `max_atom_shift` Angstrom in one line-search step; a
 * negative `max_atom_shift` is refused before anything changes (*ierr 1).
 * The report has no exit status. */
TRV_API void trv_qn_optimize(void *optimizer, void *model, void *energy_data, void *libraries, const int *atoms,
                             int n, float min_atom_shift, float max_atom_shift, int max_iterations,
                             const int *range, const char *output, float *energy, int *ierr);

/* Molecular dynamics of the atoms `atoms` for `max_iterations` steps of
 * `md_time_step` fs at `temperature` K. `init_velocities` (lowest bit
 * tested: 1 and -1 are true, 2 is false) draws new velocities first;
 * otherwise the model's velocities go on. Every `equilibrate` steps (none
 * below 1) the velocities are rescaled to the temperature; no atom moves
 * further than `cap_atom_shift` along an axis in a step. `guide_factor`,
 * `guide_time` and `friction` are stored in the optimizer before the run
 * and choose plain, Langevin, self-guided or self-guided Langevin
 * dynamics. The model keeps the final coordinates when `md_return` holds
 * the word FINAL (any case), else (NULL included) those of the step of
 * lowest energy; it keeps the final velocities. A negative or NaN
 * temperature, friction or cap and a NaN guide time are refused before
 * anything changes. `range`, `output`, *energy and *ierr as in
 * trv_cg_optimize; the model's recorded objective value is also set when
 * the dynamics failed, and no report is written then. */
TRV_API void trv_md_optimize(void *optimizer, void *model, void *energy_data, void *libraries, const int *atoms,
                             int n, int init_velocities, float temperature, float md_time_step, float cap_atom_shift,
                             int equilibrate, int max_iterations, const int *range, const char *md_return,
                             float guide_factor, float guide_time, float friction, const char *output,
                             float *energy, int *ierr);

/* ---- Schedules ----
 * `schedule` is the address of a model's schedule part: the `scaln` member
 * of its record (`&((trv_model *)model)->scaln`, see <tarvesse/records.h>),
 * followed by `method`, `rsrrng`, `nstep` and `istep`, which the caller
 * reads and writes in place. *ierr is 0 on success and 1 on failure. */
/* Fills a requested residue-span range (two ints): a bound of -999 takes
 * the current step's value, any other passes unchanged. A current step
 * outside 1..nstep is reported (451) and set to nstep before it is used;
 * with no steps (452) the call fails. */
TRV_API void trv_schedule_update(void *schedule, const int *requested, int *low, int *high, int *ierr);
/* Checks the current step as trv_schedule_update does. */
TRV_API void trv_schedule_check(void *schedule, int *ierr);
/* The method code of the current step. The step is not checked: call
 * trv_schedule_check first. */
TRV_API int trv_schedule_optimizer_get(void *schedule);

/* ---- The state optimizer ----
 * Lets the caller's own optimisation algorithm work on the objective
 * function of a model: the library packs the moving atoms and rigid bodies
 * into a state vector (x of the free atoms in ascending order, then their
 * y, then their z, then six values per selected rigid body), applies any
 * state the caller proposes and evaluates it. The optimizer's actions run
 * at step 0 after a start, after every next_step and at finish; a non-zero
 * action result becomes *ierr unchanged. *ierr is otherwise 0 on success
 * and 1 on failure. Arrays handed back are the caller's, freed with
 * g_free; no array is handed back for length 0. */
/* A new state optimizer with `owner` (handed to every action). */
TRV_API void *trv_state_optimizer_new(void *owner);
/* Releases the optimizer, its selections, arrays and actions. */
TRV_API void trv_state_optimizer_free(void *optimizer);
/* Starts (or restarts) a run over the n 1-based atoms `atoms` with the
 * scale factors of the model's current schedule step (which must lie in 1
 * to the number of steps; later schedule changes do not reach the run).
 * Counters are cleared; the last state is kept when its length is
 * unchanged, else it is all zero (shifts are measured against it). A
 * selection that moves nothing is refused. After a failure the optimizer
 * is not started: every other call fails until a start succeeds. */
TRV_API void trv_state_optimizer_start(void *optimizer, void *model, void *libraries, void *energy_data,
                                       const int *atoms, int n, int *ierr);
/* The current state of the moving atoms and bodies: *state a new array of
 * *n values (NULL and 0 when not started, the reason in the error record). */
TRV_API void trv_state_optimizer_state_get(void *optimizer, float **state, int *n);
/* Applies `state` (n values, the optimizer's state length) to the model and
 * measures the shifts against the last state. A wrong length changes
 * nothing. */
TRV_API void trv_state_optimizer_state_set(void *optimizer, void *energy_data, const float *state, int n, int *ierr);
/* Applies `state` and evaluates: *energy the value (also when the
 * evaluation fails), *gradient a new array of the derivatives with respect
 * to the state values and *n_gradient its length (left untouched on
 * failure). */
TRV_API void trv_state_optimizer_energy(void *optimizer, void *energy_data, const float *state, int n, float *energy,
                                        float **gradient, int *n_gradient, void *libraries, int *ierr);
/* As trv_state_optimizer_energy without derivatives; the value has no
 * meaning when *ierr is set. */
TRV_API float trv_state_optimizer_energy_only(void *optimizer, void *energy_data, const float *state, int n,
                                              void *libraries, int *ierr);
/* Advances the step counter by one and runs the due actions. */
TRV_API void trv_state_optimizer_next_step(void *optimizer, int *ierr);
/* Runs the final actions; the run may go on or be started again. */
TRV_API void trv_state_optimizer_finish(void *optimizer, int *ierr);
TRV_END_C

#endif
