// Clustering by identity: a generated set of TRV_BENCH_CHAINS chains
// (default 5,000) made of planted families (a seed of 80..400 residues and
// members at 95 down to 30 % identity, substitutions only, uniform
// residues; seed fixed) clustered at 40, 70 and 90 % identity with
// BLOSUM62, gaps -11 / -1 and a length-difference cut-off of 30. Reports the
// wall time, chains per second, the groups made and the peak resident
// memory. The set is written as FASTA to TRV_BENCH_FASTA when that is set,
// for peer programs.
#include "bench_support.hpp"

#include "objects/memory_sequence_db.hpp"
#include "seqdb/read_sequence_db_module.hpp"
#include "seqdb/seqfilter_module.hpp"
#include "seqdb/sequence_db_routines.hpp"

#include <sys/resource.h>

#include <climits>
#include <fstream>
#include <random>

namespace {

using namespace trv;

struct Set {
  std::filesystem::path dir;
  sequence_db* db = nullptr;
  ~Set()
  {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Set& planted_set(libraries& libs)
{
  static Set s;
  if (s.db) return s;
  const char* env = std::getenv("TRV_BENCH_CHAINS");
  const int chains = env ? std::atoi(env) : 5000;
  s.dir = std::filesystem::temp_directory_path() / ("trv_seqfilter_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(s.dir);
  std::mt19937 rng(85);
  std::uniform_int_distribution<int> residue(0, 19), seed_length(80, 400), family_size(1, 20);
  std::uniform_real_distribution<double> identity(30.0, 95.0);
  const auto random_residue = [&] { return "ACDEFGHIKLMNPQRSTVWY"[residue(rng)]; };
  const std::filesystem::path fasta = std::getenv("TRV_BENCH_FASTA") ? std::getenv("TRV_BENCH_FASTA") : s.dir / "set.fa";
  {
    std::ofstream out(fasta);
    int written = 0;
    while (written < chains) {
      std::string seed;
      for (int k = seed_length(rng); k > 0; --k) seed += random_residue();
      for (int m = family_size(rng); m > 0 && written < chains; --m) {
        std::string member = seed;
        const double keep = identity(rng) / 100.0;
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (char& c : member)
          if (u(rng) > keep) c = random_residue();
        out << ">s" << ++written << "\n" << member << "\n";
      }
    }
  }
  memory_sequence_db::new_sequence_db(s.db);
  read_sequence_db_module::read_sequence_db("all", fasta.string(), "FASTA", *s.db, false, 0, INT_MAX, libs);
  return s;
}

void BM_Seqfilter(benchmark::State& state)
{
  static libraries* libs = bench::start_with_residue_types(TRV_SOURCE_DIR);
  Set& s = planted_set(*libs);
  const auto cutoff = static_cast<std::int32_t>(state.range(0));
  const std::string matrix = std::string(TRV_SOURCE_DIR) + "/trvlib/blosum62.sim.mat";
  const std::string groups = (s.dir / "groups").string(), reps = (s.dir / "reps").string();
  for (auto _ : state) {
    sequence_db_window* w1 = sequence_db_routines::new_sequence_db_window(*s.db);
    sequence_db_window* w2 = sequence_db_routines::new_sequence_db_window(*s.db);
    seqfilter_module::seqfilter(-11.0f, -1.0f, 0.0f, matrix, cutoff, 30, *s.db, groups, reps, *w1, *w2, 1000, *libs);
    sequence_db_routines::free_sequence_db_window(w2, *s.db);
    sequence_db_routines::free_sequence_db_window(w1, *s.db);
  }
  std::ifstream in(reps);
  int made = 0;
  for (std::string line; std::getline(in, line);) ++made;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["groups"] = made;
  state.counters["chains_per_s"] = benchmark::Counter(s.db->nchains, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

BENCHMARK(BM_Seqfilter)->ArgNames({"identity"})->Arg(40)->Arg(70)->Arg(90)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
