// Speed of the structure-alignment commands on generated CA models:
// - align3d with MULTIPLE_STARTS on a pair of 100, 300 and 1,000 residues (a model and a moved,
//   perturbed copy with two 3-residue deletions, started ungapped);
// - malign3d on 10 entries of 300 residues and 30 entries of 150 residues
//   (perturbed, moved copies, each with its own 3-residue deletion, started
//   ungapped); the counter "cycles" is the number of outer cycles used;
// - the structure comparison of 30 models of 76 residues (n (n - 1) / 2
//   pair comparisons); the counter "pairs" gives the time per pair as
//   1 / pairs_per_second.
//
// Beside align3d, the counter "tmalign_ratio" is our time per command over
// that of TM-align (Debian tm-align) on the same two files; beside
// malign3d, "mustang_ratio" over that of mustang (Debian mustang) on the
// same files. A missing peer leaves its counter out. The peers run from an
// argument vector (no shell), their output discarded; a peer run longer
// than its limit (mustang: 120 s, TRV_BENCH_MUSTANG_LIMIT) is stopped and
// the counter becomes "<peer>_ratio_below", an upper bound of the ratio.
//
// The models are CA traces: 3.8 A steps with a bond angle of 91 degrees and
// a dihedral of 50 degrees in helical stretches of 12 residues, 120 and
// -170 degrees in the 8-residue strands between them (virtual CA geometry
// of Levitt, J. Mol. Biol. 104:59, 1976, and Oldfield & Hubbard, Proteins
// 18:324, 1994); copies get 0.5 A of Gaussian noise and a random rigid
// motion. Files are written to a scratch directory removed at exit.
#include "bench_support.hpp"

#include "alignment/sequence/read_alignment_module.hpp"
#include "alignment/structure/align3d_module.hpp"
#include "alignment/structure/compare_module.hpp"
#include "alignment/structure/malign3d_module.hpp"
#include "objects/memory_alignment.hpp"
#include "residues/rdlib_routines.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using point = std::array<double, 3>;

const fs::path source_dir = TRV_SOURCE_DIR;

