// Restraint making: stereochemical restraints of models of about 1,000,
// 5,000, 20,000 and 50,000 atoms (chains of the 20 standard residues
// generated from trvlib/charmm22_protein.rtf, hydrogens included, with the
// parameters of trvlib/charmm22_protein.prm), and static soft-sphere
// restraints at 5,000 and 20,000 atoms with CONTACT_SHELL 4 Angstrom.
//
// Stereochemistry costs one scan of a parameter table per internal
// coordinate and matching entry: the counter "per_ic" (nanoseconds per
// bond, angle, dihedral and improper) should stay flat as the model grows.
// Static non-bonded making is quadratic (every selected atom against every
// later atom); compare its time with the dynamic pair list of
// bench/pairlist_bench on the same atom counts.
#include "bench_support.hpp"
#include "modelio/selection_routines.hpp"
#include "objects/memory_alignment.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/memory_group_restraints.hpp"
#include "objects/residues_common.hpp"
#include "residues/rdlib_routines.hpp"
#include "residues/top_trv_routines.hpp"
#include "restraints/r_nonb_pair_module.hpp"
#include "restraints/r_stereo_module.hpp"
#include "topology/patch_module.hpp"
#include "topology/read_parameters_module.hpp"
#include "topology/read_topology_module.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path source_dir = TRV_SOURCE_DIR;

struct Setup {
  trv::libraries* libs = nullptr;
  trv::alignment* aln = nullptr;
  trv::group_restraints* gr = nullptr;
  std::map<int, trv::model*> models;

  Setup()
  {
    libs = trv::bench::start_with_residue_types(source_dir);
    if (trv::residues_common::strpool == nullptr) trv::strpool_new_(trv::residues_common::strpool);
    trv::memory_alignment::new_alignment(aln);
    trv::memory_group_restraints::new_group_restraints(gr);
    trv::rdlib_routines::rdvdw((source_dir / "trvlib" / "radii.lib").string(), *libs);
    trv::alloc_routines::amaxlibraries(*libs);
    trv::OpenFile top((source_dir / "trvlib" / "charmm22_protein.rtf").string(), "r");
    trv::read_topology_module::read_topology_command(top, libs->topology, *libs);
    top.close();
    trv::OpenFile prm((source_dir / "trvlib" / "charmm22_protein.prm").string(), "r");
    trv::read_parameters_module::read_parameters(prm, libs->parameters, *gr, true, false, *libs);
    prm.close();
  }

  // A model of chains of 50 residues (the 20 types in turn) with at least
  // `atoms` atoms, on a cubic lattice of 1.6 Angstrom spacing.
  trv::model& model_of(int atoms)
  {
    trv::model*& mdl = models[atoms];
    if (mdl != nullptr) return *mdl;
    trv::memory_model::new_model(mdl);
    std::vector<int> chain(50);
    for (std::size_t r = 0; r < chain.size(); ++r) chain[r] = static_cast<int>(r % 20) + 1;
    while (mdl->cd.natm < atoms) trv::patch_module::genseg(true, {}, 0, *mdl, libs->topology, chain, *aln, *libs);
    const int side = static_cast<int>(std::ceil(std::cbrt(static_cast<double>(mdl->cd.natm))));
    for (int a = 1; a <= mdl->cd.natm; ++a) {
      const int k = a - 1;
      mdl->cd.x(a) = 1.6f * static_cast<float>(k % side);
      mdl->cd.y(a) = 1.6f * static_cast<float>((k / side) % side);
      mdl->cd.z(a) = 1.6f * static_cast<float>(k / (side * side));
    }
    trv::top_trv_routines::set_rsr_range(mdl->rsr, 0, 99999);
    return *mdl;
  }
};

Setup& setup()
{
  static Setup s;
  return s;
}

void empty_restraints(trv::model& mdl) { mdl.rsr.ncsr = mdl.rsr.npick = mdl.rsr.nitcsr = mdl.rsr.nindatm = mdl.rsr.npcsr = 0; }

void BM_Stereo(benchmark::State& state)
{
  Setup& s = setup();
  trv::model& mdl = s.model_of(static_cast<int>(state.range(0)));
  const std::vector<trv::logical> selected(static_cast<std::size_t>(mdl.cd.natm), trv::logical(true));
  for (auto _ : state) {
    empty_restraints(mdl);
    trv::r_stereo_module::r_stereo({true, true, true, true}, 0, mdl, selected, *s.libs);
    benchmark::DoNotOptimize(mdl.rsr.ncsr);
  }
  const double ics = mdl.topo.nbond + mdl.topo.nangle + mdl.topo.ndihe + mdl.topo.nimpr;
  state.counters["atoms"] = mdl.cd.natm;
  state.counters["restraints"] = mdl.rsr.ncsr;
  state.counters["per_ic"] = benchmark::Counter(ics * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Stereo)->Arg(1000)->Arg(5000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_StaticSoftSphere(benchmark::State& state)
{
  Setup& s = setup();
  trv::model& mdl = s.model_of(static_cast<int>(state.range(0)));
  trv::energy_data* ed = nullptr;
  trv::memory_energy_data::new_energy_data(ed);
  ed->contact_shell = 4.0f;
  ed->radii_factor = 0.82f;
  ed->nonbonded_sel_atoms = 1;
  std::vector<int> every(static_cast<std::size_t>(mdl.cd.natm));
  for (int a = 1; a <= mdl.cd.natm; ++a) every[static_cast<std::size_t>(a - 1)] = a;
  trv::energy_selection sel;
  trv::selection_routines::new_energy_selection(mdl, every, sel);
  for (auto _ : state) {
    empty_restraints(mdl);
    trv::r_nonb_pair_module::r_nonb_pair({.sphere = true}, false, *ed, *s.libs, mdl, sel);
    benchmark::DoNotOptimize(mdl.rsr.ncsr);
  }
  state.counters["atoms"] = mdl.cd.natm;
  state.counters["restraints"] = mdl.rsr.ncsr;
  trv::selection_routines::free_energy_selection(sel);
  trv::memory_energy_data::free_energy_data(ed);
}
BENCHMARK(BM_StaticSoftSphere)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
