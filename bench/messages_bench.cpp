// Speed of numbered messages and of the tokenizer: a switched-off note
// (which should cost one table look-up), a composed error with
// placeholders, and tokenising a 1-million-line numeric file beside a plain
// fgets/strtol/strtod loop over the same file.
#include "runtime/io_routines.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/message_library.hpp"
#include "runtime/token_routines.hpp"
#include "runtime/top_common.hpp"
#include "runtime/trv_file.hpp"

#include <tarvesse/log.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace io = trv::io_routines;
namespace tc = trv::top_common;

// A temporary file removed at exit.
struct TempFile {
  std::filesystem::path path;
  explicit TempFile(const std::string& name, const std::string& content)
      : path(std::filesystem::temp_directory_path() / ("trvbench-" + std::to_string(::getpid()) + "-" + name))
  {
    // Opening the stream truncates any older file of the same name, and binary mode writes the
    // content byte for byte with no newline translation.
    std::ofstream(path, std::ios::binary) << content;
  }
  // For the static file in numeric_file this runs at program exit, so the million-line file lasts
  // for all the benchmarks that share it.
  ~TempFile() { std::filesystem::remove(path); }
};

// Messages 1 (note) and 2 (error with placeholders), log records dropped.
void load_bench_messages()
{
  // Every benchmark calls this loader, but only the first call reads the library; the flag is set
  // only after rdmsg_ succeeded, and a failure aborts the run instead.
  static bool loaded = false;
  if (loaded) return;
  trv_set_log_handler_();
  // The handler drops each record, so the timings count composing a message but not printing it.
  trv_log_function_set([](gpointer, const char*) {}, nullptr, nullptr);
  // Each library line gives a number, a type and quoted text whose @ placeholders the caller's
  // values fill; this file is removed when the function returns, after rdmsg_ has read it.
  const TempFile lib("messages.lib", "1 Note 'Open@S1'\n"
                                     "2 ValueError 'Bad value@I1 for@S1 on line@I2 (limit@R1)'\n");
  int ierr = 0;
  trv::rdmsg_(lib.path.string(), tc::max_messages, tc::max_message_chars, tc::msg_level, tc::msg_err_type,
              tc::msg_i1, tc::msgs, tc::msg_len, ierr);
  if (ierr != 0) std::abort();
  loaded = true;
}

void BM_SwitchedOffNote(benchmark::State& state)
{
  load_bench_messages();
  // Message 1 is the note; each iteration still builds the one-string argument before the look-up.
  for (auto _ : state) io::wrtmsg(1, "openf", {.S = {"/some/file.pdb"}});
}
BENCHMARK(BM_SwitchedOffNote);

// The look-up alone, without building the caller's values.
void BM_WrtMsgLookUp(benchmark::State& state)
{
  load_bench_messages();
  for (auto _ : state) benchmark::DoNotOptimize(io::wrt_msg(1));
}
BENCHMARK(BM_WrtMsgLookUp);

void BM_ComposedError(benchmark::State& state)
{
  load_bench_messages();
  // The values match the placeholders of message 2: @I1 takes 42, @I2 takes 1234, @R1 takes 3.5
  // and @S1 takes "CA".
  for (auto _ : state) io::wrtmsg(2, "read_model", {.I = {42, 1234}, .R = {3.5f}, .S = {"CA"}});
}
BENCHMARK(BM_ComposedError);

// 1,000,000 lines of two integers and two reals.
const TempFile& numeric_file()
{
  // The lambda runs on the first call only, and that call comes before each benchmark's timed
  // loop, so writing the file is never timed.
  static const TempFile file = [] {
    std::string content;
    // This reservation spares most regrowth of the string while a million lines are appended.
    content.reserve(20'000'000);
    char line[64];
    for (int k = 0; k < 1'000'000; ++k) {
      // For k = 1000 the line is "1000 -3 1.000 5.25", because 1000 % 997 is 3 and 1000 % 89 is
      // 21, and 21 x 0.25 is 5.25.
      std::snprintf(line, sizeof line, "%d %d %.3f %.2f\n", k, -(k % 997), k * 0.001, (k % 89) * 0.25);
      content += line;
    }
    return TempFile("numbers.txt", content);
  }();
  return file;
}

void BM_TokeniseNumericFile(benchmark::State& state)
{
  load_bench_messages();
  const std::string path = numeric_file().path.string();
  for (auto _ : state) {
    trv::OpenFile fh(path, "r");
    GString* line = g_string_new(nullptr);
    double sum = 0;
    while (trv::dstr_readline_(fh, line)) {
      // pos starts each line at its first character, and each call moves it past the token it
      // read, so the four calls take the four fields in order.
      int pos = 0, ierr = 0;
      sum += trv::dstr_token_int_(line, pos, ierr);
      sum += trv::dstr_token_int_(line, pos, ierr);
      sum += trv::dstr_token_float_(line, pos, ierr);
      sum += trv::dstr_token_float_(line, pos, ierr);
    }
    g_string_free(line, TRUE);
    fh.close();
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_TokeniseNumericFile)->Unit(benchmark::kMillisecond);

void BM_PlainStrtolLoop(benchmark::State& state)
{
  const std::string path = numeric_file().path.string();
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    // 256 bytes is more than the longest generated line, so each fgets call returns exactly one
    // whole line.
    char line[256];
    double sum = 0;
    while (std::fgets(line, sizeof line, f)) {
      char* p = line;
      // strtol sets p past the digits it read, so each call starts where the last one stopped.
      sum += static_cast<double>(std::strtol(p, &p, 10));
      sum += static_cast<double>(std::strtol(p, &p, 10));
      sum += std::strtod(p, &p);
      sum += std::strtod(p, &p);
    }
    std::fclose(f);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_PlainStrtolLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
