// Topology generation and patching: models of 1, 10 and 100 chains of 100
// residues and one chain of 10,000 residues generated from
// trvlib/charmm22_protein.rtf with terminal patches, and 100 disulfide
// patches applied to a 20,000-atom model.
//
// Every segment generation rebuilds the partner table and all angles and
// dihedrals of the whole model, so the time per atom grows with the number
// of chains: compare "ns per atom" of 100 chains with that of 1 chain (the
// ratio is printed as the counter "per_atom" in nanoseconds). A patch
// renumbers the whole model and regenerates its angles and dihedrals too.
// Budget to compare with: a 1,000-residue model well under a second on one
// core. Building a 1,000-residue chain from its internal coordinates, every
// atom undefined first, is timed too ("per_atom" in nanoseconds).
#include "bench_support.hpp"
#include "build/build_model_module.hpp"
#include "objects/memory_alignment.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "objects/residues_common.hpp"
#include "residues/rdlib_routines.hpp"
#include "runtime/trv_file.hpp"
#include "topology/patch_module.hpp"
#include "topology/read_topology_module.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path source_dir = TRV_SOURCE_DIR;
constexpr int ala = 1, cys = 2;

// Messages (log records dropped), residue types, radii and the shipped
// topology in one libraries record; an empty alignment.
struct Setup {
  trv::libraries* libs = nullptr;
  trv::alignment* aln = nullptr;

  Setup()
  {
    libs = trv::bench::start_with_residue_types(source_dir);
    if (trv::residues_common::strpool == nullptr) trv::strpool_new_(trv::residues_common::strpool);
    trv::memory_alignment::new_alignment(aln);
    trv::rdlib_routines::rdvdw((source_dir / "trvlib" / "radii.lib").string(), *libs);
    trv::alloc_routines::amaxlibraries(*libs);
    trv::OpenFile top((source_dir / "trvlib" / "charmm22_protein.rtf").string(), "r");
    trv::read_topology_module::read_topology_command(top, libs->topology, *libs);
    top.close();
  }
};

Setup& setup()
{
  static Setup s;
  return s;
}

// What clearing a model's topology does: no atoms, residues, chains,
// bonded features, IC entries or disulfides; capacities stay.
void clear_topology(trv::model& mdl)
{
  mdl.cd.natm = mdl.cd.natmtot = 0;
  mdl.seq.nres = mdl.seq.nseg = 0;
  mdl.topo.nbond = mdl.topo.nangle = mdl.topo.ndihe = mdl.topo.nimpr = 0;
  mdl.intcoor.size = 0;
  mdl.nss = 0;
}

// Chains of a repeating 20-residue sequence.
void generate(trv::model& mdl, int chains, int residues, const std::vector<int>& types)
{
  Setup& s = setup();
  for (int c = 0; c < chains; ++c) {
    std::vector<int> chain(static_cast<std::size_t>(residues));
    for (std::size_t r = 0; r < chain.size(); ++r) chain[r] = types[r % types.size()];
    trv::patch_module::genseg(true, {}, 0, mdl, s.libs->topology, chain, *s.aln, *s.libs);
  }
}

const std::vector<int> twenty = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

void BM_Genseg(benchmark::State& state)
{
  setup();
  trv::model* mdl = nullptr;
  trv::memory_model::new_model(mdl);
  const int chains = static_cast<int>(state.range(0)), residues = static_cast<int>(state.range(1));
  for (auto _ : state) {
    clear_topology(*mdl);
    generate(*mdl, chains, residues, twenty);
    benchmark::DoNotOptimize(mdl->topo.ndihe);
  }
  state.counters["atoms"] = mdl->cd.natm;
  state.counters["per_atom"] = benchmark::Counter(static_cast<double>(mdl->cd.natm) * state.iterations(),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  trv::memory_model::free_model(mdl);
}
BENCHMARK(BM_Genseg)->Args({1, 100})->Args({10, 100})->Args({100, 100})->Args({1, 1000})->Args({1, 10000})
    ->Unit(benchmark::kMillisecond);

// 100 DISU patches on a model of 2,000 residues (ALA with a CYS every tenth
// residue: 20,000 atoms before the patches).
void BM_DisulfidePatches(benchmark::State& state)
{
  Setup& s = setup();
  trv::model* mdl = nullptr;
  trv::memory_model::new_model(mdl);
  std::vector<int> types(10, ala);
  types[4] = cys;
  for (auto _ : state) {
    state.PauseTiming();
    clear_topology(*mdl);
    generate(*mdl, 1, 2000, types);
    state.ResumeTiming();
    for (int k = 0; k < 100; ++k) {
      const int residues[2] = {5 + 20 * k, 15 + 20 * k};
      trv::patch_module::patch(residues, "DISU", *mdl, s.libs->topology, *s.libs);
    }
    benchmark::DoNotOptimize(mdl->nss);
  }
  state.counters["atoms"] = mdl->cd.natm;
  trv::memory_model::free_model(mdl);
}
BENCHMARK(BM_DisulfidePatches)->Unit(benchmark::kMillisecond);

// The internal-coordinate build of a 1,000-residue chain of the twenty
// types, every atom undefined first (the lengths and angles come with the
// topology's records).
void BM_BuildInternalCoordinates(benchmark::State& state)
{
  Setup& s = setup();
  trv::model* mdl = nullptr;
  trv::memory_model::new_model(mdl);
  generate(*mdl, 1, static_cast<int>(state.range(0)), twenty);
  bool complete = false;
  for (auto _ : state) complete = trv::build_model_module::build_model(true, *mdl, s.libs->parameters, *s.libs);
  if (!complete) state.SkipWithError("the build left atoms undefined");
  state.counters["atoms"] = mdl->cd.natm;
  state.counters["per_atom"] = benchmark::Counter(static_cast<double>(mdl->cd.natm) * state.iterations(),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  trv::memory_model::free_model(mdl);
}
BENCHMARK(BM_BuildInternalCoordinates)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
