// The part that every optimizer record begins with (molecular dynamics,
// conjugate gradients, quasi-Newton and the state optimizer that the
// embedding program drives step by step) and its lifecycle.
//
// The four optimizer types are top-level records with live lists; the
// embedding program holds them by handle and reads their members in place,
// so order and widths are fixed. The values of a run (step counter,
// run_status and each type's working values) are written by the
// optimisation engines; the record operations set only owner, actions and
// each type's settings. The memory report does not count optimizers.
#pragma once

#include "objects/optimizer_actions.hpp"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace trv {

// The values of the current run, kept by the engines.
struct optimizer_run_status {
  std::int32_t n_evaluations = 0;      // evaluations of the objective function
  float initial_energy = 0.0f;         // objective function at the start of the run
  float energy = 0.0f;                 // current (after a run: last recorded) objective function
  float mean_shift = 0.0f;             // mean atomic shift of the last step
  float max_shift = 0.0f;              // largest atomic shift of the last step
};

// The common first part of every optimizer record.
struct optimizer {
  void* owner = nullptr;               // the embedding program's object; passed to the actions
  optimizer_action* actions = nullptr; // first periodic action, null when none
  std::int32_t step = 0;               // step counter of the current run
  optimizer_run_status run_status;     // five 32-bit values of the current run
};

static_assert(sizeof(optimizer_run_status) == 20);
static_assert(offsetof(optimizer, actions) == 8 && offsetof(optimizer, step) == 16);
static_assert(offsetof(optimizer, run_status) == 20 && sizeof(optimizer) == 40);

namespace memory_optimizer {

// owner and actions null; the run values are left to the engines.
void init_optimizer(optimizer& opt);
// Frees the action list (each action's free callback on its data, in list
// order); actions becomes null.
void dealloc_optimizer(optimizer& opt);

}  // namespace memory_optimizer
}  // namespace trv
