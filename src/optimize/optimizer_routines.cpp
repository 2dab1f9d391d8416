// The optimizer objects and their actions.
#include "optimize/optimizer_routines.hpp"

#include "runtime/c_utilities.hpp"
#include "runtime/io_routines.hpp"

#include <glib.h>

namespace trv {

namespace {

template <class Record, class New>
std::int64_t new_optimizer(void* owner, New make)
{
  // make receives the pointer by reference and must leave it pointing at a new record; owner goes
  // into the record's common opt part before the address is returned.
  Record* record = nullptr;
  make(record);
  record->opt.owner = owner;
  return addrof_(record);
}

}  // namespace

std::int64_t trv_cg_optimizer_new_f(void* const& owner)
{
  return new_optimizer<cg_optimizer>(owner, memory_cg_optimizer::new_cg_optimizer);
}

std::int64_t trv_qn_optimizer_new_f(void* const& owner)
{
  return new_optimizer<qn_optimizer>(owner, memory_qn_optimizer::new_qn_optimizer);
}

std::int64_t trv_md_optimizer_new_f(void* const& owner)
{
  return new_optimizer<md_optimizer>(owner, memory_md_optimizer::new_md_optimizer);
}

void trv_cg_optimizer_free_f(cg_optimizer& cg) { memory_cg_optimizer::free_cg_optimizer(&cg); }
void trv_qn_optimizer_free_f(qn_optimizer& qn) { memory_qn_optimizer::free_qn_optimizer(&qn); }
void trv_md_optimizer_free_f(md_optimizer& md) { memory_md_optimizer::free_md_optimizer(&md); }

void trv_md_optimizer_guide_f_get_f(const md_optimizer& md, const int& index, float& gx, float& gy, float& gz)
{
  if (!md.guide_x.allocated()) {
    gx = gy = gz = 0.0f;
    return;
  }
  // An atom outside the accumulators: 214, the zeros stay.
  gx = gy = gz = 0.0f;
  const int n = md.guide_x.ubound(1);
  // The cast makes a negative index huge, so one unsigned comparison rejects both ends, and a
  // negative extent is clamped to 0 so every index fails; with n = 10, indices 0..9 pass while -1
  // and 10 fail.
  if (static_cast<unsigned>(index) >= static_cast<unsigned>(n < 0 ? 0 : n)) [[unlikely]]
    io_routines::wrtmsg_fail(214, "trv_md_optimizer_guide_f_get_f", {.I = {index, 0, n - 1}});
  // The accumulators are indexed from 1, hence index + 1.
  gx = md.guide_x(index + 1);
  gy = md.guide_y(index + 1);
  gz = md.guide_z(index + 1);
}

void optimizer_action_append(optimizer_action*& head, optimizer_action_func func, optimizer_action_free_func free_func,
                             void* data, int every, int first, int last)
{
  auto* action = g_new(optimizer_action, 1);
  *action = optimizer_action{func, free_func, data, every, first, last, nullptr};
  // Walking a pointer to the link serves an empty list and a non-empty one alike: the action is
  // written into whichever link is null, head itself when the list is empty.
  optimizer_action** tail = &head;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = action;
}

int do_optimizer_actions_(optimizer_action* const& head, const optimizer& opt, const int& step, const int& final)
{
  int result = 0;
  for (const optimizer_action* action = head; action != nullptr && result == 0; action = action->next) {
    // Testing every < 1 first keeps the modulus below from dividing by zero; such actions never
    // run, not even at step 0.
    if (action->every < 1) continue;
    const bool on_period = step % action->every == 0;
    // With every = 5: step 10, not final, is due; a final call at step 12 is due only when last is
    // set; a final call at step 10 is never due.
    const bool due = step == 0 ? action->first != 0 : (final == 0 ? on_period : action->last != 0 && !on_period);
    if (due) result = action->func(action->data, opt.owner);
  }
  return result;
}

}  // namespace trv
