// The state optimizer record, which the embedding program drives step by
// step through the state vector, and its lifecycle.
//
// Starting it (an optimizer command) sets mdl and nscal, sizes and fills
// scaln, rebuilds both selections, sizes `state` to optsel.nstate and
// copies span_range and pairs_update from the model's restraints. The
// model is not owned: freeing it first leaves mdl dangling, and the
// optimizer must not use it afterwards.
#pragma once

#include "objects/array.hpp"
#include "objects/memory_optimizer.hpp"
#include "objects/selections.hpp"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace trv {

struct model;

struct state_optimizer {
  optimizer opt;                       // common part
  model* mdl = nullptr;                // the model being optimised; not owned
  std::int32_t prep_value = 0;         // written by the objective-function set-up at start
  std::int32_t nscal = 0;              // number of scale factors in scaln
  optimize_selection optsel;           // atoms moved; its nstate sizes `state`
  energy_selection enesel;             // atoms whose restraints are evaluated
  Array<float, 1> state;               // (1:optsel.nstate) the state vector
  Array<float, 1> scaln;               // (1:nscal) scale factor of each physical restraint group
  std::int32_t span_range[2] = {};     // the model's restraint span_range at start
  std::int32_t pairs_update = 0;       // the model's restraint pairs_update at start
  state_optimizer* prev = nullptr;     // live list: next newer record
  state_optimizer* next = nullptr;     // live list: next older record
};

static_assert(std::is_standard_layout_v<state_optimizer> && offsetof(state_optimizer, mdl) == 40);
static_assert(offsetof(state_optimizer, prep_value) == 48 && offsetof(state_optimizer, optsel) == 56);
static_assert(offsetof(state_optimizer, enesel) == 144 && offsetof(state_optimizer, state) == 296);
static_assert(offsetof(state_optimizer, scaln) == 368 && offsetof(state_optimizer, span_range) == 440);
static_assert(offsetof(state_optimizer, pairs_update) == 448 && offsetof(state_optimizer, next) == 464);
static_assert(sizeof(state_optimizer) == 472);

namespace memory_state_optimizer {

// A new idle optimizer (no actions, no model, both selections, state and
// scaln unallocated) linked at the head of its list. Refuses to run before
// start-up.
void new_state_optimizer(state_optimizer*& out);
// The creation values without storage and list.
void init_state_optimizer(state_optimizer& so);
// Frees the action list, then `state` and `scaln` where allocated. The two
// selections are the destroying wrapper's to free first.
void dealloc_state_optimizer(state_optimizer& so);
// Unlinks the record, the steps of dealloc_state_optimizer, releases it
// (whatever the selections still hold goes with the record).
void free_state_optimizer(state_optimizer* so);

}  // namespace memory_state_optimizer
}  // namespace trv
