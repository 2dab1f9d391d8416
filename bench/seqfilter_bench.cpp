// Clustering by identity at 40, 60 and 90 % with BLOSUM62, gaps -11 / -1
// and a length-difference cut-off of 30, of three sets: the 630 globins of
// emboss-test's hmm/globins630.fa (TRV_BENCH_GLOBINS names the file;
// headers "> CODE" are read as ">CODE"; the case is skipped without it),
// a generated set of TRV_BENCH_CHAINS chains (default 5,000) made of
// planted families (a seed of 80..400 residues and members at 95 down to
// 30 % identity, substitutions only, uniform residues; seed fixed), and a
// real set: the first 1,200 UniProt chains of at most 350 residues
// (232,834 residues) of mmseqs2-examples' DB.fasta.gz (skipped when the
// package is not installed).
// Each case runs twice, in process: "screened:0" aligns every pair that
// passes the length filter (the plain path), "screened:1" leaves out the
// pairs whose identity bound cannot reach the cut-off; the second reports
// same_groups = 1 when its groups file equals the first's. Each reports
// the processor time of one call of the command on a set read beforehand
// (the time to quote on a loaded machine), chains per second, the groups
// made, the pairs the plain path aligns and the dynamic-programming cells
// per second over them (both counted from the groups made, as the command
// decides them), the time per pair and the peak resident memory.
//
// When cd-hit is installed, the screened case also times the same work on
// both sides as whole processes, each the median of the processor time
// (user + system, from wait4) of TRV_BENCH_RUNS runs (at least and by
// default 3): ours_process_s, this program run as
// "seqfilter_bench --cluster FASTA IDENTITY GROUPS REPS" (start-up, reading
// the set's FASTA file, the screened command writing its two files;
// process_same_groups = 1 when its groups equal the in-process call's),
// and cdhit_s, "cd-hit -T 1 -M 0 -d 0" on the same FASTA file and cut-off
// (word size 2 at 40 %, 4 at 60 %, 5 at 90 %), with ours_over_cdhit.
// cd-hit is a k-mer-filtered greedy method, not the same clustering: the
// ratio is context, not a like-for-like result. Run it pinned to one core
// (taskset -c K; the children inherit the core); the plain path is slow on
// the generated set at 40 %, and --benchmark_filter=screened:1 runs the
// comparisons alone.
//
// The generated set is written as FASTA to TRV_BENCH_FASTA when that is
// set, and the aligned pairs of each case ("FIRST CANDIDATE" codes a line)
// into the directory TRV_BENCH_PAIRS_DIR as <set>_<identity>.pairs, for
// peer programs.
#include "bench_support.hpp"

#include "objects/memory_sequence_db.hpp"
#include "seqdb/read_sequence_db_module.hpp"
#include "seqdb/seqfilter_module.hpp"
#include "seqdb/sequence_db_routines.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace {

using namespace trv;

struct Set {
  std::filesystem::path dir;
  sequence_db* db = nullptr;
  std::string name;
  std::filesystem::path fasta;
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
  s.name = "planted";
  const char* env = std::getenv("TRV_BENCH_CHAINS");
  const int chains = env ? std::atoi(env) : 5000;
  s.dir = std::filesystem::temp_directory_path() / ("trv_seqfilter_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(s.dir);
  std::mt19937 rng(85);
  std::uniform_int_distribution<int> residue(0, 19), seed_length(80, 400), family_size(1, 20);
  std::uniform_real_distribution<double> identity(30.0, 95.0);
  const auto random_residue = [&] { return "ACDEFGHIKLMNPQRSTVWY"[residue(rng)]; };
  s.fasta = std::getenv("TRV_BENCH_FASTA") ? std::getenv("TRV_BENCH_FASTA") : s.dir / "set.fa";
  const std::filesystem::path& fasta = s.fasta;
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

// The globins, or an empty set when TRV_BENCH_GLOBINS is not set.
Set& globin_set(libraries& libs)
{
  static Set s;
  if (s.db) return s;
  s.name = "globins";
  const char* source = std::getenv("TRV_BENCH_GLOBINS");
  if (source == nullptr) return s;
  s.dir = std::filesystem::temp_directory_path() / ("trv_seqfilter_globins_" + std::to_string(getpid()));
  std::filesystem::create_directories(s.dir);
  s.fasta = s.dir / "globins.fa";
  const std::filesystem::path& fasta = s.fasta;
  {
    std::ifstream in(source);
    std::ofstream out(fasta);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("> ", 0) == 0) line.erase(1, 1);
      out << line << "\n";
    }
  }
  memory_sequence_db::new_sequence_db(s.db);
  read_sequence_db_module::read_sequence_db("all", fasta.string(), "FASTA", *s.db, false, 0, INT_MAX, libs);
  return s;
}

