// Per-residue template data on a 1,000-residue structure: neighbour lists
// (contact distance 6 A), secondary structure from CA geometry (shipped
// library) and main-chain bend angles. The structure is assembled from 84
// copies of the hairpin fixture (tests/data/templates/hairpin12.pdb), laid
// on a 6 x 7 x 2 grid 20 A apart: 1,008 residues, 6,720 atoms, one chain.
// Time per residue = 1e9 / items_per_second ns.
//
// With TRV_BENCH_DUMP=dir the program first writes the assembly and our
// results there (assembly.pdb, assembly.ngh, assembly.ssm, assembly.crv,
// assembly.dih), which tools/verify/template_data_peers.py compares with
// Biopython's NeighborSearch and dihedral angles, a numpy line fit and
// mkdssp; that script also times NeighborSearch.search_all on the same
// coordinates for the ratio with BM_Neighbours.
#include "bench_support.hpp"

#include "features/getdata_routines.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/dihedral_routines.hpp"
#include "residues/rdlib_routines.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace gd = trv::getdata_routines;

// Every fixture and library path is resolved under this directory, which comes from the
// TRV_SOURCE_DIR macro.
const fs::path source_dir = TRV_SOURCE_DIR;
// The same cutoff feeds both the dumped neighbour lists and BM_Neighbours, so the peer comparison
// and the timing describe the same work.
constexpr float contact = 6.0f;

struct Assembly {
  // Declared mutable so that the const dump() can read the helix and hairpin fixtures through the
  // same reader.
  mutable trv::bench::ModelReading reading{source_dir, "PDB"};
  trv::model* mdl = nullptr;  // the assembly, one chain
  // These four vectors hold per-residue labels with one entry per assembled residue, indexed from
  // 0 for residue 1. labels() bundles them for gd routines.
  std::vector<std::int32_t> resnum;
  std::vector<trv::FixedText<1>> inscode;
  std::vector<trv::FixedText<4>> resnam;
  std::vector<char> chain;

  Assembly()
  {
    trv::libraries& libs = *reading.libs;
    // The secondary-structure and residue-dihedral libraries are read into the shared libraries
    // record before the fixture. ssm_data and defss use the first, and diheds uses the second.
    trv::rdlib_routines::rdsslib((source_dir / "trvlib" / "sstruc.lib").string(), libs);
    trv::rdlib_routines::rdrdih((source_dir / "trvlib" / "resdih.lib").string(), libs);
    // If the read fails the program aborts, so no benchmark can run on an empty or partial model.
    if (reading.read((source_dir / "tests" / "data" / "templates" / "hairpin12.pdb").string()) != 0) std::abort();
    const trv::model& one = *reading.mdl;
    trv::memory_model::new_model(mdl);
    const int copies = 84;
    trv::coordinates& cd = mdl->cd;
    trv::sequence& seq = mdl->seq;
    // Atom and residue counts for all 84 copies are set before amaxmodel, so the allocation is
    // large enough for every copy written below.
    cd.natm = one.cd.natm * copies;
    cd.natmtot = cd.natm;
    seq.nres = one.seq.nres * copies;
    seq.nseg = 1;
    trv::alloc_routines::amaxmodel(*mdl);
    for (int k = 0; k < copies; ++k) {
      // Copy k sits at grid cell (k%6, k/6%7, k/42) times 20 A. For example, k=50 gives 50%6=2,
      // 50/6=8 and 8%7=1, and 50/42=1, so the shift is (40, 20, 20).
      const float shift[3] = {20.0f * static_cast<float>(k % 6), 20.0f * static_cast<float>(k / 6 % 7),
                              20.0f * static_cast<float>(k / 42)};
      // Arrays are 1-based, so copy k takes atoms a0+1..a0+natm and residues r0+1..r0+nres.
      const int a0 = k * one.cd.natm, r0 = k * one.seq.nres;
      for (int j = 1; j <= one.cd.natm; ++j) {
        cd.x(a0 + j) = one.cd.x(j) + shift[0];
        cd.y(a0 + j) = one.cd.y(j) + shift[1];
        cd.z(a0 + j) = one.cd.z(j) + shift[2];
        cd.atmnam(a0 + j) = one.cd.atmnam(j);
        // Both cross-references are shifted, the atom's residue by r0 here and the residue's first
        // atom by a0 below. This keeps every copy pointing only into itself.
        cd.iresatm(a0 + j) = one.cd.iresatm(j) + r0;
      }
      for (int r = 1; r <= one.seq.nres; ++r) {
        cd.iatmr1(r0 + r) = one.cd.iatmr1(r) + a0;
        seq.irestyp(r0 + r) = one.seq.irestyp(r);
      }
    }
    // A single segment spans residues 1..nres, which matches nseg = 1 above.
    seq.iress1(1) = 1;
    seq.iress2(1) = seq.nres;
    // Labels are numbered 1..nres in sequence instead of being copied from the fixture, so residue
    // numbers never repeat across copies.
    for (int r = 1; r <= seq.nres; ++r) {
      resnum.push_back(r);
      inscode.emplace_back("");
      resnam.push_back(trv::atom_residue_routines::int2crm(seq.irestyp(r), libs));
      chain.push_back('A');
    }
  }
  // The view is rebuilt on each call. The benchmarks call this inside their loops, so building the
  // view counts toward the measured time.
  gd::ca_atoms atoms() const { return gd::atoms_of(mdl->cd, mdl->seq.nres); }
  gd::residue_labels labels() const { return {resnum, inscode, resnam, chain}; }

