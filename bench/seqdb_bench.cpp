// Sequence databases: reading a generated FASTA file of TRV_BENCH_FASTA_CHAINS
// chains (default 100,000) into memory, and scanning a generated binary
// database of TRV_BENCH_BINARY_CHAINS chains (default 1,000,000, about 300
// million residues) in chain order through a window of 1, 100 and 10,000
// chains. Reports chains per second, megabytes of residues per second and
// the peak resident memory of each case and its growth over what the
// process held before the case (the scan holds about 4 bytes per chain plus
// one window). Lengths are log-uniform in 20..1000 with uniform residues
// (seed fixed). The FASTA file stays at TRV_BENCH_FASTA and the binary file
// at TRV_BENCH_BINARY when those are set, for peer programs (`seqkit
// stats`, h5py).
#include "bench_support.hpp"

#include "objects/memory_sequence_db.hpp"
#include "seqdb/convert_sequence_db_module.hpp"
#include "seqdb/read_sequence_db_module.hpp"
#include "seqdb/seqdb_binary.hpp"
#include "seqdb/sequence_db_routines.hpp"

#include <climits>

namespace {

using namespace trv;

int chains_from(const char* name, int fallback)
{
  const char* env = std::getenv(name);
  return env ? std::atoi(env) : fallback;
}

struct Files {
  std::filesystem::path dir;
  std::filesystem::path fasta, binary;
  std::int64_t fasta_residues = 0, binary_residues = 0;
  ~Files()
  {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Files& files(libraries& libs)
{
  static Files f;
  if (!f.dir.empty()) return f;
  f.dir = std::filesystem::temp_directory_path() / ("trv_seqdb_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(f.dir);
  const char* keep = std::getenv("TRV_BENCH_FASTA");
  f.fasta = keep ? std::filesystem::path(keep) : f.dir / "chains.fasta";
  f.fasta_residues = bench::write_random_fasta(f.fasta, chains_from("TRV_BENCH_FASTA_CHAINS", 100000), 78);
  // The binary database, converted from a FASTA file of its own.
  const std::filesystem::path big = f.dir / "big.fasta";
  f.binary_residues = bench::write_random_fasta(big, chains_from("TRV_BENCH_BINARY_CHAINS", 1000000), 79);
  // Streamed, so the whole database is never in memory.
  sequence_db* db = nullptr;
  memory_sequence_db::new_sequence_db(db);
  const char* keep_binary = std::getenv("TRV_BENCH_BINARY");
  f.binary = keep_binary ? std::filesystem::path(keep_binary) : f.dir / "big.h5";
  convert_sequence_db_module::convert_sequence_db("all", big.string(), "FASTA", f.binary.string(), *db, false, 0,
                                                  INT_MAX, libs);
  memory_sequence_db::free_sequence_db(db);
  std::filesystem::remove(big);
  return f;
}

libraries& libs()
{
  static libraries* l = bench::start_with_residue_types(TRV_SOURCE_DIR);
  return *l;
}

void BM_ReadFastaIntoMemory(benchmark::State& state)
{
  Files& f = files(libs());
  std::int32_t chains = 0;
  bench::reset_peak_rss();
  const double before = bench::resident_mb("VmRSS");
  for (auto _ : state) {
    sequence_db* db = nullptr;
    memory_sequence_db::new_sequence_db(db);
    read_sequence_db_module::read_sequence_db("all", f.fasta.string(), "FASTA", *db, false, 0, INT_MAX, libs());
    chains = db->nchains;
    memory_sequence_db::free_sequence_db(db);
  }
  state.counters["chains_per_s"] = benchmark::Counter(chains, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB_per_s"] =
      benchmark::Counter(static_cast<double>(f.fasta_residues) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_MB"] = bench::resident_mb("VmHWM");
  state.counters["peak_growth_MB"] = bench::resident_mb("VmHWM") - before;
}

void BM_ScanBinary(benchmark::State& state)
{
  Files& f = files(libs());
  const auto window_size = static_cast<std::int32_t>(state.range(0));
  bench::reset_peak_rss();
  const double before = bench::resident_mb("VmRSS");
  sequence_db* db = nullptr;
  memory_sequence_db::new_sequence_db(db);
  read_sequence_db_module::read_sequence_db("all", f.binary.string(), "BINARY", *db, false, 0, INT_MAX, libs());
  std::int64_t checksum = 0;
  for (auto _ : state) {
    sequence_db_window* window = sequence_db_routines::new_sequence_db_window(*db);
    for (std::int32_t i = 1; i <= db->nchains; ++i) {
      const std::int32_t j = sequence_db_routines::get_sequence_db_chain(i, *db, *window, window_size);
      checksum += window->seq(static_cast<std::int32_t>(window->iseq(j) - window->iseq(1) + 1));
    }
    sequence_db_routines::free_sequence_db_window(window, *db);
  }
  benchmark::DoNotOptimize(checksum);
  state.counters["chains_per_s"] = benchmark::Counter(db->nchains, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB_per_s"] =
      benchmark::Counter(static_cast<double>(f.binary_residues) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_MB"] = bench::resident_mb("VmHWM");
  // The database's lengths (4 bytes a chain) and the window, above what
  // the process held before the binary database was opened.
  state.counters["peak_growth_MB"] = bench::resident_mb("VmHWM") - before;
  memory_sequence_db::free_sequence_db(db);
}

BENCHMARK(BM_ReadFastaIntoMemory)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ScanBinary)
    ->ArgNames({"window_size"})
    ->Arg(1)
    ->Arg(100)
    ->Arg(10000)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