point place(const point& a, const point& b, const point& c, double bond, double angle_deg, double dihedral_deg)
{
  const auto sub = [](const point& u, const point& v) { return point{u[0] - v[0], u[1] - v[1], u[2] - v[2]}; };
  const auto cross = [](const point& u, const point& v) {
    return point{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  };
  const auto unit = [](point u) {
    const double n = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    return point{u[0] / n, u[1] / n, u[2] / n};
  };
  const double t = angle_deg * std::numbers::pi / 180.0, p = dihedral_deg * std::numbers::pi / 180.0;
  const double d2[3] = {-bond * std::cos(t), bond * std::sin(t) * std::cos(p), bond * std::sin(t) * std::sin(p)};
  const point bc = unit(sub(c, b));
  const point n = unit(cross(sub(b, a), bc));
  const point m = cross(n, bc);
  return {c[0] + bc[0] * d2[0] + m[0] * d2[1] + n[0] * d2[2], c[1] + bc[1] * d2[0] + m[1] * d2[1] + n[1] * d2[2],
          c[2] + bc[2] * d2[0] + m[2] * d2[1] + n[2] * d2[2]};
}

std::vector<point> ca_trace(int n)
{
  std::vector<point> ca = {{0, 0, 0}, {3.8, 0, 0}, {3.8 + 3.8 * std::cos(1.0), 3.8 * std::sin(1.0), 0}};
  for (int i = static_cast<int>(ca.size()); i < n; ++i) {
    const bool helix = (i % 20) < 12;
    ca.push_back(place(ca[i - 3], ca[i - 2], ca[i - 1], 3.8, helix ? 91.0 : 120.0, helix ? 50.0 : -170.0));
  }
  ca.resize(static_cast<std::size_t>(n));
  return ca;
}

std::vector<point> perturbed(const std::vector<point>& ca, std::mt19937& g)
{
  std::normal_distribution<double> noise(0.0, 0.5 / std::sqrt(3.0)), q(0.0, 1.0);
  std::uniform_real_distribution<double> shift(-20.0, 20.0);
  double w = q(g), x = q(g), y = q(g), z = q(g);
  const double len = std::sqrt(w * w + x * x + y * y + z * z);
  w /= len, x /= len, y /= len, z /= len;
  const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                          {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                          {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
  const point t = {shift(g), shift(g), shift(g)};
  std::vector<point> out;
  for (const point& p : ca) {
    const point e = {p[0] + noise(g), p[1] + noise(g), p[2] + noise(g)};
    out.push_back({r[0][0] * e[0] + r[0][1] * e[1] + r[0][2] * e[2] + t[0],
                   r[1][0] * e[0] + r[1][1] * e[1] + r[1][2] * e[2] + t[1],
                   r[2][0] * e[0] + r[2][1] * e[1] + r[2][2] * e[2] + t[2]});
  }
  return out;
}

// The models, their files and the ungapped PIR alignment of a set.
struct ModelSet {
  fs::path dir;
  std::string pir;
  std::vector<std::string> files;  // the atom files, entry by entry

  ModelSet(const std::string& name, int entries, int length, bool deletions, std::uint32_t seed)
  {
    dir = fs::temp_directory_path() / ("trv_struct_bench_" + std::to_string(::getpid()) + "_" + name);
    fs::create_directories(dir);
    std::mt19937 g(seed);
    const std::vector<point> base = ca_trace(length);
    std::vector<std::string> rows;
    std::size_t longest = 0;
    for (int e = 1; e <= entries; ++e) {
      std::vector<point> ca = e == 1 ? base : perturbed(base, g);
      if (deletions && e > 1) {
        const int at = 10 + static_cast<int>((e * 37) % static_cast<unsigned>(length - 20));
        ca.erase(ca.begin() + at, ca.begin() + at + 3);
      }
      const std::string file = name + std::to_string(e);
      files.push_back((dir / (file + ".pdb")).string());
      std::ofstream out(dir / (file + ".pdb"));
      char line[96];
      for (std::size_t r = 0; r < ca.size(); ++r) {
        std::snprintf(line, sizeof line, "ATOM  %5zu  CA  ALA A%4zu    %8.3f%8.3f%8.3f  1.00 20.00           C\n",
                      r + 1, r + 1, ca[r][0], ca[r][1], ca[r][2]);
        out << line;
      }
      out << "END\n";
      rows.push_back(">P1;" + file + "\nstructureX:" + file + ":1:A:" + std::to_string(ca.size()) + ":A::::\n" +
                     std::string(ca.size(), 'A'));
      longest = std::max(longest, ca.size());
    }
    for (std::string& row : rows) {
      const std::size_t n = row.size() - row.rfind('\n') - 1;
      pir += row + std::string(longest - n, '-') + "*\n";
    }
    std::ofstream(dir / "set.pir") << pir;
  }
  ~ModelSet()
  {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

struct Library {
  trv::libraries* libs = trv::bench::start_with_residue_types(source_dir);
  Library()
  {
    trv::rdlib_routines::rdrdih((source_dir / "trvlib" / "resdih.lib").string(), *libs);
    libs->nmnch = trv::rdlib_routines::rdvantrel((source_dir / "trvlib" / "mnchdef.lib").string(), *libs);
  }
};

Library& library()
{
  static Library lib;
  return lib;
}

// A peer program's time per run: the median seconds of its runs, or, when
// a run outlasts `limit` seconds (the run is then stopped), the limit as a
// lower bound; 0 when it cannot be started or fails.
struct PeerTime {
  double seconds = 0.0;
  bool at_least = false;  // stopped at the limit: the time is a lower bound
};

// Runs argv (argv[0] looked up on PATH) in `dir`, its output discarded.
PeerTime peer_seconds(const std::vector<std::string>& argv, const fs::path& dir, int runs, double limit)
{
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<double> times;
  for (int k = 0; k < runs; ++k) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const fs::path here = fs::current_path();
    fs::current_path(dir);
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    pid_t pid = 0;
    const bool started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
    fs::current_path(here);
    posix_spawn_file_actions_destroy(&actions);
    if (!started) return {};
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && elapsed() < limit) usleep(2000);
    if (done == 0) {  // over the limit: stop it
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return {limit, true};
    }
    if (done != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    times.push_back(elapsed());
  }
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], false};
}

// The counter of a ratio to a peer: "<name>_ratio", or "<name>_ratio_below"
// when the peer was stopped at its limit (our time over the limit bounds
// the ratio from above).
void peer_ratio(benchmark::State& state, const std::string& name, double ours, const PeerTime& peer)
{
  if (peer.seconds > 0.0) state.counters[name + (peer.at_least ? "_ratio_below" : "_ratio")] = ours / peer.seconds;
}

int outer_cycles = 0;

void count_cycles(gpointer, const char* text)
{
  const std::string_view record = text != nullptr ? std::string_view(text) : std::string_view();
  if (record.size() > 11 && record.substr(7, 4) == "_330") ++outer_cycles;
}

// Reads the set's alignment into a fresh record.
void read_set(const ModelSet& set, trv::alignment& aln, trv::io_data& io, char** dirs)
{
  dirs[0] = const_cast<char*>(set.dir.c_str());
  io.atom_dirs = dirs;
  trv::memory_alignment::init_alignment(aln);
  trv::OpenFile fh((set.dir / "set.pir").string(), "r");
  const std::vector<std::string_view> codes = {"all"};
  trv::read_alignment_module::read_alignment(fh, codes, {}, aln, io, false, "PIR", *library().libs);
  fh.close();
}

// Runs the command on freshly read copies of the set; returns the median
// seconds of one command.
template <class Command>
double run_on_set(benchmark::State& state, const ModelSet& set, Command command)
{
  library();  // the library state first
  trv::alignment* aln = nullptr;
  trv::memory_alignment::new_alignment(aln);
  trv::io_data io{};
  char* dirs[2] = {nullptr, nullptr};
  outer_cycles = 0;
  const int notes = trv_log_get(1);
  trv_log_set(1, 1);  // the notes, among them one per outer cycle
  trv_log_function_set(count_cycles, nullptr, nullptr);
  int runs = 0;
  std::vector<double> times;
  for (auto _ : state) {
    state.PauseTiming();
    read_set(set, *aln, io, dirs);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    command(*aln, io);
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    ++runs;
  }
  trv_log_function_set([](gpointer, const char*) {}, nullptr, nullptr);
  trv_log_set(1, notes);
  if (runs > 0 && outer_cycles > 0) state.counters["cycles"] = static_cast<double>(outer_cycles) / runs;
  trv::memory_alignment::free_alignment(aln);
  std::sort(times.begin(), times.end());
  return times.empty() ? 0.0 : times[times.size() / 2];
}

void Align3d(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  const ModelSet set("pair" + std::to_string(n), 2, n, true, 11);
  const double ours = run_on_set(state, set, [](trv::alignment& aln, const trv::io_data& io) {
    trv::align3d_module::settings s;
    s.output = "SHORT";
    s.multiple_starts = true;
    trv::align3d_module::align3d(aln, io, s, *library().libs);
  });
  peer_ratio(state, "tmalign", ours, peer_seconds({"TMalign", set.files[0], set.files[1]}, set.dir, 3, 120.0));
}
BENCHMARK(Align3d)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

// mustang needs minutes on the larger sets; it is stopped after this many
// seconds (set TRV_BENCH_MUSTANG_LIMIT for another limit).
const double mustang_limit = [] {
  const char* text = std::getenv("TRV_BENCH_MUSTANG_LIMIT");
  return text != nullptr && std::atof(text) > 0.0 ? std::atof(text) : 120.0;
}();

void Malign3d(benchmark::State& state)
{
  const int entries = static_cast<int>(state.range(0)), length = static_cast<int>(state.range(1));
  const ModelSet set("set" + std::to_string(entries), entries, length, true, 21);
  const double ours = run_on_set(state, set, [](trv::alignment& aln, const trv::io_data& io) {
    trv::malign3d_module::malign3d(aln, io, {}, *library().libs);
  });
  std::vector<std::string> argv = {"mustang", "-i"};
  argv.insert(argv.end(), set.files.begin(), set.files.end());
  for (const char* option : {"-o", "peer", "-F", "fasta"}) argv.emplace_back(option);
  peer_ratio(state, "mustang", ours, peer_seconds(argv, set.dir, 1, mustang_limit));
}
BENCHMARK(Malign3d)->Args({10, 300})->Args({30, 150})->Unit(benchmark::kMillisecond);

void CompareStructures(benchmark::State& state)
{
  const int entries = 30;
  const ModelSet set("models", entries, 76, false, 31);
  trv::libraries& libs = *library().libs;
  const std::vector<float> cutoffs = {3.5f, 3.5f, 60.0f, 60.0f, 60.0f, 60.0f, 60.0f, 60.0f, 60.0f, 60.0f, 60.0f};
  run_on_set(state, set, [&](trv::alignment& aln, const trv::io_data& io) {
    trv::compare_module::settings s;
    s.rms_cutoffs = cutoffs;
    s.dihedral_types = libs.mxdihlib;
    s.dihedral_classes = libs.mxdihopt;
    s.dihedral_names = std::span<const trv::FixedText<4>>(libs.dihnam);
    trv::compare_module::compare(aln, io, s, libs);
  });
  state.counters["pairs"] =
      benchmark::Counter(static_cast<double>(entries * (entries - 1) / 2), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(CompareStructures)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
