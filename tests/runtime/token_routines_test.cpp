/*
 * Tests reading typed tokens from a growable line. Each read starts at a 0-based position, takes
 * the next blank-separated token, converts it and moves the position to the start of the following
 * token, or to -1 when none is left. Single reads report failure through ierr and an error record
 * with code 4, and the array readers throw trv::Failure. The line readers take the next data line
 * from an open file and fail with code 8 when more values follow than were asked for.
 */
#include "runtime/token_routines.hpp"

#include "runtime/failure.hpp"
#include "runtime/fixed_text.hpp"
#include "runtime/trv_file.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace tr = trv::token_routines;
using trv::test::LogCapture;
using trv::test::TempDir;

namespace {

// A growable string holding `text`, released at the end of the scope.
struct Line {
  GString* s;
  // The length is passed explicitly, so bytes after an embedded NUL are kept. The destructor frees
  // both the GString and its buffer.
  explicit Line(const std::string& text) : s(g_string_new_len(text.data(), static_cast<gssize>(text.size()))) {}
  ~Line() { g_string_free(s, TRUE); }
  operator GString*() const { return s; }  // NOLINT
};

}  // namespace

TEST(Tokens, IntegersAdvanceThePositionToMinusOne)
{
  trv::test::install_log_handler();
  Line line("1 2 3");
  int pos = 0, ierr = 0;
  std::vector<int> got;
  std::vector<int> positions;
  for (int k = 0; k < 3; ++k) {
    got.push_back(trv::dstr_token_int_(line, pos, ierr));
    EXPECT_EQ(ierr, 0);
    positions.push_back(pos);
  }
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(positions, (std::vector<int>{2, 4, -1}));

  LogCapture log;
  // Reading at -1 returns 0, sets ierr to 1, keeps the position at -1 and logs exactly one record.
  EXPECT_EQ(trv::dstr_token_int_(line, pos, ierr), 0);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(pos, -1);
  const auto err = trv::test::current_error();
  EXPECT_EQ(err.code, 4);
  EXPECT_EQ(err.message, "dstr_token_E> Could not read an integer at position -1 in input 1 2 3\n");
  EXPECT_EQ(log.records().size(), 1u);
}

TEST(Tokens, TypedReadsOfGoodAndBadTokens)
{
  trv::test::install_log_handler();
  struct Case {
    const char* line;
    bool real;
    double value;
    int ierr;
    int pos_after;
  };
  // A token only partly converted still yields its leading number ("12x" gives 12, "1.5" read as
  // an int gives 1), but ierr is 1 and the position passes the whole token.
  const Case cases[] = {
      {"12x 5", false, 12, 1, 4},
      {"1.5", false, 1, 1, -1},
      {"   -7  ", false, -7, 0, -1},
      {"+8 x", false, 8, 0, 3},
      {"", false, 0, 1, -1},
      {"2.5e1 x", true, 25, 0, 6},
      {"1.5x", true, 1.5, 1, -1},
      {"-1E-2", true, -0.01, 0, -1},
      {"abc", true, 0, 1, -1},
      {"\t3", false, 3, 0, -1},  // a tab belongs to the token; the converter skips it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Line line(c.line);
    int pos = 0, ierr = -1;
    const double value = c.real ? trv::dstr_token_float_(line, pos, ierr) : trv::dstr_token_int_(line, pos, ierr);
    EXPECT_FLOAT_EQ(static_cast<float>(value), static_cast<float>(c.value));
    EXPECT_EQ(ierr, c.ierr);
    EXPECT_EQ(pos, c.pos_after);
  }
  Line special("inf nan");
  int pos = 0, ierr = 0;
  // Reals accept inf and nan, while the text readers above refuse them.
  EXPECT_TRUE(std::isinf(trv::dstr_token_float_(special, pos, ierr)));
  EXPECT_TRUE(std::isnan(trv::dstr_token_float_(special, pos, ierr)));
  EXPECT_EQ(ierr, 0);
}

