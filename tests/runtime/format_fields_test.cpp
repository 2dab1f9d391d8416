/*
 * Checks Fortran-style field formatters: each call returns the text of one edit descriptor at
 * width w, and a value too wide for the field becomes w asterisks.
 */
#include "runtime/format_fields.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ff = trv::format_fields;

namespace {
struct FieldCase {
  std::string text;
  std::string expected;
};
}  // namespace

TEST(FormatFields, EveryEditDescriptorWithItsOverflow)
{
  // Worked G cases with d=2: 1.5 prints as "1.5" followed by four blanks that stand for the
  // exponent field. 150 reaches 10^2 and switches to "0.15E+03", and 99.6 rounds to 100 and
  // switches as well. In the E form a three-digit exponent takes the place of the E, as in
  // "0.10000-119".
  const FieldCase cases[] = {
      // Iw
      {ff::integer(7, 3), "  7"},
      {ff::integer(-12, 3), "-12"},
      {ff::integer(100, 2), "**"},
      {ff::integer(-100, 3), "***"},
      // Fw.d
      {ff::fixed(1.23456f, 7, 3), "  1.235"},
      {ff::fixed(-0.5f, 7, 3), " -0.500"},
      {ff::fixed(10000.0f, 7, 3), "*******"},
      {ff::fixed(0.0f, 7, 3), "  0.000"},
      // Gw.d, fixed form while the rounded magnitude lies in [0.1, 10^d)
      {ff::general(1234.5, 15, 5), "     1234.5    "},
      {ff::general(0.05, 15, 5), "    0.50000E-01"},
      {ff::general(123456.0, 15, 5), "    0.12346E+06"},
      {ff::general(0.0, 15, 5), "     0.0000    "},
      {ff::general(-2.5, 15, 5), "    -2.5000    "},
      {ff::general(0.0999996, 15, 5), "    0.10000    "},
      {ff::general(99999.6, 15, 5), "    0.10000E+06"},
      {ff::general(0.5, 12, 2), "    0.50    "},
      {ff::general(1.5, 12, 2), "     1.5    "},
      {ff::general(15.0, 12, 2), "     15.    "},
      {ff::general(150.0, 12, 2), "    0.15E+03"},
      {ff::general(0.0, 12, 2), "     0.0    "},
      {ff::general(-0.05, 12, 2), "   -0.50E-01"},
      {ff::general(99.6, 12, 2), "    0.10E+03"},
      {ff::general(-1.0e30, 8, 5), "********"},
      // Ew.d
      {ff::exponent(1.2345, 12, 5), " 0.12345E+01"},
      {ff::exponent(-0.000123456, 12, 5), "-0.12346E-03"},
      {ff::exponent(0.0, 12, 5), " 0.00000E+00"},
      {ff::exponent(0.568, 14, 3), "     0.568E+00"},
      {ff::exponent(1.0e-120, 12, 5), " 0.10000-119"},
      {ff::exponent(-1.0e30, 8, 5), "********"},
      // Aw and nX
      {ff::text("ab", 4), "  ab"},
      {ff::text("abcdef", 4), "abcd"},
      {ff::text("", 2), "  "},
      {ff::blanks(3), "   "},
      {ff::blanks(0), ""},
      {ff::logical(true, 2), " T"},
  };
  for (const FieldCase& c : cases) EXPECT_EQ(c.text, c.expected);
}
