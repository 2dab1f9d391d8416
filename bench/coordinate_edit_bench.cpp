// Speed of dihedral rotation: every phi and psi of an all-ALA chain of
// 100 to 1,000 residues (N CA C O CB, helical, bonded along the chain)
// turned at random within 30 degrees. The counter "per_dihedral" is the
// time of one rotated dihedral; each psi moves the whole chain after it,
// so that time grows with the chain.
#include "bench_support.hpp"

#include "build/rotate_dihedrals_module.hpp"
#include "objects/memory_model_topology.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/dihedral_routines.hpp"
#include "residues/rdlib_routines.hpp"
#include "residues/residues_common.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace trv;
using Point = std::array<double, 3>;

Point minus(const Point& a, const Point& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Point cross(const Point& a, const Point& b)
{
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Point unit(const Point& a)
{
  const double n = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  return {a[0] / n, a[1] / n, a[2] / n};
}

// The atom at `bond` from c, at `angle` b-c-d and dihedral `torsion`
// a-b-c-d (degrees).
Point place(const Point& a, const Point& b, const Point& c, double bond, double angle, double torsion)
{
  constexpr double deg = 3.14159265358979323846 / 180.0;
  const Point bc = unit(minus(c, b));
  const Point n = unit(cross(minus(b, a), bc));
  const Point m = cross(n, bc);
  const double d2[3] = {-bond * std::cos(angle * deg), bond * std::sin(angle * deg) * std::cos(torsion * deg),
                        bond * std::sin(angle * deg) * std::sin(torsion * deg)};
  Point d;
  for (int k = 0; k < 3; ++k) d[k] = c[k] + d2[0] * bc[k] + d2[1] * m[k] + d2[2] * n[k];
  return d;
}

// A PDB file of `nres` ALA residues, phi -57, psi -47, omega 180.
void write_chain(const std::string& path, int nres)
{
  std::ofstream out(path);
  Point n{0.0, 1.458, 0.0}, ca{0.0, 0.0, 0.0}, c{1.525, 0.0, 0.0};
  int serial = 0;
  char line[96];
  const auto put = [&](const char* name, const Point& p, int r, const char* element) {
    std::snprintf(line, sizeof line, "ATOM  %5d  %-3s ALA A%4d    %8.3f%8.3f%8.3f  1.00 20.00           %s\n", ++serial,
                  name, r, p[0], p[1], p[2], element);
    out << line;
  };
  for (int r = 1; r <= nres; ++r) {
    if (r > 1) {
      n = place(n, ca, c, 1.329, 116.2, -47.0);
      const Point new_ca = place(ca, c, n, 1.458, 121.7, 180.0);
      const Point new_c = place(c, n, new_ca, 1.525, 111.2, -57.0);
      ca = new_ca;
      c = new_c;
    }
    const Point o = place(n, ca, c, 1.231, 120.5, 133.0);
    const Point cb = place(c, n, ca, 1.530, 110.5, -122.5);
    put("N", n, r, "N");
    put("CA", ca, r, "C");
    put("C", c, r, "C");
    put("O", o, r, "O");
    put("CB", cb, r, "C");
  }
  out << "END\n";
}

// Bonds of the chain: N-CA, CA-C, C-O, CA-CB in each residue and C-N to
// the next, as neighbour lists of the model topology.
void bond_chain(model& mdl)
{
  std::vector<std::pair<int, int>> bonds;
  const int nres = mdl.seq.nres;
  for (int r = 1; r <= nres; ++r) {
    const int a = 5 * (r - 1);
    bonds.insert(bonds.end(), {{a + 1, a + 2}, {a + 2, a + 3}, {a + 3, a + 4}, {a + 2, a + 5}});
    if (r < nres) bonds.push_back({a + 3, a + 6});
  }
  model_topology& topo = mdl.topo;
  topo.nbond = topo.maxbond = static_cast<int>(bonds.size());
  memory_model_topology::alloc_model_topology(topo, mdl.cd.maxatm);
  for (int a = 1; a <= mdl.cd.natm; ++a) topo.natc(a) = 0;
  for (std::size_t k = 0; k < bonds.size(); ++k) {
    const auto [i, j] = bonds[k];
    topo.iatb(1, static_cast<int>(k) + 1) = i;
    topo.iatb(2, static_cast<int>(k) + 1) = j;
    topo.iatc(++topo.natc(i), i) = j;
    topo.iatc(++topo.natc(j), j) = i;
  }
}

void RandomPhiPsi(benchmark::State& state)
{
  const int nres = static_cast<int>(state.range(0));
  static bench::GeneratedFiles files;
  const std::filesystem::path path = bench::temp_path("chain" + std::to_string(nres) + ".pdb");
  files.paths.push_back(path);
  write_chain(path.string(), nres);
  bench::ModelReading reading(TRV_SOURCE_DIR, "PDB");
  if (reading.read(path.string()) != 0 || reading.mdl->seq.nres != nres) {
    state.SkipWithError("the chain was not read");
    return;
  }
  libraries& libs = *reading.libs;
  model& mdl = *reading.mdl;
  rdlib_routines::rdrdih(std::string(TRV_SOURCE_DIR) + "/trvlib/resdih.lib", libs);
  residues_common::iprotyp = atom_residue_routines::istr2int("PRO", libs);
  residues_common::icystyp = atom_residue_routines::istr2int("CYS", libs);
  bond_chain(mdl);
  dihedral_routines::inddihs(mdl, libs);
  libs.ranstate.ranseed = -5;
  const std::vector<logical> picked(static_cast<std::size_t>(nres), logical(true));
  const std::string_view names[] = {"PHI PSI"};
  for (auto _ : state) {
    rotate_dihedrals_module::rotate_dihedrals(mdl, names, 30.0f, "RANDOMIZE", picked, libs);
    benchmark::ClobberMemory();
  }
  // Phi of the first and psi of the last residue do not exist.
  const double dihedrals = 2.0 * (nres - 1);
  state.counters["per_dihedral"] =
      benchmark::Counter(dihedrals, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(RandomPhiPsi)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
