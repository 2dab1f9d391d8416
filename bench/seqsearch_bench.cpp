// The database search: a 300-residue target against generated chains (a
// binary database read 1,000 chains at a time), with 0 and with 20
// randomizations, with and without one chain of 35,000 residues. Reports
// chains per second and the peak resident memory of the process.
//
// The database has TRV_BENCH_CHAINS chains (default 100,000), lengths
// log-uniform in 20..1000, residues drawn uniformly from the twenty
// standard types (seed fixed). The 20-randomization runs cost 21 times the
// plain pass; lower TRV_BENCH_CHAINS for a quick look. The same database
// is written as FASTA to TRV_BENCH_FASTA when that is set, with the
// target as target.fasta beside it, so that peer programs can be timed on
// it (tools/verify/seqsearch_vs_peers).
//
// BM_RealSearch searches real UniProt chains, those of the example data of
// Debian's mmseqs2-examples (skipped with the reason when the package is
// absent): the first 10,000 chains, and 100,000 chains made of the first
// 20,000 five times, with the first query of at least 300 residues, locally
// with BLOSUM62, gaps -11 / -1, no randomizations, no window significance
// and 50 top chains, on the fast pass and on the reference pass (the
// kernel's alignment of every chain). It reports the processor time of the
// search call alone (search_cpu_s): in process, on a binary database made
// and opened beforehand, the library's start-up and the reading of the
// chains' text left out. Without randomizations or window significance the
// command ranks nothing and lists the first 50 chains in database order.
// So this is no figure to set beside a peer program's: the whole-process
// comparison with ssearch36, both sides reading the same FASTA file, and
// the comparison of every chain's score, are in
// tools/verify/seqsearch_vs_ssearch36.
#include "bench_support.hpp"

#include "alignment/sequence/read_alignment_module.hpp"
#include "objects/memory_alignment.hpp"
#include "objects/memory_sequence_db.hpp"
#include "seqdb/read_sequence_db_module.hpp"
#include "seqdb/seqdb_binary.hpp"
#include "seqdb/sequence_db_routines.hpp"
#include "seqdb/sequence_search_module.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <random>

