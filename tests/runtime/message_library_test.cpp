/*
 * Checks rdmsg_, which reads a message library file into the shared top_common tables: for each
 * message number a level, an error class, a 1-based start in a shared text pool, and a length.
 * Library writes the given text to a temporary file and runs rdmsg_ on it. The helpers read entry
 * n back at index n - 1. The second part loads the project's own library and checks it against
 * .tsv manifests that list, for each writer, the message number, routine, class word and
 * placeholders passed.
 */
#include "runtime/message_library.hpp"
#include "runtime/top_common.hpp"
#include "support/file_fixture.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tc = trv::top_common;
using trv::test::LogCapture;
using trv::test::TempDir;

namespace {

// Writes `content` as a message library and reads it into the tables.
struct Library {
  // The temporary directory lives as long as the Library, so the file stays readable for the
  // reports that name its path.
  TempDir dir;
  std::string path;
  // ierr starts at -1, so the tests can tell 0 (success) and 1 (failure) apart from a call that
  // never sets it.
  int ierr = -1;

  explicit Library(const std::string& content)
  {
    trv::test::install_log_handler();
    path = dir.write("messages.lib", content).string();
    // rdmsg_ fills the shared top_common tables, so each Library replaces what the previous read
    // left there.
    trv::rdmsg_(path, tc::max_messages, tc::max_message_chars, tc::msg_level, tc::msg_err_type, tc::msg_i1,
                tc::msgs, tc::msg_len, ierr);
  }
};

// A level of 0 marks an undefined message, and defined_count counts the nonzero levels.
int level(int number) { return tc::msg_level[number - 1]; }
int err_type(int number) { return tc::msg_err_type[number - 1]; }
std::string text(int number)
{
  // msg_i1 is 1-based. For example, a message starting at 64001 is read from offset 64000 of the
  // pool.
  return std::string(tc::msgs.data() + tc::msg_i1[number - 1] - 1, tc::msg_len[number - 1]);
}
int defined_count()
{
  int n = 0;
  for (int l : tc::msg_level) n += l != 0;
  return n;
}

}  // namespace

TEST(MessageLibrary, EmptyOrCommentOnlyFilesDefineNothing)
{
  for (const char* content : {"", "# only a comment\n", "/* spans\n lines */ # and more\n\n"}) {
    SCOPED_TRACE(content);
    // Stale values planted in entry 1 must read 0 afterwards, so rdmsg_ clears the tables even
    // when the file defines nothing.
    tc::msg_level[0] = 2;  // left over from an earlier read
    tc::msg_i1[0] = 5;
    Library lib(content);
    EXPECT_EQ(lib.ierr, 0);
    EXPECT_EQ(defined_count(), 0);
    EXPECT_EQ(tc::msg_i1[0], 0);
  }
}

TEST(MessageLibrary, ClassWordsSetLevelAndErrorClassInAnyCase)
{
  struct Case {
    const char* word;
    int level;
    int err_type;
  };
  // Class words match in any case. Output, Note and Warning give levels 1 to 3, and error words
  // give level 4 with an error class in the order of class_word's list: IOError 1, ValueError 7,
  // UnicodeError 12, TarvesseError 13.
  const Case cases[] = {{"Output", 1, 0},       {"NOTE", 2, 0},         {"warning", 3, 0},
                        {"ZeroDivisionError", 4, 0}, {"ioerror", 4, 1}, {"ValueError", 4, 7},
                        {"UnicodeError", 4, 12}, {"TarvesseError", 4, 13}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    Library lib(std::string("17 ") + c.word + " 'x'\n");
    ASSERT_EQ(lib.ierr, 0);
    EXPECT_EQ(level(17), c.level);
    EXPECT_EQ(err_type(17), c.err_type);
  }
}

