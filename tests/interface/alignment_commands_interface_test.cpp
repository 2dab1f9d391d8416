// The alignment commands through their exported functions: ALIGN, ALIGN2D
// and MALIGN on alignments read from PIR text with the library's reader,
// their reports as the log shows them, their checks and the states they
// leave after a failure; the consensus alignment, ID_TABLE, SEQCOMP and
// segment matching likewise.
#include <tarvesse/alignment_commands.h>
#include <tarvesse/log.h>

#include "alignment/sequence/align2d_module.hpp"
#include "alignment/sequence/align_consensus_module.hpp"
#include "alignment/sequence/compare_alnseq.hpp"
#include "alignment/sequence/align_module.hpp"
#include "alignment/sequence/malign_module.hpp"
#include "alignment/sequence/segment_matching_module.hpp"
#include "alignment/sequence/read_alignment_module.hpp"
#include "features/getdata_routines.hpp"
#include "runtime/string_routines.hpp"
#include "objects/memory_io_data.hpp"
#include "residues/rdlib_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/libs_c.hpp"
#include "runtime/trv_file.hpp"
#include "support/alignment_fixtures.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::string>;

// ">P1;" entries of sequences (no structure) with the given codes and rows.
std::string pir(const Rows& codes, const Rows& rows)
{
  std::string text;
  // Each entry is ">P1;" plus its code, a "sequence:" header carrying the code and 0.00 in both
  // last fields, then the row closed by '*'. The code and the row share the index e, so codes
  // needs at least as many items as rows. For example, codes {"e1"} and rows {"AW"} give
  // ">P1;e1\nsequence:e1:::::::0.00:0.00\nAW*\n".
  for (std::size_t e = 0; e < rows.size(); ++e)
    text += ">P1;" + codes[e] + "\nsequence:" + codes[e] + ":::::::0.00:0.00\n" + rows[e] + "*\n";
  return text;
}

// Each test gets a fresh temporary directory, library set, alignment and io_data. The helpers
// below write PIR text into that directory, read it into aln, and call the exported command
// functions with option structs whose defaults the tests override by designated initializers.
class AlignmentCommands : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Messages and residue types are loaded before anything else; a failure to read the shipped
    // residue types stops the test at once. The error state is then cleared so the tests'
    // current_error() checks see only what their own calls set. blosum is the library's BLOSUM62
    // similarity file, the default matrix of every helper.
    trv::test::load_messages();
    ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
    trv_error_clear();
    blosum = (trv::test::trvlib_dir() / "blosum62.sim.mat").string();
  }

  // Reads PIR text whose entries are coded e1, e2, ...
  void read(const Rows& rows)
  {
    Rows codes;
    // Entries are named e1, e2, ... in order, so a test can find an entry's code from its row's
    // place.
    for (std::size_t e = 0; e < rows.size(); ++e) codes.push_back("e" + std::to_string(e + 1));
    read_coded(codes, rows);
  }
  void read_coded(const Rows& codes, const Rows& rows, bool remove_gaps = false)
  {
    trv::OpenFile fh(dir.write("aln.pir", pir(codes, rows)).string(), "r");
    // The views point into codes, which outlives the reader's call because it is the caller's
    // vector.
    std::vector<std::string_view> views(codes.begin(), codes.end());
    // With remove_gaps true the reader drops gap characters.
    // AlignOfAnAlignmentWithoutEntriesOrPositionsFails uses this to turn all-gap rows into an
    // alignment of zero positions.
    trv::read_alignment_module::read_alignment(fh, views, {}, *aln, io, remove_gaps, "PIR", *libs);
    fh.close();
  }

  // The rows of the alignment's characters.
  Rows rows()
  {
    Rows out;
    // Entries are numbered from 1 to nseq, so out[0] is the row of entry 1.
    for (int e = 1; e <= aln->nseq; ++e) out.push_back(trv::test::entry_row(*aln, e));
    return out;
  }

  // The last log record that starts with `title`.
  std::string report(const trv::test::LogCapture& log, const std::string& title)
  {
    std::string found;
    // Every record is scanned and a later match replaces an earlier one, so the result is the last
    // report of its kind. When nothing matches the result is "", which the tests use to show that
    // no report was logged.
    for (const std::string& r : log.records())
      if (r.starts_with(title)) found = r;
    return found;
  }

  // Defaults for trv_align: off-diagonal 100, global alignment, gap penalties -10 and -1, block 1,
  // no suboptimal alignments. A null rr_file means the fixture's BLOSUM62 file.
  struct AlignOptions {
    int off_diagonal = 100, local = 0;
    float matrix_offset = 0.0f;
    float gaps[2] = {-10.0f, -1.0f};
    int n_subopt = 0;
    float subopt_offset = 0.0f;
    const char* align_what = "BLOCK";
    int overhang = 0, block = 1;
    float break_bonus = 0.0f;
    const char* rr_file = nullptr;
  };
  int align(const AlignOptions& o)
  {
    // ierr starts at -1, so a call that never sets it cannot pass for success (0) or failure (1).
    int ierr = -1;
    // The arguments the helper holds fixed are passed as 0, 0.0f, "" and "SIMILAR" in every call
    // made through it.
    trv_align(aln.get(), libs.get(), o.off_diagonal, o.local, o.matrix_offset, o.gaps, 0, 0, o.n_subopt,
              o.subopt_offset, 0, 0.0f, o.align_what, "SIMILAR", "", "", o.rr_file ? o.rr_file : blosum.c_str(),
              o.overhang, o.block, o.break_bonus, &ierr);
    return ierr;
  }

  // Defaults for trv_align2d. gaps_2d holds nine values; the ninth, gaps_2d[8], is 0 here, and
  // Align2dReadsProfileWeightsOnlyWithAPositiveNinthPenalty raises it to make the command read a
  // profile file. fix_offsets holds the five offsets that _fix_pos marks select.
  struct Align2dOptions {
    int overhang = 0, block = 1;
    const char* align_what = "BLOCK";
    int off_diagonal = 100, max_gap = 20, local = 0;
    float gaps[2] = {-10.0f, -1.0f};
    float gaps_2d[9] = {0.35f, 1.2f, 0.9f, 1.2f, 0.6f, 8.6f, 1.2f, 0.0f, 0.0f};
    int surface_type = 1, gap_function = 1;
    float fix_offsets[5] = {0.0f, -1.0f, -2.0f, -3.0f, -4.0f};
    int n_subopt = 0;
    float subopt_offset = 0.0f;
    int read_profile = 0;
    const char* profile_file = "";
    int write_gap_costs = 0;
    const char* gap_costs_file = "";
    const char* rr_file = nullptr;
  };
  int align2d(const Align2dOptions& o)
  {
    int ierr = -1;
    // A null rr_file falls back to the fixture's BLOSUM62 file, as it does in align().
    trv_align2d(aln.get(), &io, libs.get(), o.overhang, o.block, o.rr_file ? o.rr_file : blosum.c_str(), o.align_what,
                o.off_diagonal, o.max_gap, o.local, 0.0f, o.gaps, o.gaps_2d, o.surface_type, o.gap_function,
                o.fix_offsets, 0, 0, "", "", o.n_subopt, o.subopt_offset, o.read_profile, o.profile_file,
                o.write_gap_costs, o.gap_costs_file, 0, 0.0f, "SIMILAR", 0.0f, &ierr);
    return ierr;
  }
  // PIR text of template entries over the fixtures' atom files and
  // sequence entries: {code, atom file or "" for a sequence, row}.
  struct Entry {
    // range defaults to the whole of chain A, FIRST:A:LAST:A. An empty file makes the entry a
    // sequence; otherwise the entry is a structureX template over that atom file.
    std::string code, file, row, range = "FIRST:A:LAST:A";
  };
  void read_entries(const std::vector<Entry>& entries)
  {
    std::string text;
    std::vector<std::string_view> codes;
    for (const Entry& e : entries) {
      text += ">P1;" + e.code + "\n";
      // Sequence entries get eight empty header fields. Template entries name the atom file and
      // the range and leave the last four fields empty.
      text += e.file.empty() ? "sequence:" + e.code + "::::::::\n" : "structureX:" + e.file + ":" + e.range + "::::\n";
      text += e.row + "*\n";
      codes.push_back(e.code);
    }
    const std::filesystem::path lib = trv::test::trvlib_dir();
    // The radii, residue dihedral and secondary structure libraries are read into libs before the
    // alignment, so they are in place for template entries.
    trv::rdlib_routines::rdvdw((lib / "radii.lib").string(), *libs);
    trv::rdlib_routines::rdrdih((lib / "resdih.lib").string(), *libs);
    trv::rdlib_routines::rdsslib((lib / "sstruc.lib").string(), *libs);
    // The path is kept in the member templates because dirs[0] points into its buffer; a local
    // string would leave that pointer dangling once this function returned.
    templates = std::string(TRV_TEST_DATA_DIR) + "/templates";
    dirs[0] = templates.data();
    // io.atom_dirs receives the fixture's two-slot array: dirs[0] is the template directory and
    // dirs[1] stays nullptr.
    io.atom_dirs = dirs;
    trv::OpenFile fh(dir.write("aln2d.pir", text).string(), "r");
    trv::read_alignment_module::read_alignment(fh, codes, {}, *aln, io, false, "PIR", *libs);
    fh.close();
  }

  int malign(const char* rr_file, int off_diagonal, int overhang, int block, float gap_open = -10.0f,
             float gap_extend = -1.0f)
  {
    int ierr = -1;
    // The two penalties are packed into the array form the exported function takes, opening first,
    // extension second.
    const float gaps[2] = {gap_open, gap_extend};
    trv_malign(aln.get(), libs.get(), rr_file ? rr_file : blosum.c_str(), off_diagonal, 0, 0.0f, overhang, block, gaps,
               &ierr);
    return ierr;
  }

  trv::test::TempDir dir;
  trv::test::Libraries libs;
  trv::test::Alignment aln;
  trv::io_data io{};
  std::string blosum, templates;
  // Two slots, the second left null. read_entries and Align2dTemplateFailureGivesAnError set only
  // the first.
  char* dirs[2] = {nullptr, nullptr};
};

// ---- ALIGN ------------------------------------------------------------------------------

