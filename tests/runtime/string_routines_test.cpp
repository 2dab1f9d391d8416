/*
 * Tests the text routines for blank-padded fixed-length text: word and field splitting, quoted
 * words, reading and formatting numbers in fixed widths, whole-word search, in-place edits and
 * substitution. Each table row pairs one input with its exact expected result, so a row records
 * one rule. buffer_of builds buffers of an exact length, because the in-place routines must write
 * within that length. The death tests run bad cases in a child process and expect exit code 1 with
 * a given message on stderr.
 */
#include "runtime/string_routines.hpp"
#include "support/trv_test.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using namespace trv::string_routines;
using testing::ExitedWithCode;
using testing::HasSubstr;
using trv::FixedText;
using Words = std::vector<std::string>;

namespace {
// A blank-padded buffer of `length` characters holding `text`.
std::string buffer_of(std::string_view text, std::size_t length)
{
  // substr cuts a longer text and resize pads a shorter one with blanks, e.g. ("abc", 6) gives
  // "abc   " and ("abcdef", 4) gives "abcd".
  std::string b(text.substr(0, length));
  b.resize(length, ' ');
  return b;
}
}  // namespace

// The rows show what separates words: NUL, tab, CR, LF, 0x01, 0x1f and 0xff all separate, 0x7f and
// 0xe9 stay inside words, and punctuation such as ',' and '/' never splits. Empty or all-blank
// text gives no words.
TEST(WordSplitting, EveryCharacterOutside33To254Separates)
{
  struct Case {
    std::string text;
    Words words;
  };
  const Case cases[] = {
      {"  a\tb  c", {"a", "b", "c"}},
      {std::string("a\0b", 3), {"a", "b"}},
      {"a\x01\x1f" "b\n\rc", {"a", "b", "c"}},
      {"x\xffy", {"x", "y"}},
      {"\xe9t\xe9 \x7f", {"\xe9t\xe9", "\x7f"}},
      {"", {}},
      {" \t ", {}},
      {"one,two/three", {"one,two/three"}},
  };
  for (const Case& c : cases) EXPECT_EQ(str_sn3(c.text), c.words) << c.text;
}

// Each row checks the first word from str_s and str_s2, plus 1-based positions: end is the last
// character of the first word, left the first non-blank and right the last non-blank. For "  ab cd
// " that is 4, 3 and 7. All-blank "    " gives left 5, one past its length, and "" gives 0 for
// each.
TEST(WordSplitting, FirstWordsAndTheirPositions)
{
  struct Case {
    const char* text;
    const char* first;
    int end;
    int left;
    int right;
  };
  const Case cases[] = {
      {"  ab cd  ", "ab", 4, 3, 7},
      {"\tx", "x", 2, 2, 2},
      {"    ", "", 0, 5, 0},
      {"", "", 0, 0, 0},
      {"abc", "abc", 3, 1, 3},
      {"a \t ", "a", 1, 1, 1},
  };
  for (const Case& c : cases) {
    int end = -1;
    EXPECT_EQ(str_s(c.text), c.first) << '"' << c.text << '"';
    EXPECT_EQ(str_s2(c.text, end), c.first);
    EXPECT_EQ(end, c.end) << '"' << c.text << '"';
    EXPECT_EQ(indexb(c.text), c.end) << '"' << c.text << '"';
    EXPECT_EQ(lenl(c.text), c.left) << '"' << c.text << '"';
    EXPECT_EQ(lenr(c.text), c.right) << '"' << c.text << '"';
  }
  // str_sn returns exactly the count asked for, dropping extra words and filling missing ones with
  // empty strings.
  EXPECT_EQ(str_sn("a b c", 2), (Words{"a", "b"}));
  EXPECT_EQ(str_sn(" a ", 3), (Words{"a", "", ""}));
  // Separator bounds: blank, NUL and 0xff separate, while '!' (33) and 0xfe (254) are the first
  // and last characters that belong to a word.
  EXPECT_TRUE(ilndsp(' ') && ilndsp('\0') && ilndsp('\xff') && !ilndsp('!') && !ilndsp('\xfe'));
}

