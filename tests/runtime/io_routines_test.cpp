/*
 * Tests message output and line I/O. rdmsg_ fills the top_common tables from a message library.
 * wrtmsg looks a number up there, fills its @ placeholders from typed value lists and prefixes the
 * routine name, the number and a level mark; it then either logs the lines or, for error levels,
 * records them as the current error. Whether anything is written depends on the log switch for the
 * message's level, which LogSwitch sets for one test and then restores.
 */
#include "runtime/io_routines.hpp"

#include "runtime/failure.hpp"
#include "runtime/fixed_text.hpp"
#include "runtime/trv_file.hpp"
#include "runtime/message_library.hpp"
#include "runtime/top_common.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace io = trv::io_routines;
namespace tc = trv::top_common;
using trv::test::LogCapture;
using trv::test::TempDir;

namespace {

// Reads a message library holding `content` into the tables.
void load_library(const std::string& content)
{
  trv::test::install_log_handler();
  TempDir dir;
  int ierr = 1;
  // ierr starts at 1, so the assertion below shows that rdmsg_ reported success.
  trv::rdmsg_(dir.write("messages.lib", content).string(), tc::max_messages, tc::max_message_chars, tc::msg_level,
              tc::msg_err_type, tc::msg_i1, tc::msgs, tc::msg_len, ierr);
  ASSERT_EQ(ierr, 0);
}

// Sets the switch of level index+1 for the lifetime of the object.
struct LogSwitch {
  int index, old;
  // The old value is saved before the switch is set, so the destructor restores it even when an
  // assertion ends the test early.
  LogSwitch(int index_, int value) : index(index_), old(trv_log_get(index_)) { trv_log_set(index, value); }
  ~LogSwitch() { trv_log_set(index, old); }
};

}  // namespace

TEST(MessagePrefix, RoutineNumberAndLevelMark)
{
  load_library("224 Note 'Open@S1'\n5 Warning 'five'\n1000 Output 'thousand'\n20 ValueError 'bad'\n");
  LogSwitch notes(1, 1);
  struct Case {
    int number;
    const char* routine;
    const char* expected;
  };
  // The prefix has 14 columns. The routine name and the number share 11 of them, with underscores
  // filling the gap, and the level mark and "> " follow. The name is trimmed and cut to seven
  // letters, as "readdat" shows. The mark is W for warnings, E for errors and an underscore for
  // notes and output, and @S1 inserts a blank and then the string.
  const Case cases[] = {
      {224, "openf", "openf___224_> Open /a/b"},
      {224, "readdatalinef", "readdat_224_> Open /a/b"},
      {224, "", "________224_> Open /a/b"},
      {224, "ab   ", "ab______224_> Open /a/b"},
      {5, "x", "x_________5W> five"},
      {1000, "x", "x______1000_> thousand"},
      {20, "x", "x________20E> bad"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    LogCapture log;
    io::wrtmsg(c.number, c.routine, {.S = {"/a/b"}});
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0], c.expected);
  }
}

TEST(MessagePlaceholders, EachLetterTakesItsColumns)
{
  const int three[] = {1, 2, 3};
  const int none[] = {0};
  const float half[] = {0.5f};
  const std::string_view words[] = {"a  ", "bc"};
  const bool flags[] = {true, false};
  struct Case {
    const char* text;
    io::msg_values values;
    const char* expected;
  };
  // Upper-case letters take one value by position, and lower-case letters take a whole array. An
  // integer uses a blank and 7 columns, and a real uses a blank and 12 columns with four decimals,
  // so -12345678 needs nine columns and shows asterisks. A missing value leaves those blanks for
  // I, R and L. Missing strings and arrays, unknown letters and an unclosed placeholder add
  // nothing.
  const std::vector<Case> cases = {
      {"[@I1]", {.I = {42}}, "[      42]"},
      {"[@I1]", {}, "[        ]"},
      {"[@I3]", {.I = {1, 2, -3}}, "[      -3]"},
      {"[@I1]", {.I = {-12345678}}, "[ *******]"},
      {"[@I6]", {.I = {1, 2, 3, 4, 5}}, "[        ]"},
      {"[@R1]", {.R = {1.5f}}, "[       1.5000]"},
      {"[@R2]", {.R = {0.0f, -2.25f}}, "[      -2.2500]"},
      {"[@R1]", {.R = {1.0e12f}}, "[ ************]"},
      {"[@R1]", {}, "[             ]"},
      {"[@S1]", {.S = {"ab   "}}, "[ ab]"},
      {"[@S4]", {.S = {"a", "b", "c", "d"}}, "[ d]"},
      {"[@S1]", {}, "[]"},
      {"[@S5]", {.S = {"a"}}, "[]"},
      {"[@L1]", {.L = {true}}, "[ T]"},
      {"[@L1]", {.L = {false}}, "[ F]"},
      {"[@L1]", {}, "[  ]"},
      {"[@L5]", {.L = {true}}, "[  ]"},
      {"[@i1]", {.i = {three}}, "[       1       2       3]"},
      {"[@i1]", {.i = {std::span<const int>(none, 0)}}, "[]"},
      {"[@i1]", {}, "[]"},
      {"[@i4]", {.i = {three}}, "[]"},
      {"[@r1]", {.r = {half}}, "[       0.5000]"},
      {"[@s1]", {.s = {words}}, "[ a bc]"},
      {"[@l1]", {.l = {flags}}, "[ T F]"},
      {"[@x1]", {.I = {1}}, "[]"},
      {"[@@@]", {}, "[]"},
      {"a@I1b@S1c", {.I = {7}, .S = {"s"}}, "a       7b sc"},
      {"[@I", {}, "["},
  };
  std::string lib;
  // Case k becomes message 100+k in one library, so each row is written under its own number.
  for (std::size_t k = 0; k < cases.size(); ++k)
    lib += std::to_string(100 + k) + " Output '" + cases[k].text + "'\n";
  load_library(lib);
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].text);
    LogCapture log;
    io::wrtmsg(static_cast<int>(100 + k), "p", cases[k].values);
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0].substr(14), cases[k].expected);
  }
}

