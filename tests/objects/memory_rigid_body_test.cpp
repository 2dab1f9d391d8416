// Rigid-body lists: release of whole lists and of tails, measurement.
#include "objects/memory_rigid_body.hpp"

#include <gtest/gtest.h>

using namespace trv;

namespace {

// A list of n bodies of `atoms` atoms each, linked both ways.
rigid_body* make_bodies(int n, std::int32_t atoms)
{
  rigid_body* first = nullptr;
  rigid_body* last = nullptr;
  for (int i = 0; i < n; ++i) {
    auto* body = new rigid_body();
    body->natm = body->maxatm = atoms;
    body->indatm.resize(1, atoms, false, "append_rigid_body", "indatm");
    body->bodypos.resize({{{1, 3}, {1, atoms}}}, false, "append_rigid_body", "bodypos");
    body->prev = last;
    (last != nullptr ? last->next : first) = body;
    last = body;
  }
  return first;
}

int length(const rigid_body* list)
{
  int n = 0;
  for (; list != nullptr; list = list->next) ++n;
  return n;
}

TEST(RigidBodies, ReleasingAListLeavesNone)
{
  rigid_body* list = make_bodies(3, 4);
  // Per body: 4 atoms, 104 bytes of small vectors, 3 x 4 positions, 20.
  EXPECT_EQ(memory_rigid_body::mem1rigid_body(list, "", 0), 3 * (16 + 104 + 48 + 20));
  memory_rigid_body::dealloc_rigid_body(list);
  EXPECT_EQ(list, nullptr);
  // On an empty list it does nothing.
  memory_rigid_body::dealloc_rigid_body(list);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(memory_rigid_body::mem1rigid_body(list, "", 0), 0);
}

TEST(RigidBodies, ReleasingBehindAKeptNodeCutsTheTail)
{
  rigid_body* list = make_bodies(3, 2);
  memory_rigid_body::dealloc_rigid_body(list->next);
  EXPECT_EQ(length(list), 1);
  EXPECT_EQ(list->next, nullptr);
  memory_rigid_body::dealloc_rigid_body(list);
}

}  // namespace
