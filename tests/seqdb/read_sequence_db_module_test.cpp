// The sequence-database read command: PIR and FASTA text into memory (all
// entries or a chain list; cleaning; length limits), binary files opened
// for windows, the summary, and what failures leave.
#include "seqdb/read_sequence_db_module.hpp"

#include "support/seqdb_fixtures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace trv;

namespace {

const std::string three_pir =
    ">P1;first\nsequence:first:::::::-1.00:-1.00\nACDEFG\nHIK*\n"
    "C; a comment line\n"
    ">P1;second more words\nstructureX:1abc:1:A:5:A:name:source:2.50:0.19\nLMNPQ*\n"
    ">P1;third\nXray-STRUCTURE:2abc:1:A:3:A:::1.80:-1.00\nRST*\n";

const std::string three_fasta = ">first\nACDEFG\nHIK\n>second words\nLMNPQ\n>third\nRST\n";

std::vector<std::string> codes_of(const sequence_db_window& w)
{
  std::vector<std::string> out;
  for (int j = 1; j <= w.nchains; ++j) out.emplace_back(w.codep(j).view());
  return out;
}

std::string types_of(const sequence_db_window& w)
{
  std::string out;
  for (int j = 1; j <= w.nchains; ++j) out += w.prottyp(j).padded();
  return out;
}

std::vector<int> lengths_of(const sequence_db& d)
{
  return std::vector<int>(&d.nseqdb(1), &d.nseqdb(1) + d.nchains);
}

// The residues of all chains in memory as one-letter codes.
std::string letters_of(const sequence_db_window& w, const libraries& libs)
{
  std::string out;
  for (std::int64_t k = 1; k <= w.nresidues; ++k) out += libs.trvres(w.seq(static_cast<int>(k))).padded();
  return out;
}

class SeqdbRead : public test::SeqdbFixture {};

TEST_F(SeqdbRead, TextDatabasesReadWholeIntoTheirOwnWindow)
{
  for (const auto& [text, format] : {std::pair{three_pir, "PIR"}, std::pair{three_fasta, "fasta"}}) {
    SCOPED_TRACE(format);
    log.clear();
    ASSERT_TRUE(read_text(text, format));
    ASSERT_NE(db->window, nullptr);
    const sequence_db_window& w = *db->window;
    EXPECT_EQ(db->hdf, nullptr);
    EXPECT_EQ(db->nchains, 3);
    EXPECT_EQ(w.nchains, 3);
    EXPECT_EQ(lengths_of(*db), (std::vector<int>{9, 5, 3}));
    EXPECT_EQ(db->nresidues, 17);
    EXPECT_EQ(w.nresidues, 17);
    EXPECT_EQ(codes_of(w), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(w.codep(2).padded(), "second" + std::string(34, ' '));
    EXPECT_EQ(w.iseq(1), 1);
    EXPECT_EQ(w.iseq(2), 10);
    EXPECT_EQ(w.iseq(3), 15);
    EXPECT_EQ(letters_of(w, *libs), "ACDEFGHIKLMNPQRST");
    if (std::string(format) == "PIR") {
      EXPECT_EQ(types_of(w), "SXX");
      EXPECT_FLOAT_EQ(w.resol(1), -1.0f);
      EXPECT_FLOAT_EQ(w.resol(2), 2.5f);
      EXPECT_FLOAT_EQ(w.resol(3), 1.8f);
    } else {
      EXPECT_EQ(types_of(w), "SSS");
      EXPECT_FLOAT_EQ(w.resol(2), -1.0f);
    }
    const std::vector<std::string> summary = {
        "\nSEQ_DATABASE_FILE         : " + path("db.txt"),
        std::string("SEQ_DATABASE_FORMAT       : ") + format,
        "CHAINS_LIST               : all",
        "CLEAN_SEQUENCES           :            F",
        "MINMAX_DB_SEQ_LEN         :            0  2147483647",
        "Number of sequences       :            3",
        "Number of residues        :           17",
        "Length of longest sequence:            9\n"};
    EXPECT_EQ(log.records(), summary);
  }
}

TEST_F(SeqdbRead, HeaderLinesAndLongCodes)
{
  // Only ">P1;" opens a PIR entry; a code is cut at the first blank.
  const std::string code45(45, 'q');
  const std::string text = ">P2;skipped\nsequence:x:::::::: \nAAA*\n>P1;one two\nsequence:one::::::::\nCC*\n"
                           ">P1;" + code45 + "\nsequence:" + code45 + "::::::::\nDDDD*\n";
  ASSERT_TRUE(read_text(text, "PIR"));
  EXPECT_EQ(codes_of(*db->window), (std::vector<std::string>{"one", std::string(40, 'q')}));
  EXPECT_EQ(lengths_of(*db), (std::vector<int>{2, 4}));
  EXPECT_EQ(log.count_message(416), 1);
  EXPECT_TRUE(log.contains("Code of      45 characters cut to      40: " + std::string(40, 'q')));
}

// Every entry of a FASTA file read at once gives what reading the same
// entries one by one through a chain list gives, also for the file shapes
// the entry reader treats specially.
TEST_F(SeqdbRead, FastaReadWholeAgreesWithTheListedRead)
{
  struct Case {
    std::string text;
    std::string codes;  // the chain list
  };
  const std::vector<Case> cases = {
      // Lines before the first header, blanks, tabs, "*" at and before the
      // end, CR LF, gaps and characters without a residue type.
      {"junk\nC; note\n>a desc\nAC DE\t*\nF*G  \n>b\r\nKL\r\n-m#x\r\n", "a\nb\n"},
      // An empty or blank line and a "C;" line end the entry; what follows
      // them up to the next header is skipped.
      {">a\nAC\n\nskipped\n>b\nDE\n \t \nskipped\n>c\nFG\nC; note\nskipped\n>d\nHI\n", "a\nb\nc\nd\n"},
      // A line whose first 4,096 characters are blank ends the entry; a long
      // line of residues does not; a "*" line after residues is read.
      {">a\nAA\n" + std::string(4100, ' ') + "CD\n>b\n" + std::string(5000, 'W') + "\n*\n>c\n-A-\n*\n", "a\nb\nc\n"},
      // No entries at all.
      {"", ""},
      {"no header\n", ""},
      // A line longer than a read block whose CR LF is split between blocks.
      {">a\r\n" + std::string(1048571, 'C') + "\r\n>b\r\nAC\r\n", "a\nb\n"},
      // Shapes read the general way: a code ending in a tab, a sequence
      // from an atom file's place ("*" first), a repeated code.
      {">a\tb\nAC\n>c\nDE\n", "a\tb\nc\n"},
      {">a\nAC\n>b\n-\n*AC\n", "a\nb\n"},
      {">a\nAC\n>a\nDE\n>all\nFG\n", "a\na\nall\n"},
  };
  struct Read {
    bool ok = false;
    std::vector<std::string> codes;
    std::vector<int> lengths;
    std::vector<std::int64_t> starts;
    std::vector<int> residues;  // types, also those outside the residue table
    std::string types;
  };
  const auto snapshot = [&](bool ok) {
    Read r{.ok = ok};
    if (!ok || !db->window) return r;
    r.codes = codes_of(*db->window);
    r.lengths = lengths_of(*db);
    for (int j = 1; j <= db->window->nchains; ++j) r.starts.push_back(db->window->iseq(j));
    for (std::int64_t k = 1; k <= db->window->nresidues; ++k) r.residues.push_back(db->window->seq(static_cast<int>(k)));
    r.types = types_of(*db->window);
    return r;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    const std::string file = dir.write("db.txt", c.text).string();
    const Read whole = snapshot(read(file, "FASTA"));
    const Read listed = snapshot(read(file, "FASTA", dir.write("list", c.codes).string()));
    EXPECT_EQ(whole.ok, listed.ok);
    EXPECT_EQ(whole.codes, listed.codes);
    EXPECT_EQ(whole.lengths, listed.lengths);
    EXPECT_EQ(whole.starts, listed.starts);
    EXPECT_EQ(whole.residues, listed.residues);
    EXPECT_EQ(whole.types, listed.types);
  }
  // The first case as read.
  ASSERT_TRUE(read(dir.write("db.txt", cases[0].text).string(), "FASTA"));
  EXPECT_EQ(codes_of(*db->window), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(lengths_of(*db), (std::vector<int>{9, 6}));
}

TEST_F(SeqdbRead, LengthLimitsKeepBothBoundsAndPackTheKeptChains)
{
  std::string text;
  for (const int n : {29, 30, 500, 501, 31}) text += ">c" + std::to_string(n) + "\n" + std::string(n, 'W') + "\n";
  ASSERT_TRUE(read_text(text, "FASTA", "all", false, 30, 500));
  const sequence_db_window& w = *db->window;
  EXPECT_EQ(codes_of(w), (std::vector<std::string>{"c30", "c500", "c31"}));
  EXPECT_EQ(lengths_of(*db), (std::vector<int>{30, 500, 31}));
  EXPECT_EQ(w.iseq(2), 31);
  EXPECT_EQ(w.iseq(3), 531);
  EXPECT_EQ(db->nresidues, 561);
  EXPECT_EQ(letters_of(w, *libs), std::string(561, 'W'));
}

TEST_F(SeqdbRead, CleaningKeepsStandardParentsAndFeedsTheLengthFilter)
{
  // 'm' is a modified methionine; '-' and '/' have no standard parent, and
  // '#' names no residue type at all.
  const std::string text = ">mod\nAmC-D/#E\n>gone\n--//\n>short\nmA\n";
  ASSERT_TRUE(read_text(text, "FASTA", "all", true, 0, 100));
  EXPECT_EQ(codes_of(*db->window), (std::vector<std::string>{"mod", "gone", "short"}));
  EXPECT_EQ(lengths_of(*db), (std::vector<int>{5, 0, 2}));
  EXPECT_EQ(letters_of(*db->window, *libs), "AMCDEMA");

  ASSERT_TRUE(read_text(text, "FASTA", "all", true, 1, 4));
  EXPECT_EQ(codes_of(*db->window), (std::vector<std::string>{"short"}));
  EXPECT_EQ(db->nresidues, 2);
}

TEST_F(SeqdbRead, ChainListsReadInListOrder)
{
  const std::string file = dir.write("db.txt", three_pir).string();
  ASSERT_TRUE(read(file, "PIR", dir.write("list", "third\nsecond\nfirst\n").string()));
  EXPECT_EQ(codes_of(*db->window), (std::vector<std::string>{"third", "second", "first"}));
  EXPECT_EQ(lengths_of(*db), (std::vector<int>{3, 5, 9}));
  EXPECT_EQ(letters_of(*db->window, *libs), "RSTLMNPQACDEFGHIK");
}

TEST_F(SeqdbRead, CodesWithoutEntriesFail)
{
  const std::string file = dir.write("db.txt", three_pir).string();
  struct Case {
    std::string list;
    std::string format;
    std::string text;
    std::string missing;
  };
  const std::vector<Case> cases = {
      {"first\nnothere\n", "PIR", three_pir, "nothere"},
      {"first\n\nthird\n", "PIR", three_pir, ""},
      {"all", "FASTA", ">ok\nAC\n> blank\nDE\n", ""},
      {"all", "FASTA", ">tab\tmore\nAC\n", "tab\tmore"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list + c.text);
    log.clear();
    trv_error_clear();
    const std::string list = c.list == "all" ? c.list : dir.write("list", c.list).string();
    EXPECT_FALSE(read(dir.write("db.txt", c.text).string(), c.format, list));
    EXPECT_EQ(log.count_message(367), 1);
    EXPECT_EQ(test::current_error().code, TRV_FILE_FORMAT_ERROR);
    EXPECT_NE(test::current_error().message.find("for code" + (c.missing.empty() ? "" : " " + c.missing)), std::string::npos)
        << test::current_error().message;
    EXPECT_TRUE(log.contains("Number of sequences       : "));  // the summary follows a failed text read
  }
}

TEST_F(SeqdbRead, FailedTextReadLeavesTheListedState)
{
  ASSERT_TRUE(read_text(three_pir, "PIR"));
  EXPECT_EQ(db->nresidues, 17);
  const std::string file = dir.write("db.txt", three_pir).string();
  EXPECT_FALSE(read(file, "PIR", dir.write("list", "second\nnothere\nthird\n").string()));
  ASSERT_NE(db->window, nullptr);
  EXPECT_EQ(db->nchains, 3);
  EXPECT_EQ(db->window->nchains, 3);
  EXPECT_EQ(db->nresidues, 17);
  EXPECT_EQ(db->nseqdb(1), 5);
  EXPECT_EQ(db->window->codep(1).view(), "second");

  // A file that cannot be opened fails before there is a window; the
  // summary is still written.
  log.clear();
  EXPECT_FALSE(read(path("absent.txt"), "PIR"));
  EXPECT_EQ(test::current_error().code, TRV_IO_ERROR);
  EXPECT_EQ(db->window, nullptr);
  EXPECT_EQ(db->nchains, 0);
  EXPECT_TRUE(log.contains("Number of sequences       :            0"));
  EXPECT_FALSE(log.contains("Length of longest"));
  EXPECT_FALSE(read(file, "PIR", path("absent.list")));
  EXPECT_EQ(test::current_error().code, TRV_IO_ERROR);
  EXPECT_EQ(db->window, nullptr);
}

TEST_F(SeqdbRead, FormatWordsAreCheckedBeforeTheDatabaseChanges)
{
  ASSERT_TRUE(read_text(three_fasta, "FASTA"));
  sequence_db_window* own = db->window;
  for (const auto& [format, number] : {std::pair{"GENBANK", 662}, std::pair{"PIR FASTA", 662},
                                       std::pair{"ALL", 662}, std::pair{"", 663}}) {
    SCOPED_TRACE(format);
    log.clear();
    EXPECT_FALSE(read_text(three_fasta, format));
    EXPECT_EQ(log.count_message(number), 1);
    EXPECT_EQ(db->window, own);
    EXPECT_EQ(db->nchains, 3);
    EXPECT_FALSE(log.contains("Number of sequences"));
  }
}

TEST_F(SeqdbRead, BinaryDatabasesAreOnlyOpened)
{
  const auto binary = test::BinaryDatabase::of_lengths({4, 0, 7});
  binary.write(path("db.h5"));
  ASSERT_TRUE(read_text(three_pir, "PIR"));
  log.clear();
  ASSERT_TRUE(read(path("db.h5"), "binary", "no-such-list", true, 5, 6));
  EXPECT_EQ(db->window, nullptr);
  ASSERT_NE(db->hdf, nullptr);
  EXPECT_EQ(db->nchains, 3);
  EXPECT_EQ(db->nresidues, 11);
  EXPECT_EQ(lengths_of(*db), (std::vector<int>{4, 0, 7}));
  const std::vector<std::string> summary = {"\nSEQ_DATABASE_FILE         : " + path("db.h5"),
                                            "SEQ_DATABASE_FORMAT       : binary",
                                            "CHAINS_LIST               : no-such-list",
                                            "CLEAN_SEQUENCES           :            T",
                                            "MINMAX_DB_SEQ_LEN         :            5           6",
                                            "Number of sequences       :            3",
                                            "Number of residues        :           11",
                                            "Length of longest sequence:            7\n"};
  EXPECT_EQ(log.records(), summary);

  // Reading text again closes the file first.
  ASSERT_TRUE(read_text(three_fasta, "FASTA"));
  EXPECT_EQ(db->hdf, nullptr);
  EXPECT_EQ(test::open_hdf5_objects(), 0);
}

TEST_F(SeqdbRead, EmptyBinaryDatabaseHasNoLongestLine)
{
  test::BinaryDatabase{}.write(path("empty.h5"));
  ASSERT_TRUE(read(path("empty.h5"), "BINARY"));
  EXPECT_EQ(db->nchains, 0);
  EXPECT_EQ(db->nresidues, 0);
  EXPECT_TRUE(log.contains("Number of residues        :            0"));
  EXPECT_FALSE(log.contains("Length of longest"));
}

TEST_F(SeqdbRead, BinaryLengthsMustAddUpToTheResidues)
{
  auto binary = test::BinaryDatabase::of_lengths({4, 5});
  binary.seqdb.push_back(1);
  binary.write(path("db.h5"));
  EXPECT_FALSE(read(path("db.h5"), "BINARY"));
  EXPECT_EQ(log.count_message(650), 1);
  EXPECT_TRUE(log.contains("add up to       9, but it holds      10 residues"));
  EXPECT_FALSE(log.contains("Number of sequences"));
  memory_sequence_db::free_sequence_db(db);
  db = nullptr;
  EXPECT_EQ(test::open_hdf5_objects(), 0);
}

}  // namespace