TEST(MessageLines, LineBreaksStartIndentedRecords)
{
  // The escapes inside the double-quoted library text start new records indented by 14 blanks, and
  // a trailing line feed adds no empty record.
  load_library("1 Output \"first\\nsecond\\n\"\n2 Output \"a\\nb\\rc\"\n");
  LogCapture log;
  io::wrtmsg(1, "p");
  EXPECT_EQ(log.records(), (std::vector<std::string>{"p_________1_> first", "              second"}));
  log.clear();
  // A carriage return ends the line before any line feed does.
  io::wrtmsg(2, "p");
  // Because a carriage return is present, the line feed before it stays inside the first record.
  EXPECT_EQ(log.records(), (std::vector<std::string>{"p_________2_> a\nb", "              c"}));
}

TEST(MessageErrors, ErrorReplacesTheRecordAlsoWhenNotWritten)
{
  load_library("20 ValueError \"bad\\nvalue@S1\"\n224 Note 'Open@S1'\n");
  // With the error switch off nothing is logged, yet the ValueError still becomes the current
  // error, with its line break joined into a blank.
  LogSwitch errors(3, 0);
  LogCapture log;
  io::wrtmsg(20, "check", {.S = {"x"}});
  EXPECT_TRUE(log.records().empty());
  const auto err = trv::test::current_error();
  EXPECT_EQ(err.code, 7);
  EXPECT_EQ(err.message, "check____20E> bad value x");
}

TEST(MessageErrors, SwitchedOffNoteLeavesEverythingAlone)
{
  load_library("224 Note 'Open@S1'\n");
  trv_logerror("before", 1, "kept");
  LogCapture log;
  // With notes off, wrt_msg is false, nothing is logged, and the error recorded by trv_logerror
  // stays in place.
  EXPECT_FALSE(io::wrt_msg(224));
  io::wrtmsg(224, "openf", {.S = {"/a"}});
  EXPECT_TRUE(log.records().empty());
  EXPECT_EQ(trv::test::current_error().message, "before_____E> kept\n");
  LogSwitch notes(1, 1);
  EXPECT_TRUE(io::wrt_msg(224));
}

TEST(MessageErrors, WrtmsgFailWritesThenThrows)
{
  load_library("20 ValueError 'bad'\n");
  EXPECT_THROW(io::wrtmsg_fail(20, "x"), trv::Failure);
  EXPECT_EQ(trv::test::current_error().message, "x________20E> bad");
}

TEST(MessageLimits, LongCompositionsAreCut)
{
  load_library("20 ValueError '@s1'\n21 ValueError '@i1'\n");
  const std::vector<std::string> texts(1000, std::string(20, 'w'));
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  // A thousand 20-letter strings would compose to about 21000 characters, so the recorded message
  // is cut at 16384. For integers, only 999 of the thousand 8-column values follow the 14-column
  // prefix.
  io::wrtmsg(20, "x", {.s = {views}});
  EXPECT_EQ(trv::test::current_error().message.size(), 16384u);

  const std::vector<int> many(1000, 1);
  io::wrtmsg(21, "x", {.i = {many}});
  EXPECT_EQ(trv::test::current_error().message.size(), 14u + 999u * 8u);
}

