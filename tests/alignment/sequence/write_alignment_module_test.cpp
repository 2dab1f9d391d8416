// Writing alignments: PIR and FASTA with their chain breaks, the PAP and
// INSIGHT blocks with their rows and gap summary, QUANTA, write errors,
// and round trips through the reader.
#include "alignment/sequence/write_alignment_module.hpp"

#include "alignment/sequence/compare_bookkeeping.hpp"
#include "alignment/sequence/read_alignment_module.hpp"
#include "runtime/failure.hpp"
#include "runtime/trv_file.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace wam = trv::write_alignment_module;
namespace ram = trv::read_alignment_module;
using Codes = std::vector<std::string_view>;

// Builds entry e's row from the first character of each position's cell, positions 1 to naln, so
// tests can compare alignments before and after writing or reading.
std::string written_row(const trv::alignment& a, int e)
{
  std::string s;
  for (int p = 1; p <= a.naln; ++p) s += a.caln(p, e)[0];
  return s;
}

// Splits on newlines; a final newline adds no empty line, but empty lines between are kept. For
// example, "a\n\nb\n" gives {"a", "", "b"}.
std::vector<std::string> lines_of(const std::string& text)
{
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = text.find('\n', from);
    lines.push_back(text.substr(from, end - from));
    // When no newline is left, substr has already taken the rest, and moving to the end stops the
    // loop.
    from = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// A PIR entry of a sequence (chains split at "/").
std::string pir_entry(const std::string& code, const std::string& residues)
{
  // The description line has empty fields and -1.00 for the two numeric fields; the writer prints
  // the empty fields back as blanks, as the expected texts below show.
  return ">P1;" + code + "\nsequence:" + code + ":::::::-1.00:-1.00\n" + residues + "*\n";
}

// Each test gets fresh libraries, an alignment, a temporary directory and a log capture, so files
// such as in.ali and out.ali never carry over between tests.
class WriteAlignment : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    // The residue types must load before any read or write can map residue codes; a failure here
    // stops the test.
    ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
    // Clears any error state left by loading, so later failures come only from the code under
    // test.
    trv_error_clear();
  }

  // Reads `text` into `into` (the fixture's alignment by default).
  void read(const std::string& text, const char* format = "PIR", bool remove_gaps = false,
            trv::alignment* into = nullptr, const Codes& codes = {"all"})
  {
    // Each call overwrites in.ali with the text and then reads it back through the module's
    // reader.
    trv::OpenFile fh(dir.write("in.ali", text).string(), "r");
    ram::read_alignment(fh, codes, {}, into ? *into : *aln, io, remove_gaps, format, *libs);
    fh.close();
  }
  // Writes the fixture's alignment; the file's text, "<failed>" after a
  // failure.
  std::string write(const char* format, const char* features = "", bool block = false, int block_size = 0)
  {
    // Opening with "w" truncates out.ali, so after a failed write the file holds only what the
    // writer put there before failing.
    const auto path = dir / "out.ali";
    try {
      trv::OpenFile fh(path.string(), "w");
      wam::write_alignment(fh, format, *aln, block, block_size, features, *libs);
      fh.close();
    } catch (const trv::Failure&) {
      return "<failed>";
    }
    return trv::test::read_file(path);
  }
  trv::test::Libraries libs;
  trv::test::Alignment aln;
  trv::test::TempDir dir;
  trv::test::LogCapture log;
  // Value-initialized so the reader starts from zeroed io settings.
  trv::io_data io{};
};

// ---- PIR and FASTA -----------------------------------------------------------------