// 1000 is still accepted, and entries need not be in order. 1001 and 0 fail with ierr 1 and error
// code 6, and the report both reaches the log and fills the error record.
TEST(MessageLibrary, NumbersOutsideOneToThousandAreRefused)
{
  {
    Library lib("1000 Note 'last'\n1 Note 'first'\n");
    EXPECT_EQ(lib.ierr, 0);
    EXPECT_EQ(text(1000), "last");
    EXPECT_EQ(text(1), "first");
  }
  for (const char* number : {"1001", "0"}) {
    LogCapture log;
    Library lib(std::string(number) + " Note 'x'\n");
    EXPECT_EQ(lib.ierr, 1);
    const std::string expected = std::string("rdmsg______E> Message index ") + number + " out of range 1-1000\n";
    EXPECT_EQ(trv::test::current_error().code, 6);
    EXPECT_EQ(trv::test::current_error().message, expected);
    EXPECT_TRUE(log.contains(expected));
  }
}

// Two 64000-character texts fill the 128000-character pool exactly, so the second starts at 64001.
// One more character fails with code 13 and leaves entry 2 undefined.
TEST(MessageLibrary, TextPoolHoldsExactly128000Characters)
{
  const std::string half(64000, 'a');
  {
    Library lib("1 Note '" + half + "'\n2 Note '" + half + "'\n");
    EXPECT_EQ(lib.ierr, 0);
    EXPECT_EQ(tc::msg_i1[1], 64001);
    EXPECT_EQ(text(2), half);
  }
  {
    Library lib("1 Note '" + half + "'\n2 Note '" + half + "b'\n");
    EXPECT_EQ(lib.ierr, 1);
    EXPECT_EQ(trv::test::current_error().code, 13);
    EXPECT_EQ(trv::test::current_error().message, "rdmsg______E> Too many characters in the message lib\n");
    // The entry that did not fit is not left pointing past the pool.
    EXPECT_EQ(level(2), 0);
  }
}

TEST(MessageLibrary, NumbersFollowTheScannerRules)
{
  // Numbers are read like C integer literals: a leading 0 means octal (010 is 8), and 0x means hex
  // (0x10 is 16).
  Library lib("010 Note 'octal'\n0x10 Note 'hex'\n");
  ASSERT_EQ(lib.ierr, 0);
  EXPECT_EQ(text(8), "octal");
  EXPECT_EQ(text(16), "hex");
  EXPECT_EQ(defined_count(), 2);
}

TEST(MessageLibrary, EmptyTextAndRedefinition)
{
  // An empty text defines message 3 with length 0. Redefining 4 replaces its level and text, but
  // the new text is appended: "first" takes pool positions 1 to 5, so "second" starts at 6.
  Library lib("3 Note \"\"\n4 Note 'first'\n4 Warning 'second'\n");
  ASSERT_EQ(lib.ierr, 0);
  EXPECT_EQ(level(3), 2);
  EXPECT_EQ(tc::msg_len[2], 0);
  EXPECT_EQ(level(4), 3);
  EXPECT_EQ(text(4), "second");
  // The first text of 4 stays in the pool and counts against it.
  EXPECT_EQ(tc::msg_i1[3], 6);
}

TEST(MessageLibrary, SingleQuotesAreLiteralAndDoubleQuotesDecodeEscapes)
{
  // Single-quoted text is kept as written, backslashes and @I1 included. Double-quoted text
  // decodes \n, \t, \\, \" and the octal escape \101, which the test expects as "A".
  Library lib("1 Note 'a\\nb @I1'\n2 Note \"a\\nb\\t\\\\\\\"\\101\"\n");
  ASSERT_EQ(lib.ierr, 0);
  EXPECT_EQ(text(1), "a\\nb @I1");
  EXPECT_EQ(text(2), "a\nb\t\\\"A");
}

