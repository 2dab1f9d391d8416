// The alignment entry commands: appending a one-letter text
// (append_sequence_module) or a model (sequence_to_ali_module), expanding
// by a grid of model entries (expand_alignment_module), clearing
// (alignment_clear_module) and carrying the predicted secondary structure
// along the alignment (transfer_res_prop_module), with the cache records of
// getdata_routines::setmem that appending a model writes.
#include "alignment/sequence/alignment_clear_module.hpp"
#include "alignment/sequence/alignment_moves.hpp"
#include "alignment/sequence/append_sequence_module.hpp"
#include "alignment/sequence/compare_bookkeeping.hpp"
#include "alignment/sequence/expand_alignment_module.hpp"
#include "alignment/sequence/sequence_to_ali_module.hpp"
#include "alignment/sequence/transfer_res_prop_module.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/failure.hpp"
#include "support/alignment_fixtures.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/alignment.h>
#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using trv::test::current_error;
using trv::test::entry_chains;
using trv::test::entry_column;
using trv::test::entry_range;
using trv::test::entry_row;

// Maps a null C string to "<null>" so that an unset field never compares equal to an expected ""
// and a null pointer is never turned into a std::string.
std::string text_of(const char* s) { return s ? s : "<null>"; }

class EntryCommands : public ::testing::Test {
protected:
  // The residue type library must be read before any text is appended, because each letter is
  // typed through libs; the error state is cleared so that no earlier error leaks into
  // current_error() checks.
  void SetUp() override
  {
    trv::test::load_messages();
    ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
    trv_error_clear();
  }

  // By default a sole chain keeps its identifier and each "/" adds a gap column, as the "AC/DE"
  // cases below show ("AC-DE" against "ACDE").
  void append(const std::string& text, bool blank_single_chain = false, bool no_break_column = false)
  {
    trv::append_sequence_module::append_sequence(*aln, text, blank_single_chain, no_break_column, *libs);
  }
  // Appends the texts as entries with codes "e1", "e2", ...
  void entries(const std::vector<std::string>& texts)
  {
    // The code number is taken from nseq after the append, so after alignment_clear the next entry
    // is "e1" again, not the next number of the list.
    for (const std::string& t : texts) {
      append(t);
      trv::cstring_assign_(aln->alnseq(aln->nseq).code, ("e" + std::to_string(aln->nseq)).c_str());
    }
  }
  // With n = -1 these read the alignment's own length; a larger n reads positions past naln, as
  // row(2, 7) does below.
  std::string row(int e, int n = -1) { return entry_row(*aln, e, n); }
  std::vector<int> column(int e, int n = -1) { return entry_column(*aln, e, n); }
  std::string chains(int e) { return entry_chains(*aln, e); }
  std::string range(int e) { return entry_range(*aln, e); }

  trv::test::Libraries libs;
  trv::test::Alignment aln;
  trv::test::LogCapture log;
};

// ---- Appending a sequence ----------------------------------------------------------