TEST_F(WriteAlignment, PirAndFastaLayouts)
{
  // Seventy-five is the line width for residues: 75 positions fit on one line, and a 76th starts a
  // new one.
  const std::string s75(75, 'A');
  struct Case {
    const char* what;
    std::string input;  // PIR text read with "all"
    bool remove_gaps;
    const char* format;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"comments trimmed, then an empty line", "C;  first comment  \n" + pir_entry("a", "AC"), false, "PIR",
       "C;  first comment\n\n>P1;a\nsequence:a:: :: :::-1.00:-1.00\nAC*\n"},
      {"75 positions: one line closed by the star", pir_entry("a", s75), false, "PIR",
       "\n>P1;a\nsequence:a:: :: :::-1.00:-1.00\n" + s75 + "*\n"},
      {"76 positions: a line of 75 and one of 1", pir_entry("a", s75 + "C"), false, "PIR",
       "\n>P1;a\nsequence:a:: :: :::-1.00:-1.00\n" + s75 + "\nC*\n"},
      {"FASTA: no comments, no star", "C;comment\n" + pir_entry("a", s75 + "C"), false, "FASTA",
       ">a\n" + s75 + "\nC\n"},
      {"a gap after the first chain becomes the break", pir_entry("a", "AB/CD") + pir_entry("b", "EFGHI"), false,
       "FASTA", ">a\nAB/CD\n>b\nEFGHI\n"},
      {"chains without a gap get a column", pir_entry("a", "AB/CD") + pir_entry("b", "EF-GH"), true, "PIR",
       "\n>P1;a\nsequence:a:: :: :::-1.00:-1.00\nAB/CD*\n\n>P1;b\nsequence:b:: :: :::-1.00:-1.00\nEF-GH*\n"},
      {"the same in FASTA", pir_entry("a", "AB/CD") + pir_entry("b", "EF-GH"), true, "FASTA",
       ">a\nAB/CD\n>b\nEF-GH\n"},
      {"three chains", pir_entry("a", "A/C/D") + pir_entry("b", "E-F-G"), true, "FASTA", ">a\nA/C/D\n>b\nE-F-G\n"},
  };
  // Each case reads into its own alignment so columns inserted or removed by one case cannot
  // affect the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    trv::test::Alignment fresh;
    read(c.input, "PIR", c.remove_gaps, fresh.get());
    // Rows are captured before writing; a missing second entry is stored as an empty string so
    // both checks below line up.
    const std::vector<std::string> before = {written_row(*fresh, 1), fresh->nseq > 1 ? written_row(*fresh, 2) : ""};
    const int length = fresh->naln;
    trv::OpenFile fh((dir / "out.ali").string(), "w");
    // The features text is only parsed for the block layouts, so an invalid one must not change
    // PIR or FASTA output.
    wam::write_alignment(fh, c.format, *fresh, false, 0, "NOT A FEATURE", *libs);
    fh.close();
    // Even when the writer adds a column for a chain break, the alignment's length and rows must
    // be unchanged afterwards.
    EXPECT_EQ(trv::test::read_file(dir / "out.ali"), c.expected);
    // The alignment is as it was.
    EXPECT_EQ(fresh->naln, length);
    EXPECT_EQ(written_row(*fresh, 1), before[0]);
    if (fresh->nseq > 1) EXPECT_EQ(written_row(*fresh, 2), before[1]);
  }
}

// Reading with gap removal leaves four positions with no column between the chains. The writer
// needs one more column for the break, and because capacity equals length, it grows by 20.
TEST_F(WriteAlignment, ColumnsInsertedAtFullCapacityGrowItByTwenty)
{
  read(pir_entry("a", "AB/CD") + pir_entry("b", "EF-GH"), "PIR", true);
  // Shrinking capacity to exactly the length leaves no room for the extra column, which forces the
  // growth path.
  aln->maxaln = aln->naln;
  trv::alloc_routines::amaxalignment(*aln);
  EXPECT_EQ(write("PIR"), "\n>P1;a\nsequence:a:: :: :::-1.00:-1.00\nAB/CD*\n\n>P1;b\n"
                          "sequence:b:: :: :::-1.00:-1.00\nEF-GH*\n");
  // Four positions plus the growth of 20 gives 24.
  EXPECT_EQ(aln->maxaln, 24);
  EXPECT_EQ(aln->naln, 4);
  EXPECT_EQ(written_row(*aln, 1), "ABCD");
  // Position 3 of entry 1 still maps to residue 3 (C) after the reallocation and the column's
  // removal.
  EXPECT_EQ(aln->ialn(3, 1), 3);
}

