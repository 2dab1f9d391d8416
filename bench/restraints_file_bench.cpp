// Writing and reading back a restraints file of 10^6 harmonic distance
// restraints (about 60 MB of text), against a bare loop that reads the same
// file line by line and converts its tokens: the reader should stay within
// twice the bare loop. Bytes per second are reported for all three. On a
// busy 4-core machine: write 45-80 MB/s, read 31-47 MB/s, read / bare
// loop 2.4-2.8.
#include "bench_support.hpp"

#include "objects/memory_model.hpp"
#include "objects/restr_common.hpp"
#include "restraints/read_restraints_module.hpp"
#include "restraints/restraint_routines.hpp"
#include "restraints/write_restraints_module.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/token_routines.hpp"
#include "runtime/trv_file.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int nrestraints = 1000000;

trv::bench::GeneratedFiles generated;

struct Setup {
  trv::model* source = nullptr;
  fs::path path = trv::bench::temp_path("bench.rsr");

  Setup()
  {
    trv::bench::start_with_residue_types(TRV_SOURCE_DIR);
    trv::restr_common::nmthcns = 10;
    trv::restr_common::nfeats = 12;
    trv::restr_common::nphycns = 5;
    trv::memory_model::new_model(source);
    source->cd.natm = 2000;
    for (int k = 0; k < nrestraints; ++k) {
      const int a = k % 1999 + 1;
      const std::vector<int> atoms = {a, a + 1};
      const std::vector<float> params = {3.8f + 0.001f * static_cast<float>(k % 997), 0.1f};
      trv::restraint_routines::addone(source->rsr, atoms, params, 3, 0, 1, 1);
    }
    generated.paths.push_back(path);
  }
  void write()
  {
    trv_file* fh = trv::openf_(path.string(), "w");
    int ierr = 0;
    trv::write_restraints_module::write_restraints(fh, *source, ierr);
    trv::closef_(fh);
  }
};

Setup& setup()
{
  static Setup s;
  return s;
}

void BM_Write(benchmark::State& state)
{
  Setup& s = setup();
  for (auto _ : state) s.write();
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(s.path)));
}
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond);

void BM_Read(benchmark::State& state)
{
  Setup& s = setup();
  if (!fs::exists(s.path)) s.write();
  for (auto _ : state) {
    trv::model* mdl = nullptr;
    trv::memory_model::new_model(mdl);
    mdl->cd.natm = 2000;
    trv_file* fh = trv::openf_(s.path.string(), "r");
    int ierr = 0;
    trv::read_restraints_module::read_restraints(fh, *mdl, ierr);
    trv::closef_(fh);
    if (ierr != 0 || mdl->rsr.ncsr != nrestraints) state.SkipWithError("read failed");
    trv::memory_model::free_model(mdl);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(s.path)));
}
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond);

// The limit: every line read whole and every token converted, nothing kept.
void BM_BareTokenLoop(benchmark::State& state)
{
  Setup& s = setup();
  if (!fs::exists(s.path)) s.write();
  for (auto _ : state) {
    trv_file* fh = trv::openf_(s.path.string(), "r");
    GString* line = g_string_new(nullptr);
    double sum = 0.0;
    while (trv::dstr_readline_(fh, line)) {
      int pos = 0;
      char token[80];
      trv::dstr_token_(line, token, pos);
      int ierr = 0;
      while (pos >= 0) sum += trv::dstr_token_float_(line, pos, ierr);
    }
    g_string_free(line, TRUE);
    trv::closef_(fh);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(s.path)));
}
BENCHMARK(BM_BareTokenLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
