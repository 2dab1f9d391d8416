// Parameter file reader: sections and their entries, headers, rejected
// lines and their messages, MODE rows into group restraints (with spline
// conversion), and the authored parameter files.
#include "topology/read_parameters_module.hpp"

#include "energy/e_spline_module.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "support/topology_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

using testing::HasSubstr;
using trv::test::current_error;
using trv::test::GroupRestraints;
using trv::test::LogCapture;
using trv::test::TopologyLibraries;

// Fixture sharing one set of libraries, one group-restraint store and one log capture across each
// test's reads; nothing is reset between reads within a test, so entries accumulate.
class ReadParameters : public ::testing::Test {
public:
  // Runs before each test: loads the message texts so records and errors carry their numbered
  // messages, and clears any error left by an earlier test.
  void SetUp() override
  {
    trv::test::load_messages();
    trv_error_clear();
    trv_log_set(1, 1);  // notes: the closing message
  }
  trv::parameters& par() { return libs->parameters; }
  // Forwards to the text-reading helper; the two flags choose whether parameter sections and MODE
  // sections are allowed, and refused data fails with message 233. Returns 0 on success and 1 on
  // failure.
  int read(const std::string& text, bool accept_parameters = true, bool accept_mode = true)
  {
    return trv::test::read_parameters_text(*libs, *gr, text, accept_parameters, accept_mode);
  }
  // Resolves an atom type name to its index, for looking up the nonbonded arrays.
  int type_of(const std::string& name) { return trv::atom_residue_routines::iacrmtyp(name, *libs); }
  // Log records of message `number` ("_nnn" then the level mark, "> ").
  int times_written(int number) const
  {
    // Putting the level mark after the number keeps message 23 from matching records of 232, since
    // "_23_> " is not part of "_232_> ".
    const std::string tag = "_" + std::to_string(number);
    int n = 0;
    // A record counts once for each mark it contains.
    for (const std::string& r : log.records())
      for (const char* mark : {"_> ", "W> ", "E> "})
        if (r.find(tag + mark) != std::string::npos) ++n;
    return n;
  }

  TopologyLibraries libs;
  // Built from the small class set that the class constants below index.
  GroupRestraints gr{trv::test::mini_classes()};
  LogCapture log;
};

// The end of the closing message 232 with its five counts.
std::string summary(std::vector<int> counts)
{
  // Fixed prefix, then each count right-aligned in eight columns.
  std::string text = "restraints: " + std::string(10, ' ');
  // Eight spaces plus the digits, less as many leading characters as there are digits: for 12, "
  // 12" becomes "      12".
  for (const int n : counts) text += (std::string(8, ' ') + std::to_string(n)).substr(std::to_string(n).size());
  return text;
}

// Classes of test::mini_classes().
constexpr int nh1 = 1, ct1 = 2, cbb = 3, obb = 4, scys = 5;

// ---- Parameter sections ------------------------------------------------------------