namespace {

using namespace trv;
namespace ssm = trv::sequence_search_module;

const std::string standard = "ACDEFGHIKLMNPQRSTVWY";

std::string random_residues(std::mt19937& rng, int length)
{
  std::uniform_int_distribution<int> residue(0, 19);
  std::string s;
  for (int k = 0; k < length; ++k) s += standard[static_cast<std::size_t>(residue(rng))];
  return s;
}

struct Database {
  std::filesystem::path dir;
  std::filesystem::path binary;
  std::string target;
  sequence_db* db = nullptr;
};

// The generated files go when the program ends.
struct Made {
  std::map<bool, Database> databases;
  ~Made()
  {
    std::error_code ec;
    for (auto& [key, d] : databases) std::filesystem::remove_all(d.dir, ec);
  }
};

// A database read from `text` (in `format`), written to `binary` and read
// back from there, as the searches read their chains.
sequence_db* binary_database(const std::filesystem::path& text, const char* format,
                             const std::filesystem::path& binary, libraries& libs)
{
  sequence_db* db = nullptr;
  memory_sequence_db::new_sequence_db(db);
  read_sequence_db_module::read_sequence_db("all", text.string(), format, *db, false, 0, INT_MAX, libs);
  sequence_db_window* window = sequence_db_routines::new_sequence_db_window(*db);
  write_sequence_db_c_(binary.string(), *db, *window);
  sequence_db_routines::free_sequence_db_window(window, *db);
  read_sequence_db_module::read_sequence_db("all", binary.string(), "BINARY", *db, false, 0, INT_MAX, libs);
  return db;
}

// The PIR text, its binary copy and the database read from it.
Database& database(libraries& libs, bool long_chain)
{
  static Made holder;
  auto& made = holder.databases;
  auto found = made.find(long_chain);
  if (found != made.end()) return found->second;
  Database& d = made[long_chain];
  const char* env = std::getenv("TRV_BENCH_CHAINS");
  const int chains = env ? std::atoi(env) : 100000;
  d.dir = std::filesystem::temp_directory_path() /
          ("trv_seqsearch_bench_" + std::to_string(getpid()) + (long_chain ? "_long" : ""));
  std::filesystem::create_directories(d.dir);
  std::mt19937 rng(20261213);
  std::uniform_real_distribution<double> log_length(std::log(20.0), std::log(1000.0));
  d.target = random_residues(rng, 300);
  const std::filesystem::path pir = d.dir / "chains.pir";
  const char* fasta_name = std::getenv("TRV_BENCH_FASTA");
  {
    std::ofstream out(pir);
    std::ofstream fasta;
    if (fasta_name && !long_chain) {
      fasta.open(fasta_name);
      std::ofstream(std::filesystem::path(fasta_name).parent_path() / "target.fasta") << ">target\n"
                                                                                      << d.target << "\n";
    }
    for (int i = 1; i <= chains; ++i) {
      const int length = long_chain && i == chains / 2 ? 35000 : static_cast<int>(std::lround(std::exp(log_length(rng))));
      const std::string residues = random_residues(rng, length);
      out << ">P1;s" << i << "\nsequence:s" << i << ":::::::-1.00:-1.00\n" << residues << "*\n";
      if (fasta.is_open()) fasta << ">s" << i << "\n" << residues << "\n";
    }
  }
  d.db = binary_database(pir, "PIR", d.binary = d.dir / "chains.h5", libs);
  std::filesystem::remove(pir);
  return d;
}

void BM_SequenceSearch(benchmark::State& state)
{
  static libraries* libs = bench::start_with_residue_types(TRV_SOURCE_DIR);
  const int randomizations = static_cast<int>(state.range(0));
  const bool long_chain = state.range(1) != 0;
  Database& d = database(*libs, long_chain);
  io_data io{};
  ssm::search_settings s;
  const std::string matrix = std::string(TRV_SOURCE_DIR) + "/trvlib/blosum62.sim.mat";
  s.rr_file = matrix;
  s.gap_open = -11.0f;
  s.gap_extend = -1.0f;
  s.local_alignment = true;
  s.n_randomizations = randomizations;
  s.n_top_chains = 20;
  s.signif_cutoff = {1e30f, 1e30f};
  s.window_size = 1000;
  const std::filesystem::path target = d.dir / "target.pir";
  std::ofstream(target) << ">P1;target\nsequence:target:::::::-1.00:-1.00\n" << d.target << "*\n";
  for (auto _ : state) {
    alignment* aln = nullptr;
    memory_alignment::new_alignment(aln);
    {
      OpenFile fh(target.string(), "r");
      const std::vector<std::string_view> codes{"target"};
      read_alignment_module::read_alignment(fh, codes, {}, *aln, io, false, "PIR", *libs);
      fh.close();
    }
    sequence_db_window* window = sequence_db_routines::new_sequence_db_window(*d.db);
    ssm::sequence_search(*aln, io, s, *d.db, *window, *libs);
    sequence_db_routines::free_sequence_db_window(window, *d.db);
    memory_alignment::free_alignment(aln);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["chains_per_s"] =
      benchmark::Counter(static_cast<double>(d.db->nchains), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

const std::filesystem::path example_data = "/usr/share/doc/mmseqs2/example-data";

// The entries of a gzipped FASTA file, as (header, residues), up to `most`.
std::vector<std::pair<std::string, std::string>> gzipped_fasta(const std::filesystem::path& file, std::size_t most)
{
  std::vector<std::pair<std::string, std::string>> entries;
  std::FILE* pipe = popen(("zcat '" + file.string() + "'").c_str(), "r");
  if (pipe == nullptr) return entries;
  char buffer[65536];
  std::string line;
  bool stop = false;
  while (!stop && std::fgets(buffer, sizeof buffer, pipe)) {
    line += buffer;
    if (line.empty() || line.back() != '\n') continue;
    line.pop_back();
    if (!line.empty() && line[0] == '>') {
      if (entries.size() == most) stop = true;
      else entries.emplace_back(line, "");
    } else if (!entries.empty()) {
      entries.back().second += line;
    }
    line.clear();
  }
  pclose(pipe);
  return entries;
}

// The real database of `chains` chains as a binary file, and the target.
struct RealDatabase {
  std::filesystem::path dir, binary, target;
  sequence_db* db = nullptr;
  std::string skip;  // why there is none
};

RealDatabase& real_database(libraries& libs, int chains)
{
  static std::map<int, RealDatabase> made;
  static struct Remover {
    ~Remover()
    {
      std::error_code ec;
      for (auto& [n, d] : made)
        if (!d.dir.empty()) std::filesystem::remove_all(d.dir, ec);
    }
  } remover;
  auto found = made.find(chains);
  if (found != made.end()) return found->second;
  RealDatabase& d = made[chains];
  if (!std::filesystem::exists(example_data / "DB.fasta.gz") || !std::filesystem::exists(example_data / "QUERY.fasta.gz")) {
    d.skip = "the mmseqs2-examples package (UniProt example chains) is not installed";
    return d;
  }
  const auto entries = gzipped_fasta(example_data / "DB.fasta.gz", 20000);
  const auto queries = gzipped_fasta(example_data / "QUERY.fasta.gz", 500);
  const auto query = std::find_if(queries.begin(), queries.end(), [](const auto& q) { return q.second.size() >= 300; });
  if (entries.size() < 20000 || query == queries.end()) {
    d.skip = "the example chains could not be read";
    return d;
  }
  d.dir = std::filesystem::temp_directory_path() /
          ("trv_seqsearch_real_" + std::to_string(getpid()) + "_" + std::to_string(chains));
  std::filesystem::create_directories(d.dir);
  const std::filesystem::path fasta = d.dir / "db.fasta";
  {
    std::ofstream out(fasta);
    for (int i = 0; i < chains; ++i) {
      const auto& e = entries[static_cast<std::size_t>(i % (chains > 10000 ? 20000 : 10000))];
      out << ">u" << i + 1 << "\n" << e.second << "\n";
    }
  }
  d.target = d.dir / "target.pir";
  std::ofstream(d.target) << ">P1;target\nsequence:target:::::::-1.00:-1.00\n" << query->second << "*\n";
  d.db = binary_database(fasta, "FASTA", d.binary = d.dir / "chains.h5", libs);
  std::filesystem::remove(fasta);
  return d;
}

double process_seconds()
{
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void BM_RealSearch(benchmark::State& state)
{
  static libraries* libs = bench::start_with_residue_types(TRV_SOURCE_DIR);
  const auto chains = static_cast<int>(state.range(0));
  const bool reference = state.range(1) != 0;
  RealDatabase& d = real_database(*libs, chains);
  if (!d.skip.empty()) {
    state.SkipWithError(d.skip.c_str());
    return;
  }
  io_data io{};
  ssm::search_settings s;
  const std::string matrix = std::string(TRV_SOURCE_DIR) + "/trvlib/blosum62.sim.mat";
  s.rr_file = matrix;
  s.gap_open = -11.0f;
  s.gap_extend = -1.0f;
  s.local_alignment = true;
  s.n_top_chains = 50;
  s.signif_cutoff = {1e30f, 1e30f};
  s.window_size = 1000;
  double seconds = 0.0;
  for (auto _ : state) {
    alignment* aln = nullptr;
    memory_alignment::new_alignment(aln);
    {
      OpenFile fh(d.target.string(), "r");
      const std::vector<std::string_view> codes{"target"};
      read_alignment_module::read_alignment(fh, codes, {}, *aln, io, false, "PIR", *libs);
      fh.close();
    }
    sequence_db_window* window = sequence_db_routines::new_sequence_db_window(*d.db);
    const double start = process_seconds();
    ssm::sequence_search(*aln, io, s, *d.db, *window, *libs,
                         reference ? ssm::score_pass::reference : ssm::score_pass::fast);
    seconds += process_seconds() - start;
    sequence_db_routines::free_sequence_db_window(window, *d.db);
    memory_alignment::free_alignment(aln);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["search_cpu_s"] = seconds;
  state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

BENCHMARK(BM_RealSearch)
    ->ArgNames({"chains", "reference"})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime();

BENCHMARK(BM_SequenceSearch)
    ->ArgNames({"randomizations", "long_chain"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({20, 0})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