// With no positions, each format writes only the entry's header lines: no residue line, and no "*"
// for PIR.
TEST_F(WriteAlignment, LengthZeroWritesTheHeadersOnly)
{
  trv::test::set_alignment_entry(*aln, 1, "empty", "", *libs);
  trv::cstring_assign_from_fixed_(aln->seq(1).prottyp, "sequence");
  aln->naln = 0;
  EXPECT_EQ(write("PIR"), "\n>P1;empty\nsequence:empty.pdb:: :: :::-1.00:-1.00\n");
  EXPECT_EQ(write("FASTA"), ">empty\n");
}

// Each bad format name fails before any output, so out.ali stays empty after the truncating open.
TEST_F(WriteAlignment, BadFormatWritesNothing)
{
  read(pir_entry("a", "AC"));
  for (const char* format : {"PIRX", "PIR FASTA", ""}) {
    SCOPED_TRACE(format);
    log.clear();
    EXPECT_EQ(write(format), "<failed>");
    EXPECT_TRUE(std::filesystem::is_empty(dir / "out.ali"));
  }
  // An alignment without entries.
  trv::test::Alignment none;
  trv::OpenFile fh((dir / "none.ali").string(), "w");
  // An alignment with no entries fails and logs message 587 once.
  EXPECT_THROW(wam::write_alignment(fh, "PIR", *none, false, 0, "", *libs), trv::Failure);
  EXPECT_EQ(log.count_message(587), 1);
  // The features text is parsed for the block layouts only.
  EXPECT_EQ(write("PAP", "NOT A FEATURE"), "<failed>");
  EXPECT_EQ(log.count_message(662), 1);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "out.ali"));
}

// A stream handle whose writes fail from the n-th call on.
struct FailingSink {
  // Counts every callback, including the ones that fail.
  int calls = 0;
  // The number of the first call that fails; with the default of 0, every call fails.
  int fail_from = 0;
  // Holds only the bytes from calls that succeeded.
  std::string text;
  // Matches the stream write callback; data is the sink given at open, and setting *ierr to 1
  // reports failure for that write.
  static void write(gpointer data, const char* buffer, gsize length, int* ierr)
  {
    auto* sink = static_cast<FailingSink*>(data);
    // The count is raised before the comparison: with fail_from 4, calls 1 to 3 are appended and
    // call 4 fails.
    if (++sink->calls >= sink->fail_from) {
      *ierr = 1;
      return;
    }
    sink->text.append(buffer, length);
  }
};

TEST_F(WriteAlignment, WriteErrorsAfterHeaderLinesStopTheWriters)
{
  read(pir_entry("a", "AC") + pir_entry("b", "DE"));
  struct Case {
    const char* format;
    int fail_from;
    const char* written;
  };
  const std::vector<Case> cases = {
      {"PIR", 4, "\n>P1;a\n"},  // the header line of entry 1 (the empty line's text is no call)
      {"FASTA", 2, ">a"},        // the end of the first ">" line
      {"QUANTA", 1, ""},         // the first MOL line
      {"PAP", 1, ""},            // the first sequence line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // Each case gets a new sink with calls at 0 and no text.
    FailingSink sink{.fail_from = c.fail_from};
    trv_file* fh = trv_file_open_stream(nullptr, nullptr, FailingSink::write, nullptr, &sink);
    EXPECT_THROW(wam::write_alignment(fh, c.format, *aln, false, 0, "", *libs), trv::Failure);
    // Read before closing, so writes made while closing are not counted against the limit below.
    const int calls = sink.calls;
    int ierr = 1;
    trv_file_close(fh, &ierr);
    EXPECT_EQ(sink.text, c.written);
    // After a failure the writer may make at most two more calls, which leaves no room for entry
    // 2.
    EXPECT_LE(calls, c.fail_from + 2);  // nothing of entry 2
  }
}

// ---- PAP and INSIGHT -----------------------------------------------------------------

