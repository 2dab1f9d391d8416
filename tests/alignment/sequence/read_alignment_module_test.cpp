// Reading PIR and FASTA alignment files: the header line in both
// directions, entry codes, sequence lines, code lists, the completion of
// new entries, failures and hostile input.
#include "alignment/sequence/read_alignment_module.hpp"

#include "alignment/sequence/read_alignment_blocks.hpp"
#include "objects/memory_alignment.hpp"

#include "runtime/failure.hpp"
#include "runtime/trv_file.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <glib.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

namespace ram = trv::read_alignment_module;
using Codes = std::vector<std::string_view>;

// This builds a path under the shipped test data directory.
std::string data_dir(const std::string& sub) { return std::string(TRV_TEST_DATA_DIR) + "/" + sub; }

std::string row_of(const trv::alignment& a, int e)
{
  // Each position gives the first character of its caln, so gaps, breaks and blanks show as
  // stored. Positions and entries count from 1.
  std::string s;
  for (int p = 1; p <= a.naln; ++p) s += a.caln(p, e)[0];
  return s;
}
std::vector<int> column_of(const trv::alignment& a, int e)
{
  std::vector<int> v;
  // This gives the residue index at each position. Gaps and breaks read 0 in the expectations
  // below.
  for (int p = 1; p <= a.naln; ++p) v.push_back(a.ialn(p, e));
  return v;
}
std::vector<std::string> codes_of(const trv::alignment& a)
{
  std::vector<std::string> v;
  // A missing code shows as "<null>", so alignments whose entries have no code can still be
  // compared.
  for (int e = 1; e <= a.nseq; ++e) v.push_back(a.alnseq(e).code ? a.alnseq(e).code : "<null>");
  return v;
}

// Residue numbers count up from 1 along each entry in position order,
// invaln is their inverse and nres their count.
void expect_consistent_residues(const trv::alignment& a)
{
  for (int e = 1; e <= a.nseq; ++e) {
    SCOPED_TRACE("entry " + std::to_string(e));
    int r = 0;
    for (int p = 1; p <= a.naln; ++p) {
      // Gaps hold 0 or less and are skipped. Each residue must carry the next number, so a
      // repeated or skipped number fails at its position.
      if (a.ialn(p, e) <= 0) continue;
      ASSERT_EQ(a.ialn(p, e), ++r) << "position " << p;
      // The bound is checked before invaln is indexed, so a count past its extent stops the check
      // with an assertion.
      ASSERT_LE(r, a.invaln.extent(1));
      EXPECT_EQ(a.invaln(r, e), p);
    }
    // nres must equal the number of residues counted along the row.
    EXPECT_EQ(a.seq(e).nres, r);
  }
}

class ReadAlignment : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
    trv_error_clear();
    pdb_dir = data_dir("pdb");
    // Only the shipped pdb directory is searched for atom files, and the second slot stays null.
    dirs[0] = pdb_dir.data();
    io.atom_dirs = dirs;
  }

  // Reads `text` from a file with read_alignment; false when it failed.
  bool read(const std::string& text, const Codes& codes, const char* format = "PIR", bool remove_gaps = false)
  {
    return read_file(dir.write("aln.ali", text).string(), codes, format, remove_gaps);
  }
  bool read_file(const std::string& path, const Codes& codes, const char* format = "PIR", bool remove_gaps = false,
                 trv::alignment* into = nullptr)
  {
    trv::OpenFile fh(path, "r");
    try {
      // end_of_file keeps what read_alignment returns. Tests check it after reads that stop early
      // or at the file's end.
      end_of_file = ram::read_alignment(fh, codes, {}, into ? *into : *aln, io, remove_gaps, format, *libs);
    } catch (const trv::Failure&) {
      return false;
    }
    fh.close();
    return true;
  }
  // The entry reader alone over `text` (no completion), as rdpir runs it.
  bool read_raw(trv::alignment& into, const std::string& text, const Codes& codes, bool fasta)
  {
    trv::OpenFile fh(dir.write("raw.ali", text).string(), "r");
    try {
      end_of_file = ram::rdpir(fh, into, codes, "@", io, fasta, *libs);
    } catch (const trv::Failure&) {
      return false;
    }
    return true;
  }

  std::string row(int e) { return row_of(*aln, e); }
  std::vector<int> column(int e) { return column_of(*aln, e); }
  std::vector<std::string> codes() { return codes_of(*aln); }

  trv::test::Libraries libs;
  trv::test::Alignment aln;
  trv::test::TempDir dir;
  trv::test::LogCapture log;
  std::string pdb_dir;
  char* dirs[2] = {nullptr, nullptr};
  trv::io_data io{};
  bool end_of_file = false;
};

// ---- The header line -----------------------------------------------------------

