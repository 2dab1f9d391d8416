/*
 * Tests the residue-type library reader by building library text from pipe-separated entries and
 * reading it into a fresh or reused Libraries object. Each entry holds a record word, names, a
 * one-letter code, a parent code and a chemical name. Helpers compose the 21 standard types, three
 * special types and any extra entries. The tests check the resulting table, the index globals and
 * the one-letter map, that a reread replaces the table, and that malformed input stops with a
 * particular message. Every fixture test starts with messages loaded and the error state cleared.
 */
#include "residues/read_restyp_lib_module.hpp"

#include "residues/atom_residue_routines.hpp"
#include "residues/residues_common.hpp"
#include "runtime/failure.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using trv::test::Libraries;
using trv::test::LogCapture;
namespace rc = trv::residues_common;

// Entry lines of a small library: the 21 standard types (ALA the DEFATM
// entry) and the special types; tests edit and splice them.
std::vector<std::string> standard_lines()
{
  std::vector<std::string> lines;
  const std::string names[] = {"ALA", "CYS", "ASP", "GLU", "PHE", "GLY", "HIS", "ILE", "LYS", "LEU", "MET",
                               "ASN", "PRO", "GLN", "ARG", "SER", "THR", "VAL", "TRP", "TYR", "GAP"};
  const std::string codes = "ACDEFGHIKLMNPQRSTVWY-";
  // Only index 0 (ALA) is written as DEFATM; for example i = 5 gives "ATOM|GLY|G||GLY|", whose
  // parent field is empty.
  for (int i = 0; i < 21; ++i)
    lines.push_back((i == 0 ? "DEFATM" : "ATOM") + std::string("|") + names[i] + "|" + codes[i] + "||" + names[i] + "|");
  return lines;
}

std::vector<std::string> special_lines()
{
  // BRK takes '/' as its code and '-' (the gap) as its parent, and water carries two names under
  // code w.
  return {"ATOM|BRK|/|-|BRK|", "HETATM|BLK|.||BLK|", "HETATM|HOH WAT|w||TIP3|"};
}

std::string join(const std::vector<std::string>& lines)
{
  // The leading '#' line is not an entry, so a library built from the standard lines alone counts
  // 21 types.
  std::string text = "# test library\n";
  for (const auto& l : lines) text += l + "\n";
  return text;
}

// The 21 standard and 3 special entries make 24 types, so the first extra entry becomes type 25.
std::string library(std::vector<std::string> extra = {})
{
  auto lines = standard_lines();
  for (auto& l : special_lines()) lines.push_back(l);
  for (auto& l : extra) lines.push_back(l);
  return join(lines);
}

class ResidueTypeLibrary : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Loaded messages let tests match logged tags, and clearing the error makes current_error
    // reflect only this test.
    trv::test::load_messages();
    trv_error_clear();
  }
  Libraries libs;
};

TEST_F(ResidueTypeLibrary, ShippedLibraryHasStandardTypesAndSpecialTypes)
{
  LogCapture log;
  ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0) << log.text();
  EXPECT_TRUE(log.records().empty()) << log.text();

  std::string codes;
  // The first character of each standard type's code, read in order, must spell the same sequence
  // that standard_lines uses.
  for (int t = 1; t <= 21; ++t) codes += libs->trvres(t)[0];
  EXPECT_EQ(codes, "ACDEFGHIKLMNPQRSTVWY-");
  EXPECT_EQ(libs->brkres(21).view(), "GAP");
  EXPECT_GE(libs->idefres, 1);
  EXPECT_LE(libs->idefres, 21);
  EXPECT_EQ(libs->igaptyp, 21);
  EXPECT_GT(libs->ihohtyp, 21);
  EXPECT_GT(libs->iblktyp, 21);
  // These indices are the positions of G, C and P in that code string (6, 2 and 13).
  EXPECT_EQ(rc::iglytyp, 6);
  EXPECT_EQ(rc::icystyp, 2);
  EXPECT_EQ(rc::iprotyp, 13);
  EXPECT_GT(rc::ibrktyp, 21);
  EXPECT_EQ(rc::gap1, '-');
  EXPECT_EQ(rc::brk1, '/');
  EXPECT_LE(libs->nrestyp, libs->maxrestyp);
  // Every type's parent lies in 1..21, and each standard type is its own parent.
  for (int t = 1; t <= libs->nrestyp; ++t) {
    EXPECT_GE(libs->stdres(t), 1) << t;
    EXPECT_LE(libs->stdres(t), 21) << t;
    if (t <= 21) EXPECT_EQ(libs->stdres(t), t);
  }
  EXPECT_TRUE(libs->hetatm(libs->ihohtyp));
  EXPECT_FALSE(libs->hetatm(libs->idefres));
}