TEST_F(AlignmentCommands, AlignMakesAPairwiseAlignmentAndReportsIt)
{
  // The second row lacks C, so the expected result puts its one gap under C.
  read({"AWCDE", "AWDE"});
  trv::test::LogCapture log;
  ASSERT_EQ(align({}), 0);
  EXPECT_EQ(rows(), (Rows{"AWCDE", "AW-DE"}));
  // A W D E 4 + 11 + 6 + 5, one gap of one position -10 - 1.
  const std::string want = "Pairwise dynamic programming alignment (ALIGN):\n"
                           "  Residue-residue metric   : " + blosum + "\n"
                           "  Diagonal                 :          100\n"
                           "  Overhang                 :            0\n"
                           "  Local alignment          :            F\n"
                           "  MATRIX_OFFSET (local aln):       0.0000\n"
                           "  N_SUBOPT                 :            0\n"
                           "  SUBOPT_OFFSET            :       0.0000\n"
                           "  Alignment block          :            1\n"
                           "  Gap introduction penalty :     -10.0000\n"
                           "  Gap extension penalty    :      -1.0000\n"
                           "  Break-break bonus        :       0.0000\n"
                           "  Length of alignment      :            5\n"
                           "  Score                    :      15.0000";
  // The whole report must match character for character, including the padding of every value to
  // its column.
  EXPECT_EQ(report(log, "Pairwise dynamic programming alignment (ALIGN):"), want);
}

