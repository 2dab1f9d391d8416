// The part every optimizer begins with: its action list is released with
// the optimizer, each action's free callback once and in list order.
#include "objects/memory_optimizer.hpp"

#include "model_records_fixture.hpp"
#include "objects/dynmem_common.hpp"
#include "objects/memory_cg_optimizer.hpp"
#include "objects/memory_md_optimizer.hpp"
#include "objects/memory_qn_optimizer.hpp"
#include "objects/memory_state_optimizer.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace trv;

namespace {

// Collects the data strings passed to record_free in call order, so tests can check both the order
// and the count of releases.
std::vector<std::string> freed;
void record_free(void* data) { freed.emplace_back(static_cast<const char*>(data)); }
int never_run(void*, void*) { return 0; }

// Appends an action at the tail, as the optimizers' own routine does.
void append_action(optimizer& opt, void* data, optimizer_action_free_func free_func)
{
  auto* action = g_new(optimizer_action, 1);
  *action = {never_run, free_func, data, 1, 0, 0, nullptr};
  // Walks a pointer to the link field, so an empty list and a filled one are handled alike: the
  // new action is written into the null link that ends the list.
  optimizer_action** tail = &opt.actions;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = action;
}

class OptimizerActions : public test::StartedLibrary {
protected:
  void SetUp() override
  {
    StartedLibrary::SetUp();
    // Cleared for each test so that release counts do not carry over from earlier tests.
    freed.clear();
  }
  // Gives the optimizer part three actions, the second without a free callback.
  void add_actions(optimizer& opt)
  {
    append_action(opt, first, record_free);
    // The second action has a null free callback, which must be skipped; that is why only "first"
    // and "third" reach freed.
    append_action(opt, second, nullptr);
    append_action(opt, third, record_free);
  }
  // The strings live in the fixture so that they stay valid until the actions holding them are
  // released.
  char first[6] = "first";
  char second[7] = "second";
  char third[6] = "third";
};

// Each of the four optimizer kinds must release the same three actions through its own free
// routine, with callbacks firing first, then third.
TEST_F(OptimizerActions, FreeingAnyOptimizerFreesItsActionsInListOrder)
{
  const std::vector<std::string> expected = {"first", "third"};
  const std::vector<std::pair<const char*, std::function<void()>>> kinds = {
      {"md",
       [&] {
         md_optimizer* o = nullptr;
         memory_md_optimizer::new_md_optimizer(o);
         add_actions(o->opt);
         memory_md_optimizer::free_md_optimizer(o);
         EXPECT_EQ(dynmem_common::first_md_optimizer, nullptr);
       }},
      {"cg",
       [&] {
         cg_optimizer* o = nullptr;
         memory_cg_optimizer::new_cg_optimizer(o);
         add_actions(o->opt);
         memory_cg_optimizer::free_cg_optimizer(o);
         EXPECT_EQ(dynmem_common::first_cg_optimizer, nullptr);
       }},
      {"qn",
       [&] {
         qn_optimizer* o = nullptr;
         memory_qn_optimizer::new_qn_optimizer(o);
         add_actions(o->opt);
         memory_qn_optimizer::free_qn_optimizer(o);
         EXPECT_EQ(dynmem_common::first_qn_optimizer, nullptr);
       }},
      {"state",
       [&] {
         state_optimizer* o = nullptr;
         memory_state_optimizer::new_state_optimizer(o);
         add_actions(o->opt);
         memory_state_optimizer::free_state_optimizer(o);
         EXPECT_EQ(dynmem_common::first_state_optimizer, nullptr);
       }},
  };
  for (const auto& [kind, run] : kinds) {
    SCOPED_TRACE(kind);
    // Cleared per kind so that each run is compared on its own releases only.
    freed.clear();
    run();
    EXPECT_EQ(freed, expected);
  }
}

TEST_F(OptimizerActions, ReleasingTheListLeavesTheOptimizerUsable)
{
  qn_optimizer* o = nullptr;
  memory_qn_optimizer::new_qn_optimizer(o);
  // With no actions, dealloc_optimizer has nothing to call and leaves the list head null.
  memory_optimizer::dealloc_optimizer(o->opt);  // no actions: nothing to call
  EXPECT_EQ(o->opt.actions, nullptr);
  add_actions(o->opt);
  // optimizer_actions_free_ releases the list and nulls the head, so actions can be added again
  // afterwards.
  optimizer_actions_free_(o->opt.actions);
  EXPECT_EQ(o->opt.actions, nullptr);
  EXPECT_EQ(freed, (std::vector<std::string>{"first", "third"}));
  add_actions(o->opt);
  memory_qn_optimizer::free_qn_optimizer(o);
  // The second batch adds "first" and "third" again, giving four names once free_qn_optimizer
  // releases it.
  EXPECT_EQ(freed.size(), 4u);
}

TEST_F(OptimizerActions, NewCgAndQnOptimizersHaveNoOwnerAndNoActions)
{
  cg_optimizer* cg = nullptr;
  qn_optimizer* qn = nullptr;
  memory_cg_optimizer::new_cg_optimizer(cg);
  memory_qn_optimizer::new_qn_optimizer(qn);
  for (const optimizer* opt : {&cg->opt, &qn->opt}) {
    EXPECT_EQ(opt->owner, nullptr);
    EXPECT_EQ(opt->actions, nullptr);
  }
  EXPECT_EQ(dynmem_common::first_cg_optimizer, cg);
  EXPECT_EQ(dynmem_common::first_qn_optimizer, qn);
  memory_cg_optimizer::free_cg_optimizer(cg);
  memory_qn_optimizer::free_qn_optimizer(qn);
}

}  // namespace