TEST_F(EntryCommands, TextsGivePositionsResiduesAndChains)
{
  // range has the form "first|chain|+count|chain": the "+" part counts residues, e.g. 4 for
  // "AC/DE", 2 for "/A//C/" and 5 for the model below.
  struct Case {
    const char* text;
    bool blank_single_chain, no_break_column;
    const char* row;
    std::vector<int> column;
    const char* chains;
    const char* range;
  };
  // Each "/" starts a new chain and, unless no_break_column is set, adds a gap column with residue
  // index 0; "/A//C/" thus gives five chains A..E, the empty ones with a last residue below the
  // first (1-0). Blank texts still give one empty chain A, and trailing blanks add no positions.
  const std::vector<Case> cases = {
      {"AC/DE", false, false, "AC-DE", {1, 2, 0, 3, 4}, "A:1-2 B:3-4", "1|A|+4|B"},
      {"AC/DE", false, true, "ACDE", {1, 2, 3, 4}, "A:1-2 B:3-4", "1|A|+4|B"},
      {"AC/DE", true, false, "AC-DE", {1, 2, 0, 3, 4}, "A:1-2 B:3-4", "1|A|+4|B"},  // two chains: named
      {"A-C", false, false, "A-C", {1, 0, 2}, "A:1-2", "1|A|+2|A"},
      {"A-C", true, false, "A-C", {1, 0, 2}, ":1-2", "1||+2|"},
      {"/A//C/", false, false, "-A--C-", {0, 1, 0, 0, 2, 0}, "A:1-0 B:1-1 C:2-1 D:2-2 E:3-2", "1|A|+2|E"},
      {"", false, false, "", {}, "A:1-0", "1|A|+0|A"},
      {"   ", false, false, "", {}, "A:1-0", "1|A|+0|A"},
      {"AC  ", false, false, "AC", {1, 2}, "A:1-2", "1|A|+2|A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A new alignment per case, so that naln and the entry count do not carry over from the
    // previous text.
    trv::test::Alignment fresh;
    trv::append_sequence_module::append_sequence(*fresh, c.text, c.blank_single_chain, c.no_break_column, *libs);
    ASSERT_EQ(fresh->nseq, 1);
    EXPECT_EQ(entry_row(*fresh, 1), c.row);
    EXPECT_EQ(entry_column(*fresh, 1), c.column);
    EXPECT_EQ(entry_chains(*fresh, 1), c.chains);
    EXPECT_EQ(entry_range(*fresh, 1), c.range);
    // invaln gives the position of residue r, and ialn at that position must give r back; the two
    // indices have to stay inverse.
    for (int r = 1; r <= fresh->seq(1).nres; ++r) EXPECT_EQ(fresh->ialn(fresh->invaln(r, 1), 1), r);
  }

  // Fields of a text entry: typed residues, "sequence" as its kind, undefined name and source, -1
  // resolution and R factor, empty code and atom file, no structure read.
  append("MA");
  const trv::sequence& seq = aln->seq(aln->nseq);
  EXPECT_EQ(seq.irestyp(1), trv::atom_residue_routines::ichr2int('M', *libs));
  EXPECT_EQ(text_of(seq.prottyp), "sequence");
  EXPECT_EQ(text_of(seq.name), "undefined");
  EXPECT_EQ(text_of(seq.source), "undefined");
  EXPECT_EQ(seq.resolution, -1.0f);
  EXPECT_EQ(seq.rfactor, -1.0f);
  EXPECT_EQ(text_of(aln->alnseq(aln->nseq).code), "");
  EXPECT_EQ(text_of(aln->alnseq(aln->nseq).atom_file), "");
  EXPECT_TRUE(aln->alnseq(aln->nseq).filled);
  EXPECT_FALSE(aln->struc(aln->nseq).struc_read);
}

TEST_F(EntryCommands, AlignmentLengthGrowsAndEveryPositionBeyondAnEntryIsAGap)
{
  // A first use of the slots leaves residues at positions 6 and 7 behind
  // the cleared counts.
  entries({"ACDEFGH", "ACDEFGH"});
  // The address and capacity are kept to show that clearing and refilling reuse the same entry
  // records instead of allocating new ones.
  const trv::sequence* first_slot = &aln->seq(1);
  const int capacity = aln->maxseq;
  trv::alignment_clear_module::alignment_clear(*aln);

  entries({"ACDEF"});
  EXPECT_EQ(&aln->seq(1), first_slot);  // the entry records are reused
  EXPECT_EQ(aln->maxseq, capacity);
  // A shorter entry leaves naln at 5; reading 7 positions shows 3 to 7 as gaps although the first
  // use had residues at 6 and 7 in this slot.
  entries({"AC"});
  EXPECT_EQ(aln->naln, 5);
  EXPECT_EQ(row(2, 7), "AC-----");
  EXPECT_EQ(column(2, 7), (std::vector<int>{1, 2, 0, 0, 0, 0, 0}));

  // The longer entry raises naln to 7, and every earlier entry reads as gaps at positions 6 and 7.
  entries({"ACDEFGH"});
  EXPECT_EQ(aln->naln, 7);
  EXPECT_EQ(row(1), "ACDEF--");
  EXPECT_EQ(column(1), (std::vector<int>{1, 2, 3, 4, 5, 0, 0}));
  EXPECT_EQ(row(2), "AC-----");
  EXPECT_EQ(row(3), "ACDEFGH");

  // An empty entry never shrinks the alignment: naln stays 7 and its whole row is gaps.
  entries({""});
  EXPECT_EQ(aln->naln, 7);
  EXPECT_EQ(row(4), "-------");
}

// Identifiers run A-Z (chains 1-26), 0-9 (27-36) and a-z (37-62); chain 63 gets a blank
// identifier, which the range then shows as "+63|".
TEST_F(EntryCommands, ChainsBeyondSixtyTwoHaveBlankIdentifiers)
{
  std::string text = "A";
  for (int c = 2; c <= 63; ++c) text += "/A";
  append(text, true);
  const trv::sequence& seq = aln->seq(1);
  ASSERT_EQ(seq.nseg, 63);
  EXPECT_EQ(seq.segid(1).view(), "A");
  EXPECT_EQ(seq.segid(26).view(), "Z");
  EXPECT_EQ(seq.segid(27).view(), "0");
  EXPECT_EQ(seq.segid(37).view(), "a");
  EXPECT_EQ(seq.segid(62).view(), "z");
  EXPECT_EQ(seq.segid(63).view(), "");
  EXPECT_EQ(range(1), "1|A|+63|");
}

TEST_F(EntryCommands, UnknownCharacterChangesNothing)
{
  entries({"ACD"});
  // The position capacity is recorded so that a refused text is shown to grow nothing either.
  const int capacity = aln->maxaln;
  // The '1' at position 6 has no residue type, so message 375 names that position and entry 1
  // before the call fails.
  EXPECT_THROW(append("ACDEF1GH"), trv::Failure);
  EXPECT_EQ(log.count_message(375), 1);
  EXPECT_TRUE(log.contains("position       6 of entry       1: 1")) << log.text();
  EXPECT_THROW(append("AC DE"), trv::Failure);  // an inner blank is a residue without a type
  EXPECT_EQ(current_error().code, TRV_FILE_FORMAT_ERROR);
  // Both refusals leave the alignment as it was: one entry, three positions, the same capacity and
  // row.
  EXPECT_EQ(aln->nseq, 1);
  EXPECT_EQ(aln->naln, 3);
  EXPECT_EQ(aln->maxaln, capacity);
  EXPECT_EQ(row(1), "ACD");

  // The filling step alone refuses the text before writing too.
  trv::sequence& slot = aln->seq(1);
  // string_to_sequence on its own also checks "A1" before writing, so entry 1 still reads "ACD".
  EXPECT_THROW(trv::append_sequence_module::string_to_sequence("A1", slot, 2, 1, *aln, 1, false, false, *libs),
               trv::Failure);
  EXPECT_EQ(row(1), "ACD");
  // Four positions: A, the gap and C and D; the trailing blanks and the slash add none with this
  // flag set.
  EXPECT_EQ(trv::append_sequence_module::count_nres_nseg_naln("A-C/D  ", true).length, 4);
}

// ---- Appending a model ---------------------------------------------------------------

class AppendModel : public EntryCommands {
protected:
  // Chain A: three alanines numbered from 5 (the first with insertion
  // code A), two atoms each; chain B: two cysteines numbered from 1.
  void SetUp() override
  {
    // Chain A has residues 1-3 and chain B residues 4-5, which the chains string "A:1-3 B:4-5"
    // below reflects.
    EntryCommands::SetUp();
    trv::test::build_model(*mdl, {{"A", 5, 3, 1, 2}, {"B", 1, 2, 2, 1}});
    trv::coordinates& cd = mdl->cd;
    // An insertion code on the first residue makes the range start "5A" instead of "5".
    cd.inscode(1) = "A";
    // Each atom gets distinct coordinates and B factor, so that the copy into the entry can be
    // checked atom by atom.
    for (int a = 1; a <= cd.natm; ++a) {
      cd.x(a) = static_cast<float>(a);
      cd.y(a) = 2.0f * static_cast<float>(a);
      cd.z(a) = -1.0f * static_cast<float>(a);
      cd.occ(a) = 0.5f;
      cd.biso(a) = 10.0f + static_cast<float>(a);
    }
    trv::cstring_assign_(mdl->seq.name, "my model");
    mdl->seq.resolution = 1.8f;
  }
  void append_model(const std::string& file, const std::string& code)
  {
    trv::sequence_to_ali_module::sequence_to_ali(*aln, mdl->seq, mdl->cd, file, code, *libs);
  }

  trv::test::Model mdl;
};

// A model gets no gap column between its chains: five residues give naln 5 and the row "AAACC".
TEST_F(AppendModel, ModelBecomesAStructureEntry)
{
  append_model("mdl.pdb", "mdl");
  ASSERT_EQ(aln->nseq, 1);
  EXPECT_EQ(aln->naln, 5);
  EXPECT_EQ(row(1), "AAACC");
  EXPECT_EQ(column(1), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(chains(1), "A:1-3 B:4-5");
  EXPECT_EQ(range(1), "5A|A|+5|B");
  const trv::sequence& seq = aln->seq(1);
  EXPECT_EQ(text_of(seq.prottyp), "structureX");
  EXPECT_EQ(text_of(seq.name), "my model");
  EXPECT_EQ(seq.resolution, 1.8f);
  EXPECT_EQ(text_of(aln->alnseq(1).code), "mdl");
  EXPECT_EQ(text_of(aln->alnseq(1).atom_file), "mdl.pdb");

  const trv::structure& struc = aln->struc(1);
  EXPECT_TRUE(struc.struc_read);
  EXPECT_FALSE(struc.lookup_flag);
  ASSERT_EQ(struc.cd.natm, mdl->cd.natm);
  for (int a = 1; a <= struc.cd.natm; ++a) {
    EXPECT_EQ(struc.cd.x(a), mdl->cd.x(a));
    EXPECT_EQ(struc.cd.z(a), mdl->cd.z(a));
    EXPECT_EQ(struc.cd.biso(a), mdl->cd.biso(a));
    EXPECT_EQ(struc.cd.atmnam(a).view(), mdl->cd.atmnam(a).view());
    EXPECT_EQ(struc.cd.iresatm(a), mdl->cd.iresatm(a));
  }
  for (int r = 1; r <= 5; ++r) EXPECT_EQ(struc.cd.iatmr1(r), mdl->cd.iatmr1(r));
  // Residue 4 is the first cysteine of chain B, whose numbering restarts at 1.
  EXPECT_EQ(struc.cd.resnum(4), 1);

  // Kind 1 (coordinates) is recorded for the header, kinds 2-6 cleared.
  const trv::alnsequence& cache = aln->alnseq(1);
  // Index 0 holds the coordinate kind, whose first and last residue labels and last chain match
  // the range; indices 1-5 must hold the cleared values checked in the loop.
  EXPECT_EQ(cache.cache_res[0][0].view(), "5A");
  EXPECT_EQ(cache.cache_res[0][1].view(), "+5");
  EXPECT_EQ(cache.cache_chain[0][1].view(), "B");
  for (int k = 1; k < 6; ++k) {
    EXPECT_EQ(cache.cache_res[k][0].view(), "12@");
    EXPECT_EQ(cache.cache_res[k][1].view(), "23@");
    EXPECT_EQ(cache.cache_chain[k][0].view(), "#");
    EXPECT_EQ(cache.cache_chain[k][1].view(), "=");
    EXPECT_EQ(cache.cache_file[k], nullptr);
  }
}

// The model's five positions pad entries 1 and 2 with gaps at positions 3 to 5; entry 2 keeps its
// own gap at position 2.
TEST_F(AppendModel, LongerModelPadsTheEarlierEntries)
{
  entries({"AC", "A-C"});
  append_model("mdl.pdb", "mdl");
  EXPECT_EQ(aln->naln, 5);
  EXPECT_EQ(row(1), "AC---");
  EXPECT_EQ(column(2), (std::vector<int>{1, 0, 2, 0, 0}));
  EXPECT_EQ(row(3), "AAACC");
}

TEST_F(AppendModel, CodeAndAtomFileStandInForEachOther)
{
  struct Case {
    const char *file, *code, *stored_code, *stored_file;
    int warnings;
  };
  // An empty code takes the file name and an empty file takes the code; when both are blank a
  // single blank is stored for both and message 338 is logged once.
  const std::vector<Case> cases = {
      {"f.pdb", "c", "c", "f.pdb", 0},
      {"f.pdb", "", "f.pdb", "f.pdb", 0},
      {"", "c", "c", "c", 0},
      {"  ", "", " ", " ", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // The log is cleared per case so that warnings are counted for that case alone.
    log.clear();
    append_model(c.file, c.code);
    EXPECT_EQ(text_of(aln->alnseq(aln->nseq).code), c.stored_code);
    EXPECT_EQ(text_of(aln->alnseq(aln->nseq).atom_file), c.stored_file);
    EXPECT_EQ(log.count_message(338), c.warnings);
  }
}

TEST_F(AppendModel, ChainTableOutsideTheResiduesIsRefused)
{
  // Chain 2 is made to end at residue 9 while the model has only five, so the append fails with a
  // value error and adds no entry.
  mdl->seq.iress2(2) = 9;
  EXPECT_THROW(append_model("mdl.pdb", "mdl"), trv::Failure);
  EXPECT_EQ(current_error().code, TRV_VALUE_ERROR);
  EXPECT_EQ(aln->nseq, 0);
}

// ---- Expanding ---------------------------------------------------------------------

class Expand : public EntryCommands {
protected:
  // Entry 2 "A/CDE" is the last entry and the one the grid copies; its first residue label "3" and
  // chain "A" show up in the copies' range.
  void SetUp() override
  {
    EntryCommands::SetUp();
    entries({"AC-DE", "A/CDE"});
    trv::cstring_assign_(aln->alnseq(2).code, "target");
    aln->seq(2).rng_res[0] = "3";
    aln->seq(2).rng_chain[0] = "A";
  }
  // With range {9999, 9999, 1, 3, -1} the grid is one first number times three second numbers, so
  // three copies named target_99990001 to target_99990003 follow entry 2.
  void expand(std::array<int, 5> range, const std::string& root = "target", const std::string& ext = "DEFAULT",
              const std::string& suffix = ".pdb")
  {
    trv::expand_alignment_module::expand_alignment(*aln, range, root, ext, suffix);
  }
  std::string code(int e) { return text_of(aln->alnseq(e).code); }
  std::string file(int e) { return text_of(aln->alnseq(e).atom_file); }
};

TEST_F(Expand, GridEntriesCopyTheLastEntry)
{
  // Copies are appended after entry 2 with k = -1, raising nseq from 2 to 5 and keeping entry 2
  // itself as "target".
  expand({9999, 9999, 1, 3, -1});
  ASSERT_EQ(aln->nseq, 5);
  EXPECT_EQ(code(2), "target");
  const std::vector<std::string> codes = {"target_99990001", "target_99990002", "target_99990003"};
  for (int e = 3; e <= 5; ++e) {
    SCOPED_TRACE(e);
    EXPECT_EQ(code(e), codes[static_cast<std::size_t>(e - 3)]);
    EXPECT_EQ(file(e), "target.B9999000" + std::to_string(e - 2) + ".pdb");
    EXPECT_EQ(row(e), row(2));
    EXPECT_EQ(column(e), column(2));
    EXPECT_EQ(aln->invaln(4, e), aln->invaln(4, 2));
    EXPECT_EQ(range(e), "3|A|+4|B");
    // Each copy holds one blank chain over residues 1-4, while its range still reads "3|A|+4|B".
    EXPECT_EQ(chains(e), ":1-4");
    const trv::sequence& seq = aln->seq(e);
    EXPECT_EQ(text_of(seq.prottyp), "structureM");
    EXPECT_EQ(text_of(seq.name), "model");
    EXPECT_EQ(text_of(seq.source), "model");
    EXPECT_EQ(seq.irestyp(4), aln->seq(2).irestyp(4));
  }
}

TEST_F(Expand, FirstPairReplacesTheLastEntryWithKZero)
{
  // With k = 0 the first grid entry overwrites entry 2, so two grid entries give nseq 3, not 4;
  // blanks around the extension and suffix are dropped and "mdl.x" replaces "target.B".
  expand({1, 2, 7, 7, 0}, "mdl", " .x ", " .gz ");
  ASSERT_EQ(aln->nseq, 3);
  EXPECT_EQ(code(1), "e1");
  EXPECT_EQ(code(2), "target_00010007");
  EXPECT_EQ(code(3), "target_00020007");
  EXPECT_EQ(file(2), "mdl.x00010007.gz");
  EXPECT_EQ(chains(2), "A:1-4");  // the identifier is left as it was
  EXPECT_EQ(row(3), "A-CDE");
}

TEST_F(Expand, BadRangesAndCodesTooLongChangeNothing)
{
  struct Case {
    std::array<int, 5> range;
    std::size_t root_length;  // of entry 2's code; 0 keeps "target"
    bool passes;
  };
  // Codes may hold 40 characters: a root of 31 with "_", "9999" and "0001" fits, while 32 does
  // not; a first number of five digits adds another "_", leaving room for a root of 29.
  const std::vector<Case> cases = {
      {{2, 1, 1, 1, -1}, 0, false},          // first1 > last1
      {{0, 0, 0, -1, -1}, 0, false},         // last2 = -1
      {{1, 1, 1, 1, 2}, 0, false},           // m - k = 0
      {{1, 1, 1, 1, -2}, 0, false},          // an entry would stay unset
      {{9999, 9999, 1, 9999, -1}, 31, true},   // 31 + "_" + "9999" + "0001" = 40 characters
      {{9998, 9999, 1, 1, -1}, 32, false},
      {{10000, 10000, 1, 1, -1}, 29, true},  // 29 + "_" + "10000" + "_" + "0001"
      {{1, 10000, 1, 1, -1}, 30, false},
      {{0, 0, 0, 0, -1}, 40, false},         // the name builder would end the process
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root_length);
    SCOPED_TRACE(c.range[1]);
    // The code and entry count are reset each round, so that every case starts from the same two
    // entries whatever the previous one did.
    trv::cstring_assign_(aln->alnseq(2).code, c.root_length > 0 ? std::string(c.root_length, 'r').c_str() : "target");
    aln->nseq = 2;
    log.clear();
    trv_error_clear();
    if (c.passes) {
      ASSERT_NO_THROW(expand(c.range));
      EXPECT_EQ(code(aln->nseq).size(), 40u);
      continue;
    }
    EXPECT_THROW(expand(c.range), trv::Failure);
    EXPECT_EQ(log.count_message(354), 1);
    EXPECT_EQ(current_error().code, TRV_VALUE_ERROR);
    EXPECT_EQ(aln->nseq, 2);
    // On refusal entry 2 keeps the root it was given ("r..." or "target").
    EXPECT_EQ(code(2).substr(0, 1), c.root_length > 0 ? "r" : "t");
  }

  // An empty alignment has no last entry to copy, so the call fails and adds no entries.
  trv::test::Alignment empty;
  EXPECT_THROW(trv::expand_alignment_module::expand_alignment(*empty, std::array<int, 5>{1, 1, 1, 1, -1}, "r", "", ""),
               trv::Failure);
  EXPECT_EQ(empty->nseq, 0);
}

// ---- Clearing and the predicted secondary structure ---------------------------------

TEST_F(EntryCommands, ClearingEmptiesTheCountsAndKeepsTheCapacities)
{
  // ncomment and the prediction and fix arrays are set up first so that clearing can be seen to
  // reset each of them.
  entries({"ACD", "A-D"});
  aln->ncomment = 1;
  trv::compare_routines::allocate_aln_predss(*aln);
  aln->fix_position.resize(1, aln->maxaln, false, "test", "fix_position");
  const int positions = aln->maxaln;
  trv::alignment_clear_module::alignment_clear(*aln);
  EXPECT_EQ(aln->nseq, 0);
  EXPECT_EQ(aln->naln, 0);
  EXPECT_EQ(aln->ncomment, 0);
  EXPECT_EQ(aln->maxaln, positions);
  EXPECT_FALSE(aln->iconf.allocated());
  EXPECT_FALSE(aln->pred_ss.allocated());
  EXPECT_FALSE(aln->fix_position.allocated());
  // Clearing zeroes every residue index while caln stays allocated and maxaln is kept.
  for (const int r : aln->ialn.elements()) EXPECT_EQ(r, 0);
  EXPECT_TRUE(aln->caln.allocated());
}

TEST_F(EntryCommands, PredictionsOfOneEntryReachEveryEntryAtEveryPosition)
{
  // Entry 2 has gaps at positions 2 and 3, yet its values there reach entries 1 and 3, and entry 3
  // receives values at its own gap positions 1 and 4.
  entries({"ACDE", "A--E", "-CD-"});
  trv::compare_routines::allocate_aln_predss(*aln);
  const std::string ss = "HEC-";
  for (int p = 1; p <= 4; ++p) {
    aln->iconf(p, 2) = p + 5;
    aln->pred_ss(p, 2) = ss.substr(static_cast<std::size_t>(p - 1), 1);
  }
  trv::transfer_res_prop_module::transfer_res_prop(*aln, 2);
  for (int e : {1, 3}) {
    for (int p = 1; p <= 4; ++p) {
      EXPECT_EQ(aln->iconf(p, e), p + 5);
      EXPECT_EQ(aln->pred_ss(p, e)[0], ss[static_cast<std::size_t>(p - 1)]);
    }
  }
}

TEST_F(EntryCommands, TransferFromAnEntryOutsideTheAlignmentIsAnIndexError)
{
  entries({"AC", "CA"});
  // Entries 0, 3 and -1 lie outside 1..2; the index error comes before the prediction arrays are
  // allocated.
  for (int entry : {0, 3, -1}) {
    trv_error_clear();
    EXPECT_THROW(trv::transfer_res_prop_module::transfer_res_prop(*aln, entry), trv::Failure);
    EXPECT_EQ(current_error().code, TRV_INDEX_ERROR);
    EXPECT_FALSE(aln->iconf.allocated());
  }
}

// ---- Moving entries between slots ------------------------------------------------

TEST_F(EntryCommands, MovingAnEntryHandsOverItsColumnsAndArrays)
{
  entries({"ACDEF", "AC-EF", "GH--I"});
  trv::compare_routines::allocate_aln_predss(*aln);
  aln->iconf(2, 3) = 7;
  aln->pred_ss(2, 3) = "H";
  trv::structure& src = aln->struc(3);
  // natm and maxatm are set before alloc_structure so that the coordinate arrays are sized for
  // five atoms.
  src.cd.natm = src.cd.maxatm = 5;
  trv::memory_structure::alloc_structure(src, aln->seq(3).maxres);
  src.cd.x(5) = 4.5f;
  src.struc_read = true;
  src.lookup_flag = false;
  // nchange is recorded because the move must not take it from the source entry.
  const int kept_change = aln->seq(1).nchange;

  trv::alignment_moves::alignment_move_seq_(*aln, 1, 3);
  EXPECT_EQ(row(1), "GH--I");
  EXPECT_EQ(column(1), (std::vector<int>{1, 2, 0, 0, 3}));
  EXPECT_EQ(aln->iconf(2, 1), 7);
  EXPECT_EQ(aln->pred_ss(2, 1)[0], 'H');
  EXPECT_EQ(text_of(aln->alnseq(1).code), "e3");
  EXPECT_EQ(aln->seq(1).nres, 3);
  EXPECT_EQ(aln->seq(1).nchange, kept_change);
  const trv::structure& dst = aln->struc(1);
  ASSERT_TRUE(dst.acc.allocated());
  EXPECT_EQ(dst.cd.natm, 5);
  EXPECT_FLOAT_EQ(dst.cd.x(5), 4.5f);
  EXPECT_TRUE(dst.struc_read);
  EXPECT_FALSE(dst.lookup_flag);
  // the source keeps no storage; its sequence reads as released
  EXPECT_FALSE(src.acc.allocated());
  EXPECT_FALSE(src.cd.x.allocated());
  EXPECT_FALSE(aln->seq(3).irestyp.allocated());
  EXPECT_EQ(aln->seq(3).maxres, 0);
  EXPECT_EQ(text_of(aln->alnseq(3).code), "e3");  // copied, not handed over

  // a source without structure arrays releases those of the destination
  trv::alignment_moves::structure_move_(aln->struc(1), aln->struc(2));
  EXPECT_FALSE(aln->struc(1).acc.allocated());
  EXPECT_FALSE(aln->struc(1).cd.x.allocated());
}

TEST_F(EntryCommands, WritingAStructureWhoseArraysWereReleasedIsRefused)
{
  entries({"ACDEF"});
  trv::structure& struc = aln->struc(1);
  struc.cd.natm = struc.cd.maxatm = 5;
  trv::memory_structure::alloc_structure(struc, aln->seq(1).maxres);
  // Releasing the arrays keeps natm at 5, so the writer sees atoms counted but no storage behind
  // them.
  trv::memory_structure::dealloc_structure(struc);
  ASSERT_EQ(struc.cd.natm, 5);

  trv::test::TempDir dir;
  const std::string path = (dir / "released.pdb").string();
  trv_file* fh = trv_file_open(path.c_str(), "w");
  ASSERT_NE(fh, nullptr);
  // ierr starts at -1 so that a writer which never set it cannot pass the check for 1.
  int ierr = -1;
  trv_error_clear();
  trv_alnstructure_write(&struc.cd, &aln->seq(1), fh, libs.get(), &ierr);
  int close_err = 0;
  trv_file_close(fh, &close_err);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(current_error().code, TRV_VALUE_ERROR);
  EXPECT_NE(current_error().message.find("no atoms"), std::string::npos);
  // The refusal comes before any line is written, so the file stays empty.
  EXPECT_EQ(trv::test::read_file(path), "");
}

}  // namespace