TEST(Tokens, StringTokensAreCutAndPadded)
{
  trv::test::install_log_handler();
  Line line("  abc d");
  int pos = 0, ierr = 0;
  trv::FixedText<2> cut;
  // A token longer than its 2-character target is cut ("abc" gives "ab"), a shorter one is padded
  // with blanks, and a failed read leaves the target all blank.
  trv::dstr_token_str_(line, std::span<char>(cut.data(), 2), pos, ierr);
  EXPECT_EQ(cut, "ab");
  trv::FixedText<4> word;
  trv::dstr_token_str_(line, std::span<char>(word.data(), 4), pos, ierr);
  EXPECT_EQ(word.padded(), "d   ");
  EXPECT_EQ(ierr, 0);
  trv::dstr_token_str_(line, std::span<char>(word.data(), 4), pos, ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(word.padded(), "    ");
  EXPECT_EQ(trv::test::current_error().message,
            "dstr_token_E> Could not read a string at position -1 in input   abc d\n");
  trv::dstr_token_(line, std::span<char>(word.data(), 4), pos);
  EXPECT_EQ(word.padded(), "    ");
}

TEST(Tokens, StringTokensWithCountCountEveryToken)
{
  trv::test::install_log_handler();
  Line line("a b c d e");
  std::array<trv::FixedText<4>, 3> words;
  int pos = 0, count = 0;
  // count reports all 5 tokens of the line, though only 3 fit in words.
  tr::dstr_tokens_str(line, words, pos, &count);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(words[0], "a");
  EXPECT_EQ(words[2], "c");

  Line short_line("a b");
  pos = 0;
  // Without a count pointer, a line with too few tokens throws and records code 4.
  EXPECT_THROW(tr::dstr_tokens_str(short_line, words, pos), trv::Failure);
  EXPECT_EQ(trv::test::current_error().code, 4);
}

TEST(Tokens, NumbersStopAtTheFirstBadToken)
{
  trv::test::install_log_handler();
  Line line("4 x 6");
  std::array<int, 3> ints{};
  int pos = 0;
  // The failed read has already passed "x", so pos 4 points at "6", and ints[0] keeps the 4 read
  // before it.
  EXPECT_THROW(tr::dstr_tokens_int(line, ints, pos), trv::Failure);
  EXPECT_EQ(ints[0], 4);
  EXPECT_EQ(pos, 4);  // past the bad token

  Line reals("0.5 -2");
  std::array<float, 2> values{};
  pos = 0;
  tr::dstr_tokens_float(reals, values, pos);
  EXPECT_EQ(values, (std::array<float, 2>{0.5f, -2.0f}));
  Line shorts("-3 32767");
  std::array<std::int16_t, 2> small{};
  pos = 0;
  tr::dstr_tokens_short(shorts, small, pos);
  EXPECT_EQ(small, (std::array<std::int16_t, 2>{-3, 32767}));
}

TEST(DataLineTokens, WholeLinesMustEndAfterTheValues)
{
  trv::test::load_messages();
  TempDir dir;
  const auto path = dir.write("v.txt", "# header\n1 2 3\n1.5 2\nab  cd\n7\n").string();
  trv::OpenFile fh(path, "r");
  Line line("");
  std::array<int, 2> two{};
  EXPECT_THROW(tr::dstr_readintsline(fh, line, two), trv::Failure);
  const auto err = trv::test::current_error();
  EXPECT_EQ(err.code, 8);
  EXPECT_EQ(err.message.rfind("dstr_re_376E> ", 0), 0u) << err.message;
  EXPECT_NE(err.message.find(path), std::string::npos);
  EXPECT_NE(err.message.find("line       2, position       4; expected only       2"), std::string::npos)
      << err.message;

  std::array<float, 2> reals{};
  tr::dstr_readfloatsline(fh, line, reals);
  EXPECT_EQ(reals, (std::array<float, 2>{1.5f, 2.0f}));
  std::array<trv::FixedText<2>, 2> words;
  tr::dstr_readstrsline(fh, line, words);
  EXPECT_EQ(words[1], "cd");
  std::array<std::int16_t, 1> one{};
  tr::dstr_readshortsline(fh, line, one);
  EXPECT_EQ(one[0], 7);
  // No lines remain for this read, so it throws with a different message prefix.
  EXPECT_THROW(tr::dstr_readshortsline(fh, line, one), trv::Failure);
  EXPECT_EQ(trv::test::current_error().message.rfind("dstr_re_261E> ", 0), 0u);
}

TEST(SplitTokens, PiecesBetweenDelimiters)
{
  struct Case {
    const char* text;
    const char* delimiters;
    std::vector<std::string> pieces;
  };
  // Any character in delimiters splits, and neighbouring delimiters give empty pieces. Null text
  // gives one empty piece. The result is a NULL-terminated array that must be released with
  // str_freev.
  const std::vector<Case> cases = {
      {"a:b::c", ":", {"a", "b", "", "c"}},
      {"a:", ":", {"a", ""}},
      {"", ":", {""}},
      {nullptr, ":", {""}},
      {"a,b;c", ",;", {"a", "b", "c"}},
      {"abc", "", {"abc"}},
      {"1 2 3 4 5 6 7 8 9 10", " ", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    char** pieces = trv::str_split_tokens(c.text, c.delimiters);
    std::vector<std::string> got;
    for (char** p = pieces; *p; ++p) got.emplace_back(*p);
    EXPECT_EQ(got, c.pieces);
    trv::str_freev(pieces);
  }
}
