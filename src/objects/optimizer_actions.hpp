// The periodic actions of an optimizer: callbacks of the embedding program
// that an optimizer calls while it runs, kept as a singly linked list in
// the order of appending and headed by the `actions` member of the
// optimizer part.
//
// Each action is allocated with the GLib allocator and owns the caller's
// data through its free callback. This module declares the record and
// releases whole lists; appending and running actions belong to the
// optimizers.
#pragma once

#include <cstddef>
#include <type_traits>
#include <cstdint>

namespace trv {

// The callback: (data, the optimizer's owner) -> 0 to go on, else stop.
using optimizer_action_func = int (*)(void* data, void* owner);
// Releases the action's data.
using optimizer_action_free_func = void (*)(void* data);

struct optimizer_action {
  optimizer_action_func func;
  optimizer_action_free_func free_func;  // may be null
  void* data;                            // the caller's data for func and free_func
  int every;                             // period in steps; below 1 never runs
  int first;                             // also run at step 0
  int last;                              // also run at the final call off the period
  optimizer_action* next;                // null at the tail
};

static_assert(std::is_standard_layout_v<optimizer_action>);
static_assert(offsetof(optimizer_action, data) == 16 && offsetof(optimizer_action, every) == 24);
static_assert(offsetof(optimizer_action, last) == 32 && offsetof(optimizer_action, next) == 40);

// For each action from the head, in list order: calls its free callback (if
// any) with its data and releases the action; finally the head is null.
void optimizer_actions_free_(optimizer_action*& head);

}  // namespace trv
