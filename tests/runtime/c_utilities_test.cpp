/*
 * Exercises a few C-interop helpers: array copies released with g_free, a coordinate check that
 * records an overflow error and throws trv::Failure, fixed-width identity texts, and address
 * handles. The coordinate test reads the shared error record and a LogCapture, so it clears both
 * before its passing call.
 */
#include "runtime/c_utilities.hpp"

#include "runtime/failure.hpp"
#include "runtime/fixed_text.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <string>

using trv::test::current_error;
using trv::test::LogCapture;

TEST(ArrayCopies, CopiesAreNewAndEmptyIsNull)
{
  const int ints[] = {1, -2, 3};
  int* copy = trv::cintarrdup_(ints, 3);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, ints);
  EXPECT_EQ(copy[2], 3);
  g_free(copy);
  // A zero count gives null rather than an empty allocation.
  EXPECT_EQ(trv::cintarrdup_(ints, 0), nullptr);
  const float reals[] = {0.5f};
  float* rcopy = trv::crealarrdup_(reals, 1);
  EXPECT_EQ(rcopy[0], 0.5f);
  g_free(rcopy);
  EXPECT_EQ(trv::crealarrdup_(reals, 0), nullptr);
}

TEST(CoordinateCheck, NamesTheFirstAtomWithABadValue)
{
  LogCapture log;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  float x[] = {0, 1, 2, 3};
  float y[] = {0, 1, nan, 3};
  float z[] = {0, 1, 2, -inf};
  // Atom numbers are one-based and the first bad value wins: the NaN at y[2] is reported as atom
  // 3, ahead of the -inf at z[3].
  EXPECT_THROW(trv::check_inf_nan_(x, y, z, 4), trv::Failure);
  const auto err = current_error();
  EXPECT_EQ(err.code, TRV_OVERFLOW_ERROR);
  EXPECT_EQ(err.message, "check_inf__E> Atom 3 has out-of-range coordinates (usually infinity).\n"
                         "              The objective function can thus not be calculated.\n");
  trv_error_clear();
  log.clear();
  // With n = 2 the bad entries at indices 2 and 3 are never read, so nothing is logged and the
  // error code stays -1.
  EXPECT_NO_THROW(trv::check_inf_nan_(x, y, z, 2));
  EXPECT_TRUE(log.records().empty());
  EXPECT_EQ(current_error().code, -1);
}

TEST(IdentityTexts, AreBlankPaddedAndCut)
{
  trv::FixedText<24> date;
  trv::get_build_date_(std::span<char>(date.data(), date.length()));
  EXPECT_EQ(date.padded(), "2024/10/17 13:42:11     ");
  char type[7];
  trv::get_exe_type_(type);
  EXPECT_EQ(std::string(type, 7), "mac10v4");
}

TEST(Addresses, HandlesAreTheArgumentsAddresses)
{
  int i = 0;
  double d = 0;
  // The handle is the argument's own address as an integer.
  EXPECT_EQ(trv::addrof_int_(i), reinterpret_cast<std::intptr_t>(&i));
  EXPECT_EQ(trv::addrof_double_(d), reinterpret_cast<std::intptr_t>(&d));
}
