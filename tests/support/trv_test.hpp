// Shared helpers for the unit tests: log capture, temporary directories and
// the message library.
#pragma once

#include <tarvesse/log.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace trv::test {

// Installs the library's log handler once per process.
void install_log_handler();

// Sends the library's log output to standard error for the rest of the
// process: installs the log handler and points standard output at standard
// error. Death tests call it first, since their matchers see standard
// error only.
void log_to_stderr();

// Collects every log record that passes the level switches while alive;
// restores standard output when destroyed.
class LogCapture {
public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<std::string>& records() const { return records_; }
  // All records joined, each followed by a line feed.
  std::string text() const;
  bool contains(const std::string& fragment) const;
  // Records of numbered message `number`, whatever the routine and level.
  int count_message(int number) const;
  void clear() { records_.clear(); }

private:
  static void collect(gpointer data, const char* text);
  std::vector<std::string> records_;
};

// Switches note-level logging on (on()) or off (off()) and puts back, when
// destroyed, the switch it found.
class NotesSwitch {
public:
  NotesSwitch() = default;
  NotesSwitch(const NotesSwitch&) = delete;
  NotesSwitch& operator=(const NotesSwitch&) = delete;
  ~NotesSwitch()
  {
    if (saved_) trv_log_set(1, *saved_);
  }
  void on()
  {
    if (!saved_) saved_ = trv_log_get(1);
    trv_log_set(1, 1);
  }
  void off()
  {
    if (!saved_) saved_ = trv_log_get(1);
    trv_log_set(1, 0);
  }

private:
  std::optional<int> saved_;
};

// The current error record's class and message; class -1 and "" when none.
struct ErrorSnapshot {
  int code = -1;
  std::string message;
};
ErrorSnapshot current_error();

// A fresh directory under the system temporary directory, removed with its
// contents when destroyed.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // Writes `content` to a file in the directory and returns its path.
  std::filesystem::path write(const std::string& name, const std::string& content) const;

private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);

// Runs a program found on the PATH (or by its path) with the arguments
// `argv` (argv[0] the program); true when it started and exited with
// status 0. Its standard output goes to `out` when given.
bool run_program(const std::vector<std::string>& argv, std::string* out = nullptr);

// A C string the library allocated with GLib, as std::string ("<null>" for
// null); releases it.
std::string take(char* text);

// The repository's trvlib directory.
std::filesystem::path trvlib_dir();

// Reads the project's message library (trvlib/messages.lib) into the
// message tables, so numbered messages can be written. Aborts the test
// program if it cannot be read.
void load_messages();

}  // namespace trv::test