TEST(MessageLevels, WrtLevelIsTheSwitch)
{
  // Level n reads switch n-1. Levels 0 and 6 fall outside and give 0, and numbers 0 and 1001 are
  // never writable.
  EXPECT_EQ(io::wrt_level(1), trv_log_get(0));
  EXPECT_EQ(io::wrt_level(0), 0);
  EXPECT_EQ(io::wrt_level(6), 0);
  EXPECT_FALSE(io::wrt_msg(0));
  EXPECT_FALSE(io::wrt_msg(1001));
}

TEST(MessageDeathTest, UndefinedNumberEndsTheProcess)
{
  // Inside the child, logging goes to stderr so that EXPECT_EXIT can match the text. Number 300
  // has no entry and so gets level 0, while number 0 fails the index check; both end with exit
  // code 1.
  EXPECT_EXIT(
      {
        trv::test::log_to_stderr();
        io::wrtmsg(300, "x");
      },
      testing::ExitedWithCode(1),
      "wrtmsg____E> msg_level out of range:      0\n"
      "             possibly because the message is undefined in messages.lib\n"
      "\\*\\*\\* ABNORMAL TERMINATION");
  EXPECT_EXIT(
      {
        trv::test::log_to_stderr();
        io::wrtmsg(0, "x");
      },
      testing::ExitedWithCode(1), "wrtmsg____E> msg_index out of range      0\n");
}


// ---- data lines ----

TEST(DataLines, CommentLinesAreSkippedAndBlankLinesReturned)
{
  trv::test::load_messages();
  TempDir dir;
  const auto path = dir.write("d.txt", "# a\n\nx\n").string();
  {
    trv::OpenFile fh(path, "r");
    trv::FixedText<10> line("old");
    // The comment line is skipped, and the blank line is read as empty text that replaces "old".
    io::readdatalinef(fh, line);
    EXPECT_EQ(line, "");
    io::readdatalinef(fh, line);
    EXPECT_EQ(line, "x");
  }
  {
    trv::OpenFile fh(path, "r");
    GString* line = g_string_new("old");
    io::dstr_readdataline(fh, line);
    EXPECT_STREQ(line->str, "");
    io::dstr_readdataline(fh, line);
    EXPECT_STREQ(line->str, "x");
    g_string_free(line, TRUE);
  }
}

TEST(DataLines, EndOfFileIsTheCallersOrMessage261)
{
  trv::test::load_messages();
  TempDir dir;
  const auto path = dir.write("c.txt", "# only\n# comments\n").string();
  {
    LogCapture log;
    trv::OpenFile fh(path, "r");
    trv::FixedText<10> line;
    bool end = false;
    // With an end flag the caller handles the end of the file: the flag is set and nothing is
    // written.
    io::readdatalinef(fh, line, &end);
    EXPECT_TRUE(end);
    EXPECT_TRUE(log.records().empty());
  }
  {
    LogCapture log;
    trv::OpenFile fh(path, "r");
    trv::FixedText<10> line;
    // Without a flag, the end of the file raises message 261 naming the path, and Failure is
    // thrown.
    EXPECT_THROW(io::readdatalinef(fh, line), trv::Failure);
    const auto err = trv::test::current_error();
    EXPECT_EQ(err.code, 3);
    EXPECT_EQ(err.message.rfind("readdat_261E> ", 0), 0u) << err.message;
    EXPECT_NE(err.message.find(path), std::string::npos) << err.message;
  }
  {
    trv::OpenFile fh(path, "r");
    GString* line = g_string_new(nullptr);
    EXPECT_THROW(io::dstr_readdataline(fh, line), trv::Failure);
    // The routine name is cut to seven letters here too, giving "dstr_re".
    EXPECT_EQ(trv::test::current_error().message.rfind("dstr_re_261E> ", 0), 0u);
    g_string_free(line, TRUE);
  }
}

// ---- writers ----

TEST(LineWriters, WriteTextsValuesAndLogLines)
{
  trv::test::load_messages();
  TempDir dir;
  const auto path = (dir / "out.txt").string();
  LogCapture log;
  {
    trv::OpenFile fh(path, "w");
    EXPECT_TRUE(io::isopenf(fh));
    EXPECT_EQ(io::get_filename(fh), path);
    // writelinef keeps trailing blanks and ends the line, and wrtln with a true flag sends trimmed
    // text to the log. The formatted writers apply their format to each value and add no line end,
    // as the expected file text shows.
    io::writelinef(fh, "abc  ");
    io::wrtln(fh, false, "file");
    io::wrtln(fh, true, "to the log   ");
    io::writestringf(fh, "%5s|", "ab");
    const int ints[] = {1, 22};
    io::writeint_arrayf(fh, "%3d", ints);
    const float reals[] = {0.5f, 1.25f};
    io::writefloat_arrayf(fh, "%.2f,", reals);
    fh.close();
  }
  EXPECT_FALSE(io::isopenf(nullptr));
  EXPECT_EQ(trv::test::read_file(path), "abc  \nfile\n   ab|  1 220.50,1.25,");
  EXPECT_EQ(log.records(), std::vector<std::string>{"to the log"});
}