TEST_F(ReadParameters, EntriesAreAppendedAsWritten)
{
  // Uses every header spelling (BONDS, ANGL, THETA, DIHE, PHI, IMPR, IMPHI), a comment after a
  // header, trailing words after the numbers, an over-long name and a last line with no line end.
  const std::string text = "* title line\n"
                           "\n"
                           "BONDS ! comment\n"
                           "C    C     600.0  1.335  ! trailing words ignored\n"
                           "CT1XYZ X   222.5  1.5   extra\n"
                           "ANGL\n"
                           "CA CA CA 40.0 120.0 35.0 2.4162\n"
                           "THETA\n"
                           "NH1 CT1 C 50.0 107.0\n"
                           "DIHE\n"
                           "X CT1 C X 0.2 1 180.0\n"
                           "PHI\n"
                           "X CT1 C X 0.3 2 0.0\n"
                           "IMPR\n"
                           "O X X C 120.0 0 0.0\n"
                           "IMPHI\n"
                           "NH1 X X H 20.0 0 -10.0";  // no line end
  ASSERT_EQ(read(text), 0) << log.text();
  trv::parameters& p = par();
  ASSERT_EQ(p.nbndprm, 2);
  EXPECT_EQ(p.bnd(1, 1).view(), "C");
  EXPECT_FLOAT_EQ(p.fbnd(1), 600.0f);
  EXPECT_FLOAT_EQ(p.abnd(1), 1.335f);
  // Atom names keep only their first four characters, so CT1XYZ is stored as CT1X.
  EXPECT_EQ(p.bnd(1, 2).view(), "CT1X");
  EXPECT_EQ(p.bnd(2, 2).view(), "X");
  ASSERT_EQ(p.nangprm, 2);
  EXPECT_EQ(p.ang(3, 2).view(), "C");
  EXPECT_FLOAT_EQ(p.fang(2), 50.0f);
  EXPECT_FLOAT_EQ(p.aang(2), 107.0f);
  ASSERT_EQ(p.ndihprm, 2);  // two terms of one dihedral stay two entries
  EXPECT_EQ(p.dih(1, 2).view(), "X");
  EXPECT_FLOAT_EQ(p.fdih(2), 0.3f);
  EXPECT_EQ(p.idih(2), 2);
  EXPECT_FLOAT_EQ(p.adih(1), 180.0f);
  ASSERT_EQ(p.nimpprm, 2);
  EXPECT_EQ(p.imp(4, 2).view(), "H");
  EXPECT_FLOAT_EQ(p.fimp(1), 120.0f);
  EXPECT_EQ(p.iimp(2), 0);
  EXPECT_FLOAT_EQ(p.aimp(2), -10.0f);

  // A second read appends and replaces nothing: each count doubles, and bond 4 is a copy of bond
  // 2.
  ASSERT_EQ(read(text), 0);
  EXPECT_EQ(p.nbndprm, 4);
  EXPECT_EQ(p.nangprm, 4);
  EXPECT_EQ(p.ndihprm, 4);
  EXPECT_EQ(p.nimpprm, 4);
  EXPECT_EQ(p.bnd(1, 4).view(), "CT1X");
}

TEST_F(ReadParameters, GrowthKeepsEveryEntry)
{
  std::string text = "BOND\n";
  // 450 bond lines, each with its own force constant, so that a lost or reordered entry would show
  // after the arrays grow.
  for (int i = 1; i <= 450; ++i) text += "C C " + std::to_string(i) + ".0 1.5\n";
  ASSERT_EQ(read(text), 0);
  ASSERT_EQ(par().nbndprm, 450);
  // The capacity has grown to hold every entry.
  EXPECT_GE(par().maxbndprm, 450);
  for (int i = 1; i <= 450; ++i) ASSERT_EQ(par().fbnd(i), static_cast<float>(i));
}

TEST_F(ReadParameters, NonbondedLinesGiveNormalAndOneFourValues)
{
  // The second number on each line is not checked. A line with three numbers sets only the normal
  // well depth and radius; five numbers add a separate 1-4 pair; anything after that is ignored.
  ASSERT_EQ(read("NONBONDED\n"
                 "C  0.0 -0.110 2.000\n"
                 "N  0.0 -0.200 1.850 -0.0001 1.850\n"
                 "O  0.0 -0.120 1.700 -0.120 1.400 more words\n"),
            0);
  const trv::parameters& p = par();
  const int c = type_of("C"), n = type_of("N"), o = type_of("O");
  EXPECT_FLOAT_EQ(p.eminat(c), -0.11f);
  // With no 1-4 pair given, the 1-4 values equal the normal ones.
  EXPECT_FLOAT_EQ(p.eminat2(c), -0.11f);
  EXPECT_FLOAT_EQ(p.rminat(c), 2.0f);
  EXPECT_FLOAT_EQ(p.rminat2(c), 2.0f);
  EXPECT_FLOAT_EQ(p.eminat2(n), -0.0001f);
  EXPECT_FLOAT_EQ(p.rminat2(n), 1.85f);
  EXPECT_FLOAT_EQ(p.rminat2(o), 1.4f);
}

