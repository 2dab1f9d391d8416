// Shared test helpers.
#include "support/trv_test.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace trv::test {

void install_log_handler()
{
  // The static flag means the handler is installed only once per process, however many captures or
  // redirections call this.
  static bool installed = false;
  if (!installed) {
    trv_set_log_handler_();
    installed = true;
  }
}

void log_to_stderr()
{
  install_log_handler();
  // Flushing first sends text already buffered for the old stdout out before stdout is made a copy
  // of stderr.
  std::fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);
}

LogCapture::LogCapture()
{
  install_log_handler();
  // The object itself is the user data that collect casts back to find its record list.
  trv_log_function_set(&LogCapture::collect, nullptr, this);
}

// Unregistering keeps the log from calling collect on an object that no longer exists.
LogCapture::~LogCapture() { trv_log_function_set(nullptr, nullptr, nullptr); }

void LogCapture::collect(gpointer data, const char* text)
{
  // A null text is recorded as an empty record, so the record count still matches the number of
  // messages.
  static_cast<LogCapture*>(data)->records_.emplace_back(text ? text : "");
}

std::string LogCapture::text() const
{
  std::string all;
  for (const auto& r : records_) {
    all += r;
    all += '\n';
  }
  return all;
}

bool LogCapture::contains(const std::string& fragment) const
{
  for (const auto& r : records_)
    if (r.find(fragment) != std::string::npos) return true;
  return false;
}

int LogCapture::count_message(int number) const
{
  // Columns 8-11 of a message hold the number with "_" for leading blanks.
  char tag[16];
  // For 42, "%4d" gives "  42" and the blanks become "__42"; it is compared with the 4 characters
  // at offset 7, and records shorter than 14 are never counted.
  std::snprintf(tag, sizeof tag, "%4d", number);
  std::string mark(tag);
  std::replace(mark.begin(), mark.end(), ' ', '_');
  int n = 0;
  for (const auto& r : records_)
    if (r.size() >= 14 && r.compare(7, 4, mark) == 0) ++n;
  return n;
}

ErrorSnapshot current_error()
{
  ErrorSnapshot snap;
  if (GError* err = trv_error_get()) {
    snap.code = err->code;
    snap.message = err->message;
    g_error_free(err);
  }
  return snap;
}

TempDir::TempDir()
{
  std::string tmpl = (std::filesystem::temp_directory_path() / "trvtest-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place; without a directory no test can go on, so the process
  // aborts.
  if (!mkdtemp(tmpl.data())) std::abort();
  path_ = tmpl;
}

TempDir::~TempDir()
{
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::string& name, const std::string& content) const
{
  auto p = path_ / name;
  // Binary mode writes the text byte for byte, with no newline translation.
  std::ofstream out(p, std::ios::binary);
  out << content;
  return p;
}

std::string read_file(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool run_program(const std::vector<std::string>& argv, std::string* out)
{
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  gchar* standard_output = nullptr;
  gint status = 1;
  const gboolean started = g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                        &standard_output, nullptr, &status, nullptr);
  if (out) *out = standard_output ? standard_output : "";
  g_free(standard_output);
  // The result is true only when the program started and its wait status is a normal exit with
  // code 0.
  return started && g_spawn_check_wait_status(status, nullptr);
}

std::string take(char* text)
{
  // A null text becomes "<null>", and the copy is made before the GLib string is freed.
  std::string copy = text ? text : "<null>";
  g_free(text);
  return copy;
}

std::filesystem::path trvlib_dir() { return std::filesystem::path(TRV_SOURCE_DIR) / "trvlib"; }

}  // namespace trv::test