TEST_F(WriteAlignment, BlockWidthsFollowTheLongestCode)
{
  // Seventy positions cycling through ten letters make the block split visible: 67 positions, then
  // 3.
  std::string seq70;
  for (int i = 0; i < 70; ++i) seq70 += "ACDEFGHIKL"[i % 10];
  // Codes of 4 and 9 characters give a code field W of 9 + 2 = 11. Each line is 79 characters: W,
  // then 78 − W = 67 positions, then one blank.
  read(pir_entry("1abc", seq70) + pir_entry("1abcdefgh", seq70));
  const std::vector<std::string> lines = lines_of(write("PAP"));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "1abc       " + seq70.substr(0, 67) + " ");
  EXPECT_EQ(lines[0].size(), 79u);
  EXPECT_EQ(lines[1], "1abcdefgh  " + seq70.substr(0, 67) + " ");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "1abc       " + seq70.substr(67) + " ");

  // INSIGHT: ":" in column W - 1, two empty lines between blocks, no rows.
  const std::vector<std::string> insight = lines_of(write("INSIGHT", "INDICES GAPS ACCURACY"));
  ASSERT_EQ(insight.size(), 6u);
  EXPECT_EQ(insight[0], "1abc     : " + seq70.substr(0, 67) + " ");
  EXPECT_EQ(insight[1], "1abcdefgh: " + seq70.substr(0, 67) + " ");
  EXPECT_EQ(insight[2], "");
  EXPECT_EQ(insight[3], "");
  EXPECT_EQ(insight[4], "1abc     : " + seq70.substr(67) + " ");

  // A code of 90 characters is written as its first 40: W = 42, 36
  // positions a block.
  trv::test::Alignment wide;
  // The code is cut to 40 characters, so W = 42 and 78 − 42 = 36 positions a block; 36 + 34 covers
  // the 70 positions in two blocks.
  read(pir_entry(std::string(90, 'x'), seq70), "PIR", false, wide.get());
  trv::OpenFile fh((dir / "wide.pap").string(), "w");
  wam::write_alignment(fh, "PAP", *wide, false, 0, "", *libs);
  fh.close();
  const std::vector<std::string> wide_lines = lines_of(trv::test::read_file(dir / "wide.pap"));
  ASSERT_EQ(wide_lines.size(), 3u);
  EXPECT_EQ(wide_lines[0], std::string(40, 'x') + "  " + seq70.substr(0, 36) + " ");
}

TEST_F(WriteAlignment, RulerAndFeatureRows)
{
  // Short codes still give a code field of 10, the width of labels such as " _accurac " and of "a"
  // padded in GapSummary. That leaves 68 positions a block, so block 2 starts at position 69.
  read(pir_entry("a", std::string(75, 'A')) + pir_entry("b", std::string(75, 'A')));
  // Positions 1-3 of the second block (69-71): 0.05, 1.0, 1.06.
  const float values[3] = {0.05f, 1.0f, 1.06f};
  for (int k = 0; k < 3; ++k) {
    aln->alnacc(69 + k) = values[k];
    for (int j = 1; j <= 4; ++j) aln->prof(69 + k, j) = values[k];
  }
  // Traced through the expected rows: on accuracy, 0 and 0.05 print 0, 1.0 prints 9, and 1.06 and
  // −0.05 print blank. Helix and beta print blank for 0 and 0.05, and accessibility and
  // straightness print 0 for them.
  aln->alnacc(70 + 2) = -0.05f;
  // Changing entry 2 at position 72 removes that column's conservation mark.
  aln->caln(72, 2)[0] = 'C';
  const std::vector<std::string> lines =
      lines_of(write("PAP", "STRAIGHTNESS BETA ACCESSIBILITY HELIX CONSERVATION ACCURACY INDICES"));
  // Block 2 starts after the empty line that ends block 1 (ruler, 2
  // sequences, 6 rows).
  const auto second = std::find(lines.begin(), lines.end(), "") + 1;
  ASSERT_LT(second + 8, lines.end());
  // Each tenth position's number is right-aligned to end over its column, here overwriting the end
  // of the label.
  EXPECT_EQ(second[0], " _aln.p   70");
  // The rows come in a fixed order (accuracy, conservation, helix, beta, accessibility,
  // straightness), not the order of the features text.
  EXPECT_EQ(second[3], " _accurac 09  000");
  EXPECT_EQ(second[4], " _consrvd *** ***");  // position 72 differs
  EXPECT_EQ(second[5], " _helix    9");
  EXPECT_EQ(second[6], " _beta     9");
  EXPECT_EQ(second[7], " _buried  09 0000");
  EXPECT_EQ(second[8], " _straigt 09 0000");
  EXPECT_EQ(lines[0], " _aln.pos         10        20        30        40        50        60");
}

