// The exported optimizer family: creating and freeing the three optimizers
// and the schedule of their actions, driven through the C functions with a
// recording action.
#include <tarvesse/optimizer.h>

#include "objects/memory_md_optimizer.hpp"
#include "objects/special_common.hpp"
#include "optimize/optimizer_routines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the recording actions saw, shared by all of them.
struct Journal {
  std::vector<std::string> calls;  // "<name>@<step><F if final>"
  std::vector<std::string> frees;  // free_func calls in order
  int step = 0;
  bool final = false;
};

// One recording action: records each call and returns `result` at its
// `stop_at`-th call (1-based).
struct Recorder {
  Journal* journal;
  std::string name;
  int result = 0;
  int stop_at = 0;
  int count = 0;
  void* owner_seen = nullptr;
  float guide[3] = {-1.0f, -1.0f, -1.0f};
  void* ask_guide = nullptr;  // md optimizer to ask for atom 0's guide values
};

int record(void* data, void* owner)
{
  auto* r = static_cast<Recorder*>(data);
  r->owner_seen = owner;
  r->journal->calls.push_back(r->name + "@" + std::to_string(r->journal->step) + (r->journal->final ? "F" : ""));
  if (r->ask_guide) trv_md_optimizer_guide_f_get(r->ask_guide, 0, &r->guide[0], &r->guide[1], &r->guide[2]);
  return ++r->count == r->stop_at ? r->result : 0;
}

void forget(void* data)
{
  auto* r = static_cast<Recorder*>(data);
  r->journal->frees.push_back(r->name);
}

class Optimizers : public ::testing::Test {
protected:
  void SetUp() override { trv::special_common::tarvesse_initialized = true; }

  // Runs a run of `steps` steps the way the engines call the actions: step
  // 0, every step, then the final call at the last step.
  int run(void* handle, int steps, bool with_final)
  {
    auto& opt = *static_cast<trv::optimizer*>(handle);
    for (int s = 0; s <= steps; ++s)
      if (const int r = at(opt, s, false); r != 0) return r;
    return with_final ? at(opt, steps, true) : 0;
  }
  int at(const trv::optimizer& opt, int step, bool final)
  {
    journal.step = step;
    journal.final = final;
    return trv::do_optimizer_actions_(opt.actions, opt, step, final ? -1 : 0);
  }

  Journal journal;
};

TEST_F(Optimizers, NewStoresOwnerAndFreeReleasesActionsInOrder)
{
  int owner = 0;
  using New = void* (*)(void*);
  using Free = void (*)(void*);
  const std::vector<std::pair<New, Free>> kinds = {{trv_cg_optimizer_new, trv_cg_optimizer_free},
                                                    {trv_qn_optimizer_new, trv_qn_optimizer_free},
                                                    {trv_md_optimizer_new, trv_md_optimizer_free}};
  for (const auto& [make, release] : kinds) {
    journal.frees.clear();
    void* handle = make(&owner);
    ASSERT_NE(handle, nullptr);
    const auto& opt = *static_cast<trv::optimizer*>(handle);
    EXPECT_EQ(opt.owner, &owner);
    EXPECT_EQ(opt.actions, nullptr);
    Recorder a{&journal, "a"}, b{&journal, "b"}, c{&journal, "c"};
    trv_optimizer_action_new(handle, record, forget, &a, 1, 1, 1);
    trv_optimizer_action_new(handle, record, nullptr, &b, 1, 1, 1);
    trv_optimizer_action_new(handle, record, forget, &c, 1, 1, 1);
    EXPECT_EQ(at(opt, 0, false), 0);
    EXPECT_EQ(a.owner_seen, &owner);
    release(handle);
    EXPECT_EQ(journal.frees, (std::vector<std::string>{"a", "c"}));
  }
}

