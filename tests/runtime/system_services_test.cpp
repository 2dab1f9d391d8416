/*
 * Tests running external commands and reading the environment and machine name. trv_system runs a
 * shell command with its output sent to a named file. It stores the exit status and records an
 * error naming the exit code or signal. run_program runs an argument vector without a shell and
 * returns the status: 127 for a program that is not found, and 1 with an I/O error when the output
 * file cannot be opened.
 */
#include "runtime/system_services.hpp"

#include "support/trv_test.hpp"

#include <tarvesse/file.h>

#include <gtest/gtest.h>

#include <string>

using trv::test::current_error;
using trv::test::LogCapture;
using trv::test::read_file;
using trv::test::TempDir;

TEST(SystemCommands, StatusAndMessagesFollowHowTheCommandEnded)
{
  struct Case {
    const char* command;
    int status;
    const char* message;  // the error record, or "" for none
  };
  // A command ended by a signal gives status 1, and its message names the signal number, 15 for
  // TERM.
  const Case cases[] = {
      {"true", 0, ""},
      {"exit 2", 2, "trv_system_E> System command failed with code 2: exit 2\n"},
      {"kill -TERM $$", 1, "trv_system_E> System command failed with signal 15: kill -TERM $$\n"},
  };
  LogCapture log;
  for (const Case& c : cases) {
    // Clearing first means a command that succeeds must leave an empty message.
    trv_error_clear();
    int status = -99;
    trv_system(c.command, "", &status);
    EXPECT_EQ(status, c.status) << c.command;
    EXPECT_EQ(current_error().message, c.message) << c.command;
  }
}

TEST(SystemCommands, OutputGoesToTheNamedFile)
{
  TempDir dir;
  const std::string out = (dir / "out.txt").string();
  int status = -1;
  trv_system("echo hello", out.c_str(), &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(out), "hello\n");
}

TEST(SystemCommands, OutputNameNeverReachesTheShell)
{
  TempDir dir;
  // The file name holds shell separators. The output landing in exactly this file, and no "pwned"
  // file appearing in either directory, show the name is used only as a file name.
  const std::string out = (dir / "o; touch pwned; x").string();
  int status = -1;
  trv_system("echo hello", out.c_str(), &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(out), "hello\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST(SystemCommands, ProgramsRunWithoutAShell)
{
  TempDir dir;
  LogCapture log;
  const std::string out = (dir / "out.txt").string();
  // The arguments reach echo unexpanded, so ';', $( ) and backquotes come out literally.
  EXPECT_EQ(trv::run_program({"echo", "a;b", "$(c)", "`d`"}, out, "echo"), 0);
  EXPECT_EQ(read_file(out), "a;b $(c) `d`\n");
  EXPECT_EQ(trv::run_program({"sh", "-c", "exit 3"}, out, "sh -c exit 3"), 3);
  EXPECT_EQ(current_error().message, "trv_system_E> System command failed with code 3: sh -c exit 3\n");
  EXPECT_EQ(trv::run_program({"no-such-program-here"}, out, "no-such-program-here"), 127);
  EXPECT_EQ(trv::run_program({"echo"}, (dir / "missing" / "out").string(), "echo"), 1);
  EXPECT_EQ(current_error().code, TRV_IO_ERROR);
}

TEST(SystemCommands, EnvironmentAndMachine)
{
  g_setenv("TRV_TEST_VALUE", "v a l", TRUE);
  g_unsetenv("TRV_TEST_UNSET");
  EXPECT_EQ(trv::mygetenv_("TRV_TEST_VALUE"), "v a l");
  // An unset variable gives an empty string, not an error.
  EXPECT_EQ(trv::mygetenv_("TRV_TEST_UNSET"), "");
  char* machine = trv_uname();
  // rfind with start 0 checks that the text begins with "Linux ".
  EXPECT_EQ(std::string(machine).rfind("Linux ", 0), 0u);
  g_free(machine);
}