TEST_F(WriteAlignment, ConservationRules)
{
  struct Case {
    const char* what;
    std::vector<std::string> rows;
    bool block;
    int size;
    const char* row;
  };
  // Worked size-2 case: entry 1 (ACDE) is compared with entry 3 (ACD-), and entry 2 (AAAA) with
  // entry 4 (AAAC). Columns 1 to 3 match in both pairs, and column 4 has a gap, so it gets no
  // mark.
  const std::vector<Case> cases = {
      {"one entry: the label only", {"ACD"}, false, 0, " _consrvd"},
      {"all entries equal, gaps never", {"AC-D", "AC-E"}, false, 0, " _consrvd **"},
      {"block size 0: every column", {"ACD", "EFG"}, true, 0, " _consrvd ***"},
      {"entry k against entry k + 2", {"ACDE", "AAAA", "ACD-", "AAAC"}, true, 2, " _consrvd ***"},
      {"a size beyond half the entries", {"ACD", "FFF", "ACD"}, true, 2, " _consrvd ***"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    for (std::size_t k = 0; k < c.rows.size(); ++k) text += pir_entry("e" + std::to_string(k + 1), c.rows[k]);
    trv::test::Alignment fresh;
    read(text, "PIR", false, fresh.get());
    trv::OpenFile fh((dir / "c.pap").string(), "w");
    wam::write_alignment(fh, "PAP", *fresh, c.block, c.size, "CONSERVATION", *libs);
    fh.close();
    // Only CONSERVATION is requested, so the last line is the conservation row.
    EXPECT_EQ(lines_of(trv::test::read_file(dir / "c.pap")).back(), c.row);
  }
}

TEST_F(WriteAlignment, GapSummary)
{
  read(pir_entry("a", "AC--DE") + pir_entry("b", "F-GH-I"));
  // In "(i1,len)", i1 counts the entry's residues before the gap run: "AC--DE" has a run of 2
  // after residue 2, and "F-GH-I" has runs of 1 after residues 1 and 3.
  EXPECT_EQ(write("PAP", "GAPS"), "a         AC--DE \nb         F-GH-I \n\n #LENGTH SEQ.1 :     4\n"
                                  " #LENGTH SEQ.2 :     4\n #GAP1 (i1,len):     2    2\n"
                                  " #GAP2 (i1,len):     1    1\n #GAP2 (i1,len):     3    1\n");
  EXPECT_EQ(log.count_message(315), 0);

  // One entry: message 315 and no lines of a second one; a run at either
  // end counts.
  trv::test::Alignment one;
  // "-AC-" has runs before residue 1 (i1 0) and after residue 2, both reported; a single entry
  // also logs message 315.
  read(pir_entry("a", "-AC-"), "PIR", false, one.get());
  trv::OpenFile fh((dir / "one.pap").string(), "w");
  wam::write_alignment(fh, "PAP", *one, false, 0, "GAPS", *libs);
  fh.close();
  EXPECT_EQ(trv::test::read_file(dir / "one.pap"),
            "a         -AC- \n\n #LENGTH SEQ.1 :     2\n #GAP1 (i1,len):     0    1\n #GAP1 (i1,len):     2    1\n");
  EXPECT_EQ(log.count_message(315), 1);
}

TEST_F(WriteAlignment, LogFlagSendsTrimmedLinesToTheLog)
{
  read(pir_entry("a", "AC") + pir_entry("b", "A-"));
  log.clear();
  // Called directly with no file and the raw arrays; lines go to the log with trailing blanks
  // removed ("AC" rather than "AC ").
  wam::wrpap(nullptr, *aln, aln->nseq, aln->maxaln, aln->caln.elements(), aln->naln, aln->alnacc.elements(),
             aln->prof.elements(), *libs, {.to_log = true, .features = "CONSERVATION GAPS"});
  const std::string text = log.text();
  EXPECT_NE(text.find("a         AC\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" _consrvd *\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" #GAP2 (i1,len):     1    1\n"), std::string::npos) << text;
}

TEST_F(WriteAlignment, PredictionRowsFollowTheBreakColumns)
{
  read(pir_entry("a", "AB/CD") + pir_entry("b", "EF-GH"), "PIR", true);
  // The prediction arrays must be allocated before pred_ss and iconf can be set.
  trv::compare_routines::allocate_aln_predss(*aln);
  const std::string states = "HHEE";
  for (int p = 1; p <= 4; ++p) {
    aln->pred_ss(p, 1)[0] = states[static_cast<std::size_t>(p - 1)];
    // A confidence of 12 does not fit one character and is written as "*".
    aln->iconf(p, 1) = p == 4 ? 12 : p;
  }
  const std::vector<std::string> lines = lines_of(write("PAP", "PRED_SS CONF_SS ACCURACY"));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "a         AB/CD ");
  EXPECT_EQ(lines[2], " _accurac 00000");
  // The break column added by the writer is blank in the prediction rows but 0 in the accuracy
  // row.
  EXPECT_EQ(lines[3], " _pred_ss HH EE");
  EXPECT_EQ(lines[4], " _conf_ss 12 3*");
}