TEST_F(Optimizers, MdFreeReleasesRunArraysAndGuideValuesOutsideARun)
{
  void* handle = trv_md_optimizer_new(nullptr);
  float g[3] = {1.0f, 1.0f, 1.0f};
  trv_md_optimizer_guide_f_get(handle, 0, &g[0], &g[1], &g[2]);
  EXPECT_EQ(g[0], 0.0f);
  EXPECT_EQ(g[1], 0.0f);
  EXPECT_EQ(g[2], 0.0f);
  // During a guided run an action reads the accumulators.
  auto& md = *static_cast<trv::md_optimizer*>(handle);
  for (auto* a : {&md.xmin, &md.ymin, &md.zmin, &md.guide_x, &md.guide_y, &md.guide_z})
    a->resize(1, 3, false, "t", "a");
  md.randf.resize({{{1, 3}, {1, 3}}}, false, "t", "randf");
  md.guide_x(1) = 1.5f;
  md.guide_y(1) = -2.0f;
  md.guide_z(1) = 3.0f;
  Recorder r{&journal, "r"};
  r.ask_guide = handle;
  trv_optimizer_action_new(handle, record, nullptr, &r, 1, 1, 0);
  EXPECT_EQ(at(md.opt, 0, false), 0);
  EXPECT_EQ(r.guide[0], 1.5f);
  EXPECT_EQ(r.guide[1], -2.0f);
  EXPECT_EQ(r.guide[2], 3.0f);
  trv_md_optimizer_free(handle);  // with every array allocated: clean under ASan
}

TEST_F(Optimizers, ActionSchedule)
{
  struct Case {
    const char* what;
    int every, first, last, steps;
    bool final;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"every 5, 12 steps", 5, 1, 1, 12, true, {"a@0", "a@5", "a@10", "a@12F"}},
      {"every 5, 10 steps", 5, 1, 1, 10, true, {"a@0", "a@5", "a@10"}},
      {"every 5 without first or last", 5, 0, 0, 12, true, {"a@5", "a@10"}},
      {"every 0", 0, 1, 1, 3, true, {}},
      {"every -1", -1, 1, 1, 3, true, {}},
      {"every 1", 1, 1, 1, 3, true, {"a@0", "a@1", "a@2", "a@3"}},
      {"final call at step 0, first", 5, 1, 1, 0, true, {"a@0", "a@0F"}},
      {"final call at step 0, no first", 5, 0, 1, 0, true, {}},
  };
  for (const Case& c : cases) {
    journal.calls.clear();
    void* handle = trv_cg_optimizer_new(nullptr);
    Recorder a{&journal, "a"};
    trv_optimizer_action_new(handle, record, nullptr, &a, c.every, c.first, c.last);
    EXPECT_EQ(run(handle, c.steps, c.final), 0) << c.what;
    EXPECT_EQ(journal.calls, c.expected) << c.what;
    trv_cg_optimizer_free(handle);
  }
}

TEST_F(Optimizers, NonZeroResultStopsTheWalkAndListsAreReusable)
{
  void* handle = trv_qn_optimizer_new(nullptr);
  trv_optimizer_actions_free(handle);  // empty list: nothing to call
  EXPECT_TRUE(journal.frees.empty());
  Recorder a{&journal, "a"}, b{&journal, "b", 7, 1}, c{&journal, "c"};
  for (Recorder* r : {&a, &b, &c}) trv_optimizer_action_new(handle, record, forget, r, 1, 1, 0);
  EXPECT_EQ(run(handle, 3, true), 7);
  EXPECT_EQ(journal.calls, (std::vector<std::string>{"a@0", "b@0"}));
  trv_optimizer_actions_free(handle);
  EXPECT_EQ(journal.frees, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(static_cast<trv::optimizer*>(handle)->actions, nullptr);
  journal.calls.clear();
  Recorder d{&journal, "d"};
  trv_optimizer_action_new(handle, record, forget, &d, 2, 0, 0);
  EXPECT_EQ(run(handle, 4, true), 0);
  EXPECT_EQ(journal.calls, (std::vector<std::string>{"d@2", "d@4"}));
  trv_qn_optimizer_free(handle);
  EXPECT_EQ(journal.frees.back(), "d");
}

}  // namespace
