// Writing and reading a profile of 5,000 rows and 1,000 positions in the
// text form and in the binary (HDF5) form. The files stay in the temporary
// directory while the program runs; with TRV_BENCH_KEEP_PROFILES set they
// are kept and their paths printed, for the side-by-side reading script
// (tools/verify/profile_files_h5py.py).
#include "bench_support.hpp"

#include "objects/memory_profile.hpp"
#include "profiles/read_profile_module.hpp"
#include "profiles/write_profile_module.hpp"
#include "runtime/trv_file.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The corpus profile's size; BM_ProfileReadTextBySize lowers nseq below bench_rows for its own
// file and must restore it, because every benchmark here shares that one profile.
constexpr int bench_rows = 5000;
constexpr int bench_positions = 1000;

// Builds one profile of fixed content and writes it in both forms in the constructor, so each read
// benchmark finds its file even when run alone.
struct ProfileCorpus {
  // Members are initialised in declaration order, so libs is ready before the constructor body and
  // write_text use it.
  trv::libraries* libs = trv::bench::start_with_residue_types(TRV_SOURCE_DIR);
  trv::profile* prof = nullptr;
  std::string text = trv::bench::temp_path("profile.prf").string();
  std::string binary = trv::bench::temp_path("profile.h5").string();
  // Takes the two paths only when TRV_BENCH_KEEP_PROFILES is unset, so kept files are never listed
  // here.
  trv::bench::GeneratedFiles files;

  ProfileCorpus()
  {
    trv::memory_profile::new_profile(prof);
    prof->nseq = bench_rows;
    prof->npos = bench_positions;
    trv::alloc_routines::amaxprofile(*prof);
    // A fixed-seed linear congruential step on unsigned 32 bits (wrapping modulo 2^32), so every
    // run writes the same residues.
    unsigned state = 12345u;
    for (int k = 1; k <= bench_rows; ++k) {
      char code[41];
      std::snprintf(code, sizeof code, "seq%06d", k);
      prof->code(k) = code;
      // Rows 7, 14, 21 and so on are typed "X"; the rest are "S".
      prof->prottyp(k) = k % 7 == 0 ? "X" : "S";
      prof->iter(k) = k % 5;
      prof->nres(k) = bench_positions;
      prof->i1res(k) = 1;
      prof->i2res(k) = bench_positions;
      // fid cycles over 0..100, and evalue grows linearly: row 5000 gets 5.0.
      prof->fid(k) = static_cast<float>(k % 101);
      prof->evalue(k) = 1.0e-3 * k;
      for (int j = 1; j <= bench_positions; ++j) {
        state = state * 1664525u + 1013904223u;
        // The upper 16 bits taken modulo 21, plus 1, give codes 1..21.
        prof->sprofile(j, k) = static_cast<int>(state >> 16) % 21 + 1;  // 21 is the gap type
      }
    }
    if (!std::getenv("TRV_BENCH_KEEP_PROFILES")) files.paths = {text, binary};
    write_text();
    write_binary();
    if (std::getenv("TRV_BENCH_KEEP_PROFILES")) std::printf("text %s\nbinary %s\n", text.c_str(), binary.c_str());
  }

  // Each call overwrites the same path, so the write benchmark times rewriting one file again and
  // again.
  void write_text()
  {
    trv::OpenFile fh(text, "w");
    trv::write_profile_module::write_profile_text(fh, *prof, *libs);
    fh.close();
  }
  void write_binary() { trv::write_profile_module::write_profile_binary(binary, *prof, *libs); }
};

// Static local, so the first benchmark to run pays for the build outside its timed loop, and the
// rest reuse it.
ProfileCorpus& profile_corpus()
{
  static ProfileCorpus corpus;
  return corpus;
}

void BM_ProfileWriteText(benchmark::State& state)
{
  auto& c = profile_corpus();
  for (auto _ : state) c.write_text();
}
BENCHMARK(BM_ProfileWriteText)->Unit(benchmark::kMillisecond);

void BM_ProfileWriteBinary(benchmark::State& state)
{
  auto& c = profile_corpus();
  for (auto _ : state) c.write_binary();
}
BENCHMARK(BM_ProfileWriteBinary)->Unit(benchmark::kMillisecond);

void BM_ProfileReadText(benchmark::State& state)
{
  auto& c = profile_corpus();
  // One target profile is allocated and refilled on every iteration, so allocation stays out of
  // the timing.
  trv::profile* p = nullptr;
  trv::memory_profile::new_profile(p);
  for (auto _ : state) trv::read_profile_module::read_profile(c.text, *p, "text", *c.libs);
  trv::memory_profile::free_profile(p);
}
BENCHMARK(BM_ProfileReadText)->Unit(benchmark::kMillisecond);

void BM_ProfileReadBinary(benchmark::State& state)
{
  auto& c = profile_corpus();
  trv::profile* p = nullptr;
  trv::memory_profile::new_profile(p);
  for (auto _ : state) trv::read_profile_module::read_profile(c.binary, *p, "binary", *c.libs);
  trv::memory_profile::free_profile(p);
}
BENCHMARK(BM_ProfileReadBinary)->Unit(benchmark::kMillisecond);

// The text form at a quarter, half and the whole of the rows: reading time
// should grow linearly with the file size.
void BM_ProfileReadTextBySize(benchmark::State& state)
{
  auto& c = profile_corpus();
  const auto rows = static_cast<std::int32_t>(state.range(0));
  // The same path serves all three sizes; each run rewrites it.
  const std::string path = trv::bench::temp_path("profile_rows.prf").string();
  trv::bench::GeneratedFiles files;
  files.paths = {path};
  // Writes only the first rows: with argument 1250, rows 1..1250 go into the file.
  c.prof->nseq = rows;
  {
    trv::OpenFile fh(path, "w");
    trv::write_profile_module::write_profile_text(fh, *c.prof, *c.libs);
    fh.close();
  }
  c.prof->nseq = bench_rows;
  trv::profile* p = nullptr;
  trv::memory_profile::new_profile(p);
  for (auto _ : state) trv::read_profile_module::read_profile(path, *p, "text", *c.libs);
  trv::memory_profile::free_profile(p);
  // Bytes per iteration times iterations, so throughput can be compared across the three file
  // sizes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(path)));
}
// The arguments are 1250, 2500 and 5000 rows.
BENCHMARK(BM_ProfileReadTextBySize)->Arg(bench_rows / 4)->Arg(bench_rows / 2)->Arg(bench_rows)->ArgNames({"rows"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
