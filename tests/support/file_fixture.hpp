// Fixture of the file-layer tests: a work directory, a private
// TARVESSE_TMPDIR, log capture, and helpers that make compressed fixtures
// with the system's own tools. The message library is deliberately not
// loaded: the file layer must work before it is (it opens that library).
#pragma once

#include "runtime/trv_file.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>
#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace trv::test {

class FileTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    std::filesystem::create_directory(tmp());
    g_setenv("TARVESSE_TMPDIR", tmp().c_str(), TRUE);
    trv_error_clear();
    notes_switch_ = trv_log_get(1);
  }
  void TearDown() override { trv_log_set(1, notes_switch_); }

  // The temporary directory the library uses during the test.
  std::filesystem::path tmp() const { return dir / "tmp"; }
  // Names of the files left in it.
  std::vector<std::string> temp_files() const
  {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(tmp())) names.push_back(entry.path().filename());
    return names;
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }

  TempDir dir;
  LogCapture log;

private:
  int notes_switch_ = 0;
};

// True when the program can be found in PATH.
inline bool have_program(const char* name)
{
  gchar* found = g_find_program_in_path(name);
  g_free(found);
  return found != nullptr;
}

// Runs `program options < input > output` through the shell with both
// paths quoted; true on exit status 0. Used only to make fixtures.
inline bool filter_file(const std::string& program_and_options, const std::string& input, const std::string& output)
{
  gchar* in = g_shell_quote(input.c_str());
  gchar* out = g_shell_quote(output.c_str());
  const std::string command = program_and_options + " < " + in + " > " + out;
  g_free(in);
  g_free(out);
  return std::system(command.c_str()) == 0;
}

// Reads a whole handle through trv_file_read_contents.
inline std::string contents_of(trv_file* fh)
{
  char* text = nullptr;
  gsize length = 0;
  if (!trv_file_read_contents(fh, &text, &length)) return "<read failed>";
  std::string result(text, length);
  g_free(text);
  return result;
}

}  // namespace trv::test
