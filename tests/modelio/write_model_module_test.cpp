#include "modelio/write_model_module.hpp"

#include <gtest/gtest.h>

namespace {

TEST(AtomSerialField, Hybrid36RangesAndOverflow)
{
  const std::pair<int, const char*> cases[] = {
      {100000, "A0000"},   {43770015, "ZZZZZ"}, {43770016, "a0000"},
      {87440031, "zzzzz"}, {87440032, "*****"}, {99999, "*****"},
  };
  for (const auto& [serial, text] : cases) EXPECT_EQ(trv::write_model_module::hybrid36_encode(serial), text) << serial;
}

TEST(AtomSerialField, Base36DigitsFromTheRight)
{
  EXPECT_EQ(trv::write_model_module::base36_encode(36 * 36 + 35, "0123456789abcdefghijklmnopqrstuvwxyz"), "0010z");
}

}  // namespace
