// Line reading through the file layer compared with the standard library
// and the system's gzip tools.
//
// A text file of about 50 MB in 600,000 lines (PDB-like records) is made in
// a temporary directory at start, with a gzip copy of it. Each benchmark
// reads the whole file once per iteration:
//   - readlinef_ into a 132-character buffer,
//   - trv_file_read_line into a growable string,
//   - std::getline from an ifstream (the reference),
// and the gzip copy through the library (which uncompresses it into a
// temporary file first) compared with `zcat file | wc -l`.
//
// A small file, 2,000 ATOM records, is read plain and in its gzip, bzip2
// and xz forms: the cost of opening a compressed file, which should stay
// within 1.5 times the plain read for gzip. These report wall-clock time,
// so a decompression that runs in another process counts too.
#include "runtime/file_lines.hpp"
#include "runtime/trv_file.hpp"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int line_count = 600000;
constexpr int small_lines = 2000;

// Runs `command` through the shell or aborts.
void run_or_abort(const std::string& command)
{
  if (std::system(command.c_str()) != 0) std::abort();
}

std::string shell_quoted(const std::string& text)
{
  gchar* q = g_shell_quote(text.c_str());
  std::string result(q);
  g_free(q);
  return result;
}

// The benchmark files, made once and removed at exit.
struct Corpus {
  fs::path dir;
  std::string plain;
  std::string gzipped;
  std::string small;  // the 2,000-atom file; its compressed forms add .gz, .bz2, .xz

  Corpus()
  {
    std::string tmpl = (fs::temp_directory_path() / "trvbench-XXXXXX").string();
    if (!g_mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    plain = (dir / "big.txt").string();
    gzipped = (dir / "big.txt.gz").string();
    g_setenv("TARVESSE_TMPDIR", dir.c_str(), TRUE);
    {
      std::ofstream out(plain, std::ios::binary);
      char line[128];
      for (int i = 0; i < line_count; ++i) {
        // 83 characters and a line feed: about 50 MB in all.
        std::snprintf(line, sizeof line,
                      "ATOM  %5d  CA  ALA A%4d    %8.3f%8.3f%8.3f  1.00 20.00           C  %-11d\n", i % 100000,
                      i % 10000, 0.001 * i, -0.002 * i, 0.5 * (i % 97), i);
        out << line;
      }
    }
    run_or_abort("gzip -c " + shell_quoted(plain) + " > " + shell_quoted(gzipped));
    small = (dir / "small.pdb").string();
    {
      std::ofstream out(small, std::ios::binary);
      char line[128];
      for (int i = 1; i <= small_lines; ++i) {
        std::snprintf(line, sizeof line,
                      "ATOM  %5d  CA  ALA A%4d    %8.3f%8.3f%8.3f  1.00 20.00           C  \n", i, (i + 7) / 8,
                      0.013 * i, -0.021 * i, 0.5 * (i % 97));
        out << line;
      }
    }
    for (const char* tool : {"gzip -c ", "bzip2 -c ", "xz -c "}) {
      const std::string suffix = tool[0] == 'g' ? ".gz" : tool[0] == 'b' ? ".bz2" : ".xz";
      run_or_abort(std::string(tool) + shell_quoted(small) + " > " + shell_quoted(small + suffix));
    }
  }
  ~Corpus()
  {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

const Corpus& corpus()
{
  static const Corpus c;
  return c;
}

template <std::size_t N>
void read_fixed(benchmark::State& state, const std::string& name)
{
  for (auto _ : state) {
    trv::OpenFile fh(name, "r");
    trv::FixedText<N> line;
    long lines = 0;
    while (trv::readlinef_(fh, line)) ++lines;
    fh.close();
    if (lines != line_count) state.SkipWithError("wrong line count");
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<long>(fs::file_size(corpus().plain)));
}

void BM_Readlinef(benchmark::State& state) { read_fixed<132>(state, corpus().plain); }

void BM_TrvFileReadLine(benchmark::State& state)
{
  GString* line = g_string_new(nullptr);
  for (auto _ : state) {
    trv::OpenFile fh(corpus().plain, "r");
    long lines = 0;
    int end = 0;
    while (trv_file_read_line(fh, line, &end) && !end) ++lines;
    fh.close();
    if (lines != line_count) state.SkipWithError("wrong line count");
  }
  g_string_free(line, TRUE);
  state.SetBytesProcessed(state.iterations() * static_cast<long>(fs::file_size(corpus().plain)));
}

void BM_StdGetline(benchmark::State& state)
{
  std::string line;
  for (auto _ : state) {
    std::ifstream in(corpus().plain, std::ios::binary);
    long lines = 0;
    while (std::getline(in, line)) ++lines;
    if (lines != line_count) state.SkipWithError("wrong line count");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<long>(fs::file_size(corpus().plain)));
}

void BM_GzipReadlinef(benchmark::State& state) { read_fixed<132>(state, corpus().gzipped); }

void BM_ZcatWcL(benchmark::State& state)
{
  const std::string command = "zcat " + shell_quoted(corpus().gzipped) + " | wc -l > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("zcat failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<long>(fs::file_size(corpus().plain)));
}

void read_small(benchmark::State& state, const std::string& suffix)
{
  const std::string name = corpus().small + suffix;
  for (auto _ : state) {
    trv::OpenFile fh(name, "r");
    trv::FixedText<80> line;
    long lines = 0;
    while (trv::readlinef_(fh, line)) ++lines;
    fh.close();
    if (lines != small_lines) state.SkipWithError("wrong line count");
  }
}

void BM_SmallPlain(benchmark::State& state) { read_small(state, ""); }
void BM_SmallGzip(benchmark::State& state) { read_small(state, ".gz"); }
void BM_SmallBzip2(benchmark::State& state) { read_small(state, ".bz2"); }
void BM_SmallXz(benchmark::State& state) { read_small(state, ".xz"); }

}  // namespace

BENCHMARK(BM_SmallPlain)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SmallGzip)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SmallBzip2)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SmallXz)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Readlinef)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrvFileReadLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdGetline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzipReadlinef)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZcatWcL)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
