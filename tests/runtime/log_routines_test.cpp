/*
 * Checks the logging routines: the C writers and the trv::log_routines writers, the five level
 * switches that gate them, the tag put in front of warnings and errors, the error record an error
 * leaves behind, and the replaceable output callback. LogCapture gathers the records written while
 * it is in scope, and current_error reads the error record. Output reaches standard output only
 * through the handler that install_log_handler sets. Earlier tests change the switches, yet the
 * LogLevels tests expect the values as loaded, so each test expects the switches to be back at
 * those values when it starts.
 */
#include "runtime/log_routines.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using trv::test::LogCapture;

// The tag is the routine name padded with underscores to 11 characters, then "E> ", the text and a
// line feed. The error record keeps the code passed in and exactly the same text.
TEST(LogTags, ErrorRecordKeepsTagAndLineFeed)
{
  LogCapture log;
  trv_logerror("rdmsg", 13, "x");
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_EQ(log.records()[0], "rdmsg______E> x\n");
  auto err = trv::test::current_error();
  EXPECT_EQ(err.code, 13);
  EXPECT_EQ(err.message, "rdmsg______E> x\n");
}

// Names are cut to 10 characters and then padded to 11. For example, "abcdefghijkl" becomes
// "abcdefghij" plus one underscore, and "rdmsg" gets six underscores. An empty name and a null
// name both give 11 underscores.
TEST(LogTags, RoutineNameIsCutToTenAndPaddedToEleven)
{
  struct Case {
    const char* routine;
    bool warning;
    const char* expected;
  };
  const Case cases[] = {
      {"rdmsg", true, "rdmsg______W> y 7\n"},
      {"abcdefghijkl", true, "abcdefghij_W> y 7\n"},
      {"abcdefghij", false, "abcdefghij_E> y 7\n"},
      {"", false, "___________E> y 7\n"},
      {nullptr, true, "___________W> y 7\n"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    if (c.warning) {
      trv_logwarning(c.routine, "y %d", 7);
    } else {
      trv_logerror(c.routine, TRV_VALUE_ERROR, "y %d", 7);
    }
    // The routine name is printed on failure, with a null name shown as "(null)".
    ASSERT_EQ(log.records().size(), 1u) << (c.routine ? c.routine : "(null)");
    EXPECT_EQ(log.records()[0], c.expected);
  }
}

// A warning leaves the error code at -1, the value it has when no error has been recorded in the
// test.
TEST(LogTags, WarningLeavesErrorRecordAlone)
{
  LogCapture log;
  trv_logwarning("rdmsg", "careful");
  EXPECT_EQ(trv::test::current_error().code, -1);
}

// Switch 3 gates the error records written to the log, but the error record is still filled.
// trv_error_get returns a GError in the named domain that the caller frees.
TEST(LogTags, ErrorIsRecordedWhileErrorLoggingIsOff)
{
  LogCapture log;
  trv_log_set(3, 0);
  trv_logerror("rdmsg", 13, "x");
  EXPECT_TRUE(log.records().empty());
  const auto err = trv::test::current_error();
  EXPECT_EQ(err.code, 13);
  EXPECT_EQ(err.message, "rdmsg______E> x\n");
  GError* copy = trv_error_get();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->domain, g_quark_from_string("tarvesse-error-quark"));
  g_error_free(copy);
}

// Written to standard output through the installed handler, an error record is followed by one
// extra empty line.
TEST(LogTags, ErrorOnStandardOutputIsFollowedByEmptyLine)
{
  trv::test::install_log_handler();
  testing::internal::CaptureStdout();
  trv_logerror("rdmsg", 13, "x");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "rdmsg______E> x\n\n");
}

// Each writer of every level, with the switches as loaded.
struct Writer {
  const char* name;
  std::function<void()> write;
  const char* record;  // nullptr when dropped at the load-time switches
};

