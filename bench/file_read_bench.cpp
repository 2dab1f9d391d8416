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

// The benchmark files, made once and removed at exit.
struct Corpus {
  fs::path dir;
  std::string plain;
  std::string gzipped;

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
    gchar* quoted_plain = g_shell_quote(plain.c_str());
    gchar* quoted_gz = g_shell_quote(gzipped.c_str());
    const std::string command = std::string("gzip -c ") + quoted_plain + " > " + quoted_gz;
    g_free(quoted_plain);
    g_free(quoted_gz);
    if (std::system(command.c_str()) != 0) std::abort();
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
  gchar* quoted = g_shell_quote(corpus().gzipped.c_str());
  const std::string command = std::string("zcat ") + quoted + " | wc -l > /dev/null";
  g_free(quoted);
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("zcat failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<long>(fs::file_size(corpus().plain)));
}

}  // namespace

BENCHMARK(BM_Readlinef)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrvFileReadLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdGetline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzipReadlinef)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZcatWcL)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