// ---- file names ----

TEST(FileNames, PrefixPutsTheDirectoryInFront)
{
  struct Case {
    const char* dir;
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"/tmp", "a.pdb", "/tmp/a.pdb"},
      {"/tmp/", "a.pdb", "/tmp/a.pdb"},
      {"  /tmp  ", "  a.pdb", "/tmp/a.pdb"},
      {"   ", "a.pdb", "a.pdb"},
      {"", "  a.pdb", "  a.pdb"},
      {"/tmp", "/abs", "/tmp/abs"},
      {"/a/very/long/directory", "a.pdb", "/a/very/long/directo"},  // cut to the name's 20 characters
  };
  // Both texts are trimmed and joined with one slash. A blank directory leaves the name as given,
  // leading blanks included, an absolute name is still prefixed, and the result is cut to the 20
  // columns.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    trv::FixedText<20> name(c.name);
    io::prefix(c.dir, name);
    EXPECT_EQ(name, c.expected);
  }
}

TEST(FileNames, Gennam2BuildsNamesFromRootAndNumbers)
{
  struct Case {
    const char* name;
    const char* root;
    const char* ext;
    int n1, n2;
    const char* suffix;
    const char* expected;
  };
  // A name ending in default, in any letter case, is rebuilt as root, extension, two four-digit
  // numbers and then the suffix. The extension "default" selects the third argument, ".B00" here,
  // so (1, 2) gives "m.B0000010002". A first number above 9999 is written in full with an
  // underscore after it, and a second one in full after the first.
  const Case cases[] = {
      {"DEFAULT", "spl.", "S", 1, 1, "", "spl.S00010001"},
      {"default", "X", "_", 3, 12, "", "X_00030012"},
      {"a b Default", "m", "", 9999, 0, ".pdb", "m99990000.pdb"},
      {"x.pdb", "m", "", 1, 1, "", "x.pdb"},
      {"DEFAULTS", "m", "", 1, 1, "", "DEFAULTS"},
      {"DEFAULT", "m", "default", 1, 2, "", "m.B0000010002"},
      // Numbers above 9999 are written in full, so each pair gets its own
      // name: (1000, 10001) and (10001, 1) must not meet.
      {"DEFAULT", "m", ".B", 10000, 1, "", "m.B10000_0001"},
      {"DEFAULT", "m", ".B", 10001, 1, "", "m.B10001_0001"},
      {"DEFAULT", "m", ".B", 1000, 10001, "", "m.B100010001"},
      {"DEFAULT", "m", ".B", 1, 123456, "", "m.B0001123456"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    trv::FixedText<40> name(c.name);
    io::gennam2(c.root, c.ext, ".B00", c.n1, c.n2, name, c.suffix);
    EXPECT_EQ(name, c.expected);
  }
}

TEST(FileNamesDeathTest, Gennam2NameTooShortEndsTheProcess)
{
  trv::test::load_messages();
  // A 10-column name cannot hold the generated name, so message 223 ends the process.
  EXPECT_EXIT(
      {
        trv::test::log_to_stderr();
        trv::FixedText<10> name("DEFAULT");
        io::gennam2("abc", "", "", 1, 1, name, "");
      },
      testing::ExitedWithCode(1), "gennam2_223E> .*LEN\\(FNAME\\).*\n.*ABNORMAL TERMINATION");
}

TEST(FileNames, ChompRemovesOneLineEnd)
{
  struct Case {
    const char* text;
    const char* expected;
  };
  // One trailing \r or \n is removed once the trailing blanks are set aside; an \r inside the text
  // is kept.
  const Case cases[] = {
      {"abc\r  ", "abc"},
      {"abc\n\n", "abc\n"},
      {"abc\r\n", "abc\r"},
      {"ab\rc", "ab\rc"},
      {"", ""},
  };
  for (const auto& c : cases) {
    trv::FixedText<8> text(c.text);
    io::chomp(text);
    EXPECT_EQ(text, c.expected);
  }
}

TEST(FileNames, AdddirEndsADirectoryWithSlash)
{
  struct Case {
    const char* dir;
    const char* expected;
  };
  // A slash is added unless the text is empty or already ends in one; "/abcdefg" fills all 8
  // columns and so stays unchanged.
  const Case cases[] = {{"/tmp", "/tmp/"}, {"/tmp/", "/tmp/"}, {"", ""}, {"/abcdefg", "/abcdefg"}};
  for (const auto& c : cases) {
    trv::FixedText<8> dir(c.dir);
    io::adddir(dir);
    EXPECT_EQ(dir, c.expected);
  }
}
