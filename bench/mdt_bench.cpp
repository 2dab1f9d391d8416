// Reading an MDT table and extracting its density rows.
//
// A table of 10^6 values (axes of 100, 100 and 100 bins over three
// registered features, one value a line) is written to a temporary
// directory at start. The benchmarks:
//   - ReadTable: rdmdt over the whole file;
//   - BareLineLoop: the limit to compare it with, fgets and strtod over the
//     same file with no checks (the ratio of the two MB/s figures is the
//     reader's overhead; aim at most 1.5);
//   - WeightRows: 10^6 extractions of a 10-bin row (pdf_weights_from_mdt_)
//     from a table of 100 x 1000 x 10 elements, at bins that walk the table.
#include "features/mdt_c.hpp"
#include "features/mdt_routines.hpp"
#include "runtime/failure.hpp"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int axis_bins = 100;
constexpr int value_count = axis_bins * axis_bins * axis_bins;

struct Corpus {
  fs::path dir;
  std::string table;
  std::int64_t bytes = 0;

  Corpus()
  {
    std::string tmpl = (fs::temp_directory_path() / "trvbench-XXXXXX").string();
    if (!g_mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    table = (dir / "table.mdt").string();
    std::FILE* out = std::fopen(table.c_str(), "w");
    if (!out) std::abort();
    std::fprintf(out, "OUTPUT OF PROGRAM: benchmark\n  #  FEATURE NBINS NAME\n");
    for (int k = 1; k <= 3; ++k) std::fprintf(out, "%6d%6d%6d F%d\n", k, k, axis_bins, k);
    std::fprintf(out, "\n  # ISTART   IEND\n");
    for (int k = 1; k <= 3; ++k) std::fprintf(out, "%6d%7d%7d\n", k, 1, axis_bins);
    std::fprintf(out, "MDT TABLE START:%9d\n", value_count);
    for (int i = 0; i < value_count; ++i) std::fprintf(out, "%.6f\n", 1e-6 * (i % 999983));
    std::fclose(out);
    bytes = static_cast<std::int64_t>(fs::file_size(table));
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

// A library of features 1-3 with `bins` bins each.
void make_library(trv::mdt_library& lib, const int (&bins)[3])
{
  trv::mdt_libfeatures_init_(lib);
  for (int f = 1; f <= 3; ++f) {
    trv::trv_mdt_libfeature_register(lib, f, "F", 9, f, 1, 0, 0);
    if (!trv::mdt_libfeature_nbins_set_(lib, f, bins[f - 1])) std::abort();
  }
}

void ReadTable(benchmark::State& state)
{
  const Corpus& c = corpus();
  trv::mdt_library lib;
  make_library(lib, {axis_bins, axis_bins, axis_bins});
  for (auto _ : state) {
    trv::trv_mdt mdt;
    trv::trv_mdt_init_c_(mdt);
    if (trv::flag_of([&] { trv::mdt_routines::rdmdt(c.table, mdt, lib); }) != 0) std::abort();
    benchmark::DoNotOptimize(mdt.bindata);
    trv::trv_mdt_free_c_(mdt);
  }
  trv::mdt_libfeatures_free_(lib);
  state.SetBytesProcessed(state.iterations() * c.bytes);
}
BENCHMARK(ReadTable)->Unit(benchmark::kMillisecond);

void BareLineLoop(benchmark::State& state)
{
  const Corpus& c = corpus();
  std::vector<float> values(value_count);
  for (auto _ : state) {
    std::FILE* in = std::fopen(c.table.c_str(), "r");
    char line[81];
    int header = 11, n = 0;
    while (std::fgets(line, sizeof line, in)) {
      if (header > 0) {
        --header;
        continue;
      }
      values[static_cast<std::size_t>(n++)] = static_cast<float>(std::strtod(line, nullptr));
    }
    std::fclose(in);
    benchmark::DoNotOptimize(values.data());
  }
  state.SetBytesProcessed(state.iterations() * c.bytes);
}
BENCHMARK(BareLineLoop)->Unit(benchmark::kMillisecond);

void WeightRows(benchmark::State& state)
{
  trv::mdt_library lib;
  make_library(lib, {100, 1000, 10});
  trv::trv_mdt mdt;
  trv::trv_mdt_init_c_(mdt);
  trv::trv_mdt_nfeat_set(mdt, 3);
  for (int k = 1; k <= 3; ++k) trv::mdt_feature_ifeat_set_(mdt, k, k);
  int ierr = 0;
  trv::ichkmdt_(lib, mdt, ierr);
  trv::trv_mdt_nelems_set(mdt, trv::pindmdt(mdt));
  for (int e = 0; e < mdt.nelems; ++e) trv::trv_mdt_bin_set(mdt, e, 1e-3 * (e % 1000));
  mdt.nbinlast = 10;
  std::vector<float> weights(10);
  std::vector<int> bins(3);
  for (auto _ : state) {
    for (int r = 0; r < 1000000; ++r) {
      bins[0] = 1 + r % 100;
      bins[1] = 1 + (r / 100) % 1000;
      int count = 0;
      trv::pdf_weights_from_mdt_(mdt, weights, bins, count, ierr);
      benchmark::DoNotOptimize(weights.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * 1000000);
  trv::trv_mdt_free_c_(mdt);
  trv::mdt_libfeatures_free_(lib);
}
BENCHMARK(WeightRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
