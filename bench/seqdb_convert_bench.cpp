// Streaming conversion to the binary form: a generated FASTA file of
// TRV_BENCH_CHAINS chains (default 1,000,000, about 250 million residues;
// lengths log-uniform in 20..1000, uniform residues, seed fixed) converted
// to a binary database, and that database written back as FASTA 10,000
// chains at a time.
//
// The conversion reports its wall time, chains and megabytes of residues
// per second, the append rate over the first and the last tenth of the run
// (from the times of its progress notes), the time spent reading the codes
// before the first chain is appended, and its peak resident memory above
// what the process held before, also per chain: only the index of the
// chains is held (about 60 bytes a chain), not the residues. The FASTA
// file stays at TRV_BENCH_FASTA and the written-back FASTA at
// TRV_BENCH_FASTA_OUT when those are set, for peer programs.
#include "bench_support.hpp"

#include "objects/memory_sequence_db.hpp"
#include "seqdb/convert_sequence_db_module.hpp"
#include "seqdb/read_sequence_db_module.hpp"
#include "seqdb/write_sequence_db_module.hpp"

#include <chrono>
#include <climits>

namespace {

using namespace trv;
using Clock = std::chrono::steady_clock;

struct Input {
  std::filesystem::path dir, fasta, binary, fasta_out;
  int chains = 0;
  std::int64_t residues = 0;
  ~Input()
  {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Input& input()
{
  static Input in;
  if (!in.dir.empty()) return in;
  in.dir = bench::temp_path("seqdb_convert");
  std::filesystem::create_directories(in.dir);
  const char* env = std::getenv("TRV_BENCH_CHAINS");
  in.chains = env ? std::atoi(env) : 1000000;
  const char* keep = std::getenv("TRV_BENCH_FASTA");
  in.fasta = keep ? std::filesystem::path(keep) : in.dir / "chains.fasta";
  in.residues = bench::write_random_fasta(in.fasta, in.chains, 84);
  in.binary = in.dir / "chains.h5";
  const char* out = std::getenv("TRV_BENCH_FASTA_OUT");
  in.fasta_out = out ? std::filesystem::path(out) : in.dir / "written.fasta";
  return in;
}

libraries& libs()
{
  static libraries* l = bench::start_with_residue_types(TRV_SOURCE_DIR);
  return *l;
}

// The times of the conversion's progress notes ("i of n chains
// converted"), with their chain numbers.
std::vector<std::pair<int, Clock::time_point>>& progress()
{
  static std::vector<std::pair<int, Clock::time_point>> notes;
  return notes;
}

void BM_ConvertFasta(benchmark::State& state)
{
  libraries& l = libs();
  Input& in = input();
  trv_log_function_set(
      [](gpointer, const char* text) {
        const std::string line(text);
        if (line.find(" chains converted") != std::string::npos) {
          const auto colon = line.find("> ");
          progress().emplace_back(std::atoi(line.c_str() + (colon == std::string::npos ? 0 : colon + 2)),
                                  Clock::now());
        }
      },
      nullptr, nullptr);
  const int notes_shown = trv_log_get(1);
  trv_log_set(1, 1);
  bench::reset_peak_rss();
  const double before = bench::resident_mb("VmRSS");
  Clock::time_point start;
  for (auto _ : state) {
    progress().clear();
    start = Clock::now();
    sequence_db* db = nullptr;
    memory_sequence_db::new_sequence_db(db);
    convert_sequence_db_module::convert_sequence_db("all", in.fasta.string(), "FASTA", in.binary.string(), *db, false,
                                                    0, INT_MAX, l);
    memory_sequence_db::free_sequence_db(db);
  }
  trv_log_function_set([](gpointer, const char*) {}, nullptr, nullptr);
  trv_log_set(1, notes_shown);
  const double growth = bench::resident_mb("VmHWM") - before;
  state.counters["chains_per_s"] = benchmark::Counter(in.chains, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB_per_s"] =
      benchmark::Counter(static_cast<double>(in.residues) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_growth_MB"] = growth;
  state.counters["bytes_per_chain"] = growth * 1024.0 * 1024.0 / in.chains;
  // Append rate (chains per second) over a tenth of the chains from the
  // first progress note, and over the last tenth; before the first note
  // the command reads the codes of every entry (reported as codes_s).
  const auto& notes = progress();
  if (!notes.empty()) {
    const auto at = [&](double fraction) {
      const auto target = static_cast<int>(fraction * in.chains);
      for (const auto& note : notes)
        if (note.first >= target) return note;
      return notes.back();
    };
    const auto rate = [](const std::pair<int, Clock::time_point>& a, const std::pair<int, Clock::time_point>& b) {
      const std::chrono::duration<double> seconds = b.second - a.second;
      return seconds.count() > 0 ? (b.first - a.first) / seconds.count() : 0.0;
    };
    const double first = static_cast<double>(notes.front().first) / in.chains;
    state.counters["first_tenth_chains_per_s"] = rate(notes.front(), at(first + 0.1));
    state.counters["last_tenth_chains_per_s"] = rate(at(0.9), notes.back());
    state.counters["codes_s"] = std::chrono::duration<double>(notes.front().second - start).count();
  }
}

void BM_WriteBinaryAsFasta(benchmark::State& state)
{
  libraries& l = libs();
  Input& in = input();
  if (!std::filesystem::exists(in.binary)) {
    state.SkipWithError("the conversion case makes the binary database: run it first");
    return;
  }
  sequence_db* db = nullptr;
  memory_sequence_db::new_sequence_db(db);
  read_sequence_db_module::read_sequence_db("all", in.binary.string(), "BINARY", *db, false, 0, INT_MAX, l);
  for (auto _ : state)
    write_sequence_db_module::write_sequence_db("all", in.fasta_out.string(), "FASTA", *db, 10000, l);
  memory_sequence_db::free_sequence_db(db);
  state.counters["chains_per_s"] = benchmark::Counter(in.chains, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB_per_s"] =
      benchmark::Counter(static_cast<double>(in.residues) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_ConvertFasta)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_WriteBinaryAsFasta)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