// Malformed files: each fails with the scanner's report framed by the file
// name, line and position, class 13, and the flag set.
TEST(MessageLibrary, MalformedFilesFailWithFileLineAndPosition)
{
  struct Case {
    const char* name;
    std::string content;
    int line;
  };
  const Case cases[] = {
      {"float where a number is due", "1 Note 'a'\n2.5 Note 'b'\n", 2},
      {"class word missing", "1 'a'\n", 1},
      {"unknown class word", "1 Notice 'a'\n", 1},
      {"text missing", "1 Note\n\n2 Note 'b'\n", 3},
      {"unterminated string", "1 Note 'a\n", 2},
      {"unterminated comment", "1 Note 'a' /* open\n", 2},
      {"binary byte", std::string("1 Note 'a'\n\x01\x02 Note 'b'\n"), 2},
      {"NUL byte", std::string("1 Note 'a'\n\0 2 Note 'b'\n", 24), 2},
      {"huge number", "4294967297 Note 'wraps to 1'\n", 1},
      {"number beyond 64 bits", "99999999999999999999999 Note 'x'\n", 1},
      {"negative number", "-5 Note 'x'\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Library lib(c.content);
    EXPECT_EQ(lib.ierr, 1);
    const auto err = trv::test::current_error();
    EXPECT_EQ(err.code, 13);
    // rfind with position 0 returns 0 only when the message starts with this frame.
    const std::string frame = "rdmsg______E> " + lib.path + ":" + std::to_string(c.line) + ":";
    EXPECT_EQ(err.message.rfind(frame, 0), 0u) << err.message;
    // Each failure must log exactly one record.
    EXPECT_EQ(log.records().size(), 1u) << log.text();
  }
}

TEST(MessageLibrary, FloatReportNamesWhatWasExpected)
{
  Library lib("2.5 Note 'b'\n");
  const auto err = trv::test::current_error();
  // The report quotes the offending token.
  EXPECT_EQ(err.message.rfind("rdmsg______E> " + lib.path + ":1:", 0), 0u) << err.message;
  EXPECT_NE(err.message.find("2.5"), std::string::npos) << err.message;
}

// The library is named without ".gz" although only the compressed file exists. ierr starts at 1 so
// that success must reset it, and the test is skipped without gzip.
TEST(MessageLibrary, CompressedLibraryIsRead)
{
  if (!trv::test::have_program("gzip")) GTEST_SKIP() << "gzip not found";
  TempDir dir;
  const auto plain = dir.write("messages.lib", "5 Note 'five'\n").string();
  ASSERT_TRUE(trv::test::filter_file("gzip -c", plain, plain + ".gz"));
  std::filesystem::remove(plain);
  trv::test::install_log_handler();
  int ierr = 1;
  trv::rdmsg_(plain, tc::max_messages, tc::max_message_chars, tc::msg_level, tc::msg_err_type, tc::msg_i1, tc::msgs,
              tc::msg_len, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(text(5), "five");
}

TEST(MessageLibrary, MissingFileFails)
{
  TempDir dir;
  int ierr = 0;
  // The path is passed with trailing blanks added, and the missing file must still fail with ierr
  // 1 and error code 1.
  trv::rdmsg_((dir / "none.lib").string() + "   ", tc::max_messages, tc::max_message_chars, tc::msg_level,
              tc::msg_err_type, tc::msg_i1, tc::msgs, tc::msg_len, ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(trv::test::current_error().code, 1);
}

// --- the project's library against the message manifests ---

namespace {

// The class word of a defined message, as the library spells it.
std::string class_word(int number)
{
  // The list is indexed by err_type, so its order must match the classes rdmsg_ assigns, such as
  // IOError 1 and ValueError 7 in the class-word test.
  static const char* const errors[] = {"ZeroDivisionError",   "IOError",       "MemoryError",
                                       "EOFError",            "TypeError",     "NotImplementedError",
                                       "IndexError",          "ValueError",    "FileFormatError",
                                       "OverflowError",       "StatisticsError", "SequenceMismatchError",
                                       "UnicodeError",        "TarvesseError"};
  // A level outside 1 to 4, including an undefined message, gives an empty word.
  switch (level(number)) {
  case 1: return "Output";
  case 2: return "Note";
  case 3: return "Warning";
  case 4: return errors[err_type(number)];
  default: return "";
  }
}

// The placeholders ("I1", "s2", ...) that a text holds.
std::set<std::string> placeholders_of(const std::string& t)
{
  std::set<std::string> found;
  // A placeholder is '@' followed by two characters, and k skips past them. An '@' within the last
  // two characters is ignored. For example, in "a @I1" (size 5), k is 2 and gives "I1".
  for (std::size_t k = 0; k + 2 < t.size(); ++k)
    if (t[k] == '@') {
      found.insert(t.substr(k + 1, 2));
      k += 2;
    }
  return found;
}

bool valid_placeholder(const std::string& p)
{
  if (p.size() != 2) return false;
  const std::string_view singles = "IRSL", arrays = "irsl";
  const char letter = p[0], digit = p[1];
  if (letter == 'I') return digit >= '1' && digit <= '5';
  if (singles.find(letter) != std::string_view::npos) return digit >= '1' && digit <= '4';
  if (arrays.find(letter) != std::string_view::npos) return digit >= '1' && digit <= '3';
  return false;
}

struct ManifestRow {
  std::string where;  // file:line
  int number = 0;
  std::string routine, class_name;
  std::set<std::string> placeholders;
};

// Reads every .tsv file in the data directory, skipping empty lines and lines starting with '#'.
// Fields are split on tabs, and a row with three fields gets an empty placeholder field. Bad rows
// are added to problems and skipped, so all problems are reported at once.
std::vector<ManifestRow> read_manifests(std::vector<std::string>& problems)
{
  std::vector<ManifestRow> rows;
  const auto dir = std::filesystem::path(TRV_TEST_DATA_DIR) / "messages";
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".tsv") continue;
    std::ifstream in(entry.path());
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      const std::string where = entry.path().filename().string() + ":" + std::to_string(n);
      if (line.empty() || line[0] == '#') continue;
      std::vector<std::string> fields;
      std::stringstream ss(line);
      for (std::string f; std::getline(ss, f, '\t');) fields.push_back(f);
      if (fields.size() == 3) fields.emplace_back();
      // A row is refused when it does not have four fields, when the routine is empty, or when the
      // number is empty or not all digits.
      if (fields.size() != 4 || fields[1].empty() || fields[0].find_first_not_of("0123456789") != std::string::npos ||
          fields[0].empty()) {
        problems.push_back(where + ": not 'number<TAB>routine<TAB>class<TAB>placeholders'");
        continue;
      }
      ManifestRow row{where, std::stoi(fields[0]), fields[1], fields[2], {}};
      std::stringstream ps(fields[3]);
      for (std::string p; ps >> p;) {
        // An unknown placeholder is still kept in the row, so the comparison with the text reports
        // it as well.
        if (!valid_placeholder(p)) problems.push_back(where + ": no such placeholder " + p);
        row.placeholders.insert(p);
      }
      rows.push_back(row);
    }
  }
  return rows;
}

}  // namespace