TEST_F(AlignmentCommands, AlignReportShowsTheMatrixNameTrimmedAndTheLocalSwitch)
{
  read({"AWCDE", "AWDE"});
  trv::test::LogCapture log;
  // Three trailing spaces on the matrix name; the report is expected to show the name without
  // them.
  const std::string padded = blosum + "   ";
  ASSERT_EQ(align({.off_diagonal = 7, .local = 1, .matrix_offset = -0.5f, .overhang = 2, .break_bonus = 1.25f,
                   .rr_file = padded.c_str()}),
            0)
      << log.text();
  const std::string text = report(log, "Pairwise dynamic programming alignment (ALIGN):");
  EXPECT_NE(text.find("  Residue-residue metric   : " + blosum + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  Diagonal                 :            7\n"), std::string::npos);
  EXPECT_NE(text.find("  Overhang                 :            2\n"), std::string::npos);
  EXPECT_NE(text.find("  Local alignment          :            T\n"), std::string::npos);
  EXPECT_NE(text.find("  MATRIX_OFFSET (local aln):      -0.5000\n"), std::string::npos);
  EXPECT_NE(text.find("  Break-break bonus        :       1.2500\n"), std::string::npos);
}

TEST_F(AlignmentCommands, AlignBlockOutsideItsRangeWarnsAndAlignsTheFirstEntryAlone)
{
  // With three entries, blocks 1 and 2 are in range, and 0, 3 and -2 are not. Each of them logs
  // message 276 once, and the run then behaves as block 1: entries 2 and 3 are both aligned
  // against entry 1, and the report shows block 1.
  for (const int block : {0, 3, -2}) {
    SCOPED_TRACE(block);
    // Zeroing nseq empties the alignment before each read, so every pass starts from the same
    // three entries.
    aln->nseq = 0;
    read({"AWCDE", "AWDE", "AWDE"});
    trv::test::LogCapture log;
    ASSERT_EQ(align({.block = block}), 0);
    EXPECT_EQ(log.count_message(276), 1);
    EXPECT_EQ(rows(), (Rows{"AWCDE", "AW-DE", "AW-DE"}));
    EXPECT_NE(report(log, "Pairwise").find("Alignment block          :            1\n"), std::string::npos);
  }
}

TEST_F(AlignmentCommands, AlignRefusesSuboptimalAlignmentsWithoutOffset)
{
  read({"AWC-DE", "AW--DE"});
  trv::test::LogCapture log;
  // Five suboptimal alignments with offset 0 are refused. The call returns 1, logs message 308 and
  // sets a value error, and the rows keep their input gaps, the empty column included. No report
  // is logged.
  EXPECT_EQ(align({.n_subopt = 5, .subopt_offset = 0.0f}), 1);
  EXPECT_EQ(log.count_message(308), 1);
  EXPECT_EQ(trv::test::current_error().code, TRV_VALUE_ERROR);
  EXPECT_EQ(rows(), (Rows{"AWC-DE", "AW--DE"}));
  EXPECT_EQ(report(log, "Pairwise"), "");
  // Without suboptimal alignments any offset goes.
  trv_error_clear();
  EXPECT_EQ(align({.n_subopt = 0, .subopt_offset = 0.0f}), 0);
  EXPECT_EQ(align({.n_subopt = 0, .subopt_offset = -3.0f}), 0);
}

TEST_F(AlignmentCommands, AlignOfAnAlignmentWithoutEntriesOrPositionsFails)
{
  trv::test::LogCapture log;
  // An alignment with no entries at all fails with ierr 1.
  EXPECT_EQ(align({}), 1);  // no entries
  // Both rows hold only gaps, and reading with gap removal leaves zero positions.
  read_coded({"e1", "e2"}, {"-----", "---"}, true);  // entries without residues: no positions
  ASSERT_EQ(aln->naln, 0) << log.text();
  EXPECT_EQ(align({}), 1);
  // Message 587 is counted once for each of the two failed calls.
  EXPECT_EQ(log.count_message(587), 2);
}

TEST_F(AlignmentCommands, AlignWithAMissingMatrixChangesNothing)
{
  read({"AWC-DE", "AW--DE"});
  trv::test::LogCapture log;
  const std::string missing = (dir / "missing.mat").string();
  // The matrix file does not exist, so the call fails. The rows still hold their input columns,
  // including the column that is a gap in both, so nothing was changed before the failure, and no
  // report was logged.
  EXPECT_EQ(align({.rr_file = missing.c_str()}), 1);
  EXPECT_EQ(rows(), (Rows{"AWC-DE", "AW--DE"}));
  EXPECT_EQ(report(log, "Pairwise"), "");
}

TEST_F(AlignmentCommands, AlignGapDiagonalPenaltyPlaysNoPart)
{
  read({"AWCDEKLM", "AWDEKM"});
  // a refers to *aln, which each read inside the loop refills, so both calls see the same freshly
  // read alignment.
  trv::alignment& a = *aln;
  float score[2] = {0, 0};
  std::string texts[2];
  Rows results[2];
  const trv::Array<trv::alignment, 1>* none = nullptr;
  (void)none;
  for (int k = 0; k < 2; ++k) {
    aln->nseq = 0;
    read({"AWCDEKLM", "AWDEKM"});
    trv::test::LogCapture log;
    // align_module::align is called directly, once with gap_diagonal 0 and once with -7.5. The
    // equal score, report and rows below show that this penalty does not enter the result.
    score[k] = trv::align_module::align(
        a, {.rr_file = blosum, .gap_open = -10, .gap_extend = -1, .gap_diagonal = k == 0 ? 0.0f : -7.5f}, *libs);
    texts[k] = report(log, "Pairwise");
    results[k] = rows();
  }
  EXPECT_EQ(score[0], score[1]);
  EXPECT_EQ(texts[0], texts[1]);
  EXPECT_EQ(results[0], results[1]);
}

TEST_F(AlignmentCommands, AlignInAlignmentModeKeepsTheCharacters)
{
  read({"AW-CDE", "AWDE--"});
  // In ALIGNMENT mode the command succeeds but leaves the characters alone.
  ASSERT_EQ(align({.align_what = "ALIGNMENT"}), 0);
  // The characters stay as they were; the result is in the work array only.
  EXPECT_EQ(aln->caln(3, 1)[0], '-');
  EXPECT_EQ(aln->caln(3, 2)[0], 'D');
}

TEST_F(AlignmentCommands, AlignOfOneEntryLeavesItAsItIs)
{
  read({"AW-DE"});
  trv::test::LogCapture log;
  // A single entry is accepted. Its row comes back as AWDE, with the input's gap column gone.
  ASSERT_EQ(align({}), 0);
  EXPECT_EQ(rows(), (Rows{"AWDE"}));
}

// ---- ALIGN2D ------------------------------------------------------------------------------

TEST(Align2dFixedPositions, MarksPickOffsetsAtColumnsBothBlocksKeep)
{
  // The five offsets are 10, 20, 30, 40 and 50, so each expected value below shows which offset a
  // mark picked.
  const std::array<float, 5> offsets = {10, 20, 30, 40, 50};
  // Old positions 1..8; position 3 is empty in block 1, position 5 in block 2.
  const std::vector<std::int32_t> map1 = {1, 2, 0, 3, 4, 5, 6, 7};
  const std::vector<std::int32_t> map2 = {1, 2, 3, 4, 0, 5, 6, 7};
  trv::Array<float, 2> fixed;
  // An 8 by 8 array over 1..8, set here before the call so the call's clearing can be seen.
  fixed.resize({trv::Bounds{1, 8}, trv::Bounds{1, 8}}, false, "test", "fixed");
  fixed(8, 8) = 99.0f;  // cleared
  // The marks string gives one character per old position 1..8, and a mark lands at (map1[old],
  // map2[old]). For example, the blank at old position 4 maps to 3 in block 1 and 4 in block 2, so
  // it sets cell (3, 4) to the first offset, 10. The 1s at old positions 3 and 5 map to 0 in one
  // block and set nothing.
  trv::align2d_module::fixed_positions(map1, map2, "171 1A29", offsets, fixed);
  struct Cell {
    int i, j;
    float want;
  };
  const Cell cells[] = {
      {1, 1, 20},  // "1": the second offset
      {2, 2, 50},  // "7": the fifth
      {3, 4, 10},  // blank: the first ("1" at old position 3: block 1 lacks it)
      {5, 5, 10},  // "A": the first ("1" at old position 5: block 2 lacks it)
      {6, 6, 30},  // "2": the third
      {7, 7, 50},  // "9": the fifth
      {8, 8, 0},
  };
  for (const Cell& c : cells) EXPECT_EQ(fixed(c.i, c.j), c.want) << c.i << ", " << c.j;
  // Summing every element proves no cell other than the six listed received an offset.
  float total = 0;
  for (const float v : fixed.elements()) total += v;
  EXPECT_EQ(total, 20 + 50 + 10 + 10 + 30 + 50);
}

TEST_F(AlignmentCommands, Align2dAlignsWithTemplateGapsAndReports)
{
  // The target lacks the template's S at position 5, so its row gets a single gap there.
  read_entries({{"hp", "hairpin12", "TVTVSNGKTVTV"}, {"tgt", "", "TVTVNGKTVTV"}});
  trv::test::LogCapture log;
  ASSERT_EQ(align2d({}), 0) << log.text();
  EXPECT_EQ(rows(), (Rows{"TVTVSNGKTVTV", "TVTV-NGKTVTV"}));
  // The profile follows block 1; where it has a gap, -1 (here none).
  for (int k = 1; k <= 4; ++k) EXPECT_GE(aln->prof(5, k), 0.0f);
  const std::string text = report(log, "Pairwise dynamic programming alignment (ALIGN2D):");
  std::vector<std::string> lines;
  // Splits the report at each '\n'. lines[0] is the title line, so lines[k] is the k-th line after
  // it.
  for (std::size_t a = 0, b; a <= text.size(); a = b + 1) {
    b = text.find('\n', a);
    if (b == std::string::npos) b = text.size();
    lines.push_back(text.substr(a, b - a));
  }
  // The default options give 18 lines. The indices checked below depend on this count and the
  // lines' order.
  ASSERT_EQ(lines.size(), 18u) << text;
  EXPECT_EQ(lines[1], "  Residue-residue metric   : " + blosum);
  EXPECT_EQ(lines[4], "  Maximal gap length       :           20");
  EXPECT_EQ(lines[7], "  FIX_OFFSETS              :      0.0    -1.0    -2.0    -3.0    -4.0");
  EXPECT_EQ(lines[13], "  Gap diagonal penalty     :       0.0000");
  EXPECT_EQ(lines[14], "  Structure gap penalties  :    0.350   1.200   0.900   1.200   0.600   8.600   1.200   0.000");
  EXPECT_EQ(lines[16], "  Length of alignment      :           12");
  EXPECT_TRUE(lines[17].starts_with("  Score                    : ")) << lines[17];
  // The template data came through the cache, accessibility in column 8.
  EXPECT_TRUE(aln->struc(1).struc_read);
}

// The template row has gaps at columns 7 to 9, where the target has AAA, so the expected alignment
// keeps the input as it was.
TEST_F(AlignmentCommands, Align2dProfileHoldsMinusOneWhereBlockOneHasAGap)
{
  read_entries({{"hp", "hairpin12", "TVTVSN---GKTVTV"}, {"tgt", "", "TVTVSNAAAGKTVTV"}});
  ASSERT_EQ(align2d({}), 0);
  ASSERT_EQ(rows(), (Rows{"TVTVSN---GKTVTV", "TVTVSNAAAGKTVTV"}));
  for (int p = 1; p <= aln->naln; ++p)
    for (int k = 1; k <= 4; ++k) {
      // ialn(p, 1) == 0 marks a position with no residue of block 1. All four profile values there
      // must be -1, and every other position must hold values of at least 0.
      if (aln->ialn(p, 1) == 0)
        EXPECT_EQ(aln->prof(p, k), -1.0f) << p;
      else
        EXPECT_GE(aln->prof(p, k), 0.0f) << p;
    }
}

TEST_F(AlignmentCommands, Align2dFixPosEntryLeavesTheAlignmentAlsoAfterAFailure)
{
  for (const bool fail : {false, true}) {
    SCOPED_TRACE(fail);
    aln->nseq = 0;
    // The third entry, coded _fix_pos, carries one mark per column. The two calls differ only in
    // whether the matrix can be read.
    read_entries({{"hp", "hairpin12", "TVTVSNGKTVTV"}, {"tgt", "", "TVTVNGKTVTV-"}, {"_fix_pos", "", "111111111111"}});
    ASSERT_EQ(aln->nseq, 3);
    const std::string missing = (dir / "missing.mat").string();
    EXPECT_EQ(align2d({.rr_file = fail ? missing.c_str() : nullptr}), fail ? 1 : 0);
    // Whether the call succeeds or fails, the _fix_pos entry is gone afterwards and the two real
    // entries remain.
    EXPECT_EQ(aln->nseq, 2);
  }
}

TEST_F(AlignmentCommands, Align2dFixedOffsetsReachTheScores)
{
  // Template residue 2 stands over target residue 1 in the input; the
  // fifth offset ("9") is large enough to keep that pair.
  for (const bool marked : {false, true}) {
    SCOPED_TRACE(marked);
    aln->nseq = 0;
    // The target row starts with a gap, so the template's second residue, V, stands over the
    // target's first residue, T.
    std::vector<Entry> entries = {{"hp", "hairpin12", "TVTVSNGKTVTV"}, {"tgt", "", "-TVTVNGKTVTV"}};
    if (marked) entries.push_back({"_fix_pos", "", "090000000000"});
    read_entries(entries);
    Align2dOptions o;
    // The fifth offset, selected by the '9' mark at column 2, is set to 1000.
    o.fix_offsets[4] = 1000.0f;
    ASSERT_EQ(align2d(o), 0);
    // partner stays -1 if no position holds template residue 2.
    int partner = -1;
    for (int p = 1; p <= aln->naln; ++p)
      if (aln->ialn(p, 1) == 2) partner = aln->ialn(p, 2);
    // Without the mark, template residue 2 pairs with target residue 2, V with V. With the mark,
    // the 1000 offset keeps it over target residue 1.
    EXPECT_EQ(partner, marked ? 1 : 2);
  }
}

TEST_F(AlignmentCommands, Align2dChecksFirst)
{
  read_entries({{"hp", "hairpin12", "TVTVSNGKTVTV"}, {"tgt", "", "TVTVNGKTVTV-"}});
  trv::test::LogCapture log;
  // The checks come in this order. A suboptimal count with a zero offset is refused with message
  // 308. Block 2 with only two entries is only warned about with message 276 and still succeeds.
  // Zero positions fail with message 587. All three counts come from the same log capture, so each
  // message appears once.
  EXPECT_EQ(align2d({.n_subopt = 2, .subopt_offset = 0.0f}), 1);
  EXPECT_EQ(log.count_message(308), 1);
  EXPECT_EQ(align2d({.block = 2}), 0);
  EXPECT_EQ(log.count_message(276), 1);
  aln->naln = 0;
  EXPECT_EQ(align2d({}), 1);
  EXPECT_EQ(log.count_message(587), 1);
}

TEST_F(AlignmentCommands, Align2dWithoutGapFunctionStopsAfterTheProfile)
{
  // The template has 12 residues (TVTVSNGKTVTV), and the target only the five of TVGKT.
  read_entries({{"hp", "hairpin12", "TVTVSN-GKTVTV-"}, {"tgt", "", "TV-----GKT----"}});
  trv::test::LogCapture log;
  // With gap function 0 the command returns 0 but logs no ALIGN2D report.
  ASSERT_EQ(align2d({.gap_function = 0}), 0);
  // naln becomes the larger residue count, max(12, 5) = 12.
  EXPECT_EQ(aln->naln, 12);  // max(12, 5)
  EXPECT_EQ(report(log, "Pairwise"), "");
  // Block 2 compacted to its five residues.
  std::vector<int> target;
  // The target's residues 1 to 5 fill positions 1 to 5 in order, and position 6 is empty.
  for (int p = 1; p <= 6; ++p) target.push_back(aln->ialn(p, 2));
  EXPECT_EQ(target, (std::vector<int>{1, 2, 3, 4, 5, 0}));
  // The profile of block 1 is filled: burial and straightness are positive.
  float burial = 0.0f;
  // Column 3 of the profile summed over the 12 positions must be positive, and column 4 positive
  // at every position.
  for (int p = 1; p <= 12; ++p) {
    burial += aln->prof(p, 3);
    EXPECT_GT(aln->prof(p, 4), 0.0f) << p;
  }
  EXPECT_GT(burial, 0.0f);
}

TEST_F(AlignmentCommands, Align2dProfileWeightsFile)
{
  // The file has a '#' comment line, then the count 2, then two lines of position and weight; the
  // word after 1.25 is ignored. Positions count from 1, so position 3 fills w[2] and position 7
  // fills w[6].
  const std::string file = dir.write("weights.txt", "# weights\n2\n3 0.5\n7 1.25 extra\n").string();
  std::vector<float> w(10, 0.0f);
  trv::test::LogCapture log;
  trv::align2d_module::read_profile_from_file(file, w);
  EXPECT_EQ(w, (std::vector<float>{0, 0, 0.5f, 0, 0, 0, 1.25f, 0, 0, 0}));
  // Each weight read is also logged, as its position and the value to four decimals.
  EXPECT_TRUE(log.contains("profile_wgt>     3     0.5000")) << log.text();
  EXPECT_TRUE(log.contains("profile_wgt>     7     1.2500"));

  // A position outside the weights, and a file shorter than its count.
  const std::string outside = dir.write("outside.txt", "1\n11 0.5\n").string();
  EXPECT_EQ(trv::flag_of([&] { trv::align2d_module::read_profile_from_file(outside, w); }), 1);
  EXPECT_EQ(log.count_message(931), 1);
  // The count says 3, but only one line follows, so the read fails with message 261.
  const std::string short_file = dir.write("short.txt", "3\n1 0.5\n").string();
  EXPECT_EQ(trv::flag_of([&] { trv::align2d_module::read_profile_from_file(short_file, w); }), 1);
  EXPECT_EQ(log.count_message(261), 1);
}

TEST_F(AlignmentCommands, Align2dReadsProfileWeightsOnlyWithAPositiveNinthPenalty)
{
  read_entries({{"hp", "hairpin12", "TVTVSNGKTVTV"}, {"tgt", "", "TVTVNGKTVTV-"}});
  const std::string missing = (dir / "missing-weights.txt").string();
  // The ninth penalty is 0 by default, and with it the missing weights file is never opened, so
  // the call succeeds.
  EXPECT_EQ(align2d({.read_profile = 1, .profile_file = missing.c_str()}), 0);
  Align2dOptions weighted;
  // With the ninth penalty at 1.0 the command reads the profile file, and the missing file makes
  // it fail.
  weighted.gaps_2d[8] = 1.0f;
  weighted.read_profile = 1;
  weighted.profile_file = missing.c_str();
  EXPECT_EQ(align2d(weighted), 1);
}

TEST_F(AlignmentCommands, Align2dGapCostsFileHasOneLinePerPair)
{
  // Both entries have two residues; the template's range 1:A:2:A limits it to residues 1 and 2.
  read_entries({{"hp", "hairpin12", "TV", "1:A:2:A"}, {"tgt", "", "TV"}});
  const std::string file = (dir / "gapcosts.txt").string();
  ASSERT_EQ(align2d({.write_gap_costs = 1, .gap_costs_file = file.c_str()}), 0);
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Two residues per entry give 16 lines, one for each pair (i, j) with i and j running from 0 to
  // 3.
  ASSERT_EQ(lines.size(), 16u);
  for (int i = 0, n = 0; i <= 3; ++i)
    for (int j = 0; j <= 3; ++j, ++n) {
      const std::string& line = lines[static_cast<std::size_t>(n)];
      // The first 25 characters are the 15-character label followed by i and j, each in 5 columns.
      // Characters 37 to 40 hold the arrow.
      EXPECT_EQ(line.substr(0, 25), "GAPDST(I,J)2 : " + trv::string_routines::i_str(i, 5) +
                                        trv::string_routines::i_str(j, 5)) << line;
      EXPECT_EQ(line.substr(37, 4), "--> ") << line;
      EXPECT_TRUE(line.ends_with("0.000")) << line;  // the ninth penalty, 0.000 in the general form
    }
}

TEST_F(AlignmentCommands, Align2dTemplateFailureGivesAnError)
{
  read_entries({{"hp", "hairpin12", "TVTVSNGKTVTV"}, {"tgt", "", "TVTVNGKTVTV-"}});
  // The structure is forgotten and its atom file is nowhere to be found.
  trv::getdata_routines::setmem(trv::getdata_routines::kind_coordinates, 1, false, *aln);
  // The atom directory now points at the empty test directory, where no hairpin12 file exists.
  dirs[0] = const_cast<char*>(dir.path().c_str());
  trv::test::LogCapture log;
  // The failed template read returns 1 and logs no ALIGN2D report.
  EXPECT_EQ(align2d({}), 1);
  EXPECT_EQ(report(log, "Pairwise"), "");
}

// ---- MALIGN ------------------------------------------------------------------------------

TEST_F(AlignmentCommands, MalignAddsEntriesInOrderIgnoringTheirFormerGaps)
{
  // The input rows carry scattered gaps. MALIGN discards them and aligns entry 2 to entry 1, then
  // entry 3 to both.
  read({"AWCDE-", "--A-W--DE", "W-C-DE---"});
  trv::test::LogCapture log;
  ASSERT_EQ(malign(nullptr, 100, 0, 1), 0) << log.text();
  // Entry 3, WCDE, has no A, so its row starts with a gap under the other entries' A.
  EXPECT_EQ(rows(), (Rows{"AWCDE", "AW-DE", "-WCDE"}));
  const std::string want = "Multiple dynamic programming alignment (MALIGN):\n"
                           "  Residue-residue metric  : " + blosum + "\n"
                           "  ALIGN_BLOCK             :            1\n"
                           "  Gap introduction penalty:     -10.0000\n"
                           "  Gap extension penalty   :      -1.0000\n"
                           "  Length of alignment     :            5";
  // The MALIGN report is shorter than ALIGN's: the matrix, the block, the two gap penalties and
  // the length.
  EXPECT_EQ(report(log, "Multiple"), want);
}

TEST_F(AlignmentCommands, MalignBlockZeroIsOneAndALargeBlockOnlyCompacts)
{
  read({"AWCDE-", "--A-W--DE", "W-C-DE---"});
  // Block 0 gives the same rows as block 1 did in the previous test.
  ASSERT_EQ(malign(nullptr, 100, 0, 0), 0);
  EXPECT_EQ(rows(), (Rows{"AWCDE", "AW-DE", "-WCDE"}));

  aln->nseq = 0;
  read({"AW-C-DE", "AW---DE", "A--C-D-"});
  trv::test::LogCapture log;
  // Block 7 with three entries is reported as block 3, and the rows are only compacted. In the
  // input, columns 3 and 5 are gaps in every entry; dropping them gives AWCDE, AW-DE and A-CD-,
  // with no column moved.
  ASSERT_EQ(malign(nullptr, 100, 0, 7), 0);
  EXPECT_EQ(rows(), (Rows{"AWCDE", "AW-DE", "A-CD-"}));
  EXPECT_NE(report(log, "Multiple").find("ALIGN_BLOCK             :            3\n"), std::string::npos);
}

TEST_F(AlignmentCommands, MalignRefusesBeforeChangingAnything)
{
  read({"AW-C-DE", "AW---DE"});
  const Rows before = rows();
  trv::test::LogCapture log;
  // OFF_DIAGONAL 5 is not above OVERHANG 5, so the call is refused with message 316.
  EXPECT_EQ(malign(nullptr, 5, 5, 1), 1);
  EXPECT_EQ(log.count_message(316), 1);
  const std::string missing = (dir / "missing.mat").string();
  // A missing matrix is refused.
  EXPECT_EQ(malign(missing.c_str(), 100, 0, 1), 1);
  const int gap = libs->igaptyp;
  // A gap type of 22 is refused with message 932. The fixture's value is put back straight after
  // the call, so later calls see the original gap type.
  libs->igaptyp = 22;
  EXPECT_EQ(malign(nullptr, 100, 0, 1), 1);
  libs->igaptyp = gap;
  EXPECT_EQ(log.count_message(932), 1);
  // After all three refusals the rows and the 7 positions are exactly as read.
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(aln->naln, 7);
}

TEST_F(AlignmentCommands, MalignStopsAtAnEntryWithoutResiduesKeepingTheEntriesBefore)
{
  // The third entry, coded "empty", holds no residue.
  read_coded({"first", "second", "empty"}, {"AWCDE", "AWDE", "-"});
  trv::test::LogCapture log;
  // The failure logs message 695, and the log names the entry.
  EXPECT_EQ(malign(nullptr, 100, 0, 1), 1);
  EXPECT_EQ(log.count_message(695), 1);
  EXPECT_TRUE(log.contains("empty")) << log.text();
  // naln stays 5, the length that entries 1 and 2 occupy.
  EXPECT_EQ(aln->naln, 5);
  // The second entry was added (indices), though the characters were not rebuilt.
  std::vector<int> second;
  for (int p = 1; p <= 5; ++p) second.push_back(aln->ialn(p, 2));
  // Entry 2 (AWDE) was aligned to AWCDE with no residue under C, as the indices 1, 2, 0, 3, 4
  // show.
  EXPECT_EQ(second, (std::vector<int>{1, 2, 0, 3, 4}));
}

TEST_F(AlignmentCommands, MalignScoreIsTheMeanOverTheBlockWithGapsAsTheGapType)
{
  read({"AC-", "A-C", "CA"});
  // w(i, j) = 100 i + j, so every value names its pair. For example, w(3, 21) = 321.
  trv::Array<float, 2> w;
  w.resize({trv::Bounds{1, 21}, trv::Bounds{1, 21}}, false, "test", "w");
  for (int i = 1; i <= 21; ++i)
    for (int j = 1; j <= 21; ++j) w(i, j) = static_cast<float>(100 * i + j);
  const int a = trv::test::standard_type('A'), c = trv::test::standard_type('C');
  // Position 2: block entries C and a gap; residue 1 of entry 3 is C.
  EXPECT_EQ(trv::malign_module::distseq(*aln, 2, 3, 1, w, 21), ((100.0f * c + c) + (100.0f * c + 21)) / 2.0f);
  // Position 1: A and A; residue 2 of entry 3 is A.
  EXPECT_EQ(trv::malign_module::distseq(*aln, 1, 3, 2, w, 21), 100.0f * a + a);
}

TEST_F(AlignmentCommands, MalignOfTwoEntriesEqualsAlignInBlockMode)
{
  const Rows input = {"MKTAYIAKQRQISFVKSHFSRQ", "MKTAYAKQRQISFVKSHWSRQLE"};
  read(input);
  // ALIGN with off-diagonal 100 and overhang 0, the same settings MALIGN gets below.
  ASSERT_EQ(align({.off_diagonal = 100, .overhang = 0}), 0);
  const Rows by_align = rows();
  aln->nseq = 0;
  read(input);
  ASSERT_EQ(malign(nullptr, 100, 0, 1), 0);
  // With two entries and block 1, MALIGN must give exactly the rows ALIGN gave.
  EXPECT_EQ(rows(), by_align);
  // With OFF_DIAGONAL not above OVERHANG the engine only warns; MALIGN refuses.
  trv::test::LogCapture log;
  // ALIGN only logs message 248 for off-diagonal 3 with overhang 3 and still returns 0. MALIGN
  // refuses the same values with message 316.
  EXPECT_EQ(align({.off_diagonal = 3, .overhang = 3}), 0);
  EXPECT_EQ(log.count_message(248), 1);
  EXPECT_EQ(malign(nullptr, 3, 3, 1), 1);
  EXPECT_EQ(log.count_message(316), 1);
}

// ---- Consensus alignment -------------------------------------------------------------

// The consensus's two matrix files, written into a library directory of
// the test's own; restores the library directory afterwards.
class Consensus : public AlignmentCommands {
protected:
  // The library directory becomes the test's own dir/lib/, so the consensus command finds
  // as1.sim.mat and gonnet.sim.mat there once matrices() has written them.
  void SetUp() override
  {
    AlignmentCommands::SetUp();
    // A null libdir is saved as "", so TearDown always has a string to restore.
    saved = trv::libs.libdir ? trv::libs.libdir : "";
    trv::set_libdir_c_((dir / "lib").string() + "/");
    std::filesystem::create_directories(dir / "lib");
  }
  // Restoring the saved directory keeps later tests from reading this test's matrices.
  void TearDown() override { trv::set_libdir_c_(saved); }

  // "#SIMILARITY" text over the 20 standard residues: f(row, column) from
  // the one-letter codes.
  template <class F>
  static std::string matrix(F f)
  {
    // The 20 standard one-letter codes form the header line; row a, column b holds f(a, b).
    const std::string codes = "ARNDCQEGHILKMFPSTWYV";
    std::string text = "#SIMILARITY\n" + codes + "\n";
    for (char a : codes) {
      for (char b : codes) text += " " + std::to_string(f(a, b));
      text += "\n";
    }
    return text;
  }
  // Identities score `same`, everything else -3000: no run matches two
  // different residues (two gaps cost at most 2400).
  static std::string identity(int same)
  {
    return matrix([same](char a, char b) { return a == b ? same : -3000; });
  }
  // BLOSUM62 times `scale`, `bonus` added on the diagonal.
  static std::string blosum_scaled(int scale, int bonus)
  {
    // Lines starting with '#' are skipped, the first other line is kept as the header of codes,
    // and every later line is parsed as a row of integers.
    std::ifstream in(trv::test::trvlib_dir() / "blosum62.sim.mat");
    std::string line, codes;
    std::vector<std::vector<int>> rows;
    while (std::getline(in, line)) {
      if (line.starts_with("#")) continue;
      if (codes.empty()) {
        codes = line;
        continue;
      }
      std::istringstream fields(line);
      rows.emplace_back(std::istream_iterator<int>(fields), std::istream_iterator<int>());
    }
    return matrix([&](char a, char b) {
      // Each letter is looked up by its index in the header line, and that index selects the row
      // and column of the parsed values.
      const auto i = codes.find(a), j = codes.find(b);
      return scale * rows[i][j] + (a == b ? bonus : 0);
    });
  }
  void matrices(const std::string& as1, const std::string& gonnet)
  {
    dir.write("lib/as1.sim.mat", as1);
    dir.write("lib/gonnet.sim.mat", gonnet);
  }

  struct ConsensusOptions {
    int block = 1;
    // Opening costs 0 and each gap position costs -1000, so the final alignment prefers pairing
    // two residues to leaving two gaps.
    float gaps[2] = {0.0f, -1000.0f};
    int read_weights = 0, write_weights = 0;
    const char* in_file = "";
    const char* out_file = "";
  };
  int consensus(const ConsensusOptions& o)
  {
    int ierr = -1;
    trv_alignment_consensus(aln.get(), libs.get(), o.block, o.gaps, o.read_weights, o.write_weights, 0, o.in_file,
                            o.out_file, "SIMILAR", 0.0f, &ierr);
    return ierr;
  }
  std::vector<float> accuracy()
  {
    std::vector<float> out;
    // alnacc(p) is the accuracy the consensus gives position p, listed in position order.
    for (int p = 1; p <= aln->naln; ++p) out.push_back(aln->alnacc(p));
    return out;
  }

  std::string saved;
};

TEST_F(Consensus, FractionsAreTheShareOfThe32RunsThatMatchedEachPair)
{
  matrices(blosum_scaled(150, 0), blosum_scaled(100, 200));
  const Rows input = {"MKTAYIAKQRQISWVKSHFSRQ", "MKTAYAKQRGISFVKSHWSRQLE"};
  read(input);
  // count_runs gives, for each residue pair (i, j), the share of the 32 runs that matched the
  // pair.
  const trv::Array<float, 2> rrdst = trv::align_consensus_module::count_runs(*aln, {.align_block = 1}, *libs);

  // The same 32 runs one by one, each on a freshly read alignment.
  const int l1 = 22, l2 = 23;
  std::vector<std::vector<int>> counts(l1 + 1, std::vector<int>(l2 + 1, 0));
  // 2 matrices times 4 opening penalties times 4 extension penalties make 32 runs. Each is made
  // here with alnseq in ALIGNMENT mode, off-diagonal 99999, on a freshly read alignment.
  for (const char* file : {"as1.sim.mat", "gonnet.sim.mat"})
    for (float g_o : {-600.0f, -400.0f, -200.0f, 0.0f})
      for (float g_e : {-600.0f, -400.0f, -200.0f, -50.0f}) {
        aln->nseq = 0;
        read(input);
        const std::string rr = (dir / "lib" / file).string();
        trv::Array<std::int32_t, 2> idisp;
        float score = 0.0f;
        trv::compare_routines::alnseq({.rr_file = rr, .gap_open = g_o, .gap_extend = g_e, .off_diagonal = 99999,
                                       .align_what = "ALIGNMENT"},
                                      idisp, score, *aln, *libs);
        // A position counts only when both entries hold a residue there; idisp gives the residue
        // numbers.
        for (int p = 1; p <= aln->naln; ++p)
          if (idisp(p, 1) > 0 && idisp(p, 2) > 0) ++counts[idisp(p, 1)][idisp(p, 2)];
      }
  int partial = 0;
  for (int i = 1; i <= l1; ++i)
    for (int j = 1; j <= l2; ++j) {
      // For example, a pair matched in 8 of the 32 runs must hold 8 / 32 = 0.25.
      EXPECT_EQ(rrdst(i, j), static_cast<float>(counts[i][j]) / 32.0f) << i << " " << j;
      // partial counts pairs matched by some runs but not all, so the check below shows the grid
      // produces fractions strictly between 0 and 1.
      partial += counts[i][j] > 0 && counts[i][j] < 32;
    }
  EXPECT_GT(partial, 0);  // the grid does split the runs here
}

TEST_F(Consensus, RunsThatRaiseThePositionCapacityKeepTheEarlierCounts)
{
  // as1.sim.mat scores every pair 100: its 16 runs align the two
  // dissimilar sequences residue by residue. gonnet.sim.mat never pairs
  // different residues: its runs give all 80 positions as gaps, beyond the
  // capacity the reader left.
  matrices(matrix([](char a, char b) { return a == b ? 500 : 100; }), identity(600));
  const std::string a = "ACDEFGHIKL", b = "MNPQRSTVWY";
  // Each sequence has 40 residues, with no residue shared between them.
  read({a + a + a + a, b + b + b + b});
  // The capacity the reader allocated must be below 80, so the runs that give 80 positions have to
  // raise it.
  const int capacity = aln->maxaln;
  ASSERT_LT(capacity, 80);
  // After count_runs the capacity must be at least 80, and rrdst must reach that far.
  const trv::Array<float, 2> rrdst = trv::align_consensus_module::count_runs(*aln, {.align_block = 1}, *libs);
  EXPECT_GE(aln->maxaln, 80);
  ASSERT_GE(rrdst.extent(1), 80);
  // Residue i pairs with residue i in the 16 as1 runs and in none of the 16 gonnet runs, so the
  // diagonal holds 16 / 32 = 0.5 and everything else 0.
  for (int i = 1; i <= 40; ++i)
    for (int j = 1; j <= 40; ++j) EXPECT_EQ(rrdst(i, j), i == j ? 0.5f : 0.0f) << i << " " << j;
}

TEST_F(Consensus, AccuracyIsOneForUnanimousPairsAndZeroAtGapsAndUnvotedPairs)
{
  matrices(identity(500), identity(600));
  // Positions that are gaps in both entries go before the vote. W and C
  // are never matched by a run, but the final alignment (gaps at -1000
  // per position) prefers the pair to two gaps.
  read({"AC--DEWFGH", "AC--DECFGHKL"});
  trv::test::LogCapture log;
  ASSERT_EQ(consensus({}), 0) << log.text();
  // W stands over C, and the KL tail of entry 2 stands over gaps.
  EXPECT_EQ(rows(), (Rows{"ACDEWFGH--", "ACDECFGHKL"}));
  // Accuracy is 1 where every run matched the pair. The W/C position, which no run matched, and
  // the two tail positions with a gap get 0.
  EXPECT_EQ(accuracy(), (std::vector<float>{1, 1, 1, 1, 0, 1, 1, 1, 0, 0}));
}

TEST_F(Consensus, EntryKOfBlock1IsScoredAgainstEntryBPlusK)
{
  matrices(identity(500), identity(600));
  // Pairs (1, 3) and (2, 4) are identical; (1, 4) and (2, 3) never match.
  read({"ACDEF-", "GHIKL-", "-ACDEF", "-GHIKL"});
  ASSERT_EQ(consensus({.block = 2}), 0);
  // Every pair that is scored is identical, so all five positions get accuracy 1.
  EXPECT_EQ(rows(), (Rows{"ACDEF", "GHIKL", "ACDEF", "GHIKL"}));
  EXPECT_EQ(accuracy(), (std::vector<float>(5, 1.0f)));
}

TEST_F(Consensus, RefusalsLeaveTheAlignmentAsItWas)
{
  matrices(identity(500), identity(600));
  struct Case {
    Rows input;
    int block, message;
  };
  // Each case makes the two blocks unequal or leaves one of them empty, and each is refused with
  // message 235.
  const Case cases[] = {
      {{"AC-D", "ACD", "AD"}, 1, 235},  // blocks of 1 and 2 entries
      {{"AC-D", "ACD"}, 0, 235},        // no block 1
      {{"AC-D", "ACD"}, 2, 235},        // no block 2
  };
  for (const Case& c : cases) {
    aln->nseq = 0;
    read(c.input);
    trv::test::LogCapture log;
    trv_error_clear();
    // Each refusal returns 1 with a value error, and the alignment keeps its 4 positions and entry
    // 1's input row.
    EXPECT_EQ(consensus({.block = c.block}), 1);
    EXPECT_EQ(log.count_message(c.message), 1) << log.text();
    EXPECT_EQ(trv::test::current_error().code, TRV_VALUE_ERROR);
    EXPECT_EQ(aln->naln, 4);
    EXPECT_EQ(rows()[0], "AC-D");
  }
  trv::test::LogCapture log;
  aln->nseq = 0;
  // An empty alignment fails with message 587 before any matrix is read.
  EXPECT_EQ(consensus({}), 1);  // no entries
  EXPECT_EQ(log.count_message(587), 1);
  // A missing matrix file: the reader's failure in the first run.
  std::filesystem::remove(dir / "lib" / "as1.sim.mat");
  read({"AC-D", "ACD"});
  trv_error_clear();
  EXPECT_EQ(consensus({}), 1);
  // The rows are the input as read, with the shorter entry padded by a gap to the alignment's 4
  // positions.
  EXPECT_EQ(rows(), (Rows{"AC-D", "ACD-"}));
}

TEST_F(Consensus, ScoreFilesAreWrittenByEveryRunAndReadByEveryRun)
{
  matrices(identity(500), identity(600));
  read({"ACDEWF", "ACDEF"});
  const std::string out = (dir / "scores.out").string(), last = (dir / "last.out").string();
  // With write_weights set, the score file is written by every run in turn, so only the last run's
  // scores remain.
  ASSERT_EQ(consensus({.write_weights = 1, .out_file = out.c_str()}), 0);
  const Rows result = rows();
  // The file holds the last run's scores: gonnet.sim.mat's.
  aln->nseq = 0;
  read({"ACDEWF", "ACDEF"});
  const std::string gonnet = (dir / "lib" / "gonnet.sim.mat").string();
  const float gaps[2] = {0.0f, -50.0f};
  int ierr = -1;
  // A single ALIGN with gonnet.sim.mat, gap penalties 0 and -50, off-diagonal 99999, in ALIGNMENT
  // mode, writing its scores to last. Gonnet with 0 and -50 is the last combination of the grid
  // that FractionsAreTheShareOfThe32RunsThatMatchedEachPair enumerates.
  trv_align(aln.get(), libs.get(), 99999, 0, 0.0f, gaps, 0, 1, 0, 0.0f, 0, 0.0f, "ALIGNMENT", "SIMILAR", "",
            last.c_str(), gonnet.c_str(), 0, 1, 0.0f, &ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_EQ(trv::test::read_file(out), trv::test::read_file(last));
  // Every run reading that file gives the same consensus.
  aln->nseq = 0;
  read({"ACDEWF", "ACDEF"});
  // With read_weights set, every run reads the same file in place of its own scores, and the
  // consensus is expected to equal the one computed before.
  ASSERT_EQ(consensus({.read_weights = 1, .in_file = out.c_str()}), 0);
  EXPECT_EQ(rows(), result);
  // W has no partner in entry 2, so entry 2 gets its gap there.
  EXPECT_EQ(result, (Rows{"ACDEWF", "ACDE-F"}));
}

// ---- ID_TABLE ---------------------------------------------------------------------------

class IdTable : public AlignmentCommands {
protected:
  // An entry for ID_TABLE: its code, the resolution written into its PIR header, and its row.
  struct Entry {
    std::string code, resolution, row;
  };
  void read_entries(const std::vector<Entry>& entries)
  {
    std::string text;
    std::vector<std::string_view> codes;
    for (const Entry& e : entries) {
      // The resolution fills the header field where pir() writes 0.00.
      text += ">P1;" + e.code + "\nsequence:" + e.code + ":::::::" + e.resolution + ":0.00\n" + e.row + "*\n";
      codes.push_back(e.code);
    }
    // Reading starts from an empty alignment, so a test can call this helper more than once.
    aln->nseq = 0;
    trv::OpenFile fh(dir.write("id.pir", text).string(), "r");
    trv::read_alignment_module::read_alignment(fh, codes, {}, *aln, io, false, "PIR", *libs);
    fh.close();
  }
  int id_table(const std::string& file)
  {
    int ierr = -1;
    // The file name is passed as a C string; a nonzero ierr marks failure.
    trv_id_table(aln.get(), file.c_str(), &ierr);
    return ierr;
  }
};

TEST_F(IdTable, LogsCountsAndIdentitiesAndWritesDistances)
{
  const std::string twenty = "ACDEFGHIKLMNPQRSTVWY";
  struct Case {
    std::vector<Entry> entries;
    std::string file;
  };
  const Case cases[] = {
      // 40 and 80 residues, 20 identities: 50 % of the shorter.
      {{{"ABCDE", "1.85", twenty + std::string(20, 'A')}, {"XY", "-1.0", twenty + std::string(60, 'C')}},
       "   2\nABCDE @1.9   0  50\nXY    @1.0  50   0\n"},
      // 3 and 4 residues, 1 identity: 33 %, distance 67; resolutions above
      // 9.9 show as 9.9.
      {{{"LONGCODE1", "12.0", "ACD-"}, {"b", "2.0", "AEFG"}}, "   2\nLONGCO@9.9   0  67\nb     @2.0  67   0\n"},
      // An entry without residues: identity 0, distance 100.
      {{{"a", "2.0", "----"}, {"b", "2.0", "AEFG"}}, "   2\na     @2.0   0 100\nb     @2.0 100   0\n"},
      // One entry.
      {{{"only", "3.0", "ACD"}}, "   1\nonly  @3.0   0\n"},
  };
  // Every case rewrites the same file, and the whole file is compared.
  for (const Case& c : cases) {
    read_entries(c.entries);
    const std::string file = (dir / "id.mat").string();
    ASSERT_EQ(id_table(file), 0);
    EXPECT_EQ(trv::test::read_file(file), c.file);
  }
}

TEST_F(IdTable, LogTableOfTwoIdenticalSequences)
{
  const std::string fifty = "ACDEFGHIKLMNPQRSTVWYACDEFGHIKLMNPQRSTVWYACDEFGHIKL";
  // Two identical entries of 50 residues each.
  read_entries({{"s1", "2.0", fifty}, {"s2", "2.0", fifty}});
  trv::test::LogCapture log;
  const std::string file = (dir / "id.mat").string();
  ASSERT_EQ(id_table(file), 0);
  EXPECT_TRUE(log.contains("\nSequence identity comparison (ID_TABLE):\n\n"
                           "   Diagonal       ... number of residues;\n"
                           "   Upper triangle ... number of identical residues;\n"
                           "   Lower triangle ... % sequence identity, id/min(length).\n"))
      << log.text();
  EXPECT_TRUE(log.contains("         s1    @2s2    @2")) << log.text();
  // The log table puts the length, 50, on the diagonal, the 50 identities above it, and the
  // identity, 100 %, below it.
  EXPECT_TRUE(log.contains("s1    @2       50      50")) << log.text();
  EXPECT_TRUE(log.contains("s2    @2      100      50")) << log.text();
  // The file holds distances, 100 minus the identity, so identical entries give 0.
  EXPECT_EQ(trv::test::read_file(file), "   2\ns1    @2.0   0   0\ns2    @2.0   0   0\n");
}

TEST_F(IdTable, FailuresWriteNoFile)
{
  trv::test::LogCapture log;
  const std::string file = (dir / "id.mat").string();
  // No entries: the call fails with message 587 and a value error, and no file is created.
  EXPECT_EQ(id_table(file), 1);  // no entries
  EXPECT_EQ(log.count_message(587), 1);
  EXPECT_EQ(trv::test::current_error().code, TRV_VALUE_ERROR);
  EXPECT_FALSE(std::filesystem::exists(file));
  // A file that cannot be created: the table is logged all the same.
  read_entries({{"a", "2.0", "ACD"}, {"b", "2.0", "ACE"}});
  trv_error_clear();
  // The directory no does not exist, so the file cannot be created; the call returns 1, but the
  // table is still logged.
  EXPECT_EQ(id_table((dir / "no" / "id.mat").string()), 1);
  EXPECT_TRUE(log.contains("Sequence identity comparison (ID_TABLE):"));
}

// ---- SEQCOMP ----------------------------------------------------------------------------

// A similarity matrix over A, C and D (the reader gives the gap type the
// worst value, 0, against residues and the best, 5, against itself) and a
// model of one residue type whose atoms start with B-factor 7.
class SeqComp : public IdTable {
protected:
  void SetUp() override
  {
    IdTable::SetUp();
    // The three-letter matrix is written into the test directory and is every call's default.
    matrix = dir.write("acd.sim.mat", "#SIMILARITY\nACD\n3 1 0\n1 4 2\n0 2 5\n").string();
  }
  void make_model(int residues)
  {
    trv::test::build_model(*mdl, {{"A", 1, residues, 1, 2}});
    // Every atom's B-factor starts at 7, so an atom the command does not touch still shows 7
    // afterwards.
    for (int a = 1; a <= mdl->cd.natm; ++a) mdl->cd.biso(a) = 7.0f;
  }
  std::vector<float> bfactors()
  {
    std::vector<float> out;
    // Two atoms per residue in these models, so atoms 2r-1 and 2r, at indices 2r-2 and 2r-1,
    // belong to residue r.
    for (int a = 1; a <= mdl->cd.natm; ++a) out.push_back(mdl->cd.biso(a));
    return out;
  }
  int seqcomp(int allowed_gaps, const std::string& rr = "")
  {
    int ierr = -1;
    // An empty rr means the default ACD matrix; the comparison and variability files go to the
    // fixture's paths.
    trv_compare_sequences(aln.get(), mdl.get(), libs.get(), rr.empty() ? matrix.c_str() : rr.c_str(),
                          matrix_file.c_str(), variability_file.c_str(), allowed_gaps, &ierr);
    return ierr;
  }

  trv::test::Model mdl;
  std::string matrix, matrix_file = (dir / "seq.mat").string(), variability_file = (dir / "seq.var").string();
};

TEST_F(SeqComp, PairScoresCountThePositionsWithAtMostTheAllowedGaps)
{
  // Positions: A-A 3, C-C 4, D-gap 0, gap-gap 5, A-D 0.
  struct Case {
    int gaps;
    std::string file;
  };
  // With no gap allowed, positions 1, 2 and 5 count for the pair: (3 + 4 + 0) / 3 = 2.33. Entry 1
  // against itself uses its four residues: (3 + 4 + 5 + 3) / 4 = 3.75. One gap adds position 3: (3
  // + 4 + 0 + 0) / 4 = 1.75. Two gaps add the gap-gap position: 12 / 5 = 2.40, with self scores 20
  // / 5 = 4.00 and 22 / 5 = 4.40.
  const Case cases[] = {
      {0, "   2\n  ABCD@2.0    3.75    2.33\n    e2@1.0    2.33    4.00\n"},
      {1, "   2\n  ABCD@2.0    3.75    1.75\n    e2@1.0    1.75    4.00\n"},
      {2, "   2\n  ABCD@2.0    4.00    2.40\n    e2@1.0    2.40    4.40\n"},
  };
  for (const Case& c : cases) {
    // Each case reads the entries and builds the model again, so every case starts from B-factor
    // 7.
    read_entries({{"ABCD", "2.0", "ACD-A"}, {"e2", "-1.0", "AC--D"}});
    make_model(4);
    trv::test::LogCapture log;
    ASSERT_EQ(seqcomp(c.gaps), 0) << log.text();
    EXPECT_EQ(trv::test::read_file(matrix_file), c.file) << c.gaps;
    // One pair at most at each position: no variability, B-factors 0.
    EXPECT_EQ(trv::test::read_file(variability_file).substr(0, 20), "    1    0.00     1\n");
    // All 8 atoms of the 4 model residues get the variability, 0 here.
    EXPECT_EQ(bfactors(), std::vector<float>(8, 0.0f));
  }
  // The log table: labels in 8 columns, scores "%8.3f".
  trv::test::LogCapture log;
  ASSERT_EQ(seqcomp(2), 0);
  EXPECT_TRUE(log.contains("         ABCD@2.0  e2@1.0")) << log.text();
  EXPECT_TRUE(log.contains("ABCD@2.0    4.000   2.400")) << log.text();
  // No position with two residues and no gaps allowed: 0.0.
  read_entries({{"a", "2.0", "AC--"}, {"b", "2.0", "--DA"}});
  ASSERT_EQ(seqcomp(0), 0);
  EXPECT_EQ(trv::test::read_file(matrix_file), "   2\n     a@2.0    3.50    0.00\n     b@2.0    0.00    4.00\n");
}

TEST_F(SeqComp, VariabilityBecomesTheBFactorsOfEntryOnesResidues)
{
  // Position 1: A A C gives 3, 1, 1 (deviation 0.943); position 2: a gap
  // in entry 1, one pair counted; position 3: D D D. Model residue 3 has
  // no residue of entry 1.
  read_entries({{"a", "2.0", "A-D"}, {"b", "2.0", "ACD"}, {"c", "2.0", "CAD"}});
  make_model(3);
  trv::test::LogCapture log;
  ASSERT_EQ(seqcomp(0), 0) << log.text();
  // Position 1 has three pairs (a-b 3, a-c 1, b-c 1) with mean 5/3, so the deviation is sqrt((16/9
  // + 4/9 + 4/9) / 3) = sqrt(8/9), which prints as 0.94. Position 2 counts only b-c, giving 0.00
  // from one pair. Position 3 gives D-D three times, deviation 0.
  EXPECT_EQ(trv::test::read_file(variability_file), "    1    0.94     3\n    2    0.00     1\n    3    0.00     3\n");
  const std::vector<float> b = bfactors();
  // The B-factor is 0.1 times the deviation, set on both atoms of model residue 1.
  EXPECT_FLOAT_EQ(b[0], 0.1f * std::sqrt(8.0f / 9.0f));
  EXPECT_FLOAT_EQ(b[1], b[0]);
  EXPECT_EQ(b[2], 0.0f);  // residue 2 of the model: position 3
  EXPECT_EQ(b[4], 7.0f);  // residue 3: no position of entry 1
  EXPECT_EQ(b[5], 7.0f);
  // The gap scores in the report are the ones the reader derived from the matrix: 0 against
  // residues and 5 for gap against gap.
  EXPECT_EQ(report(log, "\n\n\nSEQCOMP"),
            "\n\n\nSEQCOMP: Sequence comparison : \n"
            "         Residue-residue weights: " + matrix + "\n"
            "         Residue - gap score    :     0.00\n"
            "         Gap - gap score        :     5.00\n"
            "         Number of allowed gaps :        0\n"
            "         Comparison matrix file : " + matrix_file + "\n"
            "         Variability file       : " + variability_file + "\n\n");
}

TEST_F(SeqComp, ModelsShorterThanEntryOneStopAtTheFirstResidueBeyond)
{
  read_entries({{"abc", "2.0", "ACDA"}, {"b", "2.0", "ACDA"}});
  // A model longer than entry 1's four residues is accepted.
  make_model(6);  // more residues than entry 1: accepted
  ASSERT_EQ(seqcomp(0), 0);
  make_model(2);
  trv::test::LogCapture log;
  trv_error_clear();
  // Two model residues cannot take entry 1's third residue, so the call fails with message 384,
  // and the log line names entry abc.
  EXPECT_EQ(seqcomp(0), 1);
  EXPECT_EQ(log.count_message(384), 1);
  EXPECT_TRUE(log.contains("       3       3       2 abc")) << log.text();
  // Residues 1 and 2 had their B-factors set to 0 before the failure, so all four atoms read 0.
  EXPECT_EQ(bfactors(), std::vector<float>(4, 0.0f));  // residues 1 and 2 were set
}

TEST_F(SeqComp, RefusalsWriteNothing)
{
  read_entries({{"a", "2.0", "ACD"}, {"b", "2.0", "ACD"}});
  struct Case {
    int residues;
    std::string rr;
    int message;
  };
  const std::string distance = dir.write("acd.dist.mat", "#DISTANCE\nACD\n0 1 2\n1 0 1\n2 1 0\n").string();
  // A model without atoms (message 582), a distance matrix in place of a similarity matrix
  // (message 384), and a missing file. The last case is checked only by its return value, since no
  // message number is given for it.
  const Case cases[] = {
      {0, "", 582},                                   // a model without atoms
      {3, distance, 384},                             // a distance matrix
      {3, (dir / "missing.mat").string(), 0},         // the reader's failure
  };
  for (const Case& c : cases) {
    // natm is zeroed so the first case keeps a model without atoms; the other cases rebuild the
    // model.
    mdl->cd.natm = 0;
    if (c.residues > 0) make_model(c.residues);
    trv::test::LogCapture log;
    trv_error_clear();
    EXPECT_EQ(seqcomp(0, c.rr), 1);
    if (c.message != 0) EXPECT_EQ(log.count_message(c.message), 1) << log.text();
    // Neither output file exists after any refusal.
    EXPECT_FALSE(std::filesystem::exists(matrix_file));
    EXPECT_FALSE(std::filesystem::exists(variability_file));
  }
}

// ---- Segment matching -------------------------------------------------------------------

TEST(SegmentMatchingSteps, PlacementsRunLastSegmentFastestAndPassOverStartsBeyondTheirEnd)
{
  using trv::segment_matching_module::roll3_ind;
  using trv::segment_matching_module::valid_placement;
  // Two segments: the first may start anywhere from 1 to 3. The second starts at least at 2, no
  // later than 5, and follows the first by iadd[1] = 3.
  const std::vector<std::int32_t> iadd = {0, 3}, istart = {1, 2}, iend = {3, 5};
  std::vector<std::int32_t> ind(2);
  std::vector<std::vector<std::int32_t>> seen;
  std::vector<bool> valid;
  // The initializing call sets the first placement, {1, 4}, and returns true here. After it, a
  // true return means the stepping has finished.
  EXPECT_TRUE(roll3_ind(ind, iadd, iend, istart, true));
  do {
    seen.push_back(ind);
    valid.push_back(valid_placement(ind, iend));
  } while (!roll3_ind(ind, iadd, iend, istart, false));
  // (3, 6): the second start lies beyond its end; it still drives the
  // next call, which finds nothing left.
  EXPECT_EQ(seen, (std::vector<std::vector<std::int32_t>>{{1, 4}, {1, 5}, {2, 5}, {3, 6}}));
  // Only the last placement fails valid_placement, because 6 lies beyond the second segment's end
  // of 5.
  EXPECT_EQ(valid, (std::vector<bool>{true, true, true, false}));
  // A first placement beyond its end.
  const std::vector<std::int32_t> late = {5};
  ind.assign(1, 0);
  roll3_ind(ind, std::vector<std::int32_t>{0}, std::vector<std::int32_t>{4}, late, true);
  // The start of 5 is set even though the end is 4; the placement is invalid, and the next step
  // reports that nothing is left.
  EXPECT_EQ(ind[0], 5);
  EXPECT_FALSE(valid_placement(ind, std::vector<std::int32_t>{4}));
  EXPECT_TRUE(roll3_ind(ind, std::vector<std::int32_t>{0}, std::vector<std::int32_t>{4}, late, false));
}

TEST(SegmentMatchingSteps, GrowthChoicesRunTheLastChangeFastest)
{
  std::vector<std::int32_t> id = {-1, 0, 0, 0};
  const std::vector<std::int32_t> lo = id, hi = {0, 0, 0, 1}, step(4, 1);
  std::vector<std::vector<std::int32_t>> seen = {id};
  while (!trv::segment_matching_module::rollstep_ind(id, lo, hi, step)) seen.push_back(id);
  // The last index changes fastest: the fourth goes 0, 1, and then the first advances from -1 to
  // 0.
  EXPECT_EQ(seen, (std::vector<std::vector<std::int32_t>>{{-1, 0, 0, 0}, {-1, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}}));
  std::vector<std::int32_t> none;
  // Empty vectors give no combination to step to, so the call returns true at once.
  EXPECT_TRUE(trv::segment_matching_module::rollstep_ind(none, none, none, none));
}

// Block 1 is entry 1, block 2 entry 2, the last entry marks the segments;
// identities score 10, everything else 0.
class SegmentMatching : public AlignmentCommands {
protected:
  void SetUp() override
  {
    AlignmentCommands::SetUp();
    const std::string codes = "ARNDCQEGHILKMFPSTWYV";
    std::string text = "#SIMILARITY\n" + codes + "\n";
    for (char a : codes) {
      // Identities score 10 and every other pair 0, so a placement's score is 10 times its
      // identical pairs.
      for (char b : codes) text += a == b ? " 10" : " 0";
      text += "\n";
    }
    rr = dir.write("id.sim.mat", text).string();
    // Every output name starts with seg, which is the prefix outputs() counts; the distribution
    // file dir/seg.dist counts too.
    root = (dir / "seg").string();
    distribution = (dir / "seg.dist").string();
  }

  struct Options {
    int block = 1;
    // One segment takes two loop values, two shift values and two values for each growth; the
    // tests with two segments pass 3, 4, 4 and 4.
    std::vector<int> loops{0, 0}, shifts{0, 0}, n_growth{0, 0}, c_growth{0, 0};
    float cutoff = 0.0f;
    int interval = 1;
    std::string code = "DEFAULT";
    const char* rr = nullptr;
    const char* root = nullptr;
  };
  int match(const Options& o)
  {
    int ierr = -1;
    // A null rr or root falls back to the fixture's identity matrix and dir/seg; each vector is
    // passed with its size.
    trv_segment_matching(aln.get(), libs.get(), o.rr ? o.rr : rr.c_str(), distribution.c_str(), o.block,
                         o.loops.data(), static_cast<int>(o.loops.size()), o.shifts.data(),
                         static_cast<int>(o.shifts.size()), o.n_growth.data(), static_cast<int>(o.n_growth.size()),
                         o.c_growth.data(), static_cast<int>(o.c_growth.size()), o.cutoff, o.interval,
                         o.root ? o.root : root.c_str(), o.code.c_str(), ".ali", &ierr);
    return ierr;
  }

  // The progress lines: the words after "#,s,is,i: " (count, score, bin,
  // starts).
  static std::vector<std::vector<std::string>> progress(const trv::test::LogCapture& log)
  {
    std::vector<std::vector<std::string>> out;
    for (const std::string& r : log.records())
      if (r.starts_with("#,s,is,i: ")) {
        // Skips the 10-character prefix and splits the rest at whitespace into count, score, bin
        // and start words.
        std::istringstream words(r.substr(10));
        out.emplace_back(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
      }
    return out;
  }
  // The files the command wrote into the test directory, and their removal.
  std::vector<std::filesystem::path> outputs()
  {
    std::vector<std::filesystem::path> out;
    // Every file in the test directory whose name starts with seg is an output of the command.
    for (const auto& f : std::filesystem::directory_iterator(dir.path()))
      if (f.path().filename().string().starts_with("seg")) out.push_back(f.path());
    return out;
  }
  int written_files() { return static_cast<int>(outputs().size()); }
  void remove_outputs()
  {
    for (const auto& f : outputs()) std::filesystem::remove(f);
  }

  std::string rr, root, distribution;
};

TEST_F(SegmentMatching, OneSegmentAtItsOwnColumnsIsWrittenWithLoopsSideBySide)
{
  // The marker entry sets one segment, EFG, at columns 4 to 6 of both real entries.
  const Rows input = {"ACDEFGHIK", "ACDEFGHIK", "---EFG---"};
  read(input);
  trv::test::LogCapture log;
  ASSERT_EQ(match({}), 0) << log.text();
  // The segment table.
  EXPECT_TRUE(log.contains("\n   Segm  Start  Lngth  -Loop  +Loop -Shift +Shift N-Grw1 N-Grw2 C-Grw1 C-Grw2"))
      << log.text();
  EXPECT_TRUE(log.contains("      1      4      3      0      0      0      0      0      0      0      0"));
  // Scores of the segment over block 2 run from 0 to 30: bin 1000.
  EXPECT_EQ(progress(log), (std::vector<std::vector<std::string>>{{"1.", "30.", "1000", "4"}}));
  const std::string pir = root + ".A00010000.ali";
  EXPECT_TRUE(log.contains("  Aln,Scr,SegE,ResE,WResE: " + pir + "     30.0    0    0    0")) << log.text();
  const std::string text = trv::test::read_file(pir);
  // Entry 1's loop ACD comes first and entry 2's loop stands as gaps beside it; the segment EFG
  // lines up; then the two tails stand side by side. The marker entry is not written.
  EXPECT_NE(text.find("ACD---EFGHIK---*"), std::string::npos) << text;
  EXPECT_NE(text.find("---ACDEFG---HIK*"), std::string::npos) << text;
  EXPECT_EQ(text.find(">P1;e3"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(root + ".P00010000.pap"));
  EXPECT_EQ(report(log, "\n\nNumber of sequences"),
            "\n\nNumber of sequences in block 1        :            1"
            "\nFile with alignment score distribution: " + distribution +
            "\nTotal number of alignments evaluated  :           1."
            "\nScore cutoff for writing alignments   :         0.00"
            "\nNumber of alignments written out      :            1"
            "\nAlignments in files                   : " + root + "\n\n");
  // 1000 lines from the highest bin down; the running total ends at the
  // placements counted.
  std::istringstream lines(trv::test::read_file(distribution));
  std::vector<std::string> rows_read;
  for (std::string line; std::getline(lines, line);) rows_read.push_back(line);
  ASSERT_EQ(rows_read.size(), 1000u);
  // 1000 bins over 0 to 30 are 0.03 wide, so the top bin's centre is 30 - 0.015 = 29.985 and the
  // bottom one's 0.015. The last column is the running total, 1 in both.
  EXPECT_EQ(rows_read.front(), "    29.985          1          1");
  EXPECT_EQ(rows_read.back(), "     0.015          0          1");
  // The input alignment is unchanged.
  EXPECT_EQ(rows(), input);
}

TEST_F(SegmentMatching, EnumerationFollowsShiftsLoopsAndGrowth)
{
  // Keeps the start words, from index 3 on, as integers.
  const auto starts = [](const std::vector<std::vector<std::string>>& lines) {
    std::vector<std::vector<int>> out;
    for (const auto& l : lines) {
      out.emplace_back();
      for (std::size_t k = 3; k < l.size(); ++k) out.back().push_back(std::stoi(l[k]));
    }
    return out;
  };
  struct Case {
    std::string marker;
    Options options;
    std::vector<std::vector<int>> starts;
    std::vector<std::string> scores;
  };
  // Shifts -2 to 2 move the start 4 over 2 to 6; only the unshifted start scores 30.
  const Case cases[] = {
      // Shifts -2..2: five placements in order.
      {"---EFG---", {.shifts = {-2, 2}}, {{2}, {3}, {4}, {5}, {6}}, {"0.", "0.", "30.", "0.", "0."}},
      // A final loop of 3: the last start is 9 - 3 - 3 + 1.
      {"---EFG---", {.loops = {0, 3}, .shifts = {-9, 9}}, {{1}, {2}, {3}, {4}}, {"0.", "0.", "0.", "30."}},
      // N-terminal growth -1..0: the longer segment first.
      {"---EFG---", {.n_growth = {-1, 0}}, {{3}, {4}}, {"40.", "30."}},
      // An empty shift window: nothing evaluated.
      {"---EFG---", {.shifts = {3, 2}}, {}, {}},
  };
  for (const Case& c : cases) {
    aln->nseq = 0;
    read({"ACDEFGHIK", "ACDEFGHIK", c.marker});
    trv::test::LogCapture log;
    ASSERT_EQ(match(c.options), 0) << log.text();
    const auto lines = progress(log);
    EXPECT_EQ(starts(lines), c.starts) << c.marker;
    std::vector<std::string> scores;
    for (const auto& l : lines) scores.push_back(l[1]);
    EXPECT_EQ(scores, c.scores);
  }

  // Two segments, at least one column between them: 15 placements, the
  // pair (6, 9) passed over.
  aln->nseq = 0;
  read({"ACDEFGHIK", "ACDEFGHIK", "-CD--GH--"});
  // Files from the earlier cases are removed, so written_files() counts only this run's outputs.
  remove_outputs();
  trv::test::LogCapture log;
  ASSERT_EQ(match({.loops = {0, 1, 0}, .shifts = {-5, 5, -5, 5}, .n_growth = {0, 0, 0, 0}, .c_growth = {0, 0, 0, 0},
                   .cutoff = 1000.0f}),
            0);
  const auto pairs = starts(progress(log));
  ASSERT_EQ(pairs.size(), 15u);
  EXPECT_EQ(pairs.front(), (std::vector<int>{1, 4}));
  EXPECT_EQ(pairs.back(), (std::vector<int>{5, 8}));
  // Each second start is at least 3 after the first: the two-residue segment plus the one-column
  // loop.
  for (const auto& p : pairs) EXPECT_GE(p[1] - p[0], 3);
  // Nothing reached the cut-off.
  EXPECT_EQ(written_files(), 1);  // the distribution file
  EXPECT_TRUE(log.contains("Number of alignments written out      :            0"));
  EXPECT_TRUE(log.contains("Total number of alignments evaluated  :          15."));

  // A report interval of 4: lines 4, 8, 12 and the last one, 15.
  log.clear();
  ASSERT_EQ(match({.loops = {0, 1, 0}, .shifts = {-5, 5, -5, 5}, .n_growth = {0, 0, 0, 0}, .c_growth = {0, 0, 0, 0},
                   .cutoff = 1000.0f, .interval = 4}),
            0);
  std::vector<std::string> counts;
  for (const auto& l : progress(log)) counts.push_back(l[0]);
  // Every fourth placement is reported, and the last, the fifteenth, is reported even though 15 is
  // not a multiple of 4.
  EXPECT_EQ(counts, (std::vector<std::string>{"4.", "8.", "12.", "15."}));
}

TEST_F(SegmentMatching, LongOutputsRaiseTheInputCapacityOnly)
{
  const std::string half = "ACDEFGHIKLMNPQRSTVWYACDEFGHIKL";
  // 60 columns: the marker puts MNPQ at columns 11 to 14, and the same four letters recur at 41 to
  // 44.
  const Rows input = {half + half, half + half, std::string(10, '-') + "MNPQ" + std::string(46, '-')};
  read(input);
  const int capacity = aln->maxaln;
  trv::test::LogCapture log;
  // Shifts -10 to 40 reach both occurrences; the cutoff of 40 lets just the placements with four
  // identities through.
  ASSERT_EQ(match({.shifts = {-10, 40}, .cutoff = 40.0f}), 0) << log.text();
  // The capacity grows to hold the long output rows, but naln stays 60 and the input rows are not
  // changed.
  EXPECT_GT(aln->maxaln, capacity);
  EXPECT_EQ(aln->naln, 60);
  EXPECT_EQ(rows(), input);
  // Starts 11 and 41 score 40 (MNPQ recurs after 30 columns); the second
  // output has 10 + 40 + 4 + 46 + 16 columns: entry 1's loop, then entry
  // 2's, the segment and both tails.
  EXPECT_TRUE(std::filesystem::exists(root + ".P00020000.pap"));
  // Two alignments were written; a third file does not exist.
  EXPECT_FALSE(std::filesystem::exists(root + ".P00030000.pap"));
  const std::string text = trv::test::read_file(root + ".A00020000.ali");
  EXPECT_NE(text.find("ACDEFGHIKL" + std::string(40, '-') + "MNPQ"), std::string::npos) << text;
  EXPECT_NE(text.find("GHIKLMNPQRSTVWYACDEFGHIKL" + std::string(16, '-') + "*"), std::string::npos) << text;
}

TEST_F(SegmentMatching, RefusalsWriteNothing)
{
  const std::string distance = dir.write("d.mat", "#DISTANCE\nACD\n0 1 2\n1 0 1\n2 1 0\n").string();
  // The root is dir/x padded with x characters to a length of exactly 595.
  const std::string long_root = (dir / "x").string() + std::string(595 - (dir / "x").string().size(), 'x');
  struct Case {
    std::string marker;
    Options options;
    int message;
  };
  // Each case is refused before any file is written; the number is the message expected once in
  // the log.
  const Case cases[] = {
      {"---EFG---", {.rr = distance.c_str()}, 362},
      {"---EFG---", {.loops = {0}}, 363},
      {"---EFG---", {.n_growth = {0}}, 364},
      {"---EFG---", {.c_growth = {0, 0, 0}}, 365},
      {"---EFG---", {.loops = {0, 0, 0}, .shifts = {0, 0, 0, 0}, .n_growth = {0, 0, 0, 0}, .c_growth = {0, 0, 0, 0}},
       223},
      {"---EFG---", {.interval = 0}, 944},
      {"---EFG---", {.block = 0}, 944},
      {"---EFG---", {.block = 3}, 944},
      {"---------", {.loops = {0}, .shifts = {}, .n_growth = {}, .c_growth = {}}, 944},
      {"---EFG---", {.loops = {0, -1}}, 944},
      {"---EFG---", {.n_growth = {3, 3}}, 944},   // no residue left
      {"---EFG---", {.n_growth = {-4, 0}}, 944},  // before column 1
      {"---EFG---", {.c_growth = {0, 4}}, 944},   // beyond the last column
      {"---EFG---", {.root = long_root.c_str()}, 223},
  };
  for (const Case& c : cases) {
    aln->nseq = 0;
    read({"ACDEFGHIK", "ACDEFGHIK", c.marker});
    trv::test::LogCapture log;
    trv_error_clear();
    EXPECT_EQ(match(c.options), 1) << c.message;
    EXPECT_EQ(log.count_message(c.message), 1) << log.text();
    // Message 223 comes with TRV_TARVESSE_ERROR; every other refusal comes with TRV_VALUE_ERROR.
    EXPECT_EQ(trv::test::current_error().code, c.message == 223 ? TRV_TARVESSE_ERROR : TRV_VALUE_ERROR);
    EXPECT_EQ(written_files(), 0) << c.message;
  }
  // The root of 595 characters needs 616 with ".P", the counters and ".pap".
  trv::test::LogCapture log;
  aln->nseq = 0;
  read({"ACDEFGHIK", "ACDEFGHIK", "---EFG---"});
  EXPECT_EQ(match({.root = long_root.c_str()}), 1);
  // The log for the long root shows LEN(FNAME) and the length 616.
  EXPECT_TRUE(log.contains("LEN(FNAME)")) << log.text();
  EXPECT_TRUE(log.contains("616")) << log.text();
}

}  // namespace
