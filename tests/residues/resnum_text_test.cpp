/*
 * Tests PDB residue-number text handling: reading a field as decimal first and then as hybrid-36,
 * the base-36 decoder on its own, and writing a number with an insertion code into an 8-character
 * blank-padded field.
 */
#include "residues/resnum_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ReadCase {
  std::string text;
  bool hybrid36;
  int value;
  int ierr;
};

TEST(ResidueNumberText, ReadsDecimalThenHybrid36)
{
  // Uppercase hybrid-36 runs from "A000" = 10000 to "ZZZZ" = 10000 + 26 * 36^3 - 1 = 1223055, and
  // lowercase continues at 1223056. "B12X" is 10000 + 1 * 36^3 + 1 * 36^2 + 2 * 36 + 33, with X as
  // digit 33. "12A" keeps 12 but flags ierr 1.
  const ReadCase cases[] = {
      {"  12", true, 12, 0},     {"-5", true, -5, 0},        {"+7", false, 7, 0},
      {"", true, 0, 0},          {"12A", true, 12, 1},       {"12  ", true, 12, 1},
      {"A000", true, 10000, 0},  {"ZZZZ", true, 1223055, 0}, {"a000", true, 1223056, 0},
      {"zzzz", true, 2436111, 0}, {"A000", false, 0, 1},     {"zzzz", false, 0, 1},
      {"AzZZ", true, 0, 1},      {"A0", true, 0, 1},         {"   ", true, 0, 1},
      {"-", true, 0, 1},         {"B12X", true, 10000 + 1 * 36 * 36 * 36 + 1 * 36 * 36 + 2 * 36 + 33, 0}, {"B12x", true, 0, 1},
  };
  for (const auto& c : cases) {
    int ierr = -1;
    EXPECT_EQ(trv::extract_pdb_resnum_(c.text, c.hybrid36, ierr), c.value) << '"' << c.text << '"';
    EXPECT_EQ(ierr, c.ierr) << '"' << c.text << '"';
  }
}

TEST(ResidueNumberText, StopsAtNulAndDecodesOnlyFourCharacters)
{
  int ierr = -1;
  EXPECT_EQ(trv::extract_pdb_resnum_(std::string("42\0xx", 5), true, ierr), 42);
  EXPECT_EQ(ierr, 0);
  // Characters after the fourth are not looked at by the decoder.
  EXPECT_EQ(trv::extract_pdb_resnum_("A000B", true, ierr), 10000);
  EXPECT_EQ(ierr, 0);
  // A huge decimal saturates instead of overflowing.
  EXPECT_EQ(trv::extract_pdb_resnum_("99999999999999", true, ierr), 2147483647);
  EXPECT_EQ(ierr, 0);
}

TEST(ResidueNumberText, DecoderLeavesValueAloneOnFailure)
{
  int value = 77;
  // With base 'A', a lowercase lead is rejected and value stays 77. "Z0Z0" gives 25 * 36^3 + 35 *
  // 36 above the offset 10000.
  EXPECT_EQ(trv::b36_resnum_decode("a000", 'A', 10000, value), 0);
  EXPECT_EQ(value, 77);
  EXPECT_EQ(trv::b36_resnum_decode("Z0Z0", 'A', 10000, value), 1);
  EXPECT_EQ(value, 10000 + 25 * 46656 + 35 * 36);
}

TEST(ResidueNumberText, WritesNumberAndCodeBlankPadded)
{
  struct Case {
    int number;
    char code;
    std::string expected;
  };
  const Case cases[] = {
      {12, ' ', "12      "}, {12, 'A', "12A     "}, {-5, ' ', "-5      "},
      {7, '\0', "7       "}, {-2147483647 - 1, 'Z', "-2147483"},
  };
  for (const auto& c : cases) {
    trv::FixedText<8> text;
    trv::num_inscode_to_resid_(c.number, c.code, text);
    EXPECT_EQ(std::string(text.padded()), c.expected);
  }
}

}  // namespace