// The trv::log_routines writers and trv_logout drop trailing blanks ("out  " gives "out", "fatal "
// gives "fatal"), while trv_log_write keeps them. A null record means the writer is expected to be
// silent at the load-time switches.
std::vector<Writer> all_writers()
{
  namespace lr = trv::log_routines;
  return {
      {"logout", [] { lr::logout("out  "); }, "out"},
      {"lognote", [] { lr::lognote("note"); }, nullptr},
      {"logwarning", [] { lr::logwarning("warn"); }, "warn"},
      {"logerror", [] { lr::logerror("err"); }, "err"},
      {"logmemory", [] { lr::logmemory("mem"); }, nullptr},
      {"logfatal", [] { lr::logfatal("fatal "); }, "fatal"},
      {"trv_logout", [] { trv_logout("c%s", "out"); }, "cout"},
      {"trv_lognote", [] { trv_lognote("cnote"); }, nullptr},
      {"trv_log_write", [] { trv_log_write("raw  "); }, "raw  "},
      {"cwrtlog_ 5", [] { trv::cwrtlog_(5, "m"); }, nullptr},
  };
}

// The switches are indexed from 0 and loaded as 1, 0, 1, 1, 0, so notes (index 1) and memory
// (index 4) are off. lr::logerror writes a record but must leave the error code at -1.
TEST(LogLevels, LoadTimeSwitchesDropNotesAndMemory)
{
  EXPECT_EQ(trv_log_get(0), 1);
  EXPECT_EQ(trv_log_get(1), 0);
  EXPECT_EQ(trv_log_get(2), 1);
  EXPECT_EQ(trv_log_get(3), 1);
  EXPECT_EQ(trv_log_get(4), 0);
  for (const Writer& w : all_writers()) {
    LogCapture log;
    w.write();
    if (w.record) {
      ASSERT_EQ(log.records().size(), 1u) << w.name;
      EXPECT_EQ(log.records()[0], w.record) << w.name;
    } else {
      EXPECT_TRUE(log.records().empty()) << w.name;
    }
  }
  EXPECT_EQ(trv::test::current_error().code, -1) << "logerror must not touch the error record";
}

// get_log_ counts levels from 1 while trv_log_get counts indices from 0, so get_log_(2) reads the
// same switch as trv_log_get(1).
TEST(LogLevels, SetTurnsNotesOn)
{
  LogCapture log;
  trv_log_set(1, 1);
  EXPECT_EQ(trv_log_get(1), 1);
  EXPECT_EQ(trv::get_log_(2), 1);
  trv_lognote("n%d", 1);
  trv::log_routines::lognote("n2");
  EXPECT_EQ(log.records(), (std::vector<std::string>{"n1", "n2"}));
}

// A switch of -1 silences the trv::log_routines writers, while trv_log_write still writes.
// Together with the next test this shows trv_log_write stopping at 0.
TEST(LogLevels, NegativeSwitchCountsAsOffForNumericWriters)
{
  LogCapture log;
  trv_log_set(0, -1);
  trv::log_routines::logout("dropped");
  trv_log_write("kept");
  EXPECT_EQ(log.records(), std::vector<std::string>{"kept"});
}

// Switch 0 gates logfatal, trv_log_write and trv_logout alike.
TEST(LogLevels, OutputOffSilencesFatalAndLogWrite)
{
  LogCapture log;
  trv_log_set(0, 0);
  trv::log_routines::logfatal("fatal");
  trv_log_write("raw");
  trv_logout("out");
  EXPECT_TRUE(log.records().empty());
}

// Setting an index outside 0 to 4 is ignored, and reading one gives 0. get_log_ likewise gives 0
// outside levels 1 to 5. The last two checks show that the bad indices did not overwrite switches
// 0 and 4.
TEST(LogLevels, IndicesOutsideTheSwitchesDoNothing)
{
  for (int index : {-1, 5, 100}) {
    trv_log_set(index, 7);
    EXPECT_EQ(trv_log_get(index), 0) << index;
  }
  for (int level : {0, 6, -3}) EXPECT_EQ(trv::get_log_(level), 0) << level;
  EXPECT_EQ(trv_log_get(0), 1);
  EXPECT_EQ(trv_log_get(4), 0);
}