// ---- QUANTA ------------------------------------------------------------------------

TEST_F(WriteAlignment, QuantaLines)
{
  // Entry a: residues 10 to 21 of chain A; entry b: two chains (blank
  // identifiers, chain texts given); entries c to e fill a second group.
  std::string text = ">P1;a\nsequence:a1:10:A:21:A::::\nAAAAAAAAAAAA*\n"
                     ">P1;b\nsequence:b1:5A:X::X::::\nC/D----------*\n";
  for (const char* code : {"c", "d", "e"}) text += pir_entry(code, "W-----------");
  // The MOL line names come from the entries' file fields plus ".msf", so entry a gives "a1.msf".
  read(text);
  aln->seq(1).segid(1) = "A";
  // Blank chain identifiers are written as "@", and gaps as "*   *".
  for (int c = 1; c <= 2; ++c) aln->seq(2).segid(c) = "";
  const std::vector<std::string> lines = lines_of(write("QUANTA"));
  // Five MOL lines, then two lines for each of 13 positions: the first holds four entries and the
  // second holds the fifth.
  ASSERT_EQ(lines.size(), 5u + 2u * 13u);
  EXPECT_EQ(lines[0], "MOL  a1.msf");
  EXPECT_EQ(lines[1], "MOL  b1.msf");
  // Position j gives lines 5 + 2(j - 1) and 6 + 2(j - 1).
  EXPECT_EQ(lines[5], "1   ALA A:10          CYS @:5A          TRP  :            TRP  :");
  EXPECT_EQ(lines[6], "1   TRP  :");
  EXPECT_EQ(lines[7], "2   ALA A:11          *   *             *   *             *   *");  // the break column
  EXPECT_EQ(lines[9], "3   ALA A:12          ASP @:            *   *             *   *");
  EXPECT_EQ(lines[27], "12   ALA A:21          *   *             *   *             *   *");
  EXPECT_EQ(lines[29], "13   *   *             *   *             *   *             *   *");
  // Message 314 is logged once each for entries b, c, d and e.
  EXPECT_EQ(log.count_message(314), 4);  // b, c, d and e
  EXPECT_TRUE(log.contains(" 5A"));
}

TEST_F(WriteAlignment, QuantaNumbersThatDoNotFitAreAsterisks)
{
  // Numbering starts at 99990, so position 10 is residue 99999, and position 11 would be 100000,
  // which is too wide for five characters.
  read(">P1;a\nsequence:a:99990:A:::::: \n" + std::string(10001, 'A') + "*\n");
  const std::vector<std::string> lines = lines_of(write("QUANTA"));
  // One MOL line plus one line per position, since a single entry fits on the first line.
  ASSERT_EQ(lines.size(), 10002u);
  EXPECT_EQ(lines[10], "10   ALA A:99999");
  EXPECT_EQ(lines[11], "11   ALA A:*****");
  // Position 10000 has five digits and so is also too wide for its four-character field.
  EXPECT_EQ(lines[10000], "****   ALA A:*****");
}

