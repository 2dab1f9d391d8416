// Speed of atom picking by keywords on a generated model.
//
// BM_SphereSegmentPick/n: a SPHERE_SEGMENT pick (radius 6 A) around every
// atom of a 10-residue segment of n synthetic protein-like atoms
// (bench_support's helices, one chain): 80 sphere steps, each over every
// atom, so the cost grows as segment atoms x all atoms. Notes are off, as
// in a production run.
#include "bench_support.hpp"

#include "energy/pick_atoms_module.hpp"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

namespace pam = trv::pick_atoms_module;

trv::libraries* picking_libraries()
{
  static trv::libraries* libs = trv::bench::start_with_residue_types(TRV_SOURCE_DIR);
  return libs;
}

void BM_SphereSegmentPick(benchmark::State& state)
{
  trv::libraries* libs = picking_libraries();
  trv::model* mdl = nullptr;
  trv::memory_model::new_model(mdl);
  const int n = trv::bench::place_helices(*mdl, static_cast<int>(state.range(0)));
  // One chain "A", residues numbered from 1.
  mdl->seq.nseg = 1;
  trv::alloc_routines::amaxmodel(*mdl);
  mdl->seq.segid(1) = "A";
  mdl->seq.iress1(1) = 1;
  mdl->seq.iress2(1) = mdl->seq.nres;
  for (int r = 1; r <= mdl->seq.nres; ++r) {
    mdl->cd.resnum(r) = r;
    mdl->seq.irestyp(r) = 1;
  }
  pam::pick_options o;
  o.radius = 6.0f;
  o.search_type = "SPHERE_SEGMENT";
  o.segment_start = "101:A";
  o.segment_end = "110:A";
  o.res_types = "ALL";
  o.atom_types = "ALL";
  o.selection_status = "INITIALIZE";
  o.choose_from = "ALL";
  std::size_t picked = 0;
  for (auto _ : state) {
    const pam::picked_atoms p = pam::pick_atoms(*mdl, {}, o, *libs);
    picked = p.atoms.size();
    benchmark::DoNotOptimize(picked);
  }
  state.counters["atoms"] = n;
  state.counters["picked"] = static_cast<double>(picked);
  trv::memory_model::free_model(mdl);
}
BENCHMARK(BM_SphereSegmentPick)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