// Only trailing spaces are dropped, so the tab in "tab\t " stays. A two-character backslash-n
// becomes a line feed, and a lone backslash is kept. In "a \\nb  " the blank before the break
// survives, giving "a \nb".
TEST(LogRecords, NumericWritersTrimAndExpandLineBreaks)
{
  struct Case {
    const char* text;
    const char* record;
  };
  const Case cases[] = {
      {"    ", ""},
      {"a\\nb", "a\nb"},
      {"a\\n", "a\n"},
      {"\\", "\\"},
      {"a \\nb  ", "a \nb"},
      {"tab\t ", "tab\t"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    trv::log_routines::logout(c.text);
    ASSERT_EQ(log.records().size(), 1u) << c.text;
    EXPECT_EQ(log.records()[0], c.record) << c.text;
  }
}

// The expanded line feed stays inside one record, and the handler adds only the final line feed.
TEST(LogRecords, EmbeddedLineFeedStaysInOneRecord)
{
  trv::test::install_log_handler();
  testing::internal::CaptureStdout();
  trv::log_routines::logout("a\\nb");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "a\nb\n");
}

// The dstr writers expand backslash-n like the others but keep trailing blanks, and a null dstr
// writes an empty record. The note written while notes are off adds nothing, so three records are
// expected from four calls.
TEST(LogRecords, GrowableStringsKeepTrailingBlanks)
{
  LogCapture log;
  trv::dstr text = nullptr;
  trv::dstr_new_(text);
  trv::dstr_assign_(text, "line  \\nnext ");
  trv::log_routines::logout_dstr(text);
  trv::log_routines::lognote_dstr(text);  // notes are off
  trv_log_set(1, 1);
  trv::log_routines::lognote_dstr(text);
  trv::log_routines::logout_dstr(nullptr);
  EXPECT_EQ(log.records(), (std::vector<std::string>{"line  \nnext ", "line  \nnext ", ""}));
  EXPECT_EQ(std::string(text->str), "line  \\nnext ") << "the string itself is unchanged";
  trv::dstr_free_(text);
}

namespace {
// Holds, in call order, every call made to the callbacks below, so a test can compare the whole
// sequence.
struct CallbackTrace {
  std::vector<std::string> events;
};
CallbackTrace trace;
int d1 = 1, d2 = 2;

// The data pointer is told apart by its address: &d1 gives "D1", &d2 gives "D2", and anything else
// gives "?".
std::string tag_of(gpointer data) { return data == &d1 ? "D1" : data == &d2 ? "D2" : "?"; }
void f1(gpointer data, const char* text) { trace.events.push_back("F1 " + tag_of(data) + " " + text); }
void f2(gpointer data, const char* text) { trace.events.push_back("F2 " + tag_of(data) + " " + text); }
void g1(gpointer data) { trace.events.push_back("G1 " + tag_of(data)); }
void g2(gpointer data) { trace.events.push_back("G2 " + tag_of(data)); }
}  // namespace

// Replacing the callback calls the old free function g1 with its data d1 before the new callback
// writes anything. g2 is not called because it stays installed.
TEST(LogCallback, ReplacingCallsThePreviousFreeFunctionWithItsData)
{
  trv::test::install_log_handler();
  trv_log_function_set(f1, g1, &d1);
  trv_log_write("one");
  trv_log_function_set(f2, g2, &d2);
  trv_log_write("two");
  EXPECT_EQ(trace.events, (std::vector<std::string>{"F1 D1 one", "G1 D1", "F2 D2 two"}));
}

// A null write callback sends records back to standard output, each followed by a line feed.
TEST(LogCallback, NullCallbackRestoresStandardOutput)
{
  trv::test::install_log_handler();
  trv_log_function_set(f1, nullptr, &d1);
  trv_log_function_set(nullptr, nullptr, nullptr);
  testing::internal::CaptureStdout();
  trv_log_write("back");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "back\n");
  EXPECT_TRUE(trace.events.empty());
}