TEST_F(ReadParameters, BadNonbondedLinesFailAndKeepWhatCameBefore)
{
  ASSERT_EQ(read("NONB\nC 0.0 -0.11 2.0\n\nN 0.0 -0.2 1.85 x 1.85\n"), 1);
  EXPECT_EQ(times_written(702), 1);
  EXPECT_EQ(current_error().code, TRV_FILE_FORMAT_ERROR);
  EXPECT_THAT(current_error().message, HasSubstr(" 4 of file "));
  EXPECT_THAT(current_error().message, HasSubstr("parameters.prm"));
  // The entry for C, read before the failure, is kept; N is never set and stays 0.
  EXPECT_FLOAT_EQ(par().eminat(type_of("C")), -0.11f);
  EXPECT_EQ(par().eminat(type_of("N")), 0.0f);
  // A failed read writes no closing message.
  EXPECT_EQ(times_written(232), 0);

  // An atom type that is not known fails with message 231, and the error names the type.
  ASSERT_EQ(read("NONB\nQQQ 0.0 -0.11 2.0\n"), 1);
  EXPECT_EQ(times_written(231), 1);
  EXPECT_THAT(current_error().message, HasSubstr("QQQ"));
}

TEST_F(ReadParameters, HeadersContinueEndAndLowerCaseEndIsData)
{
  // A trailing "-" continues a header onto the next line, and a comment may follow it; the option
  // words are skipped. END closes the section, so a new BOND header is needed, while lower-case
  // "end" is read as an atom name.
  ASSERT_EQ(read("NONBONDED nbxmod 5 atom -\n"
                 "  cutnb 14.0 -\n"
                 "  ctofnb 12.0 -   ! still options\n"
                 "  eps 1.0\n"
                 "C 0.0 -0.110 2.000\n"
                 "BOND\n"
                 "end X 100.0 1.0\n"
                 "END\n"
                 "BOND\n"
                 "C C 600.0 1.335\n"),
            0)
      << log.text();
  EXPECT_FLOAT_EQ(par().eminat(type_of("C")), -0.11f);
  ASSERT_EQ(par().nbndprm, 1);
  EXPECT_EQ(par().bnd(1, 1).view(), "end");

  // Three continuation lines at most: a fourth is data.
  ASSERT_EQ(read("NONB -\n-\n-\n-\nC 0.0 -0.1 2.0\n"), 0);
  // The header plus four continuation lines: the fourth "-" is read as a nonbonded entry and fails
  // as an unknown type, with message 231.
  ASSERT_EQ(read("NONB -\n-\n-\n-\n-\nC 0.0 -0.1 2.0\n"), 1);
  EXPECT_THAT(current_error().message, HasSubstr("_231E> "));
}

TEST_F(ReadParameters, DataOutsideAnAcceptedSectionIsRefused)
{
  struct refused {
    std::string text;
    bool accept_parameters, accept_mode;
  };
  const std::string mode_row = "ROW 10 2 1 31 1 8 1 S_CYS 1.0 0.0 1.0 1.0 0.0 0.0 0.0 1.0\n";
  // Cases: data before any header, MODE when MODE is not accepted, and BOND, MRFP, NBFIX and HBOND
  // when parameters are not accepted; each must fail with message 233.
  for (const refused& r : {refused{"C C 600.0 1.335\nBOND\n", true, true},
                           refused{"MODE\n" + mode_row, true, false},
                           refused{"BOND\nC C 600.0 1.335\n", false, true},
                           refused{"MRFP\nanything\n", false, true},
                           refused{"NBFIX\nanything\n", false, true},
                           refused{"HBOND\nanything\n", false, true}}) {
    // Clears the error so each case checks only its own.
    trv_error_clear();
    EXPECT_EQ(read(r.text, r.accept_parameters, r.accept_mode), 1) << r.text;
    EXPECT_EQ(current_error().code, TRV_FILE_FORMAT_ERROR) << r.text;
    EXPECT_THAT(current_error().message, HasSubstr("_233E> ")) << r.text;
  }
  // No refused case stores anything.
  EXPECT_EQ(par().nbndprm, 0);
  EXPECT_EQ(gr->ngrsr, 0);
  // Accepted, the same sections read.
  EXPECT_EQ(read("MRFP\nanything\nNBFI\nanything\nHBON\nanything\nMODE\n" + mode_row), 0);
  EXPECT_EQ(gr->ngrsr, 1);
}