TEST_F(ResidueTypeLibrary, SecondReadReplacesTableAndKeepsCapacity)
{
  ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
  const int capacity = libs->maxrestyp;
  // The shipped table has more than 24 types, so shrinking to 24 on the reread is observable.
  ASSERT_GT(libs->nrestyp, 24);
  ASSERT_EQ(trv::test::read_restyp_text(*libs, library()), 0);
  EXPECT_EQ(libs->nrestyp, 24);
  EXPECT_EQ(libs->maxrestyp, capacity);
  EXPECT_EQ(libs->brkres(24).view(), "HOH WAT");
  EXPECT_EQ(libs->ihohtyp, 24);
  EXPECT_EQ(libs->idefres, 1);
}

TEST_F(ResidueTypeLibrary, RefusedOnceTopologyOrBondParametersAreRead)
{
  for (const bool topology : {true, false}) {
    Libraries fresh;
    ASSERT_EQ(trv::test::read_restyp_text(*fresh, library()), 0);
    // Setting either marker to a nonzero value must block a later read.
    if (topology)
      fresh->topology.maxrestop = 1;
    else
      fresh->parameters.nbndprm = 1;
    LogCapture log;
    // The rejected read leaves the 24 types from the first read unchanged and sets error code 13.
    EXPECT_EQ(trv::test::read_restyp_text(*fresh, library({"HETATM|MSE|m|M|MSE|"})), 1);
    EXPECT_TRUE(log.contains("_321E>")) << log.text();
    EXPECT_EQ(fresh->nrestyp, 24);
    EXPECT_EQ(trv::test::current_error().code, 13);
  }
}

// A malformed library: the message expected (last error record), the
// entries kept, and whether message 255 follows the first message.
struct MalformedCase {
  const char* name;
  std::string text;
  const char* message;
  // The number of types left in the table after reading stops.
  int kept;
  bool missing_type_follows;
};

