// Speed of the GA341 assessment with the shipped potentials on one-chain
// models of about 100, 300 and 1,000 residues: copies of the helix fixture
// with varied residue names (tests/data/ga341/helix_varied.pdb) laid end to
// end in one chain. Reports the table load (both potential files) and the
// whole assessment (load, two model readings, 2 x 201 energy passes and
// the statistics) per call; their difference is the cost of the passes.
//
// tools/verify/ga341_reference.py --time runs the same 402 passes with numpy
// on the model files this benchmark leaves in TRV_GA341_BENCH_DIR (when set),
// for the ratio to an independent array implementation.
#include "analysis/ga341_assessment.hpp"
#include "bench_support.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

namespace ga = trv::ga341;

// The helix repeated to `residues` residues in chain A, each copy moved by
// the helix's own end-to-end step.
std::string long_helix(int residues)
{
  std::ifstream in(std::string(TRV_SOURCE_DIR) + "/tests/data/ga341/helix_varied.pdb");
  std::vector<std::string> atoms;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("ATOM", 0) == 0) atoms.push_back(line);
  std::ostringstream out;
  int serial = 1;
  for (int copy = 0; copy * 20 < residues; ++copy)
    for (const std::string& a : atoms) {
      const int r = std::stoi(a.substr(22, 4)) + 20 * copy;
      if (r > residues || (a.substr(12, 4) == " OXT" && r != residues)) continue;
      char buf[100];
      std::snprintf(buf, sizeof buf, "ATOM  %5d %s%4d    %8.3f%8.3f%8.3f%s", serial++, a.substr(12, 10).c_str(), r,
                    std::stof(a.substr(30, 8)) + 19.5f * static_cast<float>(copy),
                    std::stof(a.substr(38, 8)) + 19.5f * static_cast<float>(copy),
                    std::stof(a.substr(46, 8)) + 19.5f * static_cast<float>(copy), a.substr(54).c_str());
      out << buf << '\n';
    }
  out << "END\n";
  return out.str();
}

void Ga341(benchmark::State& state)
{
  static trv::bench::ModelReading reading(TRV_SOURCE_DIR, "PDB");
  const int residues = static_cast<int>(state.range(0));
  const char* keep = std::getenv("TRV_GA341_BENCH_DIR");
  const std::string path = (keep ? std::string(keep) : std::filesystem::temp_directory_path().string()) +
                           "/ga341_bench_" + std::to_string(residues) + (keep ? "" : "_" + std::to_string(getpid())) +
                           ".pdb";
  std::ofstream(path) << long_helix(residues);
  trv::memory_model::free_model(reading.mdl);
  trv::memory_model::new_model(reading.mdl);
  reading.mdl->seq.rng_res[0] = "FIRST";
  reading.mdl->seq.rng_res[1] = "LAST";
  reading.mdl->seq.rng_chain[0] = "@";
  if (reading.read(path) != 0) std::abort();
  if (!keep) std::filesystem::remove(path);

  const std::string pair = std::string(TRV_SOURCE_DIR) + "/trvlib/ga341_pair.lib";
  const std::string surface = std::string(TRV_SOURCE_DIR) + "/trvlib/ga341_surf.lib";
  double load = 0, whole = 0;
  int calls = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    std::vector<double> p, s;
    if (!ga::read_pair_potential(pair, p) || !ga::read_surface_potential(surface, s)) std::abort();
    load += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    t0 = std::chrono::steady_clock::now();
    ga::assessment a;
    if (!ga::assess(reading.mdl, reading.libs, surface.c_str(), pair.c_str(), '_', 0.4, a)) std::abort();
    whole += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++calls;
    benchmark::DoNotOptimize(a.score);
  }
  state.counters["residues"] = residues;
  state.counters["load_s"] = load / calls;
  state.counters["assess_s"] = whole / calls;
  state.counters["passes_s"] = (whole - load) / calls;
}

}  // namespace

BENCHMARK(Ga341)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