TEST_F(ReadParameters, WordThatIsNotWhatItMustBeFailsWithTheTokenizersMessage)
{
  // The second dihedral gives "2.0" where the integer multiplicity stands, so the tokenizer's type
  // error ends the read after one entry is kept.
  ASSERT_EQ(read("DIHE\nX CT1 C X 0.2 1 180.0\nX CT1 C X 0.2 2.0 180.0\n"), 1);
  EXPECT_EQ(current_error().code, TRV_TYPE_ERROR);
  EXPECT_THAT(current_error().message, HasSubstr("Could not read an integer at position"));
  EXPECT_EQ(par().ndihprm, 1);
  // A bond line short of its last number also fails, and no bond is stored.
  ASSERT_EQ(read("BOND\nC C 600.0\n"), 1);
  EXPECT_EQ(par().nbndprm, 0);
}

TEST_F(ReadParameters, ClosingMessageCountsEntriesAndRows)
{
  ASSERT_EQ(read("BOND\nC C 1 1\nC C 1 1\nANGL\nC C C 1 1\nMODE\n"
                 "ROW 10 2 1 31 1 8 1 S_CYS 1.0 0.0 1.0 1.0 0.0 0.0 0.0 1.0\n"),
            0);
  // Counts are, in order, bonds, angles, dihedrals, impropers and class restraints.
  EXPECT_TRUE(log.contains("read_pa_232_> Parameter file read; bond, angle, dihedral and improper entries and "
                           "class " + summary({2, 1, 0, 0, 1})))
      << log.text();
  log.clear();
  ASSERT_EQ(read("BOND\nC C 1 1\n", true, false), 0);
  // The bond count is the running total (2 + 1), and the angle from the first read is still
  // counted, but the restraint count is 0 although the first read kept one restraint.
  EXPECT_TRUE(log.contains(summary({3, 1, 0, 0, 0}))) << log.text();
}

// ---- MODE rows -----------------------------------------------------------------

