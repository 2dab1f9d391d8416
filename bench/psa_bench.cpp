// Speed of the slice accessibility: psa with surface areas at steps 0.05
// (21 slices) and 0.1 (11 slices) on models of about 1,000, 10,000 and
// 100,000 atoms. The models are copies of the helix and hairpin fixtures
// (tests/data/psa) packed on a cubic lattice with about 10 Angstrom between
// copies, so each atom has as many neighbours as in a protein.
#include "analysis/psa_routines.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using trv::FixedText;
namespace pr = trv::psa_routines;

// The atoms of one PDB file: coordinates, names, element radius types and
// residue starts.
struct Fragment {
  std::vector<float> x, y, z;
  std::vector<FixedText<4>> names;
  std::vector<std::int32_t> type;    // 1 C, 2 N, 3 O, 4 S
  std::vector<int> residue_start;    // 0-based first atom of each residue
  float extent[3] = {};
};

// Radii of the four element types (Angstrom; Bondi, J. Phys. Chem. 68:441, 1964).
const std::vector<float> radius_table = {1.70f, 1.55f, 1.52f, 1.80f};

Fragment read_fragment(const std::string& name)
{
  std::ifstream in(std::string(TRV_SOURCE_DIR) + "/tests/data/psa/" + name);
  if (!in) std::abort();
  Fragment f;
  std::string line, last_residue;
  while (std::getline(in, line)) {
    if (line.rfind("ATOM", 0) != 0 || line.size() < 54) continue;
    const std::string residue = line.substr(17, 10);
    if (residue != last_residue) f.residue_start.push_back(static_cast<int>(f.x.size()));
    last_residue = residue;
    f.x.push_back(std::stof(line.substr(30, 8)));
    f.y.push_back(std::stof(line.substr(38, 8)));
    f.z.push_back(std::stof(line.substr(46, 8)));
    std::string atom = line.substr(12, 4);
    atom.erase(0, atom.find_first_not_of(' '));
    f.names.emplace_back(atom);
    const char element = atom.empty() ? 'C' : atom[0];
    f.type.push_back(element == 'N' ? 2 : element == 'O' ? 3 : element == 'S' ? 4 : 1);
  }
  const std::vector<float>* axes[3] = {&f.x, &f.y, &f.z};
  for (int a = 0; a < 3; ++a) {
    const auto [lo, hi] = std::minmax_element(axes[a]->begin(), axes[a]->end());
    f.extent[a] = *hi - *lo;
  }
  return f;
}

// A model of helices and hairpins in turn on a cubic lattice until it has
// at least `target` atoms.
struct Model {
  std::vector<float> x, y, z;
  std::vector<FixedText<4>> names;
  std::vector<std::int32_t> iattyp, iatmr1, irestyp;
  std::vector<float> radius, area, resacc;

  explicit Model(int target)
  {
    static const Fragment pieces[2] = {read_fragment("helix.pdb"), read_fragment("hairpin.pdb")};
    float spacing = 0.0f;
    for (const Fragment& f : pieces)
      for (float e : f.extent) spacing = std::max(spacing, e + 10.0f);
    const int copies = (target + 124) / 125 + 1;
    const int side = static_cast<int>(std::ceil(std::cbrt(static_cast<double>(copies))));
    for (int k = 0; static_cast<int>(x.size()) < target; ++k) {
      const Fragment& f = pieces[k % 2];
      const float shift[3] = {spacing * static_cast<float>(k % side),
                              spacing * static_cast<float>(k / side % side),
                              spacing * static_cast<float>(k / (side * side))};
      const auto base = static_cast<std::int32_t>(x.size());
      for (int start : f.residue_start) {
        iatmr1.push_back(base + start + 1);
        irestyp.push_back(1);
      }
      for (std::size_t i = 0; i < f.x.size(); ++i) {
        x.push_back(f.x[i] + shift[0]);
        y.push_back(f.y[i] + shift[1]);
        z.push_back(f.z[i] + shift[2]);
        names.push_back(f.names[i]);
        iattyp.push_back(f.type[i]);
      }
    }
    radius.resize(x.size());
    area.resize(x.size());
    resacc.resize(pr::record_length * iatmr1.size());
  }
  pr::atom_set atoms() const
  {
    return {x, y, z, static_cast<int>(x.size()), static_cast<int>(iatmr1.size()), iatmr1, iattyp, irestyp, names};
  }
};

void BM_psa_surface(benchmark::State& state)
{
  Model m(static_cast<int>(state.range(0)));
  const float step = static_cast<float>(state.range(1)) / 1000.0f;
  for (auto _ : state) {
    float probe = 1.4f, s = step;
    pr::psa(pr::surface, probe, s, m.atoms(), radius_table, m.radius, m.area, m.resacc);
    benchmark::DoNotOptimize(m.area.data());
  }
  state.counters["atoms"] = static_cast<double>(m.x.size());
  state.counters["slices"] = pr::slice_count(step);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(m.x.size()));
}
BENCHMARK(BM_psa_surface)
    ->ArgsProduct({{1000, 10000, 100000}, {50, 100}})
    ->ArgNames({"atoms", "step_milli"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