TEST(WordSplitting, OverLongWordsAreKeptWhole)
{
  // Words of 151 and 600 characters must come back whole from every splitter, with no fixed word
  // width.
  const std::string w151(151, 'a'), w600(600, 'b');
  EXPECT_EQ(str_sn3(w151 + " " + w600), (Words{w151, w600}));
  EXPECT_EQ(str_sn2("'" + w600 + "' x"), (Words{w600, "x"}));
  EXPECT_EQ(str_s(" " + w600), w600);
}

TEST(QuotedWords, QuotedTextIsOneWord)
{
  struct Case {
    std::string text;
    Words words;
  };
  // Quotes mark word boundaries even with no blank beside them ("x'y z'w" gives three words), and
  // '' gives one empty word. Inside quotes, tabs and leading blanks are kept and trailing blanks
  // dropped (' c  ' becomes " c").
  const Case cases[] = {
      {"ab 'c d' e", {"ab", "c d", "e"}},
      {"''", {""}},
      {"x'y z'w", {"x", "y z", "w"}},
      {"'a\tb' ' c  '", {"a\tb", " c"}},
      {"'a''b'", {"a", "b"}},
      {"plain words", {"plain", "words"}},
  };
  for (const Case& c : cases) EXPECT_EQ(str_sn2(c.text), c.words) << c.text;
}

TEST(QuotedWords, UnpairedLastQuoteIsAnOrdinaryCharacter)
{
  struct Case {
    std::string text;
    Words words;
  };
  // An odd quote count leaves the last quote unpaired, so it stays an ordinary character of its
  // word. Quote pairs before it still group text.
  const Case cases[] = {
      {"ab 'c d", {"ab", "'c", "d"}},
      {"'a' 'b c", {"a", "'b", "c"}},
      {"it's", {"it's"}},
      {"'", {"'"}},
  };
  for (const Case& c : cases) EXPECT_EQ(str_sn2(c.text), c.words) << c.text;
}

TEST(QuotedWords, ManyQuotesAreAllPaired)
{
  // 700 quoted words, each holding a blank, check that quote pairing has no fixed limit.
  std::string text;
  Words expected;
  for (int i = 0; i < 700; ++i) {  // 1,400 quotes
    text += "'w " + std::to_string(i) + "' ";
    expected.push_back("w " + std::to_string(i));
  }
  EXPECT_EQ(str_sn2(text), expected);
}

TEST(FieldSplitting, DelimiterClosesEachField)
{
  struct Case {
    std::string text;
    char delimiter;
    Words fields;
  };
  // The delimiter alone closes a field, so blanks never split. Each field loses trailing blanks
  // but keeps leading ones (" c"), a trailing delimiter adds an empty last field, and all-blank
  // text gives one empty field.
  const Case cases[] = {
      {"a,b,,c  ", ',', {"a", "b", "", "c"}},
      {"a ,", ',', {"a", ""}},
      {"   ", ',', {""}},
      {"P1:A B: c ", ':', {"P1", "A B", " c"}},
      {"no delimiter", '|', {"no delimiter"}},
  };
  for (const Case& c : cases) EXPECT_EQ(str_sn5(c.text, c.delimiter), c.fields) << c.text;
}

TEST(FieldSplitting, MoreFieldsThanAnyFixedCapacityAreAllReturned)
{
  std::string text;
  // 3000 numbers, each followed by ';', give 3001 fields, the last of them empty.
  for (int i = 0; i < 3000; ++i) text += std::to_string(i) + ";";
  const Words fields = str_sn5(text, ';');
  ASSERT_EQ(fields.size(), 3001u);
  EXPECT_EQ(fields[2999], "2999");
  EXPECT_EQ(fields[3000], "");
}