TEST_F(ReadParameters, ModeRowsBecomeClassRestraints)
{
  // The fixture is read with parameter sections refused and MODE accepted.
  ASSERT_EQ(trv::test::read_parameters_path(*libs, *gr, trv::test::topology_fixture("mini_mode.prm"), false, true),
            0)
      << log.text();
  ASSERT_EQ(gr->ngrsr, 4);
  EXPECT_EQ(gr->nitacsr, 28);
  EXPECT_EQ(gr->nindatt, 7);
  // The four rows' value counts added together: 51 values.
  EXPECT_EQ(gr->npacsr, 10 + 9 + 16 + 16);
  // A pair restraint is found with the classes in either order.
  EXPECT_EQ(gr->iarsr2(nh1, obb), 1);
  EXPECT_EQ(gr->iarsr2(obb, nh1), 1);
  EXPECT_EQ(gr->iarsr(scys), 2);
  EXPECT_EQ(gr->iarsr2(ct1, cbb), 3);
  EXPECT_EQ(gr->iarsr2(obb, ct1), 4);
  EXPECT_TRUE(log.contains(summary({0, 0, 0, 0, 4})));

  const std::vector<int> sizes = {10, 9, 16, 16};
  for (int row = 1; row <= 4; ++row) {
    const int s = gr->ispec(row);
    // Word s + 5 of each row's description holds that row's value count.
    EXPECT_EQ(gr->itacsr(s + 5), sizes[static_cast<std::size_t>(row - 1)]) << row;
    EXPECT_EQ(gr->itacsr(s + 6), 1) << row;
  }
  // Values are stored back to back from index 1, so row 2 starts after row 1's ten values.
  EXPECT_EQ(gr->ipacsr(2), 11);
  EXPECT_EQ(gr->indatt(gr->iatt(2)), scys);
  EXPECT_FLOAT_EQ(gr->pacsr(gr->ipacsr(2) + 8), 0.3f);

  // Row 4 (closed, after MOD5): its periodic second derivatives and slopes.
  const int p = gr->ipacsr(4);
  const std::vector<float> y = {1.0f, 3.0f, 2.0f, -1.0f, 0.5f};
  std::vector<float> y2(5);
  const float h = gr->pacsr(p + 3);
  // Recomputes the closed-spline second derivatives from the same five values and spacing; the
  // stored ones at offsets 11 to 15, the last five of row 4's 16 values, must match exactly.
  trv::e_spline_module::mkspline_closed(h, y, y2);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(gr->pacsr(p + 11 + i), y2[static_cast<std::size_t>(i)]);
  // The value stored at offset 4 must equal dsplint evaluated on that same grid with the row's
  // stored values at offsets 1 and 2.
  EXPECT_FLOAT_EQ(gr->pacsr(p + 4),
                  trv::e_spline_module::dsplint(-1.0f, y, y2, gr->pacsr(p + 1), gr->pacsr(p + 1), gr->pacsr(p + 2),
                                                h, 0.0f, 0.0f));
}

TEST_F(ReadParameters, ModeRowsFailingTheirChecks)
{
  struct bad_row {
    std::string row;
    int message;
  };
  // Each row differs from a good one: a class name replaced by NOPE (236), one value too many
  // (312), that row with a 3 in its second field (688), and that row again with a negative first
  // value (689).
  for (const bad_row& b : {bad_row{"ROW 10 2 1 31 2 8 1 S_CYS NOPE 1 0 1 1 0 0 0 1", 236},
                           bad_row{"ROW 10 2 1 31 1 9 1 S_CYS 1 0 1 1 0 0 0 1 2", 312},
                           bad_row{"ROW 10 3 1 31 1 9 1 S_CYS 1 0 1 1 0 0 0 1 2", 688},
                           bad_row{"ROW 10 3 1 31 1 9 1 S_CYS -1 0 1 1 0 0 0 1 2", 689}}) {
    trv_error_clear();
    log.clear();
    EXPECT_EQ(read("MODE\n" + b.row + "\n"), 1) << b.row;
    EXPECT_EQ(times_written(b.message), 1) << b.row << "\n" << log.text();
    // Except for 236, the error names the reading routine.
    if (b.message != 236) EXPECT_THAT(current_error().message, HasSubstr("rdparf_")) << b.row;
    // A rejected row leaves no restraint and no stored value.
    EXPECT_EQ(gr->ngrsr, 0);
    EXPECT_EQ(gr->npacsr, 0);
  }
}