// The real set, or an empty one when mmseqs2-examples is not installed.
Set& uniprot_set(libraries& libs)
{
  static Set s;
  if (s.db) return s;
  s.name = "uniprot";
  const std::filesystem::path source = "/usr/share/doc/mmseqs2/example-data/DB.fasta.gz";
  if (!std::filesystem::exists(source)) return s;
  s.dir = std::filesystem::temp_directory_path() / ("trv_seqfilter_uniprot_" + std::to_string(getpid()));
  std::filesystem::create_directories(s.dir);
  s.fasta = s.dir / "uniprot.fa";
  std::FILE* pipe = popen(("gzip -dc " + source.string()).c_str(), "r");
  if (pipe == nullptr) return s;
  std::ofstream out(s.fasta);
  std::string header, residues, line;
  int kept = 0;
  const auto keep = [&] {
    if (!header.empty() && !residues.empty() && residues.size() <= 350 && kept < 1200) {
      out << header.substr(0, header.find(' ')) << "\n" << residues << "\n";
      ++kept;
    }
  };
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr && kept < 1200) {
    line += buffer;
    if (line.back() != '\n') continue;
    line.pop_back();
    if (line.starts_with(">")) {
      keep();
      header = line;
      residues.clear();
    } else {
      residues += line;
    }
    line.clear();
  }
  keep();
  pclose(pipe);
  out.close();
  memory_sequence_db::new_sequence_db(s.db);
  read_sequence_db_module::read_sequence_db("all", s.fasta.string(), "FASTA", *s.db, false, 0, INT_MAX, libs);
  return s;
}

// The median processor time (user + system) of `runs` whole runs of argv
// (argv[0] looked up on PATH, output discarded), each its own process
// waited for with wait4; -1 when a run cannot be started or fails.
double median_process_seconds(const std::vector<std::string>& argv, int runs)
{
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<double> seconds;
  for (int k = 0; k < runs; ++k) {
    const pid_t pid = fork();
    if (pid < 0) return -1.0;
    if (pid == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execvp(args[0], args.data());
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
    const auto at = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    seconds.push_back(at(usage.ru_utime) + at(usage.ru_stime));
  }
  std::sort(seconds.begin(), seconds.end());
  const std::size_t half = seconds.size() / 2;
  return seconds.size() % 2 == 1 ? seconds[half] : 0.5 * (seconds[half - 1] + seconds[half]);
}

int runs()
{
  const char* env = std::getenv("TRV_BENCH_RUNS");
  return std::max(3, env ? std::atoi(env) : 3);
}

// cd-hit's median processor time on the set at the cut-off, or -1 when it
// is not installed or fails.
double cdhit_seconds(const Set& s, int cutoff)
{
  if (std::system("command -v cd-hit > /dev/null 2>&1") != 0) return -1.0;
  const int word = cutoff >= 70 ? 5 : cutoff >= 60 ? 4 : cutoff >= 50 ? 3 : 2;
  return median_process_seconds({"cd-hit", "-i", s.fasta.string(), "-o", (s.dir / "cdhit").string(), "-c",
                                 std::to_string(cutoff / 100.0), "-n", std::to_string(word), "-T", "1", "-M", "0",
                                 "-d", "0"},
                                runs());
}

// Our median processor time for the same work as a whole process: this
// program run with --cluster (see main).
double our_process_seconds(const Set& s, int cutoff)
{
  return median_process_seconds({std::filesystem::read_symlink("/proc/self/exe").string(), "--cluster",
                                 s.fasta.string(), std::to_string(cutoff), (s.dir / "process_groups").string(),
                                 (s.dir / "process_reps").string()},
                                runs());
}

// The pairs the command aligned, recovered from its groups file: the first
// chain f of group g is aligned with every later chain not yet placed when
// g was opened (a member of g or of a later group) whose length passes the
// length-difference filter. Counts them and their cells; writes them to
// `list` when it is open.
struct Pairs {
  std::int64_t pairs = 0;
  double cells = 0.0;
};

Pairs aligned_pairs(const sequence_db& db, const std::string& groups_file, std::int32_t length_difference_cutoff,
                    std::ofstream& list)
{
  const sequence_db_window& codes = *db.window;
  std::map<std::string, std::int32_t> index;
  for (std::int32_t i = 1; i <= db.nchains; ++i) index[std::string(codes.codep(i).view())] = i;
  std::vector<std::int32_t> group_of(static_cast<std::size_t>(db.nchains) + 1, 0), first;
  std::ifstream in(groups_file);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line.substr(line.find(" :") + 2));
    std::string code;
    bool opening = true;
    while (words >> code) {
      const std::int32_t i = index[code];
      group_of[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(first.size());
      if (opening) first.push_back(i);
      opening = false;
    }
  }
  const float ratio_limit = static_cast<float>(length_difference_cutoff) / 100.0f;
  Pairs p;
  for (std::size_t g = 0; g < first.size(); ++g) {
    const std::int32_t f = first[g], la = db.nseqdb(f);
    for (std::int32_t j = f + 1; j <= db.nchains; ++j) {
      if (group_of[static_cast<std::size_t>(j)] < static_cast<std::int32_t>(g)) continue;
      const std::int32_t lb = db.nseqdb(j), d = std::abs(la - lb), shorter = std::max(1, std::min(la, lb));
      if (d >= length_difference_cutoff && static_cast<float>(d) / static_cast<float>(shorter) >= ratio_limit)
        continue;
      ++p.pairs;
      p.cells += static_cast<double>(la) * static_cast<double>(lb);
      if (list.is_open())
        list << codes.codep(f).view() << " " << codes.codep(j).view() << "\n";
    }
  }
  return p;
}