// ---- Round trips -------------------------------------------------------------------

TEST_F(WriteAlignment, RoundTripsKeepEntriesCharactersAndChains)
{
  // 106 positions: two PAP and INSIGHT blocks; chains with and without a
  // gap between them.
  const std::string a = "ACDEFGHIKLMNPQRSTVWY", b = "YWVTSRQPNMLKIHGFEDCA";
  const std::string original = pir_entry("1abc", a + a + "/" + b + "-" + a + a + b) +
                               pir_entry("2xyz", a + b + "-" + b + a + "/" + a + "--" + a) +
                               pir_entry("third", "W/Y/" + a + a + a + a + a + "AC");
  // Reading with gap removal means the writer must add columns for chain breaks that have no gap,
  // and reading back must remove them again.
  read(original, "PIR", true);
  const Codes codes = {"1abc", "2xyz", "third"};
  for (const char* format : {"PIR", "FASTA", "PAP", "INSIGHT"}) {
    SCOPED_TRACE(format);
    const std::string text = write(format, "INDICES CONSERVATION ACCURACY GAPS");
    // Each output is read back both by an explicit list of codes and by "all".
    for (const Codes& asked : {codes, Codes{"all"}}) {
      trv::test::Alignment back;
      read(text, format, true, back.get(), asked);
      ASSERT_EQ(back->nseq, aln->nseq);
      EXPECT_EQ(back->naln, aln->naln);
      for (int e = 1; e <= aln->nseq; ++e) {
        EXPECT_STREQ(back->alnseq(e).code, aln->alnseq(e).code);
        EXPECT_EQ(written_row(*back, e), written_row(*aln, e));
        ASSERT_EQ(back->seq(e).nseg, aln->seq(e).nseg);
        // Each chain's second residue index must also match, not just the rows.
        for (int c = 1; c <= aln->seq(e).nseg; ++c) EXPECT_EQ(back->seq(e).iress2(c), aln->seq(e).iress2(c));
      }
    }
  }
}

// Developer check: Biopython reads our FASTA output with the same
// sequences (skipped when Biopython is not installed).
TEST_F(WriteAlignment, FastaReadsBackThroughBiopython)
{
  // The check needs Python with Biopython; without it the test is skipped rather than failed.
  if (!trv::test::run_program({"python3", "-c", "import Bio.SeqIO, Bio.AlignIO"}))
    GTEST_SKIP() << "Biopython is not installed (Debian python3-biopython): FASTA peer check skipped";
  read(pir_entry("1abc", "ACDEFGHIKL/MNPQRSTVWY" + std::string(70, 'A')) +
       pir_entry("2xyz", "ACDEFGHIKLMN-PQRSTVWY" + std::string(70, 'C')));
  const std::string file = (dir / "out.ali").string();
  ASSERT_NE(write("FASTA"), "<failed>");
  std::string printed;
  ASSERT_TRUE(trv::test::run_program({"python3", "-c",
                                      "import sys, Bio.SeqIO, Bio.AlignIO\n"
                                      "a = Bio.AlignIO.read(sys.argv[1], 'fasta')\n"
                                      "for r in Bio.SeqIO.parse(sys.argv[1], 'fasta'): print(r.id, r.seq)\n"
                                      "print(a.get_alignment_length())",
                                      file},
                                     &printed));
  // Both records are 91 characters, 10 + 1 + 10 + 70 and 21 + 70, with "/" counted as a character,
  // so Biopython reads them as one alignment of length 91.
  EXPECT_EQ(printed, "1abc ACDEFGHIKL/MNPQRSTVWY" + std::string(70, 'A') + "\n2xyz ACDEFGHIKLMN-PQRSTVWY" +
                         std::string(70, 'C') + "\n91\n");
}

}  // namespace
