// The optimizer objects as the engines and the exported optimizer family
// see them: creating and freeing the three one-call optimizers, the guide
// accumulators of a self-guided run, and appending and running the
// periodic actions of any optimizer.
//
// The records and their release belong to the record layer
// (objects/memory_*_optimizer, objects/optimizer_actions); every optimizer
// record begins with the common `optimizer` part, through which the action
// functions reach any of them.
#pragma once

#include "objects/memory_cg_optimizer.hpp"
#include "objects/memory_md_optimizer.hpp"
#include "objects/memory_qn_optimizer.hpp"

#include <cstdint>

namespace trv {

// A new optimizer holding `owner`; the record's address.
std::int64_t trv_cg_optimizer_new_f(void* const& owner);
std::int64_t trv_qn_optimizer_new_f(void* const& owner);
std::int64_t trv_md_optimizer_new_f(void* const& owner);
// Unlinks and releases the record with its actions and arrays.
void trv_cg_optimizer_free_f(cg_optimizer& cg);
void trv_qn_optimizer_free_f(qn_optimizer& qn);
void trv_md_optimizer_free_f(md_optimizer& md);
// The guide accumulators of 0-based real atom `index` while they exist,
// else 0, 0, 0. The index is the caller's to keep in range.
void trv_md_optimizer_guide_f_get_f(const md_optimizer& md, const int& index, float& gx, float& gy, float& gz);

// Appends an action (next = null) at the tail of the list at `head`.
void optimizer_action_append(optimizer_action*& head, optimizer_action_func func, optimizer_action_free_func free_func,
                             void* data, int every, int first, int last);

// Runs the due actions of the list at `head` for step `step`; `final` is
// true (any non-zero value) at the final call of a run. An action is due
// when `every` >= 1 and: at step 0, `first` is set; at another step and not
// final, the step is a multiple of `every`; at another step and final,
// `last` is set and the step is no multiple of `every`. Each due action is
// called with its data and the optimizer's owner; the walk stops at the
// first non-zero result, which is returned (0 when all returned 0).
int do_optimizer_actions_(optimizer_action* const& head, const optimizer& opt, const int& step, const int& final);

}  // namespace trv