// Every message the code writes (one manifest row per writer) is defined
// with the writer's class, and its text has a placeholder for every value
// the writer passes; every placeholder of a text is passed by some writer.
TEST(MessageManifest, LibraryDefinesEveryWrittenMessage)
{
  // Loads the project's messages.lib into the same shared tables that level and text read.
  trv::test::load_messages();
  std::vector<std::string> problems;
  const auto rows = read_manifests(problems);
  EXPECT_FALSE(rows.empty());

  // Collects, for each number, the placeholders passed by all rows, so the reverse check accepts a
  // placeholder that any writer passes.
  std::map<int, std::set<std::string>> passed;
  for (const auto& row : rows) {
    const std::string head = row.where + ": message " + std::to_string(row.number) + " (" + row.routine + ")";
    // The continue also keeps level and text from indexing outside the tables for an out-of-range
    // number.
    if (row.number < 1 || row.number > tc::max_messages || level(row.number) == 0) {
      problems.push_back(head + " is not defined in messages.lib");
      continue;
    }
    if (class_word(row.number) != row.class_name)
      problems.push_back(head + " has class " + class_word(row.number) + " in messages.lib, not " + row.class_name);
    const auto in_text = placeholders_of(text(row.number));
    for (const auto& p : row.placeholders)
      if (!in_text.count(p)) problems.push_back(head + " passes @" + p + ", which its text lacks");
    passed[row.number].insert(row.placeholders.begin(), row.placeholders.end());
  }
  for (const auto& [number, values] : passed)
    for (const auto& p : placeholders_of(text(number)))
      if (!values.count(p))
        problems.push_back("message " + std::to_string(number) + ": its text has @" + p +
                           ", which no manifest row passes");

  // All problems are joined into one failure message.
  std::string all;
  for (const auto& p : problems) all += p + "\n";
  EXPECT_TRUE(problems.empty()) << all;
}
