// The other model commands through their exported functions, for what C
// code cannot read yet: the excluded-pair capacity of the restraints.
#include <tarvesse/model_commands.h>

#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ModelCommandsInterface, ExcludedPairCapacityGrowsByHalfAndAtLeastToTwenty)
{
  trv::test::Libraries libs;  // marks the library as started
  trv::test::Model mdl;
  static const struct {
    int n, capacity;
  } steps[] = {{5, 20}, {20, 20}, {21, 30}, {2, 30}, {100, 100}};
  for (const auto& step : steps) {
    trv_model_nexcl_set(mdl.get(), step.n);
    EXPECT_EQ(mdl->rsr.nexcl, step.n);
    EXPECT_EQ(mdl->rsr.maxexcl, step.capacity) << "count " << step.n;
    EXPECT_EQ(mdl->rsr.iexcl.ubound(2), step.capacity);
  }
}

}  // namespace