TEST_F(ReadAlignment, HeaderLinesReadAndWriteBack)
{
  struct Case {
    const char* line;
    bool ok;
    const char* prottyp;
    const char* atom_file;
    const char* range;  // start residue|start chain|end residue|end chain
    const char* name;
    float resolution, rfactor;
    const char* written;  // "" when the written line does not read back
  };
  // Outer blanks of a field are dropped but inner ones are kept ("a  name"). "2.5A" reads as 2.5,
  // "+0.5e0" as 0.5, and "-" or a word as -1. Writing puts each empty chain as one blank and
  // prints both numbers in five columns with two decimals. Nine or eleven fields fail.
  const std::vector<Case> cases = {
      {"structureX:1abc:1:A:120:A:lysozyme:hen egg:2.00:0.19", true, "structureX", "1abc", "1|A|120|A", "lysozyme",
       2.0f, 0.19f, "structureX:1abc:1:A:120:A:lysozyme:hen egg: 2.00: 0.19"},
      {"sequence:::::::::", true, "sequence", "", "|||", "", -1.0f, -1.0f, "sequence::: :: :::-1.00:-1.00"},
      {" structureN : 2xyz.pdb :  10A : B : +5 :  : a  name :: 2.5A:-", true, "structureN", "2xyz.pdb",
       "10A|B|+5|", "a  name", 2.5f, -1.0f, "structureN:2xyz.pdb:10A:B:+5: :a  name:: 2.50:-1.00"},
      {"sequence:s::::::: word:", true, "sequence", "s", "|||", "", -1.0f, -1.0f, "sequence:s:: :: :::-1.00:-1.00"},
      {"sequence:s:::::::2.345:+0.5e0", true, "sequence", "s", "|||", "", 2.345f, 0.5f,
       "sequence:s:: :: ::: 2.35: 0.50"},
      {"sequence::::::::", false, "old", "old", "|||", "old", 9.0f, 9.0f, ""},
      {"sequence:a:b:c:d:e:f:g:1:2:3", false, "old", "old", "|||", "old", 9.0f, 9.0f, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    trv::sequence seq;
    trv::alnsequence entry;
    // Every field starts at a marker value, so a failed parse can be seen to leave all of them
    // unchanged.
    trv::cstring_assign_from_fixed_(seq.prottyp, "old");
    trv::cstring_assign_from_fixed_(seq.name, "old");
    trv::cstring_assign_from_fixed_(entry.atom_file, "old");
    seq.resolution = seq.rfactor = 9.0f;
    trv_error_clear();
    if (c.ok) {
      trv::parse_pir_comment_line_(seq, entry, c.line, "code");
    } else {
      EXPECT_THROW(trv::parse_pir_comment_line_(seq, entry, c.line, "code"), trv::Failure);
      EXPECT_EQ(trv::test::current_error().code, TRV_FILE_FORMAT_ERROR);
      EXPECT_NE(trv::test::current_error().message.find("Invalid PIR file header line"), std::string::npos);
    }
    EXPECT_STREQ(seq.prottyp, c.prottyp);
    EXPECT_STREQ(entry.atom_file, c.atom_file);
    EXPECT_STREQ(seq.name, c.name);
    EXPECT_EQ(std::string(seq.rng_res[0].view()) + "|" + std::string(seq.rng_chain[0].view()) + "|" +
                  std::string(seq.rng_res[1].view()) + "|" + std::string(seq.rng_chain[1].view()),
              c.range);
    EXPECT_FLOAT_EQ(seq.resolution, c.resolution);
    EXPECT_FLOAT_EQ(seq.rfactor, c.rfactor);
    if (c.ok) {
      const auto path = dir / "header.out";
      {
        trv::OpenFile out(path.string(), "w");
        // The range is passed apart from seq, and here it is taken from the parsed fields
        // themselves.
        trv::write_pir_comment_line_(out, seq, entry, seq.rng_res[0].view(), seq.rng_chain[0].view(),
                                     seq.rng_res[1].view(), seq.rng_chain[1].view());
        out.close();
      }
      const std::string written = trv::test::read_file(path);
      EXPECT_EQ(written, std::string(c.written) + "\n");
      trv::sequence again;
      trv::alnsequence again_entry;
      trv::parse_pir_comment_line_(again, again_entry, written.substr(0, written.size() - 1), "code");
      // Reading the written line back gives the same resolution, except 2.345, which was written
      // with two decimals as 2.35.
      EXPECT_FLOAT_EQ(again.resolution, seq.resolution == 2.345f ? 2.35f : seq.resolution);
      // The sequence and entry read back are freed inside the success branch; the first pair is
      // freed after it.
      trv::memory_sequence::dealloc_sequence(again);
      trv::memory_alnsequence::dealloc_alnsequence(again_entry);
    }
    trv::memory_sequence::dealloc_sequence(seq);
    trv::memory_alnsequence::dealloc_alnsequence(entry);
  }
}

TEST_F(ReadAlignment, HeaderFieldsHoldingColonsDoNotReadBack)
{
  trv::sequence seq;
  trv::alnsequence entry;
  trv::parse_pir_comment_line_(seq, entry, "structureX:1abc:1:A:2:A:name:source:1.5:0.2", "c");
  // A name holding a colon is written unchanged, so the line gains a field and no longer parses.
  trv::cstring_assign_from_fixed_(seq.name, "ratio 1:2");
  const auto path = dir / "colon.out";
  {
    trv::OpenFile out(path.string(), "w");
    trv::write_pir_comment_line_(out, seq, entry, "1", "A", "2", "A");
    out.close();
  }
  const std::string written = trv::test::read_file(path);
  EXPECT_EQ(written, "structureX:1abc:1:A:2:A:ratio 1:2:source: 1.50: 0.20\n");
  EXPECT_THROW(trv::parse_pir_comment_line_(seq, entry, written, "c"), trv::Failure);

  // A line of 10,000 colons fails as cleanly.
  EXPECT_THROW(trv::parse_pir_comment_line_(seq, entry, std::string(10000, ':'), "c"), trv::Failure);
  // 10,000 colons make 10,001 fields, and the error message reports that count.
  EXPECT_NE(trv::test::current_error().message.find("This line actually contains 10001 fields."), std::string::npos);
  trv::memory_sequence::dealloc_sequence(seq);
  trv::memory_alnsequence::dealloc_alnsequence(entry);
}

TEST_F(ReadAlignment, ProteinTypesOtherThanSequenceOrStructureOnlyWarn)
{
  // "Sequence" in another case and "STRUCTURE" with letters around it pass silently. "protein"
  // draws a warning naming its code.
  trv::check_prottyp("c1", "protein");
  trv::check_prottyp("c2", "Sequence");
  trv::check_prottyp("c3", "xSTRUCTUREy");
  EXPECT_EQ(log.text().find("c2"), std::string::npos);
  EXPECT_EQ(log.text().find("c3"), std::string::npos);
  EXPECT_TRUE(log.contains("check_prot_W> Alignment sequence c1 protein type 'protein'")) << log.text();
  // A warning leaves the error record unset, with class -1.
  EXPECT_EQ(trv::test::current_error().code, -1);
}

// ---- Entry lines and sequence lines ------------------------------------------------

TEST_F(ReadAlignment, EntryCodesAreTheFirstWordAfterTheMarker)
{
  struct Case {
    const char* line;
    bool fasta;
    int max_length;
    const char* code;
    int found;
  };
  // "1abc" appears twice in the list, second and fifth.
  const Codes list = {"old", "1abc", "seq1", "1ab", "1abc"};
  // The number returned is the 1-based place of the first match: "1abc" gives 2, "seq1" gives 3,
  // and "1ab" gives 4 once max length 3 cuts "1abc". "old" in the first place gives 0, as does a
  // code not in the list. Blanks and tabs before the code are skipped.
  for (const Case& c : {Case{">P1;1abc more words", false, 0, "1abc", 2}, Case{">P1;1abc", false, 3, "1ab", 4},
                        Case{">P1; \t x\ty", false, 0, "x", 0}, Case{">seq1 description", true, 0, "seq1", 3},
                        Case{">P1;old", false, 0, "old", 0}, Case{">", true, 0, "", 0}}) {
    SCOPED_TRACE(c.line);
    std::string code;
    EXPECT_EQ(trv::extract_align_code_(c.line, c.fasta, list, 1, c.max_length, code), c.found);
    EXPECT_EQ(code, c.code);
  }
  // The second text matches with its trailing blanks ignored, while the first is compared as it
  // is. So "" matches four blanks but " " does not.
  EXPECT_TRUE(trv::match_fixed("abc", "abc   "));
  EXPECT_FALSE(trv::match_fixed("ab", "abc"));
  EXPECT_TRUE(trv::match_fixed("", "    "));
  EXPECT_FALSE(trv::match_fixed(" ", "    "));
}

TEST_F(ReadAlignment, SequenceLinesGivePositionsAndResidueIndices)
{
  struct Case {
    const char* what;
    std::string text;
    bool fasta;
    std::vector<std::string> rows;
    std::vector<int> column1;
  };
  // A "/" break keeps its character in the row but gets index 0 like a gap, and blanks and tabs
  // take positions as blanks with index 0. In FASTA, a star or an "R;" line is sequence text. A
  // "C;" line or an empty line ends the entry, and the text before the next ">" is dropped.
  // Shorter entries are padded with "-".
  const std::vector<Case> cases = {
      {"gaps and breaks", ">P1;a\nsequence:a::::::::\nAC-DE/FG*\n", false, {"AC-DE/FG"}, {1, 2, 0, 3, 4, 0, 5, 6}},
      {"a star line alone", ">P1;a\nsequence:a::::::::\nACDE\n*\n", false, {"ACDE"}, {1, 2, 3, 4}},
      {"blanks take positions", ">P1;a\nsequence:a::::::::\nA C D  *\n", false, {"A C D  "}, {1, 0, 2, 0, 3, 0, 0}},
      {"tabs are blanks", ">P1;a\nsequence:a::::::::\nA\tC*\n", false, {"A C"}, {1, 0, 2}},
      {"FASTA: a star does not end the entry", ">a x\nAC*\nDE\n>b\nFG", true, {"ACDE", "FG--"}, {1, 2, 3, 4}},
      {"FASTA: R; is sequence text", ">a\nAC\nR;\n", true, {"ACR;"}, {1, 2, 3, 4}},
      {"FASTA: C; ends the entry", ">a\nAC\nC;note\nDE\n>b\nF\n", true, {"AC", "F-"}, {1, 2}},
      {"FASTA: an empty line ends the entry", ">a\nAC\n\nDE\n>b\nF\n", true, {"AC", "F-"}, {1, 2}},
      {"PIR: FASTA lines are ignored", ">a\nAC\n>P1;a\nsequence:a::::::::\nW*\n", false, {"W"}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    trv::test::Alignment fresh;
    // The code list {"all"} reads every entry through rdpir alone.
    ASSERT_TRUE(read_raw(*fresh, c.text, {"all"}, c.fasta));
    ASSERT_EQ(fresh->nseq, static_cast<int>(c.rows.size()));
    for (int e = 1; e <= fresh->nseq; ++e) EXPECT_EQ(row_of(*fresh, e), c.rows[e - 1]);
    EXPECT_EQ(column_of(*fresh, 1), c.column1);
    // The first entry is flagged as filled once its sequence is read.
    EXPECT_TRUE(fresh->alnseq(1).filled);
  }
}

TEST_F(ReadAlignment, FastaFileWithComments)
{
  ASSERT_TRUE(read_file(data_dir("alignment/fasta.good.comments"), {"all"}, "FASTA"));
  EXPECT_EQ(codes(), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(row(1), "ACDEFGHIK");
  EXPECT_EQ(row(2), "LMNPQ----");
  EXPECT_EQ(row(3), "RSTVWY---");
  // The file's comment lines are kept in order, the "R;" line between entries among them.
  EXPECT_EQ(aln->ncomment, 3);
  EXPECT_EQ(aln->comment(2).view(), "C;comment after the first entry");
  EXPECT_EQ(aln->comment(3).view(), "R;a comment line between entries");
  // FASTA entries get the sequence type, an empty atom file and resolution -1.
  EXPECT_STREQ(aln->seq(2).prottyp, "sequence");
  EXPECT_STREQ(aln->alnseq(2).atom_file, "");
  EXPECT_EQ(aln->seq(2).resolution, -1.0f);
  EXPECT_TRUE(end_of_file);

  // Comment lines are cut to 80 characters.
  ASSERT_TRUE(read(std::string("C;") + std::string(100, 'x') + "\n>z\nA\n", {"z"}, "FASTA"));
  // A 102-character comment is kept as its first 80 characters: "C;" and 78 x.
  EXPECT_EQ(aln->comment(aln->ncomment).view(), "C;" + std::string(78, 'x'));
}

// ---- Code lists ---------------------------------------------------------------------

TEST_F(ReadAlignment, CodeListsChooseAndOrderTheEntries)
{
  const std::string file =
      ">P1;A\nsequence:A::::::::\nAC*\n>P1;B\nsequence:B::::::::\nDEF*\n>P1;C\nsequence:C::::::::\nG*\n";
  // Entries follow the order of the code list, not the file, and the shorter A is padded to DEF's
  // length.
  ASSERT_TRUE(read(file, {"B", "A"}));
  EXPECT_EQ(codes(), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(row(1), "DEF");
  EXPECT_EQ(row(2), "AC-");
  // Reading stops once every requested code is found, before C, so the end of the file is not
  // reached.
  EXPECT_FALSE(end_of_file);  // done before the end

  // "all" appends every entry in file order after those present.
  ASSERT_TRUE(read(file, {"", "", "ALL"}));
  // The empty codes keep B and A, which are already in the alignment. "ALL" in capitals then
  // appends A, B and C in file order and reaches the end.
  EXPECT_EQ(codes(), (std::vector<std::string>{"B", "A", "A", "B", "C"}));
  EXPECT_TRUE(end_of_file);

  // A code requested twice gives two identical entries.
  trv::test::Alignment twice;
  // This reads into a separate alignment, so the request for A twice starts with no entries.
  ASSERT_TRUE(read_file(dir.write("twice.ali", file).string(), {"A", "A"}, "PIR", false, twice.get()));
  EXPECT_EQ(codes_of(*twice), (std::vector<std::string>{"A", "A"}));
  EXPECT_EQ(row_of(*twice, 2), row_of(*twice, 1));
  EXPECT_EQ(column_of(*twice, 2), column_of(*twice, 1));
  EXPECT_STREQ(twice->seq(2).prottyp, "sequence");
}

TEST_F(ReadAlignment, OneEntryModeContinuesWhereTheLastCallStopped)
{
  const auto path = dir.write("one.ali", ">P1;A\nsequence:A::::::::\nAC*\n>P1;B\nsequence:B::::::::\nDEF*\n");
  trv::OpenFile fh(path.string(), "r");
  const ram::internal_settings settings{.format_limited = true};
  const Codes marker = {ram::one_entry_marker};
  // Each call with the one-entry marker appends the next entry and returns false while entries
  // remain.
  EXPECT_FALSE(ram::read_alignment_internal(fh, marker, *aln, io, *libs, settings));
  EXPECT_EQ(codes(), (std::vector<std::string>{"A"}));
  EXPECT_FALSE(ram::read_alignment_internal(fh, marker, *aln, io, *libs, settings));
  EXPECT_EQ(codes(), (std::vector<std::string>{"A", "B"}));
  // Once B is read, A's row is padded to three positions.
  EXPECT_EQ(row(1), "AC-");
  // The third call finds no entry, returns true and leaves the count at two.
  EXPECT_TRUE(ram::read_alignment_internal(fh, marker, *aln, io, *libs, settings));
  EXPECT_EQ(aln->nseq, 2);

  // The limiter allows PIR and FASTA only; an empty code list is allowed.
  EXPECT_THROW(ram::read_alignment_internal(fh, marker, *aln, io, *libs, {.format = "PAP", .format_limited = true}),
               trv::Failure);
  // PAP is refused with message 662 while the format is limited.
  EXPECT_EQ(log.count_message(662), 1);
  // An empty code list does not throw.
  EXPECT_NO_THROW(ram::read_alignment_internal(fh, {}, *aln, io, *libs, settings));
  fh.close();
}

TEST_F(ReadAlignment, TypeFilterSkipsEntriesSilently)
{
  // Entry A is a structure and entry B is a sequence.
  const std::string file = ">P1;A\nstructureX:pdb.chains2:1:A:2:A::::\nAG*\n>P1;B\nsequence:B::::::::\nDEF*\n";
  trv::OpenFile fh(dir.write("types.ali", file).string(), "r");
  // A type filter of "sequence" drops the structure entry A.
  ram::read_alignment_internal(fh, Codes{"all"}, *aln, io, *libs, {.type_filter = "sequence"});
  fh.close();
  EXPECT_EQ(codes(), (std::vector<std::string>{"B"}));
  // The skipped entry logs no 230, and this read logs no "Read the alignment" description.
  EXPECT_EQ(log.count_message(230), 0);
  EXPECT_EQ(log.text().find("Read the alignment"), std::string::npos);
}

// ---- Completion ------------------------------------------------------------------------

TEST_F(ReadAlignment, TargetAndTemplateAreCompleted)
{
  // Log setting 1 is set to 1 for the read and put back after it, while the description checked at
  // the end is logged.
  const int notes = trv_log_get(1);
  trv_log_set(1, 1);
  ASSERT_TRUE(read_file(data_dir("alignment/pir.good.target_template"), {"tmpl", "target"})) << log.text();
  trv_log_set(1, notes);
  // Completion sets the lookup flag of both entries.
  EXPECT_TRUE(aln->struc(1).lookup_flag);
  EXPECT_TRUE(aln->struc(2).lookup_flag);
  EXPECT_EQ(aln->ncomment, 2);
  // The template's "." range was located in its atom file.
  const trv::sequence& t = aln->seq(1);
  EXPECT_EQ(t.rng_res[0].view(), "1");
  EXPECT_EQ(t.rng_chain[0].view(), "A");
  EXPECT_EQ(t.rng_res[1].view(), "+4");
  EXPECT_EQ(t.rng_chain[1].view(), "AB");
  EXPECT_FLOAT_EQ(t.resolution, 2.0f);
  EXPECT_FLOAT_EQ(t.rfactor, 0.19f);
  // Chains were taken from the breaks, which then became gaps.
  EXPECT_EQ(row(1), "AG-SC");
  EXPECT_EQ(row(2), "A--SC");
  // The template has two segments, residues 1-2 and 3-4, and the first is named A.
  ASSERT_EQ(t.nseg, 2);
  EXPECT_EQ((std::vector<int>{t.iress1(1), t.iress2(1), t.iress1(2), t.iress2(2)}), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(t.segid(1).view(), "A");
  EXPECT_EQ(aln->seq(2).nseg, 2);
  // Residue data were built from the characters.
  EXPECT_EQ(t.nres, 4);
  EXPECT_EQ((std::vector<int>{t.irestyp(1), t.irestyp(2), t.irestyp(3), t.irestyp(4)}),
            (std::vector<int>{1, 6, 16, 2}));  // A G S C
  // The template's residue 3, S, sits at position 4 because the former break holds position 3.
  EXPECT_EQ(aln->invaln(3, 1), 4);
  EXPECT_EQ(aln->seq(2).nres, 3);
  // The description names the file and the entries.
  EXPECT_TRUE(log.contains("pir.good.target_template")) << log.text();
  // Entry 2's summary line shows its code, its 3 residues and its 2 segments.
  EXPECT_TRUE(log.contains("  2     target       3      2      target target protein")) << log.text();
}

TEST_F(ReadAlignment, AllGapPositionsAreRemovedOnRequest)
{
  const std::string file = ">P1;A\nsequence:A::::::::\nA-C-*\n>P1;B\nsequence:B::::::::\nD--E*\n";
  // Without the switch, the column where both entries have gaps stays.
  ASSERT_TRUE(read(file, {"A", "B"}));
  EXPECT_EQ(row(1), "A-C-");
  trv::test::Alignment removed;
  // With remove_gaps, position 2 is dropped because it is a gap in both entries, so "A-C-" and
  // "D--E" become "AC-" and "D-E". Position 4 stays because B has E there.
  ASSERT_TRUE(read_file(dir.write("gaps.ali", file).string(), {"A", "B"}, "PIR", true, removed.get()));
  EXPECT_EQ(row_of(*removed, 1), "AC-");
  EXPECT_EQ(row_of(*removed, 2), "D-E");
  EXPECT_EQ(column_of(*removed, 2), (std::vector<int>{1, 0, 2}));

  // Each entry's own gaps go too with the second switch.
  trv::test::Alignment squeezed;
  trv::OpenFile fh(dir.write("gaps2.ali", file).string(), "r");
  // remove_gaps2 also moves each entry's own gaps to its end, so B becomes "DE-".
  ram::read_alignment_internal(fh, Codes{"A", "B"}, *squeezed, io, *libs, {.remove_gaps = true, .remove_gaps2 = true});
  fh.close();
  EXPECT_EQ(row_of(*squeezed, 1), "AC-");
  EXPECT_EQ(row_of(*squeezed, 2), "DE-");
}

TEST_F(ReadAlignment, EntriesOfUnequalLengthArePaddedWithGaps)
{
  // The first entry is read alone, the others in one pass after it.
  ASSERT_TRUE(read(">a\nAC\n", {"a"}, "FASTA"));
  // The empty first code keeps entry a, and the others are read after it. Every row is padded to
  // d's ten positions.
  ASSERT_TRUE(read(">b\nDEFGH\n>c\nW\n>d\nKLMNPQRSTV\n", {"", "b", "c", "d"}, "FASTA"));
  EXPECT_EQ(row(1), "AC--------");
  EXPECT_EQ(row(2), "DEFGH-----");
  EXPECT_EQ(row(3), "W---------");
  // Padding positions get residue index 0.
  EXPECT_EQ(column(1), (std::vector<int>{1, 2, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(column(3), (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // No character message is logged while the rows are padded.
  EXPECT_EQ(log.count_message(374) + log.count_message(375), 0);
}

TEST_F(ReadAlignment, CharactersAreCheckedAgainstTheResidueLibrary)
{
  // X and w are residue types beyond the standard 20: 374 for each, kept.
  ASSERT_TRUE(read(">a\nAXCXw\n", {"a"}, "FASTA"));
  // X appears twice and w once, each logging 374, and all the characters are kept.
  EXPECT_EQ(log.count_message(374), 3);
  EXPECT_EQ(row(1), "AXCXw");
  // A character no type has is 375 and a failure.
  log.clear();
  trv::test::Alignment unknown;
  // The '@' in entry b fails with 375 after both entries were read.
  EXPECT_FALSE(read_file(dir.write("unknown.ali", ">a\nAC\n>b\nA@\n").string(), {"all"}, "FASTA", false,
                         unknown.get()));
  EXPECT_EQ(log.count_message(375), 1);
  EXPECT_EQ(trv::test::current_error().code, TRV_FILE_FORMAT_ERROR);
  EXPECT_EQ(unknown->nseq, 2);  // read and completed up to the check
  // Fix-position digits are no residues and pass unchecked.
  log.clear();
  trv::test::Alignment fix;
  // The digits of the _fix_pos entry are not checked as residues.
  ASSERT_TRUE(read_file(dir.write("fix.ali", ">_fix_pos\n0123\n>a\nACDE\n").string(), {"all"}, "FASTA", false,
                        fix.get()));
  EXPECT_EQ(log.count_message(374) + log.count_message(375), 0);
}

// ---- Failures ---------------------------------------------------------------------------

TEST_F(ReadAlignment, MalformedFilesFailWithTheirMessages)
{
  struct Case {
    const char* what;
    std::string text;
    Codes codes;
    const char* format;
    int message;        // 0: the error record's class only
    int error_class;
    int entries;        // nseq after the failure
  };
  // entries is nseq after the failure. It is 1 when the failing entry was already added, 2 when
  // the missing b was added after a, and 0 when nothing was read. A PAP line shorter than its
  // block's first is padded with a blank, which no residue type has.
  const std::vector<Case> cases = {
      {"end of file after an entry line", ">P1;a\n", {"a"}, "PIR", 261, TRV_EOF_ERROR, 1},
      {"end of file inside a sequence", ">P1;a\nsequence:a::::::::\nACD\n", {"a"}, "PIR", 672, TRV_EOF_ERROR, 1},
      {"a structure without an atom file", ">P1;a\nstructureX::1:A:2:A::::\nAC*\n", {"a"}, "PIR", 372,
       TRV_FILE_FORMAT_ERROR, 1},
      {"a header of nine fields", ">P1;a\nsequence::::::::\nAC*\n", {"a"}, "PIR", 0, TRV_FILE_FORMAT_ERROR, 1},
      {"a requested entry missing", ">P1;a\nsequence:a::::::::\nAC*\n", {"a", "b"}, "PIR", 373, TRV_VALUE_ERROR,
       2},
      {"all over a file without entries", "C;nothing here\n", {"all"}, "PIR", 373, TRV_VALUE_ERROR, 1},
      {"no code", ">P1;a\nsequence:a::::::::\nAC*\n", {}, "PIR", 584, TRV_VALUE_ERROR, 0},
      {"an unknown format word", ">a\nAC\n", {"a"}, "FASTQ", 662, TRV_VALUE_ERROR, 0},
      {"a PAP file without a sequence line", "# comment\n _aln.pos\n\n", {"a"}, "PAP", 380, TRV_EOF_ERROR, 0},
      {"an empty INSIGHT file", "", {"a"}, "INSIGHT", 383, TRV_EOF_ERROR, 0},
      {"a blank padding a short PAP line", "a  ACD\nb  AC\n", {"all"}, "PAP", 375, TRV_FILE_FORMAT_ERROR, 2},
      {"a FASTA entry from an atom file", ">a\n*\n", {"a"}, "FASTA", 0, TRV_IO_ERROR, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    trv_error_clear();
    trv::test::Alignment fresh;
    EXPECT_FALSE(read_file(dir.write("bad.ali", c.text).string(), c.codes, c.format, false, fresh.get()));
    // A zero message means only the error class is checked.
    if (c.message) EXPECT_EQ(log.count_message(c.message), 1) << log.text();
    EXPECT_EQ(trv::test::current_error().code, c.error_class);
    EXPECT_EQ(fresh->nseq, c.entries);
    // Message 373 names the code it missed: "b", or "all" when the file has no entry.
    if (c.message == 373) EXPECT_TRUE(log.contains(c.codes.back() == "all" ? " all" : " b")) << log.text();
  }
}

TEST_F(ReadAlignment, RepeatedEntriesAreSkipped)
{
  const std::string file = ">P1;A\nsequence:A::::::::\nAC*\n>P1;A\nsequence:A::::::::\nWWWW*\n"
                           ">P1;B\nsequence:B::::::::\nDE*\n";
  // The second A is skipped with one 230, B is still read, and A keeps its first sequence.
  ASSERT_TRUE(read(file, {"A", "B"}));
  EXPECT_EQ(log.count_message(230), 1);
  EXPECT_EQ(codes(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(row(1), "AC");
  EXPECT_EQ(row(2), "DE");
}

// ---- Hostile and large input ------------------------------------------------------------

TEST_F(ReadAlignment, LongLinesBinaryBytesAndManyEntries)
{
  // A 40,000-residue entry on one line reads whole, in both formats.
  std::string residues;
  // 40,000 residues cycle through the 20 standard letters on a single line.
  for (int i = 0; i < 40000; ++i) residues += "ACDEFGHIKLMNPQRSTVWY"[i % 20];
  ASSERT_TRUE(read(">long\n" + residues + "\n>next\nAC\n", {"all"}, "FASTA"));
  EXPECT_EQ(aln->naln, 40000);
  EXPECT_EQ(aln->seq(1).nres, 40000);
  EXPECT_EQ(row(1), residues);
  // The short second entry is padded after its own residues.
  EXPECT_EQ(row(2).substr(0, 3), "AC-");
  trv::test::Alignment pir;
  ASSERT_TRUE(read_file(dir.write("long.pir", ">P1;long\nsequence:long::::::::\n" + residues + "*\n").string(),
                        {"long"}, "PIR", false, pir.get()));
  EXPECT_EQ(pir->seq(1).nres, 40000);

  // Binary and NUL bytes in top-level lines are ignored.
  const char raw[] = "\x01\x02\xff\x00garbage\x00\n\x00\x00\n";
  // sizeof counts the closing NUL, so 1 is taken off. The length-taking constructor keeps the
  // embedded NULs, where a plain C string would stop at the first.
  const std::string noise(raw, sizeof raw - 1);
  trv::test::Alignment binary;
  ASSERT_TRUE(read_file(dir.write("binary.ali", noise + ">P1;a\nsequence:a::::::::\nAC*\n" + noise).string(),
                        {"all"}, "PIR", false, binary.get()));
  // The noise before and after the entry is skipped, and only entry a is read.
  EXPECT_EQ(codes_of(*binary), (std::vector<std::string>{"a"}));

  // Thousands of entries in one pass; reading every entry of a file sizes
  // the entry capacity once, to the entries the file holds.
  std::string many;
  for (int i = 1; i <= 3000; ++i) many += ">e" + std::to_string(i) + "\nACD\n";
  trv::test::Alignment big;
  ASSERT_TRUE(read_file(dir.write("many.ali", many).string(), {"all"}, "FASTA", false, big.get()));
  EXPECT_EQ(big->nseq, 3000);
  EXPECT_EQ(codes_of(*big).back(), "e3000");
  // Both capacities equal what the file holds: 3000 entries of three positions.
  EXPECT_EQ(big->maxseq, 3000);
  EXPECT_EQ(big->maxaln, 3);
}

// A stream handle over lines held in memory: FASTA entries end by giving
// their next line back, which works there too.
struct Lines {
  // This holds the lines without their newlines and the index of the next line to hand out.
  std::vector<std::string> lines;
  std::size_t next = 0;
};
void readline(gpointer data, GString* line, int* ierr)
{
  // ierr is set to 0 on every call. Each call sets the line to the next stored line plus a
  // newline, or leaves it empty once all lines are handed out.
  auto* l = static_cast<Lines*>(data);
  *ierr = 0;
  g_string_truncate(line, 0);
  if (l->next < l->lines.size()) g_string_append(line, (l->lines[l->next++] + "\n").c_str());
}

TEST_F(ReadAlignment, FastaOverAStreamHandle)
{
  Lines lines{{">a", "AC", ">b", "DEF", "", ">c", "W"}};
  // Only the callback and &lines are given, and the other arguments are null.
  trv_file* fh = trv_file_open_stream(nullptr, readline, nullptr, nullptr, &lines);
  EXPECT_NO_THROW(ram::read_alignment(fh, Codes{"all"}, {}, *aln, io, false, "FASTA", *libs));
  int ierr = 0;
  trv_file_close(fh, &ierr);
  EXPECT_EQ(codes(), (std::vector<std::string>{"a", "b", "c"}));
  // The empty line between b and c ends b without losing c.
  EXPECT_EQ(row(2), "DEF");
}

// A file read of every entry sizes the arrays in a first pass over the
// file; a stream handle cannot go back and grows them as it reads. Both
// give the same alignment.
TEST_F(ReadAlignment, FileAndStreamReadsAgree)
{
  struct Case {
    const char* format;
    std::vector<std::string> lines;
  };
  // 130 characters per line, so a long row spans two lines.
  const std::string long_row(130, 'W');
  // The cases mix a description after the code, a "/" break, a trailing empty entry ">d", text
  // after an empty line and trailing blanks. They also include numbers in a PIR header and an
  // empty line inside a PIR sequence.
  const std::vector<Case> cases = {
      {"FASTA", {"C; a comment", ">a first", "ACD", "EF", "", ">b", long_row, long_row, ">c", "G-/H", ">d"}},
      {"FASTA", {">a", "AC", "DE", "", "ignored", ">b", "KL  "}},
      {"PIR", {">P1;a", "sequence:a:::::::0.00: 0.00", "AC-D", "E*", "C; note", ">P1;b", "sequence:b::::::::",
               "", long_row + "*", ">P1;c", "sequence:c::::::::", "GH/IK*"}},
  };
  for (const Case& c : cases) {
    std::string text;
    for (const std::string& l : c.lines) text += l + "\n";
    SCOPED_TRACE(text);
    trv::test::Alignment from_file;
    ASSERT_TRUE(read_file(dir.write("agree.ali", text).string(), {"all"}, c.format, false, from_file.get()));
    Lines lines{c.lines};
    trv_file* fh = trv_file_open_stream(nullptr, readline, nullptr, nullptr, &lines);
    EXPECT_NO_THROW(ram::read_alignment(fh, Codes{"all"}, {}, *aln, io, false, c.format, *libs));
    int ierr = 0;
    trv_file_close(fh, &ierr);
    // Sizes are checked first, so the loops below index within both alignments.
    ASSERT_EQ(aln->nseq, from_file->nseq);
    ASSERT_EQ(aln->naln, from_file->naln);
    EXPECT_EQ(codes(), codes_of(*from_file));
    for (int e = 1; e <= aln->nseq; ++e) {
      EXPECT_EQ(row(e), row_of(*from_file, e)) << e;
      for (int p = 1; p <= aln->naln; ++p) EXPECT_EQ(aln->ialn(p, e), from_file->ialn(p, e)) << e << " " << p;
    }
    // aln is reset so the next stream read starts with no entries; from_file is new in each round.
    trv::memory_alignment::init_alignment(*aln);
  }
}

// A seeded random FASTA or PIR file: entries of random lengths, gaps and
// chain breaks in lines of random widths (some ending in blanks and tabs),
// comments, empty lines (also 4,100 blanks before text) and lines the
// reader ignores.
std::string random_alignment_text(std::mt19937& gen, bool fasta)
{
  // The alphabet holds the 20 residue letters twice beside two gaps and one break, so about 40
  // picks in 43 are residues.
  const std::string alphabet = "ACDEFGHIKLMNPQRSTVWYACDEFGHIKLMNPQRSTVWY--/";
  // pick(n) draws a whole number from 0 to n - 1.
  auto pick = [&gen](int n) { return std::uniform_int_distribution<int>(0, n - 1)(gen); };
  std::string text;
  // Each file holds one to eight entries.
  const int entries = 1 + pick(8);
  for (int e = 1; e <= entries; ++e) {
    if (pick(4) == 0) text += "C; comment " + std::to_string(e) + "\n";
    if (pick(5) == 0) text += "\n";
    const std::string code = "e" + std::to_string(e);
    text += fasta ? ">" + code + " description\n"
                  : ">P1;" + code + "\nsequence:" + code + ":::::name:source: 1.50: 0.20\n";
    std::string residues = fasta ? "" : "M";  // a PIR line starting with "*" would name an atom file
    for (int i = pick(120); i > 0; --i)
      residues += alphabet[static_cast<std::size_t>(pick(static_cast<int>(alphabet.size())))];
    if (!fasta) residues += "*";
    for (std::size_t i = 0; i < residues.size();) {
      // Line widths run from 1 to 70, and the last piece may be shorter.
      const std::size_t width = 1 + static_cast<std::size_t>(pick(70));
      // One line in six ends in blank, tab, blank before its newline.
      text += residues.substr(i, width) + (pick(6) == 0 ? " \t \n" : "\n");
      i += width;
    }
    // After one FASTA entry in six comes either an empty line or a line starting with 4,100
    // blanks, longer than 4,096 characters, each followed by the text "ignored".
    if (fasta && pick(6) == 0) text += pick(2) == 0 ? "\nignored\n" : std::string(4100, ' ') + "ignored\n";
  }
  return text;
}

// Every member of two alignments that a caller reads.
void expect_same_alignment(const trv::alignment& a, const trv::alignment& b)
{
  ASSERT_EQ(a.nseq, b.nseq);
  ASSERT_EQ(a.naln, b.naln);
  EXPECT_EQ(a.ncomment, b.ncomment);
  for (int c = 1; c <= a.ncomment; ++c) EXPECT_EQ(a.comment(c), b.comment(c));
  EXPECT_EQ(codes_of(a), codes_of(b));
  // A null text reads as "<null>", so two null fields compare equal.
  auto text = [](const char* s) { return std::string(s ? s : "<null>"); };
  for (int e = 1; e <= a.nseq; ++e) {
    SCOPED_TRACE(e);
    EXPECT_EQ(row_of(a, e), row_of(b, e));
    EXPECT_EQ(column_of(a, e), column_of(b, e));
    const trv::sequence &s = a.seq(e), &t = b.seq(e);
    ASSERT_EQ(s.nres, t.nres);
    // invaln and the residue type are compared for each residue, and the bounds for each segment.
    for (int r = 1; r <= s.nres; ++r) {
      EXPECT_EQ(a.invaln(r, e), b.invaln(r, e));
      EXPECT_EQ(s.irestyp(r), t.irestyp(r));
    }
    ASSERT_EQ(s.nseg, t.nseg);
    for (int g = 1; g <= s.nseg; ++g) {
      EXPECT_EQ(s.segid(g), t.segid(g));
      EXPECT_EQ(s.iress1(g), t.iress1(g));
      EXPECT_EQ(s.iress2(g), t.iress2(g));
    }
    EXPECT_EQ(text(s.prottyp), text(t.prottyp));
    EXPECT_EQ(text(s.name), text(t.name));
    EXPECT_EQ(text(s.source), text(t.source));
    EXPECT_EQ(s.resolution, t.resolution);
    EXPECT_EQ(s.rfactor, t.rfactor);
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(s.rng_res[k], t.rng_res[k]);
      EXPECT_EQ(s.rng_chain[k], t.rng_chain[k]);
    }
    EXPECT_EQ(text(a.alnseq(e).atom_file), text(b.alnseq(e).atom_file));
    EXPECT_EQ(a.struc(e).lookup_flag, b.struc(e).lookup_flag);
  }
}

// Large reads carve their arrays from bulk storage and read lines whole;
// over seeded random files, storage from the heap and a stream handle
// (lines read in pieces, each FASTA entry's end given back) give the same
// alignment, read whole or one entry at a time.
TEST_F(ReadAlignment, BulkStorageAndWholeLinesReadAsBefore)
{
  struct least_restorer {
    // The member saves the threshold that the first call returns, and the destructor puts it back,
    // also when an assertion ends the test early.
    std::size_t least = trv::memory_array::set_bulk_storage_least(SIZE_MAX);
    ~least_restorer() { trv::memory_array::set_bulk_storage_least(least); }
  } restore;
  // A fixed seed gives the same 30 files on every run.
  std::mt19937 gen(20261213);
  for (int round = 0; round < 30; ++round) {
    // Even rounds write FASTA and odd rounds write PIR.
    const bool fasta = round % 2 == 0;
    const char* format = fasta ? "FASTA" : "PIR";
    const std::string text = random_alignment_text(gen, fasta);
    SCOPED_TRACE(text);
    const std::string path = dir.write("random.ali", text).string();
    // The threshold is SIZE_MAX for the heap read and 0 for the bulk read.
    trv::memory_array::set_bulk_storage_least(SIZE_MAX);
    trv::test::Alignment heap, bulk, stream;
    ASSERT_TRUE(read_file(path, {"all"}, format, false, heap.get()));
    trv::memory_array::set_bulk_storage_least(0);
    ASSERT_TRUE(read_file(path, {"all"}, format, false, bulk.get()));
    expect_same_alignment(*heap, *bulk);

    Lines lines;
    // Every generated line ends in a newline, so each find succeeds and the loop stops exactly at
    // the end of the text.
    for (std::size_t from = 0; from < text.size();) {
      const std::size_t end = text.find('\n', from);
      lines.lines.push_back(text.substr(from, end - from));
      from = end + 1;
    }
    trv_file* sh = trv_file_open_stream(nullptr, readline, nullptr, nullptr, &lines);
    EXPECT_NO_THROW(ram::read_alignment(sh, Codes{"all"}, {}, *stream, io, false, format, *libs));
    int ierr = 0;
    trv_file_close(sh, &ierr);
    expect_same_alignment(*heap, *stream);

    // One entry a call: the file and the stream handle go on alike.
    trv::test::Alignment one_file, one_stream;
    // Rewinding the index lets the same lines feed a second stream handle.
    lines.next = 0;
    sh = trv_file_open_stream(nullptr, readline, nullptr, nullptr, &lines);
    trv::OpenFile fh(path, "r");
    const ram::internal_settings settings{.format = format, .format_limited = true};
    const Codes marker = {ram::one_entry_marker};
    // Each step reads one entry from the file and one from the stream. Both must report the end at
    // the same call and hold the same alignment after every step.
    for (bool at_end = false; !at_end;) {
      at_end = ram::read_alignment_internal(fh, marker, *one_file, io, *libs, settings);
      EXPECT_EQ(ram::read_alignment_internal(sh, marker, *one_stream, io, *libs, settings), at_end);
      expect_same_alignment(*one_file, *one_stream);
    }
    fh.close();
    trv_file_close(sh, &ierr);
  }
}

// ---- PAP, INSIGHT and PSS --------------------------------------------------------------

TEST_F(ReadAlignment, CodeWidthsOfTheBlockLayouts)
{
  struct Case {
    const char* what;
    std::string text;
    bool insight;
    int width;          // -1: failure
    int message;        // 0: none
    const char* again;  // the start of the line read after the width
  };
  // The code is 205 characters, more than the 200 columns the PAP width looks through.
  const std::string long_code(205, 'x');
  // The PAP width is the first word with its following blanks, so "abc   " gives 6. Comment, ruler
  // and blank lines before the first sequence line are passed over. The INSIGHT width is the
  // 1-based colon column plus one, 9 + 1 = 10; with no colon it is 1 and 382 is logged.
  const std::vector<Case> cases = {
      {"PAP: the first word and its blanks", "abc   ACDEF\n", false, 6, 0, "abc"},
      {"PAP: comments, rulers and blank lines first", "# c\n;c\n _aln.pos  10\n   \n\nab  CD\n", false, 4, 0,
       "ab "},
      {"PAP: nothing after the code within 200 columns", long_code + " AC\n", false, 200, 381, "xxx"},
      {"PAP: no sequence line", "# only\n\n", false, -1, 380, ""},
      {"INSIGHT: the colon plus one", "abc     : ACDE\n", true, 10, 0, "abc"},
      {"INSIGHT: no colon", "abc ACDE\n", true, 1, 382, "abc"},
      {"INSIGHT: an empty file", "", true, -1, 383, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    trv::OpenFile fh(dir.write("w.ali", c.text).string(), "r");
    // After the width is found, next() gives the first sequence line again, so reading starts from
    // it.
    ram::block_lines lines(fh);
    if (c.width < 0) {
      EXPECT_THROW(c.insight ? ram::lencod_insight(lines) : ram::lencod_pap(lines), trv::Failure);
      // Both failing cases end with the end-of-file class.
      EXPECT_EQ(trv::test::current_error().code, TRV_EOF_ERROR);
    } else {
      EXPECT_EQ(c.insight ? ram::lencod_insight(lines) : ram::lencod_pap(lines), c.width);
      ASSERT_TRUE(lines.next());
      EXPECT_EQ(lines.line().substr(0, 3), c.again);
    }
    if (c.message) EXPECT_EQ(log.count_message(c.message), 1) << log.text();
  }
}

TEST_F(ReadAlignment, PapBlocks)
{
  // a60 is 30 A followed by 30 C, and b60 is 60 D.
  const std::string a60 = std::string(30, 'A') + std::string(30, 'C'), b60 = std::string(60, 'D');
  struct Case {
    const char* what;
    std::string text;
    Codes codes;
    std::vector<std::string> codes_read;
    std::vector<std::string> rows;
    std::vector<std::vector<int>> columns = {};  // residue numbers; empty: not checked
  };
  // Blocks separated by empty lines are joined per code, whatever order the lines take within a
  // block. An entry absent from a block gets gaps over that block's width. A requested code
  // matches any word of a line's code, so "x" finds "p1 x". "abcdefghijkl" matches no cut code, so
  // its entry has no code and only gaps.
  const std::vector<Case> cases = {
      {"two blocks of 60 and 40 positions", "aa  " + a60 + "\nbb  " + b60 + "\n\nbb  " + std::string(40, 'E') +
                                                "\naa  " + std::string(39, 'F') + "-\n",
       {"aa", "bb"}, {"aa", "bb"}, {a60 + std::string(39, 'F') + "-", b60 + std::string(40, 'E')}},
      {"a short line is padded with blanks", "aa  ACDE\nbb  AC\n", {"aa", "bb"}, {"aa", "bb"}, {"ACDE", "AC  "}},
      {"rulers, comments and empty lines end blocks",
       " _aln.pos\naa  AC\n _consrvd *\nbb  DE\n#\naa  FG\n;\nbb  HI\n\naa  K\n", {"aa", "bb"}, {"aa", "bb"},
       {"AC--FG--K", "--DE--HI-"}},
      {"all: the j-th line of each block", "aa  AC\nbb  DE\n\nxx  FG\nyy  HI\n", {"all"}, {"xx", "yy"},
       {"ACFG", "DEHI"}},
      {"requested codes are words of the code", "longcode   AC\np1 x       DE\n", {"x", "longcode"},
       {"p1 x", "longcode"}, {"DE", "AC"}},
      {"codes are cut to 11 characters", "abcdefghijkl  AC\n", {"abcdefghijkl", "abcdefghijk"},
       {"<null>", "abcdefghijk"}, {"--", "AC"}},
      // A second line of an entry in one block replaces the first, residue
      // numbers included.
      {"a code twice in a block", "aa  AC\nbb  DE\nbb  F-\n\naa  HI\nbb  KL\n\nbb  M\n", {"aa", "bb"},
       {"aa", "bb"}, {"ACHI-", "F-KLM"}, {{1, 2, 3, 4, 0}, {1, 0, 2, 3, 4}}},
      {"a repeated line longer than the first", "aa  AC\nbb  DE\nbb  FGHIK\naa  LM\n", {"aa", "bb"},
       {"aa", "bb"}, {"LM", "FG"}, {{1, 2}, {1, 2}}},
      {"all: a line whose code is the word all", "aa  AC\nall DE\n\nxx  FG\n", {"all"}, {"xx"}, {"DEFG"},
       {{1, 2, 3, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    trv::test::Alignment fresh;
    trv::OpenFile fh(dir.write("b.pap", c.text).string(), "r");
    ram::rdpap(fh, *fresh, c.codes, false, *libs);
    EXPECT_EQ(codes_of(*fresh), c.codes_read);
    ASSERT_EQ(fresh->nseq, static_cast<int>(c.rows.size()));
    // Rows are compared only up to the expected length.
    for (int e = 1; e <= fresh->nseq; ++e) EXPECT_EQ(row_of(*fresh, e).substr(0, c.rows[e - 1].size()), c.rows[e - 1]);
    for (std::size_t e = 1; e <= c.columns.size(); ++e)
      EXPECT_EQ(column_of(*fresh, static_cast<int>(e)), c.columns[e - 1]) << e;
  }
  // Residue numbers run on across blocks; gaps have none, blanks do.
  trv::test::Alignment two;
  // bb's one-residue first line is padded with blanks that get residue numbers, and the second
  // block lists bb before aa.
  trv::OpenFile fh(dir.write("n.pap", "aa  A-C\nbb  D\n\nbb  EF\naa  G-\n").string(), "r");
  ram::rdpap(fh, *two, Codes{"aa", "bb"}, false, *libs);
  // For aa, A, gap, C, G, gap gives 1, 0, 2, 3, 0. For bb, D, two blanks, E, F gives 1 to 5.
  EXPECT_EQ(column_of(*two, 1), (std::vector<int>{1, 0, 2, 3, 0}));
  EXPECT_EQ(column_of(*two, 2), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(ReadAlignment, BlockFormatsThroughTheReadCommand)
{
  // INSIGHT entries get structure headers, atom files from the list or
  // their codes; the entries present keep theirs and are padded.
  ASSERT_TRUE(read(">P1;old\nsequence:old::::::::\nACDEFG*\n", {"old"}));
  // The entry "blank" comes after two empty lines and is not requested.
  const std::string insight = "1abc     : AC/DE \n2xyz     : A-CDE \n\n\nblank    : W     \n";
  const Codes wanted = {"old", "1abc", "2xyz"};
  const Codes atom_files = {"", "", "x/2xyz.pdb"};
  trv::OpenFile fh(dir.write("i.ali", insight).string(), "r");
  // Reading stops before the last entry, so the end of the file is not reported.
  EXPECT_FALSE(ram::read_alignment(fh, wanted, atom_files, *aln, io, false, "INSIGHT", *libs));
  EXPECT_EQ(codes(), (std::vector<std::string>{"old", "1abc", "2xyz"}));
  // The old entry keeps its six residues. In the new rows the "/" becomes a gap, and so does the
  // blank column at the end.
  EXPECT_EQ(row(1), "ACDEFG");
  EXPECT_EQ(row(2), "AC-DE-");
  EXPECT_EQ(row(3), "A-CDE-");
  EXPECT_STREQ(aln->seq(2).prottyp, "structureX");
  // An empty atom-file entry falls back to the code, while the third entry takes "x/2xyz.pdb" from
  // the list.
  EXPECT_STREQ(aln->alnseq(2).atom_file, "1abc");
  EXPECT_STREQ(aln->alnseq(3).atom_file, "x/2xyz.pdb");
  // The break gives 1abc two segments, while the PIR entry keeps one.
  EXPECT_EQ(aln->seq(2).nseg, 2);
  EXPECT_EQ(aln->seq(2).rng_res[0].view(), "FIRST");
  EXPECT_TRUE(aln->struc(2).lookup_flag);
  EXPECT_EQ(aln->seq(1).nseg, 1);
}

TEST_F(ReadAlignment, MalformedBlockFilesReadSoundlyOrFail)
{
  // Every file in each of four reads: into a new alignment or after a PIR
  // entry, by "all" or by codes that lines repeat within a block. A read
  // either succeeds or fails with its message; either way the residue
  // numbers, invaln and nres agree.
  struct Way {
    const char* what;
    const char* format;
    Codes codes;
    bool after_entry;  // a PIR entry t (ACDEF) is read first
  };
  const std::vector<Way> ways = {
      {"PAP, all", "PAP", {"all"}, false},
      {"PAP after an entry, two codes", "PAP", {"t", "aa", "bb"}, true},
      {"INSIGHT, all", "INSIGHT", {"all"}, false},
      {"INSIGHT, two codes", "INSIGHT", {"aa", "bb"}, false},
  };
  struct File {
    const char* name;
    // Messages are listed per way, in the order of ways.
    std::array<int, 4> message;  // per way: 0 read, else the failure's message
  };
  // Repeated codes read under PAP but fail with 375 under INSIGHT. The binary files fail with 375
  // in every way.
  const std::vector<File> files = {
      {"blocks.bad.repeated_code", {0, 0, 375, 375}},
      {"blocks.bad.repeated_code_nul", {0, 0, 375, 375}},
      {"blocks.bad.binary.1", {375, 375, 375, 375}},
      {"blocks.bad.binary.2", {375, 375, 375, 375}},
      {"blocks.bad.binary.3", {375, 375, 375, 375}},
  };
  // The same atom-file list is passed to every way.
  const Codes atom_files = {"x/2xyz.pdb"};
  for (const File& f : files) {
    for (std::size_t k = 0; k < ways.size(); ++k) {
      const Way& w = ways[k];
      SCOPED_TRACE(std::string(f.name) + ", " + w.what);
      log.clear();
      trv_error_clear();
      trv::test::Alignment fresh;
      // For the ways that ask for it, the PIR entry t is read into the same alignment first.
      if (w.after_entry) ASSERT_TRUE(read_file(dir.write("t.pir", ">P1;t\nsequence:t::::::::\nACDEF*\n").string(), {"t"},
                                               "PIR", false, fresh.get()));
      trv::OpenFile fh(data_dir("alignment/") + f.name, "r");
      bool read = true;
      try {
        ram::read_alignment(fh, w.codes, atom_files, *fresh, io, false, w.format, *libs);
      } catch (const trv::Failure&) {
        read = false;
      }
      // The outcome must match the table, and a failure must log its message once.
      EXPECT_EQ(read, f.message[k] == 0) << log.text();
      if (f.message[k]) EXPECT_EQ(log.count_message(f.message[k]), 1) << log.text();
      // This is checked after success and failure alike.
      expect_consistent_residues(*fresh);
    }
  }

  // Neighbours that read: one block more, "all" over an alignment that
  // holds an entry, and repeated lines longer than a block's first line.
  struct Case {
    const char* what;
    std::string text;
    const char* format;
    Codes codes;
    std::vector<std::string> rows;
  };
  // In the first case bb's last line in each block wins, giving FG, KL and RS. In the third, the
  // repeated line is cut to the block's width of three, so bb reads NPQ.
  const std::vector<Case> cases = {
      {"a code repeated in two of three blocks", "aa: AC\nbb: DE\nbb: FG\n\naa: HI\nbb: KL\n\naa: MN\nbb: PQ\nbb: RS\n",
       "INSIGHT", {"aa", "bb"}, {"ACHIMN", "FGKLRS"}},
      {"all after an entry, a line coded all", "aa  AC\nbb  DE\nall FG\n\naa  HI\nbb  KL\n", "PAP", {"t", "all"},
       {"ACDEF", "FGHI-", "DEKL-"}},
      {"repeated lines longer than the first", "aa  ACD\nbb  EFGHIKLM\nbb  NPQRSTV\n", "PAP", {"aa", "bb"},
       {"ACD", "NPQ"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    trv::test::Alignment fresh;
    if (c.codes.front() == "t") ASSERT_TRUE(read_file(dir.write("t.pir", ">P1;t\nsequence:t::::::::\nACDEF*\n").string(),
                                                      {"t"}, "PIR", false, fresh.get()));
    ASSERT_TRUE(read_file(dir.write("n.ali", c.text).string(), c.codes, c.format, false, fresh.get())) << log.text();
    ASSERT_EQ(fresh->nseq, static_cast<int>(c.rows.size()));
    for (int e = 1; e <= fresh->nseq; ++e) EXPECT_EQ(row_of(*fresh, e), c.rows[e - 1]);
    expect_consistent_residues(*fresh);
  }

  // A column that every line leaves blank, read with the empty positions
  // removed: a blank is no residue character, here as elsewhere.
  {
    trv::test::Alignment fresh;
    log.clear();
    // The last argument asks for all-gap positions to be removed.
    EXPECT_FALSE(read_file(dir.write("b.ali", "aa  AC DE\nbb  FG HI\n").string(), {"aa", "bb"}, "PAP", true,
                           fresh.get()));
    EXPECT_EQ(log.count_message(375), 1) << log.text();
    // Residue numbers, invaln and nres still agree after the failure.
    expect_consistent_residues(*fresh);
  }
}

TEST_F(ReadAlignment, PredictionFiles)
{
  std::string residues, states, confidence;
  // Residues, states and confidence digits repeat along 50 positions, and only position 8 gets 'x'
  // instead of a digit.
  for (int i = 0; i < 50; ++i) {
    residues += "ACDEFGHIKL"[i % 10];
    states += "HEC"[i % 3];
    confidence += i == 7 ? 'x' : static_cast<char>('0' + i % 10);
  }
  // The first "Conf:" line is empty. The residues are split over two "AA:" lines with different
  // leading blanks, and the trailing "other line" adds no positions.
  const std::string text = "# PSIPRED-like\nConf:\n\nConf: " + confidence + "\nPred: " + states + "\n  AA: " +
                           residues.substr(0, 30) + "\n AA: " + residues.substr(30) + "\n\nother line\n";
  ASSERT_TRUE(read(">P1;t\nsequence:t::::::::\nAC*\n", {"t"}));
  trv::OpenFile fh(dir.write("p.pss", text).string(), "r");
  // The second code names the prediction entry, and t stays first.
  ram::read_alignment(fh, Codes{"t", "pred"}, {}, *aln, io, false, "PSS", *libs);
  ASSERT_EQ(aln->nseq, 2);
  EXPECT_EQ(aln->naln, 50);
  EXPECT_EQ(codes(), (std::vector<std::string>{"t", "pred"}));
  EXPECT_EQ(row(2), residues);
  // t is padded to the 50 prediction positions.
  EXPECT_EQ(row(1), "AC" + std::string(48, '-'));
  EXPECT_STREQ(aln->seq(2).prottyp, "sequence");
  EXPECT_EQ(aln->seq(2).nres, 50);
  std::string pred;
  for (int p = 1; p <= 50; ++p) {
    pred += aln->pred_ss(p, 2)[0];
    // Each confidence digit is stored as its value, and the 'x' at position 8 as 0. Every position
    // holds a residue, so ialn equals p.
    EXPECT_EQ(aln->iconf(p, 2), p == 8 ? 0 : (p - 1) % 10) << p;
    EXPECT_EQ(aln->ialn(p, 2), p);
  }
  EXPECT_EQ(pred, states);
}

TEST_F(ReadAlignment, BlockAndPredictionLinesLongerThan4096Characters)
{
  std::string residues;
  for (int i = 0; i < 9000; ++i) residues += "ACDEFGHIKLMNPQRSTVWY"[i % 20];
  // Both PAP lines hold 9000 residues after their codes, far past 4096 characters, and each reads
  // whole.
  ASSERT_TRUE(read("aa  " + residues + "\nbb  " + residues + "\n", {"aa", "bb"}, "PAP"));
  EXPECT_EQ(aln->naln, 9000);
  EXPECT_EQ(row(2), residues);
  trv::test::Alignment pss;
  // One "AA:" line and one "Pred:" line of 9000 characters each read into the entry "long".
  ASSERT_TRUE(read_file(dir.write("l.pss", "  AA: " + residues + "\nPred: " + std::string(9000, 'H') + "\n").string(),
                        {"long"}, "PSS", false, pss.get()));
  EXPECT_EQ(pss->naln, 9000);
  EXPECT_EQ(row_of(*pss, 1), residues);
}

}  // namespace