// Rows the spline kernels could not use, and counts that do not fit the
// line: message 259 with the line; nothing of the row is kept and the
// process goes on.
TEST_F(ReadParameters, RowsWithUnusableCountsOrGridsFailWithTheLine)
{
  const std::string good = "ROW 10 2 1 31 1 8 1 S_CYS 1.0 0.0 1.0 1.0 0.0 0.0 0.0 1.0\n";
  // Each row breaks one count or one grid value of the good row; the first also leaves out the
  // class name.
  for (const std::string row : {"ROW 10 2 1 31 0 8 1 1.0 0.0 1.0 1.0 0.0 0.0 0.0 1.0",
                                "ROW 10 2 1 31 -1 8 1 S_CYS 1.0 0.0 1.0 1.0 0.0 0.0 0.0 1.0",
                                "ROW 10 2 1 31 1 -8 1 S_CYS 1.0 0.0 1.0 1.0 0.0 0.0 0.0 1.0",
                                "ROW 10 -2 1 31 1 4 1 S_CYS 1.0 0.0 1.0 1.0",
                                "ROW 10 2 1 31 2000000000 8 1 S_CYS 1.0 0.0 1.0 1.0 0.0 0.0 0.0 1.0",
                                "ROW 10 2000000000 1 31 1 2000000006 1 S_CYS 1.0 0.0 1.0 1.0 0.0 0.0 0.0 1.0",
                                "ROW 10 1 1 31 1 7 1 S_CYS 1.0 0.0 0.0 1.0 0.0 0.0 0.5",
                                "ROW 10 3 1 31 1 9 1 S_CYS 1.0 0.0 0.0 0.0 0.0 0.0 0.5 0.5 0.5",
                                "ROW 10 3 1 31 1 9 1 S_CYS -1.0 0.0 0.0 0.0 0.0 0.0 0.5 0.6 0.7",
                                "ROW 10 3 1 31 1 9 1 S_CYS -1.0 1.0 -2.0 -1.0 0.0 0.0 0.5 0.6 0.7"}) {
    // Each bad row is tried under both MODE and MOD5 headers.
    for (const char* header : {"MODE\n", "MOD5\n"}) {
      trv_error_clear();
      log.clear();
      // The read stops at the bad row, so the good row after it is never stored.
      EXPECT_EQ(read(std::string(header) + good + row + "\n" + good), 1) << row;
      EXPECT_EQ(current_error().code, TRV_FILE_FORMAT_ERROR) << row;
      EXPECT_THAT(current_error().message, HasSubstr("_259E> Line does not have the expected layout: " + row))
          << row;
    }
  }
  // Ten bad rows times two headers, one kept good row each, and nothing is reset between reads.
  EXPECT_EQ(gr->ngrsr, 20);  // the good row before each bad one
  // The expected total is written as ten rows of 8 values and ten of 10.
  EXPECT_EQ(gr->npacsr, 10 * 8 + 10 * 10);
}

TEST_F(ReadParameters, LaterRowOfAClassPairReplacesTheEarlierOne)
{
  // The same class pair, given in both orders.
  ASSERT_EQ(read("MODE\n"
                 "ROW 10 2 1 31 2 8 1 C_BB O_BB 1 0 1 1 0 0 0 1\n"
                 "ROW 10 2 1 31 2 8 1 O_BB C_BB 1 0 1 1 0 0 0 1\n"),
            0);
  EXPECT_EQ(gr->iarsr2(cbb, obb), 2);
  EXPECT_EQ(gr->iarsr2(obb, cbb), 2);
  EXPECT_EQ(times_written(258), 1);
  EXPECT_TRUE(log.contains("Class restraint       1 of the atom classes O_BB and C_BB is replaced by class "
                           "restraint       2"))
      << log.text();

  log.clear();
  std::string text = "MODE\n";
  // 21 rows for one pair; the first adds a new restraint and each of the other 20 replaces the one
  // before, writing message 258.
  for (int i = 0; i < 21; ++i) text += "ROW 10 2 1 31 2 8 1 NH1_BB CT1_CA 1 0 1 1 0 0 0 1\n";
  ASSERT_EQ(read(text), 0);
  EXPECT_EQ(times_written(258), 20);
  EXPECT_EQ(times_written(293), 1);
  // Two restraints from the first read plus 21 from this one: the last is restraint 23.
  EXPECT_EQ(gr->iarsr2(ct1, nh1), 23);
  log.clear();
  ASSERT_EQ(read(text), 0);  // the count starts again in every read
  // Here all 21 rows replace an earlier restraint, yet 258 is still written 20 times.
  EXPECT_EQ(times_written(258), 20);
}

// ---- Authored files ------------------------------------------------------------

