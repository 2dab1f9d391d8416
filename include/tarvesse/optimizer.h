/* The optimizer family: the conjugate-gradients, quasi-Newton and
 * molecular-dynamics optimizer objects and the periodic actions that an
 * optimizer calls while it runs.
 *
 * A handle is the address of the record (see <tarvesse/records.h>); every
 * optimizer record begins with the common optimizer part, so the action
 * functions take a handle of any kind, the state optimizer's included.
 * Nothing here checks a handle: a null or stale one is the caller's error,
 * as is a null action function and an action that frees the optimizer that
 * is running it. */
#ifndef TARVESSE_OPTIMIZER_H
#define TARVESSE_OPTIMIZER_H

#include <tarvesse/export.h>

TRV_BEGIN_C

/* A new idle optimizer with `owner` (handed to every action) and no
 * actions. */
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
 * is under way. Meant for actions. */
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

TRV_END_C

#endif
