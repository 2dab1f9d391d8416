// Profile building: one iteration with statistics of a 300-position query
// over generated chains, from the database in memory and from its binary
// copy read 1,000 chains at a time. Reports chains per second, the split of
// the command's own timing lines (weights and PSSM, score collection,
// statistics, adding hits; CPU seconds) and the peak resident memory.
//
// The database has TRV_BENCH_CHAINS chains (default 100,000, about 33
// million residues), lengths log-uniform in 20..1000, residues drawn from
// the background frequencies, with ten members of the query's family
// planted among them (seed fixed). TRV_BENCH_FASTA writes the same chains
// as FASTA, and target.fasta beside it, for peer programs.
#include "bench_support.hpp"

#include "objects/memory_profile.hpp"
#include "profiles/build_profile_module.hpp"
#include "profiles/profile_routines.hpp"
#include "seqdb/read_sequence_db_module.hpp"
#include "seqdb/seqdb_binary.hpp"
#include "seqdb/sequence_db_routines.hpp"

#include <climits>
#include <fstream>
#include <random>

namespace {

using namespace trv;
namespace bpm = trv::build_profile_module;

class Generator {
public:
  explicit Generator(unsigned seed) : rng_(seed) {}
  char residue()
  {
    std::discrete_distribution<int> pick(profile_routines::back_prob.begin(), profile_routines::back_prob.end());
    return "ACDEFGHIKLMNPQRSTVWY"[pick(rng_)];
  }
  std::string chain(int n)
  {
    std::string s;
    for (int k = 0; k < n; ++k) s += residue();
    return s;
  }
  int length()
  {
    std::uniform_real_distribution<double> u(std::log(20.0), std::log(1000.0));
    return static_cast<int>(std::lround(std::exp(u(rng_))));
  }
  std::string mutant(std::string s, double identity)
  {
    std::uniform_int_distribution<std::size_t> at(0, s.size() - 1);
    const auto changes = static_cast<int>((1.0 - identity / 100.0) * static_cast<double>(s.size()));
    for (int k = 0; k < changes; ++k) s[at(rng_)] = residue();
    return s;
  }

private:
  std::mt19937 rng_;
};

struct Setup {
  std::filesystem::path dir;
  std::string query;
  sequence_db* memory = nullptr;
  sequence_db* binary = nullptr;
  ~Setup()
  {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Setup& setup(libraries& libs)
{
  static Setup s;
  if (s.memory) return s;
  const char* env = std::getenv("TRV_BENCH_CHAINS");
  const int chains = env ? std::atoi(env) : 100000;
  s.dir = std::filesystem::temp_directory_path() / ("trv_profile_build_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(s.dir);
  Generator g(90);
  s.query = g.chain(300);
  const std::filesystem::path pir = s.dir / "chains.pir";
  {
    std::ofstream out(pir);
    std::ofstream fasta;
    if (const char* name = std::getenv("TRV_BENCH_FASTA")) {
      fasta.open(name);
      std::ofstream(std::filesystem::path(name).parent_path() / "target.fasta") << ">query\n" << s.query << "\n";
    }
    for (int i = 1; i <= chains; ++i) {
      const bool member = i % (chains / 10 + 1) == 0;
      const std::string residues = member ? g.mutant(s.query, 30.0 + 60.0 * (i % 7) / 6.0) : g.chain(g.length());
      out << ">P1;c" << i << "\nsequence:c" << i << ":::::::-1.00:-1.00\n" << residues << "*\n";
      if (fasta.is_open()) fasta << ">c" << i << "\n" << residues << "\n";
    }
  }
  memory_sequence_db::new_sequence_db(s.memory);
  read_sequence_db_module::read_sequence_db("all", pir.string(), "PIR", *s.memory, false, 0, INT_MAX, libs);
  const std::filesystem::path h5 = s.dir / "chains.h5";
  sequence_db_window* window = sequence_db_routines::new_sequence_db_window(*s.memory);
  write_sequence_db_c_(h5.string(), *s.memory, *window);
  sequence_db_routines::free_sequence_db_window(window, *s.memory);
  memory_sequence_db::new_sequence_db(s.binary);
  read_sequence_db_module::read_sequence_db("all", h5.string(), "BINARY", *s.binary, false, 0, INT_MAX, libs);
  std::filesystem::remove(pir);
  return s;
}

// The values of the command's timing lines, by label.
std::map<std::string, double>& timing_lines()
{
  static std::map<std::string, double> lines;
  return lines;
}

void BM_ProfileBuild(benchmark::State& state)
{
  static libraries* libs = bench::start_with_residue_types(TRV_SOURCE_DIR);
  trv_log_function_set(
      [](gpointer, const char* text) {
        const std::string line(text);
        const std::string tag = "profile_iteration__> ";
        if (line.rfind(tag, 0) == 0 && line.size() > 52)
          timing_lines()[line.substr(tag.size(), 52 - tag.size())] = std::atof(line.c_str() + 52);
      },
      nullptr, nullptr);
  const bool binary = state.range(0) != 0;
  Setup& s = setup(*libs);
  sequence_db& db = binary ? *s.binary : *s.memory;
  const std::string matrix = std::string(TRV_SOURCE_DIR) + "/trvlib/blosum62.sim.mat";
  bpm::build_settings settings;
  settings.rr_file = matrix;
  settings.evalue_cutoff = 1e-3f;
  settings.score_scale = -4.0f + 0.005f * 15.0f / 1000.0f;
  settings.collect_statistics = true;
  settings.weights_type = "HH1";
  settings.chains_per_window = 1000;
  bench::reset_peak_rss();
  const double before = bench::resident_mb("VmRSS");
  for (auto _ : state) {
    profile* prof = nullptr;
    memory_profile::new_profile(prof);
    prof->nseq = 1;
    prof->npos = static_cast<std::int32_t>(s.query.size());
    alloc_routines::amaxprofile(*prof);
    for (std::int32_t p = 1; p <= prof->npos; ++p)
      prof->sprofile(p, 1) = libs->ichrtab[static_cast<unsigned char>(s.query[static_cast<std::size_t>(p - 1)]) - 1];
    prof->gap_penalties_1d[0] = -11.0f;
    prof->gap_penalties_1d[1] = -5.0f;
    prof->matrix_offset = -9.0f;
    prof->n_prof_iterations = 1;
    bpm::build_profile(*prof, db, settings, *libs);
    state.counters["rows"] = prof->nseq;
    memory_profile::free_profile(prof);
  }
  state.counters["chains_per_s"] =
      benchmark::Counter(static_cast<double>(db.nchains), benchmark::Counter::kIsIterationInvariantRate);
  // The peak of the case and its growth over what the process held before
  // (both databases are set up then): one window for the binary database.
  state.counters["peak_MB"] = bench::resident_mb("VmHWM");
  state.counters["peak_growth_MB"] = bench::resident_mb("VmHWM") - before;
  for (const auto& [label, key] : std::vector<std::pair<std::string, std::string>>{
           {"Weight Matrix           [sec]: ", "pssm_s"},
           {"Score Collection        [sec]: ", "scores_s"},
           {"Statistics              [sec]: ", "statistics_s"},
           {"Add to profile          [sec]: ", "hits_s"}})
    state.counters[key] = timing_lines()[label];
}

BENCHMARK(BM_ProfileBuild)->ArgNames({"binary"})->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