TEST(PatternPositions, EveryOccurrenceOfTheTrimmedPattern)
{
  struct Case {
    std::string text;
    std::string pattern;
    std::vector<int> positions;
  };
  // The pattern loses its trailing blanks before the search ("ab   " looks for "ab"). Positions
  // are 1-based and overlapping matches count, so "aa" in "aaaa" is found at 1, 2 and 3. A blank
  // pattern, or one longer than the text, finds nothing.
  const Case cases[] = {
      {"aaaa", "aa", {1, 2, 3}},
      {"ab ab  ", "ab   ", {1, 4}},
      {"ab", "   ", {}},
      {"ab", "abc", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(getpos2(c.text, c.pattern), c.positions) << c.text;

  // 1500 one-character matches are expected at positions 1..1500, more than a fixed-size list
  // would hold.
  std::vector<int> all(1500);
  for (int i = 0; i < 1500; ++i) all[i] = i + 1;
  EXPECT_EQ(getpos2(std::string(1500, '\''), "'"), all) << "more quotes than any fixed list";
}

TEST(NumbersFromText, IntegersAreRoundedHalvesAwayFromZero)
{
  struct Case {
    const char* text;
    int value;
  };
  // Each word is read as a real, then rounded half away from zero: -2.5 gives -3, 2.5 gives 3 and
  // -0.4 gives 0. Reading stops at a blank, comma or slash ("7,8" gives 7). D works as an exponent
  // marker, and a sign after the mantissa starts an exponent too ("1+2" gives 100).
  const Case cases[] = {
      {"12.6", 13}, {"-2.5", -3}, {"2.5", 3},     {" 3.7 x", 4}, {"1e3", 1000}, {"7,8", 7},  {"5/", 5},
      {"+4", 4},    {".5", 1},    {"1d2", 100},   {"1+2", 100},  {"2.e1", 20},  {"-0.4", 0}, {"\t42\t", 42},
  };
  for (const Case& c : cases) {
    int value = -99;
    EXPECT_EQ(str_i(c.text, value), 0) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(NumbersFromText, RefusedOrUnreadableWordsGiveTheErrorFlag)
{
  // Every text must return 1 and leave the output at -99. That covers empty text, a lone sign or
  // point, letters after digits, hex, inf, nan and out-of-range exponents. "3e10" is skipped for
  // reals only: it is too large for an int but is read as a float in the next test.
  const char* texts[] = {"N",  ",5",   "",   "   ", "E5",   "inf", "nan", "1e",     "12abc",
                         "-",  ".",    "/",  "d3",  "1..2", "1e3.", "3e10", "1e999", "\xfe" "5",
                         "*5", "- 5",  "0x1A"};
  for (const char* text : texts) {
    int i = -99;
    float r = -99.0f;
    EXPECT_EQ(str_i(text, i), 1) << text;
    EXPECT_EQ(i, -99) << text;
    if (std::string_view(text) != "3e10") {
      EXPECT_EQ(str_r(text, r), 1) << text;
      EXPECT_EQ(r, -99.0f) << text;
    }
  }
}

TEST(NumbersFromText, RealsInFreeFormat)
{
  struct Case {
    const char* text;
    float value;
  };
  // "1e-50" underflows and is accepted as 0, unlike "1e999", which is refused above.
  const Case cases[] = {
      {"3.7", 3.7f}, {"1e3", 1000.0f}, {"-0.5e-1", -0.05f}, {"1.5D+2", 150.0f}, {"1e-50", 0.0f}, {"3e10", 3e10f},
  };
  for (const Case& c : cases) {
    float value = -99.0f;
    EXPECT_EQ(str_r(c.text, value), 0) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  // Doubles keep what a float would lose and read what a float cannot hold.
  double d = -99.0;
  // str_d stops at the blank after "0.1D0" and must equal the double literal 0.1 exactly. 1e300 is
  // beyond float range.
  EXPECT_EQ(str_d(" 0.1D0 x", d), 0);
  EXPECT_EQ(d, 0.1);
  EXPECT_EQ(str_d("1e300", d), 0);
  EXPECT_EQ(d, 1e300);
  // A refused word leaves the output unchanged, so d still holds 1e300.
  EXPECT_EQ(str_d("nan", d), 1);
  EXPECT_EQ(d, 1e300);
}

TEST(NumbersFromText, SeveralWordsInOrder)
{
  int ints[3] = {0, 0, 0};
  // str_in fills only the three slots, ignoring "9", and rounds each word like str_i, so 2.4 gives
  // 2 and -3.5 gives -4.
  EXPECT_EQ(str_in("1 2.4 -3.5 9", ints), 0);
  EXPECT_EQ(std::vector<int>(ints, ints + 3), (std::vector<int>{1, 2, -4}));
  float reals[2] = {0, 0};
  EXPECT_EQ(str_rn(" 1.5\t-2", reals), 0);
  EXPECT_EQ(reals[0], 1.5f);
  EXPECT_EQ(reals[1], -2.0f);
  EXPECT_EQ(str_rn("1.5", reals), 1) << "a missing word";
  EXPECT_EQ(str_in("1 N 3", ints), 1) << "a refused word";

  std::vector<float> all;
  // str_rn2 reads every word into the vector. On a bad word it returns 1 and keeps the values read
  // before it. It replaces earlier contents, so "" leaves the vector empty.
  EXPECT_EQ(str_rn2("1.5 2 3e1", all), 0);
  EXPECT_EQ(all, (std::vector<float>{1.5f, 2.0f, 30.0f}));
  EXPECT_EQ(str_rn2("1 2 x 4", all), 1);
  EXPECT_EQ(all, (std::vector<float>{1.0f, 2.0f}));
  EXPECT_EQ(str_rn2("", all), 0);
  EXPECT_TRUE(all.empty());
}

TEST(NumbersFromText, ListOfRealsReadsFortyCharactersOfEachWord)
{
  // "1.5" and 37 zeros make 40 characters, so 'z' is the 41st. str_rn2 reads only the first 40
  // characters of a word and gets 1.5, but str_r sees the 'z' and fails.
  const std::string forty = "1.5" + std::string(37, '0');
  std::vector<float> values;
  EXPECT_EQ(str_rn2(forty + "z 2", values), 0);
  EXPECT_EQ(values, (std::vector<float>{1.5f, 2.0f}));
  float r = 0;
  EXPECT_EQ(str_r(forty + "z", r), 1) << "the single reader takes the whole word";
}

TEST(NumbersToText, IntegersRightAligned)
{
  struct Case {
    int value;
    int width;
    const char* text;
  };
  // A value that does not fit the width is shown as all asterisks: 1234 needs 4 characters, and -1
  // needs 2.
  const Case cases[] = {{5, 3, "  5"}, {-12, 3, "-12"}, {1234, 3, "***"}, {0, 1, "0"}, {-1, 1, "*"}};
  for (const Case& c : cases) EXPECT_EQ(i_str(c.value, c.width), c.text) << c.value << " in " << c.width;
  EXPECT_EQ(i_str(7, 99).size(), 99u);
}

TEST(NumbersToText, RealsInFixedPoint)
{
  struct Case {
    float value;
    int width;
    int decimals;
    const char* text;
  };
  // With 0 decimals the point is still written ("  0.", "  -3."). The leading zero is dropped only
  // when that is what lets the value fit (".26" in 3, "-.26" in 4, " 0.26" in 5), and rounding can
  // add a digit (9.96 gives "10.0"). Negative decimals print a rounded integer with no point (2.5
  // gives "  3", -2.5 gives " -3"). -0.3 keeps its sign as " -0.".
  const Case cases[] = {
      {0.0f, 4, 0, "  0."},       {123456.0f, 4, 0, "****"}, {3.14159f, 7, 3, "  3.142"},
      {-2.5f, 5, 0, "  -3."},     {-0.3f, 4, 0, " -0."},     {0.26f, 3, 2, ".26"},
      {-0.26f, 4, 2, "-.26"},     {0.26f, 5, 2, " 0.26"},    {9.96f, 4, 1, "10.0"},
      {0.55f, 1, 0, "*"},         {2.5f, 3, -1, "  3"},      {-2.5f, 3, -1, " -3"},
      {1e10f, 4, -1, "****"},     {1e20f, 5, -1, "*****"},   {1.0f, 2, 0, "1."},
      {0.0f, 2, 0, "0."},         {12.34f, 8, 4, " 12.3400"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(r_str(c.value, c.width, c.decimals), c.text) << c.value << " F" << c.width << "." << c.decimals;
}

TEST(WordSearch, WholeWordsOnly)
{
  struct Case {
    const char* text;
    const char* pattern;
    int position;
  };
  // indexw trims blanks and tabs from the pattern and gives the 1-based position of a match only
  // where blanks or the text ends surround it, or 0. "XATOM ATOM x" skips the embedded match and
  // finds 7. A tab before the word in the text ("A\tATOM") is not such a boundary.
  const Case cases[] = {
      {"HETATM ATOM", "ATOM", 8}, {"ATOMS", "ATOM", 0},       {"ATOM", "ATOM  ", 1},    {"XATOM ATOM x", "ATOM", 7},
      {"A\tATOM", "ATOM", 0},     {"ab cd", " \tcd ", 4},    {"ab", "   ", 0},         {"ab", "", 0},
      {"a b", "a b", 1},          {"", "a", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(indexw(c.text, c.pattern), c.position) << c.text << " / " << c.pattern;

  // strgin ignores case but not word boundaries. In the next rows "KEY" sits at 522..524, past the
  // first 512 characters, and "key" at 502..504, within them.
  EXPECT_TRUE(strgin("hetatm atom", "ATOM"));
  EXPECT_FALSE(strgin("ATOMS", "atom"));
  const std::string far = std::string(520, 'x') + " KEY";
  EXPECT_FALSE(strgin(far, "key")) << "only the first 512 characters are compared";
  EXPECT_TRUE(strgin(std::string(500, 'x') + " key", "KEY"));
  // string_compare ignores leading and trailing blanks but not inner ones.
  EXPECT_TRUE(string_compare("  abc  ", "abc"));
  EXPECT_FALSE(string_compare("a bc", "abc"));
}

TEST(WordSearch, WordLists)
{
  const std::vector<FixedText<6>> list = {FixedText<6>("CA"), FixedText<6>("CB"), FixedText<6>("N CA"),
                                          FixedText<6>("ca")};
  // Results are 1-based list indices, 0 when nothing matches. Trailing blanks of the word don't
  // matter ("CB  " finds 2), and a partial word such as "C" is no match.
  EXPECT_EQ(ifindword("CB  ", list), 2);
  EXPECT_EQ(ifindword("C", list), 0);
  EXPECT_EQ(ifind3word("A ", list), 1);
  EXPECT_EQ(ifind3word("A", std::vector<std::string>{"XX", "BA"}), 2);
  EXPECT_EQ(ifind2word(" CA", list), 1);
  EXPECT_EQ(ifind6word("CA", list), 3);
  // ifind5word ignores case, so "Ca" finds entry 1 before "ca" at 4.
  EXPECT_EQ(ifind5word("Ca", list), 1);
  EXPECT_EQ(ifind6word("ZZ", list), 0);

  trv::test::LogCapture log;
  int indices[3] = {-7, -7, -7};
  // Found words get their 1-based index. "XX" is not found, so its slot keeps -7 and one error
  // record names it.
  ifindwordn(std::vector<std::string_view>{"CB", "XX", "ca"}, list, indices);
  EXPECT_EQ(std::vector<int>(indices, indices + 3), (std::vector<int>{2, -7, 4}));
  EXPECT_EQ(log.records(), Words{"Error[ifindwordn]: Word not found in array; XX"});
}

TEST(TextEdits, InPlaceEditsKeepTheLength)
{
  struct Case {
    void (*edit)(std::span<char>);
    const char* before;
    const char* after;
  };
  // Every edit keeps the buffer length. upper and lower change only ASCII letters (0xe9 stays),
  // rmblanks packs the non-blanks left and pads with blanks, and remove_file_extension blanks from
  // the last dot on. In these rows a name whose text before the last dot is empty or only dots is
  // left as it is.
  const Case cases[] = {
      {upper, "ab c1\xe9z ", "AB C1\xe9Z "},
      {lower, "AB c1Z ", "ab c1z "},
      {substab, "a\tb\t  ", "a b   "},
      {rmblanks, " a b  c  ", "abc      "},
      {remove_file_extension, "a.b.pdb  ", "a.b      "},
      {remove_file_extension, ".hidden ", ".hidden "},
      {remove_file_extension, ".       ", ".       "},
      {remove_file_extension, "..      ", "..      "},
      {remove_file_extension, "..x     ", "..x     "},
      {remove_file_extension, "noext   ", "noext   "},
      {remove_file_extension, "a.      ", "a       "},
  };
  for (const Case& c : cases) {
    std::string text = c.before;
    c.edit(text);
    EXPECT_EQ(text, c.after) << '"' << c.before << '"';
  }
  // FixedText<8> goes through the same edits, and padded() shows all eight characters.
  FixedText<8> t("ab.pdb");
  upper(t);
  remove_file_extension(t);
  EXPECT_EQ(t.padded(), "AB      ");
}

TEST(TextEdits, JoiningAndCutting)
{
  // concat joins the first text without trailing blanks to the second without leading or trailing
  // ones. upper2 returns the text in capitals with trailing blanks dropped.
  EXPECT_EQ(concat("abc  ", "  de f  "), "abcde f");
  EXPECT_EQ(upper2("ab c  "), "AB C");

  struct Case {
    bool strip_b;
    const char* a;
    std::size_t length;
    const char* b;
    const char* result;
  };
  // addstr appends b without its blanks and add2str appends b as it is. Both write after a's
  // trimmed text and cut at a's length: with length 8, add2str gives "abc" + "  de  " = "abc  de
  // ", and addstr of "defgh" into 6 gives "abcdef".
  const Case cases[] = {
      {true, "abc", 8, "  de  ", "abcde   "},   {true, "abc", 6, "  defgh ", "abcdef"},
      {false, "abc", 8, "  de  ", "abc  de "},  {false, "abc", 4, "de", "abcd"},
      {true, "", 3, "x", "x  "},
  };
  for (const Case& c : cases) {
    std::string a = buffer_of(c.a, c.length);
    c.strip_b ? addstr(a, c.b) : add2str(a, c.b);
    EXPECT_EQ(a, c.result);
  }

  EXPECT_EQ(right_side("abc def  ", 4), "def");
  // A count beyond the text returns it whole and 0 returns "". Counts above 64 end the run, as
  // tested below.
  EXPECT_EQ(right_side("abc", 10), "abc");
  EXPECT_EQ(right_side("abcdef", 0), "");
}

TEST(Substitution, EveryOccurrenceScanningOnAfterTheInsertion)
{
  struct Case {
    const char* text;
    std::size_t length;
    const char* old_text;
    const char* new_text;
    const char* result;
  };
  // Each occurrence is replaced and the scan resumes after the inserted text, so "a"→"aa" on "aaa"
  // ends with six a's. Trailing blanks of old_text are dropped ("a  " matches "a"). Deletion
  // shifts the rest left and pads with blanks. "a-b-c" grows from 5 to 7 characters and is padded
  // to 8.
  const Case cases[] = {
      {"a-b-c", 8, "-", "--", "a--b--c "},  {"aaa", 6, "a", "aa", "aaaaaa"}, {"x.y", 6, ".", " . ", "x . y "},
      {"a b", 4, "a  ", "c", "c b "},      {"abc", 5, "z", "q", "abc  "},   {"a--b", 4, "--", "", "ab  "},
      {"aXbX", 4, "X", "", "ab  "},
  };
  for (const Case& c : cases) {
    std::string text = buffer_of(c.text, c.length);
    subs2(text, c.old_text, c.new_text);
    EXPECT_EQ(text, c.result) << c.text << ": " << c.old_text << " -> " << c.new_text;
  }
  std::string text = buffer_of("abcdef", 8);
  // In this row "cd" becomes "XYZ", and the tail moves right within the 8 characters.
  subs(text, 2, 2, "XYZ");
  EXPECT_EQ(text, "abXYZef ");

  std::vector<FixedText<6>> many = {FixedText<6>("a.b"), FixedText<6>("..")};
  // subs2n applies the same substitution to each entry of the list.
  subs2n(many, ".", "_");
  EXPECT_EQ(many[0].padded(), "a_b   ");
  EXPECT_EQ(many[1].padded(), "__    ");
}

TEST(SubstitutionDeathTest, ImpossibleSubstitutionsEndTheRun)
{
  struct Case {
    const char* name;
    void (*run)();
    const char* message;
  };
  // Each case ends the run with code 1: the result would pass the buffer length, the range passes
  // the text, the text is 16385 characters long, or the old text is blank. log_to_stderr makes the
  // message visible to EXPECT_EXIT.
  const Case cases[] = {
      {"too short",
       [] {
         std::string t = buffer_of("a.b", 4);
         subs2(t, ".", "...");
       },
       "subs____E> Too short for the substitution.\n*** ABNORMAL TERMINATION"},
      {"out of range",
       [] {
         std::string t = buffer_of("abc", 6);
         subs(t, 2, 3, "x");
       },
       "subs____E> Substitution out of range.\n*** ABNORMAL TERMINATION"},
      {"long tail",
       [] {
         std::string t = "x" + std::string(16384, 'y');
         subs2(t, "x", "z");
       },
       "subs____E> Increase MAXSTR.\n*** ABNORMAL TERMINATION"},
      {"blank old text",
       [] {
         std::string t = "abc";
         subs2(t, "  ", "z");
       },
       "FATAL error: assertion"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          trv::test::log_to_stderr();
          c.run();
        },
        ExitedWithCode(1), HasSubstr(c.message))
        << c.name;
  }
  // 16384 characters in all is still accepted, the size just below the "Increase MAXSTR" case.
  std::string fits = "x" + std::string(16383, 'y');
  subs2(fits, "x", "z");
  EXPECT_EQ(fits[0], 'z');
}

TEST(NumbersToTextDeathTest, WidthOutOfRangeEndsTheRun)
{
  // Widths 0 and 100 both end the run, while 1 and 99 are accepted above.
  for (int width : {0, 100}) {
    EXPECT_EXIT(
        {
          trv::test::log_to_stderr();
          i_str(1, width);
        },
        ExitedWithCode(1), HasSubstr("i_str___E> npre out of range: " + std::to_string(width) + "\n"));
  }
  EXPECT_EXIT(
      {
        trv::test::log_to_stderr();
        r_str(1.0f, 0, 2);
      },
      ExitedWithCode(1), HasSubstr("FATAL error: assertion width >= 1 failed in string_routines"));
  EXPECT_EXIT(
      {
        trv::test::log_to_stderr();
        right_side("abc", 65);
      },
      ExitedWithCode(1), HasSubstr("FATAL error: assertion n <= 64"));
}