// The entry counts of the generator's title line "* Entries: ...".
std::vector<int> title_counts(const std::filesystem::path& path)
{
  // Returns the four counts from the first line matching the pattern, or an empty vector if none
  // does, so a file without that title fails the comparison.
  std::ifstream in(path);
  const std::regex entries(R"(\* Entries: (\d+) bonds, (\d+) angles, (\d+) dihedrals, (\d+) impropers)");
  std::smatch m;
  for (std::string line; std::getline(in, line);)
    if (std::regex_search(line, m, entries))
      return {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
  return {};
}

TEST_F(ReadParameters, AuthoredParameterFilesRead)
{
  for (const auto& path : {trv::test::topology_fixture("mini.prm"), trv::test::trvlib_dir() / "charmm22_protein.prm"}) {
    // Fresh libraries for each file, so the counts come from that file alone and can be compared
    // with its title.
    TopologyLibraries fresh;
    GroupRestraints none;
    ASSERT_EQ(trv::test::read_parameters_path(*fresh, *none, path, true, false), 0) << path << log.text();
    const trv::parameters& p = fresh->parameters;
    EXPECT_EQ((std::vector<int>{p.nbndprm, p.nangprm, p.ndihprm, p.nimpprm}), title_counts(path)) << path;
  }

  ASSERT_EQ(trv::test::read_parameters_path(*libs, *gr, trv::test::trvlib_dir() / "charmm22_protein.prm", true,
                                            false),
            0);
  const trv::parameters& p = par();
  // Linear search over entries 1 to count for the first one whose `per` names all equal `want`, in
  // order; names(i, k) is atom i of entry k. Returns 0 when nothing matches.
  const auto find = [](const auto& names, int per, int count, const std::vector<std::string>& want) {
    for (int k = 1; k <= count; ++k) {
      bool same = true;
      for (int i = 1; i <= per; ++i) same = same && names(i, k).view() == want[static_cast<std::size_t>(i - 1)];
      if (same) return k;
    }
    return 0;
  };
  const int cc = find(p.bnd, 2, p.nbndprm, {"C", "C"});
  ASSERT_GT(cc, 0);
  EXPECT_FLOAT_EQ(p.fbnd(cc), 600.0f);
  EXPECT_FLOAT_EQ(p.abnd(cc), 1.335f);
  const int caa = find(p.ang, 3, p.nangprm, {"CA", "CA", "CA"});
  ASSERT_GT(caa, 0);
  EXPECT_FLOAT_EQ(p.fang(caa), 40.0f);
  EXPECT_FLOAT_EQ(p.aang(caa), 120.0f);
  const int nca = find(p.ang, 3, p.nangprm, {"NH1", "CT1", "C"});
  ASSERT_GT(nca, 0);
  EXPECT_FLOAT_EQ(p.fang(nca), 50.0f);
  EXPECT_FLOAT_EQ(p.aang(nca), 107.0f);
  // The dihedral entry for NH1-CT1-C-N.
  const int psi = find(p.dih, 4, p.ndihprm, {"NH1", "CT1", "C", "N"});
  ASSERT_GT(psi, 0);
  EXPECT_FLOAT_EQ(p.fdih(psi), 0.4f);
  EXPECT_EQ(p.idih(psi), 1);
  EXPECT_FLOAT_EQ(p.adih(psi), 0.0f);
  // C has no separate 1-4 values, but N does: only its 1-4 well depth differs from the normal one.
  const int c = type_of("C"), n = type_of("N");
  EXPECT_FLOAT_EQ(p.eminat(c), -0.110f);
  EXPECT_FLOAT_EQ(p.rminat(c), 2.000f);
  EXPECT_FLOAT_EQ(p.eminat2(c), -0.110f);
  EXPECT_FLOAT_EQ(p.rminat2(c), 2.000f);
  EXPECT_FLOAT_EQ(p.eminat(n), -0.200f);
  EXPECT_FLOAT_EQ(p.rminat(n), 1.850f);
  EXPECT_FLOAT_EQ(p.eminat2(n), -0.0001f);
  EXPECT_FLOAT_EQ(p.rminat2(n), 1.850f);
}

}  // namespace