void BM_Seqfilter(benchmark::State& state)
{
  static libraries* libs = bench::start_with_residue_types(TRV_SOURCE_DIR);
  Set& s = state.range(0) == 0 ? globin_set(*libs) : state.range(0) == 1 ? planted_set(*libs) : uniprot_set(*libs);
  if (s.db == nullptr) {
    state.SkipWithError(state.range(0) == 0 ? "TRV_BENCH_GLOBINS is not set"
                                            : "mmseqs2-examples is not installed (DB.fasta.gz absent)");
    return;
  }
  const auto cutoff = static_cast<std::int32_t>(state.range(1));
  const bool screened = state.range(2) != 0;
  const std::string matrix = std::string(TRV_SOURCE_DIR) + "/trvlib/blosum62.sim.mat";
  const std::string plain_groups = (s.dir / ("groups_plain_" + std::to_string(cutoff))).string();
  const std::string groups = screened ? (s.dir / "groups").string() : plain_groups;
  const std::string reps = (s.dir / "reps").string();
  for (auto _ : state) {
    sequence_db_window* w1 = sequence_db_routines::new_sequence_db_window(*s.db);
    sequence_db_window* w2 = sequence_db_routines::new_sequence_db_window(*s.db);
    seqfilter_module::seqfilter(-11.0f, -1.0f, 0.0f, matrix, cutoff, 30, *s.db, groups, reps, *w1, *w2, 1000, *libs,
                                screened);
    sequence_db_routines::free_sequence_db_window(w2, *s.db);
    sequence_db_routines::free_sequence_db_window(w1, *s.db);
  }
  std::ifstream in(reps);
  int made = 0;
  for (std::string line; std::getline(in, line);) ++made;
  std::ofstream list;
  if (const char* dir = std::getenv("TRV_BENCH_PAIRS_DIR"))
    list.open(std::filesystem::path(dir) / (s.name + "_" + std::to_string(cutoff) + ".pairs"));
  const Pairs p = aligned_pairs(*s.db, groups, 30, list);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["groups"] = made;
  state.counters["pairs"] = static_cast<double>(p.pairs);
  state.counters["chains_per_s"] = benchmark::Counter(s.db->nchains, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["cells_per_s"] = benchmark::Counter(p.cells, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["us_per_pair"] = benchmark::Counter(static_cast<double>(p.pairs) / 1e6,
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
  state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  if (screened) {
    const auto text = [](const std::string& name) {
      std::ifstream file(name);
      return std::string(std::istreambuf_iterator<char>(file), {});
    };
    if (std::filesystem::exists(plain_groups)) state.counters["same_groups"] = text(groups) == text(plain_groups);
    if (const double cdhit = cdhit_seconds(s, cutoff); cdhit >= 0.0) {
      const double ours = our_process_seconds(s, cutoff);
      state.counters["cdhit_s"] = cdhit;
      if (ours >= 0.0) {
        state.counters["ours_process_s"] = ours;
        state.counters["ours_over_cdhit"] = ours / cdhit;
        state.counters["process_same_groups"] = text((s.dir / "process_groups").string()) == text(groups);
      }
    }
  }
}

BENCHMARK(BM_Seqfilter)
    ->ArgNames({"set", "identity", "screened"})
    ->ArgsProduct({{0, 1, 2}, {40, 60, 90}, {0, 1}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime();

// One whole clustering, the command as a program would run it: start-up,
// the FASTA set read into memory, the screened command with the settings
// of the cases, its two files written.
int cluster(const char* fasta, int cutoff, const char* groups, const char* reps)
{
  libraries* libs = bench::start_with_residue_types(TRV_SOURCE_DIR);
  sequence_db* db = nullptr;
  memory_sequence_db::new_sequence_db(db);
  read_sequence_db_module::read_sequence_db("all", fasta, "FASTA", *db, false, 0, INT_MAX, *libs);
  sequence_db_window* w1 = sequence_db_routines::new_sequence_db_window(*db);
  sequence_db_window* w2 = sequence_db_routines::new_sequence_db_window(*db);
  seqfilter_module::seqfilter(-11.0f, -1.0f, 0.0f, std::string(TRV_SOURCE_DIR) + "/trvlib/blosum62.sim.mat", cutoff,
                              30, *db, groups, reps, *w1, *w2, 1000, *libs);
  sequence_db_routines::free_sequence_db_window(w2, *db);
  sequence_db_routines::free_sequence_db_window(w1, *db);
  return 0;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc == 6 && std::string_view(argv[1]) == "--cluster") return cluster(argv[2], std::atoi(argv[3]), argv[4], argv[5]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
