// Tests of the malign3d command.
#include "alignment/structure/malign3d_module.hpp"

#include "alignment/sequence/read_alignment_module.hpp"
#include "features/getdata_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/trv_file.hpp"
#include "support/alignment_fixtures.hpp"
#include "support/residue_fixtures.hpp"
#include "support/structure_file_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/alignment_commands.h>
#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace trv::malign3d_module {
namespace {

using test::LogCapture;

// Forty residues long; family_b (41 residues) and family_c (42 residues) carry the indels that
// in_b and in_c below describe.
const std::string fold40 = "MSEELLKKAEELLKRAPDGSKVTVEVRVNGKTYRVEVTVE";
const std::string family_b = "MSEELLKKAEELLKRDGSKVTVEVRVNGKTDSNYRVEVTVE";
const std::string family_c = "MSEELLKKAEELLKRSNSAPDGSKVTVEVRVNGKTYREVTVE";

std::string pir(const std::string& code, const std::string& file, const std::string& row)
{
  return test::pir_structure_entry(code, file, row);
}

// The base fixture is built with "structalign" and supplies aln, io, libs, log and dir. read_pir
// loads PIR text into aln, and run passes io and libs with the given settings.
class Malign3d : public test::TemplateFilesTest {
protected:
  Malign3d() : TemplateFilesTest("structalign") {}
  // Three entries that all carry the fold40 sequence, so their rows align residue for residue;
  // only the atom files of entries 2 and 3 can be chosen.
  void three_copies(const char* second = "fold40_moved", const char* third = "family_a")
  {
    read_pir(pir("a", "fold40", fold40) + pir("b", second, fold40) + pir("c", third, fold40));
  }
  // Turns a Failure thrown by malign3d into false, so a test can check the log after an expected
  // stop instead of leaving through the exception.
  bool run(const settings& s)
  {
    try {
      malign3d(*aln, io, s, *libs);
    } catch (const Failure&) {
      return false;
    }
    return true;
  }
  // Counts log records that contain fragment; a record holding it twice still adds one.
  int count(const std::string& fragment) const
  {
    int n = 0;
    for (const std::string& r : log.records()) n += r.find(fragment) != std::string::npos;
    return n;
  }
  // Residue columns of entries 1 to 3, used to see whether a run changed the alignment.
  std::vector<std::vector<int>> columns() { return {test::entry_column(*aln, 1), test::entry_column(*aln, 2), test::entry_column(*aln, 3)}; }
};

// Heading of the vertical report; VerticalReportsByOutput counts the records containing it.
constexpr std::string_view vertical_head = "# Sequence alignment of the structurally conserved regions";

TEST_F(Malign3d, RigidCopiesEndSuperposedAfterThreeOuterCycles)
{
  three_copies();
  const auto before = columns();
  ASSERT_TRUE(run({})) << log.text();
  // The copies share one sequence, so superposing them leaves every column where it was.
  EXPECT_EQ(columns(), before);
  EXPECT_EQ(log.count_message(330), 3);
  EXPECT_EQ(aln->nseq, 3);
  // maxseq leaves room past the three entries, because after the run slot 4 holds a sequence of
  // all 40 residues.
  EXPECT_GE(aln->maxseq, 4);
  EXPECT_EQ(aln->seq(4).nres, 40);
  for (int i = 1; i <= 3; ++i)
    for (int j = i + 1; j <= 3; ++j) {
      const coordinates& a = aln->struc(i).cd;
      const coordinates& b = aln->struc(j).cd;
      ASSERT_EQ(a.natm, b.natm);
      // Each of the pairs (1,2), (1,3) and (2,3) is compared atom by atom, so all three copies end
      // in one frame.
      for (int k = 1; k <= a.natm; ++k)
        EXPECT_LT(algebra_routines::dist1(a.x(k), a.y(k), a.z(k), b.x(k), b.y(k), b.z(k)), 3e-3)
            << i << " " << j << " atom " << k;  // the files keep 3 decimals
    }
}

TEST_F(Malign3d, IdenticalUnmovedCopiesTakeOneFitPassPerCycle)
{
  three_copies("fold40", "fold40");
  ASSERT_TRUE(run({})) << log.text();
  EXPECT_EQ(log.count_message(330), 3);
  // Entries already in one frame converge at once: each of the three cycles logs a single fit
  // pass.
  EXPECT_EQ(count("fit passes       1,"), 3) << log.text();
}

TEST_F(Malign3d, KnownIndelsAreFoundFromAScrambledStart)
{
  // True residue of b and of c for residue i of a (0: deleted there).
  const auto in_b = [](int i) { return i <= 15 ? i : i <= 17 ? 0 : i <= 32 ? i - 2 : i + 1; };
  // Example: residue 34 of a maps to 37 of c and residue 36 to 38, while residue 35 has no
  // partner, since c inserts three residues after 15 and loses one.
  const auto in_c = [](int i) { return i <= 15 ? i : i <= 34 ? i + 3 : i == 35 ? 0 : i + 2; };
  // Core: residues of a that every entry keeps, away from the indels.
  const auto core = [](int i) { return (i >= 1 && i <= 13) || (i >= 19 && i <= 30) || (i >= 37 && i <= 40); };
  // Counts positions whose entry-1 residue lies in the core but whose entry-2 or entry-3 residue
  // differs from in_b or in_c. A gap in entry 1 gives 0, which is outside the core.
  const auto wrong_core_pairs = [&] {
    int wrong = 0;
    for (int p = 1; p <= aln->naln; ++p) {
      const int i = aln->ialn(p, 1);
      if (core(i) && (aln->ialn(p, 2) != in_b(i) || aln->ialn(p, 3) != in_c(i))) ++wrong;
    }
    return wrong;
  };
  // The start: the three sequences side by side without gaps.
  read_pir(pir("a", "family_a", fold40 + "--") + pir("b", "family_b", family_b + "-") + pir("c", "family_c", family_c));
  // Padding makes all three rows 42 characters, and without gaps the rows part after residue 15,
  // so more than ten core positions start wrong.
  ASSERT_GT(wrong_core_pairs(), 10);
  // Structures are read here so that the first atom of entry 1 can be recorded before the run
  // moves it.
  getdata_routines::read_template_structures(*aln, 3, io, *libs);
  const float before[3] = {aln->struc(1).cd.x(1), aln->struc(1).cd.y(1), aln->struc(1).cd.z(1)};
  ASSERT_TRUE(run({})) << log.text();
  const coordinates& a = aln->struc(1).cd;  // the entries may have moved if the alignment grew
  // Every core residue of entry 1 ends paired with its true residues in entries 2 and 3.
  EXPECT_EQ(wrong_core_pairs(), 0);
  int core_columns = 0;
  for (int p = 1; p <= aln->naln; ++p) core_columns += core(aln->ialn(p, 1));
  // 13 + 12 + 4 core residues give 29 columns, so no core residue is duplicated or lost.
  EXPECT_EQ(core_columns, 29);
  // Entry 1 took a gap against each of the six inserted residues.
  EXPECT_GE(aln->naln, 46);
  // Only a lower bound of three cycles is checked for this start.
  EXPECT_GE(log.count_message(330), 3);
  // Entry 1 moved too, onto the average of the three.
  EXPECT_GT(algebra_routines::dist1(a.x(1), a.y(1), a.z(1), before[0], before[1], before[2]), 1e-3f);
}

TEST_F(Malign3d, VerticalReportsByOutput)
{
  struct Case {
    const char* output;
    bool realign;
    int per_cycle, at_end;
  };
  // For each case, reports are expected per cycle and once at the end. For example, VERY_LONG with
  // realignment expects 2 × 3 + 0 = 6, and SHORT expects 0 × 3 + 1 = 1.
  const Case cases[] = {{"", true, 0, 0},         {"SHORT", true, 0, 1},     {"long", true, 1, 0},
                        {"VERY_LONG", true, 2, 0}, {"LONG", false, 0, 0},     {"VERY_LONG", false, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.output) + (c.realign ? "" : ", no realignment"));
    three_copies();
    settings s;
    s.output = c.output;
    s.realign = c.realign;
    ASSERT_TRUE(run(s)) << log.text();
    const int cycles = log.count_message(330);
    // Without realignment the run makes a single cycle.
    EXPECT_EQ(cycles, c.realign ? 3 : 1);
    EXPECT_EQ(count(std::string(vertical_head)), c.per_cycle * cycles + c.at_end);
    // Message 332 is logged once for each vertical report.
    EXPECT_EQ(log.count_message(332), c.per_cycle * cycles + c.at_end);
  }

