// Shared set-up of the tests of the model and its attached records: what
// start-up would have done for them (the initialised flag and the number of
// physical restraint groups that sizes every model's schedule).
#pragma once

#include "objects/restr_common.hpp"
#include "objects/special_common.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace trv::test {

inline constexpr std::int32_t physical_groups = 4;

class StartedLibrary : public testing::Test {
protected:
  void SetUp() override
  {
    special_common::tarvesse_initialized = true;
    restr_common::nphycns = physical_groups;
    restr_common::maxphycns = physical_groups;
  }
};

}  // namespace trv::test
