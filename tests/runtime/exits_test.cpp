/*
 * Death tests for the exit routines. Each runs in a child process that routes log output to
 * stderr, then checks the exit status and the exact text written. finish and myexit_ exit silently
 * with the given status. finish_error and finish_abort exit with 1 and log the message trimmed of
 * trailing blanks, and finish_abort and assertion failures append a fixed four-line notice.
 */
#include "runtime/assert_routines.hpp"
#include "runtime/exits.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <string>

using testing::Eq;
using testing::ExitedWithCode;
using trv::test::log_to_stderr;

namespace {
// Compared exactly, including the newline after each line.
const std::string abnormal_lines =
    "*** ABNORMAL TERMINATION of Tarvesse. This is a bug\n"
    "    in Tarvesse. Please report it to the Tarvesse\n"
    "    developers, including any input files necessary\n"
    "    to reproduce the problem.\n";
}  // namespace

TEST(ExitsDeathTest, FinishEndsWithTheGivenStatusAndNoText)
{
  for (int status : {0, 3, 1}) {
    EXPECT_EXIT(
        {
          log_to_stderr();
          trv::finish(status);
        },
        ExitedWithCode(status), Eq(""));
  }
  EXPECT_EXIT(
      {
        log_to_stderr();
        trv::myexit_(5);
      },
      ExitedWithCode(5), Eq(""));
}

TEST(ExitsDeathTest, FinishErrorWritesTheMessageUnlessBlank)
{
  struct Case {
    const char* message;
    const char* output;
  };
  // An empty or all-blank message writes nothing. Otherwise trailing blanks are trimmed, leading
  // ones kept, and a newline added.
  const Case cases[] = {{"", ""}, {"     ", ""}, {"Bad option  ", "Bad option\n"}, {"  lead", "  lead\n"}};
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          log_to_stderr();
          trv::finish_error(c.message);
        },
        ExitedWithCode(1), Eq(c.output))
        << '"' << c.message << '"';
  }
}

TEST(ExitsDeathTest, FinishAbortWritesTheMessageThenFourFixedLines)
{
  // A blank message is dropped, but the notice is still written.
  EXPECT_EXIT(
      {
        log_to_stderr();
        trv::finish_abort("   ");
      },
      ExitedWithCode(1), Eq(abnormal_lines));
  EXPECT_EXIT(
      {
        log_to_stderr();
        trv::finish_abort("inconsistent kind  ");
      },
      ExitedWithCode(1), Eq("inconsistent kind\n" + abnormal_lines));
}

TEST(ExitsDeathTest, FatalRecordsFollowTheOutputSwitch)
{
  // trv_log_set(0, 0) switches output off, and fatal records are then suppressed too.
  EXPECT_EXIT(
      {
        log_to_stderr();
        trv_log_set(0, 0);
        trv::finish_abort("hidden");
      },
      ExitedWithCode(1), Eq(""));
}

TEST(ExitsDeathTest, FatalRecordsReachTheInstalledCallback)
{
  // A capture-less lambda converts to a plain function pointer. The callback receives the message
  // without its newline, as the bracketed output shows.
  static const auto to_stderr = [](gpointer, const char* text) { std::fprintf(stderr, "[%s]", text); };
  EXPECT_EXIT(
      {
        trv::test::install_log_handler();
        trv_log_function_set(to_stderr, nullptr, nullptr);
        trv::finish_error("stop");
      },
      ExitedWithCode(1), Eq("[stop]"));
}

TEST(ExitsDeathTest, AssertionNamesConditionFileAndLine)
{
  // Trailing blanks in the file name are trimmed in the message.
  EXPECT_EXIT(
      {
        log_to_stderr();
        trv::assert_routines::assert_fail("n > 0", "alpha.f90  ", 12);
      },
      ExitedWithCode(1), Eq("FATAL error: assertion n > 0 failed in alpha.f90, line 12\n" + abnormal_lines));

  const int n = 0;
  // TRV_ASSERT reports the line where it expands, four lines below inside the EXPECT_EXIT body, so
  // the offset must change if lines are inserted between them.
  const int line = __LINE__ + 4;
  EXPECT_EXIT(
      {
        log_to_stderr();
        TRV_ASSERT(n > 0, "exits_test");
      },
      ExitedWithCode(1),
      Eq("FATAL error: assertion n > 0 failed in exits_test, line " + std::to_string(line) + "\n" + abnormal_lines));
}

TEST(ExitsDeathTest, LongAssertionTextIsCutAt500Characters)
{
  const std::string condition(600, 'c');
  // The first line is capped at 500 characters. The 23-character prefix leaves 477 for the
  // condition, and the rest, file and line included, is dropped.
  const std::string expected = "FATAL error: assertion " + condition.substr(0, 500 - 23) + "\n" + abnormal_lines;
  EXPECT_EXIT(
      {
        log_to_stderr();
        trv::assert_routines::assert_fail(condition, "f", 1);
      },
      ExitedWithCode(1), Eq(expected));
}