  three_copies();
  // Log channel 0 is set to level 0 and restored before the assertion, so a failing run cannot
  // leave later tests at the changed level.
  const int saved = trv_log_get(0);
  trv_log_set(0, 0);
  settings s;
  s.output = "VERY_LONG";
  const bool ok = run(s);
  trv_log_set(0, saved);
  ASSERT_TRUE(ok);
  // At that level no 332 message reaches the log, even with VERY_LONG.
  EXPECT_EQ(log.count_message(332), 0);

  three_copies();
  // Two OUTPUT words are rejected with message 662, and the run fails.
  s.output = "SHORT LONG";
  EXPECT_FALSE(run(s));
  EXPECT_EQ(log.count_message(662), 1);
}

TEST_F(Malign3d, WithoutRealignmentTheAlignmentStays)
{
  // Entry 1 is padded at the end and entry 3 shifted one column right: an offset start that must
  // survive a run without realignment.
  read_pir(pir("a", "family_a", fold40 + "-") + pir("b", "family_b", family_b) +
           pir("c", "fold40_moved", "-" + fold40));
  const auto before = columns();
  settings s;
  s.realign = false;
  ASSERT_TRUE(run(s)) << log.text();
  EXPECT_EQ(columns(), before);
  EXPECT_EQ(log.count_message(330), 1);
}

