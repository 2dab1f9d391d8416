/*
 * Tests the residue-type table routines against the shipped library: one-letter lookup when
 * several types share a code, name lookup that prefers the requested record kind, exact matching
 * on all four fields, and growth when appending past capacity. The fixture reads the shipped
 * library before each test. The growth test that uses no fixture starts from an empty Libraries
 * with capacity 1.
 */
#include "residues/residue_type_routines.hpp"

#include "residues/atom_residue_routines.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

namespace {

namespace rt = trv::residue_type_routines;
namespace ar = trv::atom_residue_routines;

class ResidueTypeTable : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
  }
  trv::test::Libraries libs;
};

TEST_F(ResidueTypeTable, SharedCodeMapsToTheLowestType)
{
  // HSE, HSP and NEP share "h"; HSE comes first.
  const int hse = ar::icrm2int("HSE", *libs);
  ASSERT_GT(hse, 21);
  // The code 'h' resolves to the lowest type that has it, even though HSP at hse + 1 carries the
  // same code.
  EXPECT_EQ(ar::ichr2int('h', *libs), hse);
  EXPECT_EQ(ar::icrm2int("HSP", *libs), hse + 1);
  EXPECT_EQ(libs->trvres(hse + 1)[0], 'h');
  EXPECT_EQ(ar::ichr2int('\0', *libs), 0);
}

TEST_F(ResidueTypeTable, FindByNamePrefersTheMatchingRecordKind)
{
  // A HETATM type named ALA besides the ATOM type 1.
  const int het_ala = rt::add_residue_type(*libs, ".", "ALA", "ALA", true);
  const int mse = ar::icrm2int("MSE", *libs);
  struct Case {
    const char* name;
    bool hetatm;
    int expected;
  };
  // MSE is found for either kind, and HSD or HID reach type 7 after blanks or a tab are trimmed. A
  // prefix such as "HS" or an extended name such as "HOHX" gives 0, and "HIS HSD" matches while
  // "HID HIS" does not.
  const Case cases[] = {
      {"ALA", false, 1},         {"ALA", true, het_ala}, {"MSE", true, mse},  {"MSE", false, mse},
      {"HSD", false, 7},         {"HID", true, 7},       {"HS", false, 0},    {"HOHX", true, 0},
      {" WAT ", true, libs->ihohtyp}, {"", false, 0},  {"HIS HSD", false, 7}, {" HSD HID", true, 7},
      {"HID HIS", false, 0},  {"\tHSD", false, 7},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rt::find_residue_het(*libs, c.name, c.hetatm), c.expected) << c.name << ' ' << c.hetatm;
}

TEST_F(ResidueTypeTable, FindExactTypeNeedsAllFourToAgree)
{
  const int xyz = rt::add_residue_type(*libs, ".", "XYZ", "XYZ", true);
  EXPECT_EQ(rt::find_residue_type(*libs, ".", "XYZ", "XYZ", true), xyz);
  // A trailing blank in the last field still matches, but a leading blank, a different code, a
  // shorter name or the other hetatm flag does not.
  EXPECT_EQ(rt::find_residue_type(*libs, ".", "XYZ", "XYZ ", true), xyz);
  EXPECT_EQ(rt::find_residue_type(*libs, ".", "XYZ", "XYZ", false), 0);
  EXPECT_EQ(rt::find_residue_type(*libs, "x", "XYZ", "XYZ", true), 0);
  EXPECT_EQ(rt::find_residue_type(*libs, ".", "XYZ", " XYZ", true), 0);
  EXPECT_EQ(rt::find_residue_type(*libs, ".", "XY", "XYZ", true), 0);
}

TEST_F(ResidueTypeTable, AppendToFullTableGrowsByHalf)
{
  // Fill the table to its capacity first.
  while (libs->nrestyp < libs->maxrestyp) rt::add_residue_type(*libs, ".", "FIL", "FIL", true);
  const int full = libs->maxrestyp;
  const int n = rt::add_residue_type(*libs, "@", "NEWNAME", "NEWNAMEX", false);
  EXPECT_EQ(n, full + 1);
  EXPECT_EQ(libs->nrestyp, n);
  // Growth is by half: a full capacity of 40 would become 60. Existing entries such as type 1
  // survive the reallocation.
  EXPECT_EQ(libs->maxrestyp, full * 3 / 2);
  EXPECT_EQ(libs->brkres(1).view(), "ALA");
  // The chemical name is cut to four characters: "NEWNAMEX" is stored as "NEWN".
  EXPECT_EQ(libs->chmres(n).view(), "NEWN");
  EXPECT_FALSE(libs->hetatm(n));
  EXPECT_EQ(libs->stdres(n), libs->idefres);
  EXPECT_EQ(libs->stdres_nodef(n), 0);
  EXPECT_EQ(ar::ichr2int('@', *libs), n);
  // A code that a lower type has keeps mapping there.
  rt::add_residue_type(*libs, "A", "ALX", "ALX", false);
  EXPECT_EQ(ar::ichr2int('A', *libs), 1);
}

TEST(ResidueTypeGrowth, SmallTableGrowsToAtLeastOneMore)
{
  trv::test::Libraries libs;
  EXPECT_EQ(libs->maxrestyp, 1);
  EXPECT_EQ(rt::add_residue_type(*libs, "a", "AAA", "AAA", false), 1);
  // The first add fits in capacity 1. For the second, 1 * 3 / 2 is still 1, so growth must add at
  // least one slot to reach 2.
  EXPECT_EQ(libs->maxrestyp, 1);
  EXPECT_EQ(rt::add_residue_type(*libs, "\xFF", "BBB", "BBB", false), 2);
  EXPECT_EQ(libs->maxrestyp, 2);
  EXPECT_EQ(ar::ichr2int('\xFF', *libs), 2);
  EXPECT_EQ(ar::ichr2int('a', *libs), 1);
}

}  // namespace