  // Our results for the peer checks; also the codes of the helix and
  // hairpin fixtures (helix12.ssm, hairpin12.ssm).
  void dump(const fs::path& dir) const
  {
    fs::create_directories(dir);
    // Each fixture's codes are written with its own residue numbers and insertion codes, which are
    // read from its coordinates.
    for (const char* name : {"helix12", "hairpin12"}) {
      if (reading.read((source_dir / "tests" / "data" / "templates" / (std::string(name) + ".pdb")).string()) != 0)
        std::abort();
      const trv::model& m = *reading.mdl;
      std::vector<std::int32_t> num;
      std::vector<trv::FixedText<1>> ins;
      std::vector<trv::FixedText<4>> names;
      std::vector<char> chains;
      for (int r = 1; r <= m.seq.nres; ++r) {
        num.push_back(m.cd.resnum(r));
        ins.push_back(m.cd.inscode(r));
        names.push_back(trv::atom_residue_routines::int2crm(m.seq.irestyp(r), *reading.libs));
        chains.push_back('A');
      }
      // This buffer is zero-filled and has one value per atom of the fixture.
      std::vector<float> biso(static_cast<std::size_t>(m.cd.natm));
      gd::ssm_data(gd::atoms_of(m.cd, m.seq.nres), {num, ins, names, chains}, *reading.libs,
                   (dir / name).string(), biso);
    }
    const trv::coordinates& cd = mdl->cd;
    {
      std::ofstream out(dir / "assembly.pdb");
      char line[96];
      for (int j = 1; j <= cd.natm; ++j) {
        const int r = cd.iresatm(j);
        // Each line is a fixed-column PDB ATOM record. The serial is taken modulo 100000 and the
        // residue number modulo 10000 so they fit their fields. The atom name gets a leading
        // space, and its first character fills the element column.
        std::snprintf(line, sizeof line, "ATOM  %5d %-4s %3.3s A%4d    %8.3f%8.3f%8.3f  1.00 20.00          %2c\n",
                      j % 100000, (" " + std::string(cd.atmnam(j).view())).c_str(),
                      std::string(resnam[static_cast<std::size_t>(r - 1)].padded()).c_str(), r % 10000, cd.x(j),
                      cd.y(j), cd.z(j), cd.atmnam(j)[0]);
        out << line;
      }
      out << "END\n";
    }
    std::vector<float> biso(static_cast<std::size_t>(cd.natm));
    gd::ngh_data(atoms(), labels(), (dir / "assembly").string(), contact, false, biso);
    gd::ssm_data(atoms(), labels(), *reading.libs, (dir / "assembly").string(), biso);
    const auto n = static_cast<std::size_t>(mdl->seq.nres);
    std::vector<float> bend(n);
    gd::defmcc(mdl->seq, atoms(), bend);
    std::ofstream crv(dir / "assembly.crv");
    for (std::size_t r = 0; r < n; ++r) crv << r + 1 << ' ' << bend[r] << '\n';
    trv::Array<float, 2> dih;
    // The table has rows 1..nres and 9 columns, but only the first mxdihlib columns are written to
    // assembly.dih.
    dih.resize({{{1, mdl->seq.nres}, {1, 9}}}, false, "bench", "dih");
    trv::dihedral_routines::diheds(trv::dihedral_routines::atoms_of(cd, mdl->seq.nres),
                                   mdl->seq.irestyp.elements().first(n), reading.libs->mxdihlib, {}, *reading.libs,
                                   dih);
    std::ofstream out(dir / "assembly.dih");
    for (std::size_t r = 1; r <= n; ++r) {
      out << r;
      for (int d = 1; d <= reading.libs->mxdihlib; ++d) out << ' ' << dih(static_cast<std::int32_t>(r), d);
      out << '\n';
    }
  }
};

const Assembly& assembly()
{
  // As a function-local static, the assembly is built on the first call. Either dump() or the
  // first benchmark triggers it, and in a benchmark that happens before its timed loop.
  static const Assembly a;
  return a;
}

void BM_Neighbours(benchmark::State& state)
{
  const Assembly& a = assembly();
  const auto n = static_cast<std::size_t>(a.mdl->seq.nres);
  // The neighbour list buffer reserves max_neighbours slots for each residue, next to one count
  // per residue.
  std::vector<std::int32_t> counts(n), lists(n * gd::max_neighbours);
  for (auto _ : state) {
    gd::neighs(a.atoms(), contact, gd::max_neighbours, false, counts, lists);
    benchmark::DoNotOptimize(counts.data());
  }
  // One item is one residue, so items_per_second gives the per-residue rate used in the file
  // header.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_Neighbours)->Unit(benchmark::kMillisecond);

void BM_SecondaryStructure(benchmark::State& state)
{
  const Assembly& a = assembly();
  const auto n = static_cast<std::size_t>(a.mdl->seq.nres);
  std::vector<std::int32_t> codes(n), window(n);
  gd::ss_measures measures;
  for (auto _ : state) {
    // The codes and window buffers are sized once outside the loop and reused on every iteration.
    gd::defss(a.atoms(), *a.reading.libs, 1, codes, measures, window);
    benchmark::DoNotOptimize(codes.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_SecondaryStructure)->Unit(benchmark::kMillisecond);

void BM_Bend(benchmark::State& state)
{
  const Assembly& a = assembly();
  const auto n = static_cast<std::size_t>(a.mdl->seq.nres);
  std::vector<float> angles(n);
  for (auto _ : state) {
    gd::defmcc(a.mdl->seq, a.atoms(), angles);
    benchmark::DoNotOptimize(angles.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_Bend)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
  // The dump runs before benchmark::Initialize, so it happens even when the arguments are later
  // rejected. It also builds the assembly before any benchmark starts.
  if (const char* dir = std::getenv("TRV_BENCH_DUMP")) assembly().dump(dir);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