TEST_F(Malign3d, SettingsReport)
{
  three_copies();
  settings s;
  // A padded atom name; the report below prints it as CA.
  s.fit_atoms = "  CA ";
  s.gap_open = 0.5f;
  s.gap_extend = 2.0f;
  ASSERT_TRUE(run(s)) << log.text();
  // Max dist is not set here, so 4.0000 comes from the default settings; 40 is the framework
  // length of fold40.
  EXPECT_NE(log.text().find("\nLeast-squares dynamic programming alignment:\n"
                           "     FIT_ATOMS atoms for alignment     : CA\n"
                           "     Max dist from frw for equivalence :    4.0000\n"
                           "     Gap introduction penalty          :    0.5000\n"
                           "     Gap extension penalty             :    2.0000\n"
                           "     Numb of residues in framework     :        40\n"),
            std::string::npos)
      << log.text();
}

TEST_F(Malign3d, EarlyEnds)
{
  // A single entry gives message 327 and no failure, yet its structure has been read.
  read_pir(pir("a", "fold40", fold40));
  ASSERT_TRUE(run({}));
  EXPECT_EQ(log.count_message(327), 1);
  EXPECT_TRUE(aln->struc(1).struc_read);

  // Entries of two and three residues log both 328 and 329, and the run still succeeds.
  read_pir(pir("a", "frag2", "MS") + pir("b", "frag3", "MSE"));
  ASSERT_TRUE(run({}));
  EXPECT_EQ(log.count_message(328), 1);
  EXPECT_EQ(log.count_message(329), 1);
  EXPECT_EQ(aln->seq(3).nres, 2);  // the initial framework was built

  three_copies();
  settings band;
  // off_diagonal equal to overhang fails with 316 before any structure is read.
  band.off_diagonal = band.overhang = 5;
  EXPECT_FALSE(run(band));
  EXPECT_EQ(log.count_message(316), 1);
  EXPECT_FALSE(aln->struc(1).struc_read);

  // The second entry is a plain sequence entry, which the run rejects with 282.
  read_pir(pir("a", "fold40", fold40) + ">P1;s\nsequence:s::::::::\n" + fold40 + "*\n");
  EXPECT_FALSE(run({}));
  EXPECT_EQ(log.count_message(282), 1);

  three_copies();
  settings cg;
  // CG as the only fit atom makes the run fail with 296.
  cg.fit_atoms = "CG";
  EXPECT_FALSE(run(cg));
  EXPECT_EQ(log.count_message(296), 1);
}

TEST_F(Malign3d, FittedFilesOnlyWhenAsked)
{
  // Runs inside dir, so fitted files land there.
  const test::InDirectory here(dir.path());
  three_copies();
  ASSERT_TRUE(run({}));
  // By default no fitted file is written, and atom_file keeps the source name.
  EXPECT_FALSE(std::filesystem::exists(dir / "fold40_fit.pdb"));
  EXPECT_STREQ(aln->alnseq(1).atom_file, "fold40");
  settings s;
  s.write_fit = true;
  ASSERT_TRUE(run(s)) << log.text();
  for (const char* name : {"fold40_fit.pdb", "fold40_moved_fit.pdb", "family_a_fit.pdb"})
    EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
  // With write_fit, the atom_file of each entry is switched to its fitted file.
  EXPECT_STREQ(aln->alnseq(3).atom_file, "family_a_fit.pdb");
}

TEST_F(Malign3d, ExportedFunctionGivesTheCommandsResults)
{
  const test::InDirectory here(dir.path());
  read_pir(pir("a", "family_a", fold40 + "------") + pir("b", "family_b", "--" + family_b + "---") +
           pir("c", "family_c", "-" + family_c + "---"));
  ASSERT_TRUE(run({}));
  // Reference columns from the command, compared below with those of the exported function on the
  // same start.
  const auto expected = columns();

  // The same rows are read again, so both runs start alike.
  read_pir(pir("a", "family_a", fold40 + "------") + pir("b", "family_b", "--" + family_b + "---") +
           pir("c", "family_c", "-" + family_c + "---"));
  const float gaps[2] = {0.0f, 1.75f};
  // Two fields of eight characters each, ".pdb" padded with spaces and "_fit.pdb", matching the
  // width 8 passed below.
  const char extensions[] = ".pdb    _fit.pdb";
  // Starts at -1, so a 0 afterwards shows the call wrote it.
  int ierr = -1;
  trv_malign3d(aln.get(), &io, libs.get(), 100, 0, 0, 0.0f, gaps, 1, "CA", "", 0, 1, 1, extensions, 8, &ierr);
  ASSERT_EQ(ierr, 0) << log.text();
  EXPECT_EQ(columns(), expected);
  // This call writes fitted files, and entry 2 now points at its own.
  EXPECT_TRUE(std::filesystem::exists(dir / "family_b_fit.pdb"));
  EXPECT_STREQ(aln->alnseq(2).atom_file, "family_b_fit.pdb");
}

}  // namespace
}  // namespace trv::malign3d_module