TEST_F(ResidueTypeLibrary, MalformedFilesStopWithTheirMessage)
{
  auto blank_line = standard_lines();
  // A blank line inserted after the fifth entry stops the read with only 5 types kept.
  blank_line.insert(blank_line.begin() + 5, "");
  auto four_bars = standard_lines();
  for (auto& l : special_lines()) four_bars.push_back(l);
  // The trailing separator is dropped, so this line has only four bars.
  four_bars.push_back("HETATM|MSE|m|M|MSE");
  auto bad_word = standard_lines();
  for (auto& l : special_lines()) bad_word.push_back(l);
  bad_word.push_back("atom|MSE|m|M|MSE|");
  auto early_defatm = standard_lines();
  // A DEFATM placed as entry 22 is refused after 22 types have been stored.
  early_defatm.push_back("DEFATM|MSE|m|M|MSE|");
  for (auto& l : special_lines()) early_defatm.push_back(l);
  auto no_defatm = standard_lines();
  no_defatm[0] = "ATOM|ALA|A||ALA|";

  const std::vector<MalformedCase> cases = {
      {"blank line", join(blank_line), "read_re_273E>", 5, true},
      {"four separators", join(four_bars), "read_re_273E>", 24, false},
      {"lower-case record word", join(bad_word), "read_re_273E>", 24, false},
      {"DEFATM as entry 22", join(early_defatm), "read_re_227E>", 22, true},
      {"DEFATM after the special types", library({"DEFATM|MSE|m|M|MSE|"}), "read_re_227E>", 25, false},
      {"no DEFATM among the standard types", join(no_defatm), "map_res_219E>", 21, true},
      {"parent code of a non-standard type", library({"HETATM|DOD|x|w|DOD|"}), "map_res_217E>", 25, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Libraries fresh;
    LogCapture log;
    trv_error_clear();
    EXPECT_EQ(trv::test::read_restyp_text(*fresh, c.text), 1);
    EXPECT_EQ(fresh->nrestyp, c.kept);
    const auto err = trv::test::current_error();
    // In these cases the first message appears only in the log, because message 255 for a missing
    // type is recorded after it and becomes the current error.
    if (c.missing_type_follows) {
      EXPECT_TRUE(log.contains(c.message)) << log.text();
      // rfind(prefix, 0) == 0 tests that the message starts with the prefix.
      EXPECT_EQ(err.message.rfind("read_re_255E>", 0), 0u) << err.message;
    } else {
      EXPECT_EQ(err.message.rfind(c.message, 0), 0u) << err.message;
    }
    // However reading stopped, the one-letter map matches the table.
    for (int t = fresh->nrestyp; t >= 1; --t)
      EXPECT_LE(trv::atom_residue_routines::ichr2int(fresh->trvres(t)[0], *fresh), t);
  }
}

TEST_F(ResidueTypeLibrary, MissingTypeMessageNamesTheFirstMissingOne)
{
  auto lines = standard_lines();
  // Only BRK is appended, so water is the first required type that is missing, and the gap index
  // is still set to 21.
  lines.push_back("ATOM|BRK|/|-|BRK|");
  EXPECT_EQ(trv::test::read_restyp_text(*libs, join(lines)), 1);
  EXPECT_NE(trv::test::current_error().message.find("HOH"), std::string::npos);
  EXPECT_EQ(libs->igaptyp, 21);
}

TEST_F(ResidueTypeLibrary, SecondReadOfAsManyTypesIsTheTableNamesAreLookedUpIn)
{
  namespace ar = trv::atom_residue_routines;
  // XAB is the second name of type 25 here.
  ASSERT_EQ(trv::test::read_restyp_text(*libs, library({"HETATM|XAA XAB|x||XAA|"})), 0);
  EXPECT_EQ(ar::istr2int("XAB", *libs), 25);
  ASSERT_EQ(trv::test::read_restyp_text(*libs, library({"HETATM|XAC|x||XAC|"})), 0);
  // The reread replaces type 25, so XAB no longer resolves, while WAT stays at 24.
  EXPECT_EQ(ar::istr2int("XAB", *libs), 0);
  EXPECT_EQ(ar::istr2int("XAC", *libs), 25);
  EXPECT_EQ(ar::istr2int("WAT", *libs), 24);
}

TEST_F(ResidueTypeLibrary, ParentIsDefaultOrTheNamedStandardType)
{
  // The blanks around "  XAA XAB " are trimmed. An empty parent gives stdres = idefres but
  // stdres_nodef = 0, and " D " resolves to type 3.
  ASSERT_EQ(trv::test::read_restyp_text(*libs, library({"HETATM|  XAA XAB |x||XAA|", "HETATM|XAD|y| D |XAD|"})), 0);
  EXPECT_EQ(libs->brkres(25).view(), "XAA XAB");
  EXPECT_EQ(libs->stdres(25), libs->idefres);
  EXPECT_EQ(libs->stdres_nodef(25), 0);
  EXPECT_EQ(libs->stdres(26), 3);
  EXPECT_EQ(libs->stdres_nodef(26), 3);
  EXPECT_EQ(libs->stdres(22), 21);  // BRK: parent the gap
}

TEST_F(ResidueTypeLibrary, ParentBeyondTheStandardTypesIsRefused)
{
  // While a library is read only the standard codes resolve; asked later,
  // with the full map, a non-standard code names a type above 21.
  ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
  const int water = libs->ihohtyp;
  // "w" is water's code, whose type is above 21, so the call is refused with 220; "!" gets 217
  // instead.
  EXPECT_EQ(trv::flag_of([&] { trv::read_restyp_lib_module::map_restyp_to_stdres(*libs, water, "w"); }), 1);
  EXPECT_EQ(trv::test::current_error().message.rfind("map_res_220E>", 0), 0u);
  EXPECT_EQ(trv::flag_of([&] { trv::read_restyp_lib_module::map_restyp_to_stdres(*libs, water, "!"); }), 1);
  EXPECT_EQ(trv::test::current_error().message.rfind("map_res_217E>", 0), 0u);
}

TEST_F(ResidueTypeLibrary, LongLinesAreCutAtTheBufferWithAWarning)
{
  LogCapture log;
  const std::string long_comment(700, 'x');
  // The 700 characters come after the fifth separator, so cutting the line to 500 keeps a complete
  // entry and only logs a warning.
  ASSERT_EQ(trv::test::read_restyp_text(*libs, library({"HETATM|MSE|m|M|MSE| " + long_comment})), 0) << log.text();
  EXPECT_EQ(libs->nrestyp, 25);
  EXPECT_EQ(libs->chmres(25).view(), "MSE");
  EXPECT_TRUE(log.contains("will only read the first 500 characters")) << log.text();

  // A fifth separator beyond the buffer is missing.
  Libraries fresh;
  // Here the fifth separator falls beyond the 500 kept characters, so the entry fails and only the
  // 24 base types remain.
  EXPECT_EQ(trv::test::read_restyp_text(*fresh, library({"HETATM|MSE|m|M|MSE " + long_comment + "|"})), 1);
  EXPECT_EQ(fresh->nrestyp, 24);
}

TEST_F(ResidueTypeLibrary, HighCharacterCodesAreOrdinaryCodes)
{
  // Plain char may be signed, so these bytes can be negative values, yet they must still map to
  // types 25 and 26 and back.
  ASSERT_EQ(trv::test::read_restyp_text(*libs, library({"HETATM|XHI|\xE9||XHI|", "HETATM|X80|\x80||X80|"})), 0);
  EXPECT_EQ(trv::atom_residue_routines::ichr2int('\xE9', *libs), 25);
  EXPECT_EQ(trv::atom_residue_routines::ichr2int('\x80', *libs), 26);
  EXPECT_EQ(trv::atom_residue_routines::int2chr(25, *libs), '\xE9');
}

}  // namespace
