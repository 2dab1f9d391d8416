// Speed of the slice accessibility: psa with surface areas at steps 0.05
// (21 slices) and 0.1 (11 slices) on models of about 1,000, 10,000 and
// 100,000 atoms, and end to end (the PDB file read through trv_model_read,
// then trv_model_write_data with OUTPUT PSA and no files). The models are
// copies of the helix and hairpin fixtures (tests/data/psa) packed on a
// cubic lattice with about 10 Angstrom between copies, so each atom has as
// many neighbours as in a protein.
//
// With TRV_PSA_BENCH_DIR set, each model is also written there as
// lattice_<atoms>.pdb with the radius of every atom in the occupancy
// column: tools/verify/bench_psa_vs_freesasa times FreeSASA on those files.
#include "bench_support.hpp"
#include "features/psa_routines.hpp"
#include "objects/memory_energy_data.hpp"
#include "residues/rdlib_routines.hpp"

#include <benchmark/benchmark.h>
#include <tarvesse/analysis.h>
#include <tarvesse/model.h>

#include <cstdio>
#include <filesystem>
#include <map>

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
  std::vector<std::string> residue_name;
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
    if (residue != last_residue) {
      f.residue_start.push_back(static_cast<int>(f.x.size()));
      f.residue_name.push_back(line.substr(17, 3));
    }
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
  std::vector<std::string> resnam;
  std::vector<int> copy;               // lattice copy of each residue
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
      for (std::size_t r = 0; r < f.residue_start.size(); ++r) {
        iatmr1.push_back(base + f.residue_start[r] + 1);
        irestyp.push_back(1);
        resnam.push_back(f.residue_name[r]);
        copy.push_back(k);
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

  // The PDB file of the model: copy k is chain A..Z (k mod 26) with
  // residue numbers from 25 (k / 26) + 1; serial numbers wrap at 100,000.
  void write_pdb(const std::filesystem::path& path) const
  {
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (!out) std::abort();
    const int nres = static_cast<int>(iatmr1.size());
    for (int r = 0; r < nres; ++r) {
      const int last = r + 1 < nres ? iatmr1[static_cast<std::size_t>(r + 1)] - 1 : static_cast<int>(x.size());
      const auto rr = static_cast<std::size_t>(r);
      const int first_of_copy = static_cast<int>(std::find(copy.begin(), copy.end(), copy[rr]) - copy.begin());
      const char chain = static_cast<char>('A' + copy[rr] % 26);
      const int number = 25 * (copy[rr] / 26) + r - first_of_copy + 1;
      for (int i = iatmr1[rr]; i <= last; ++i) {
        const auto k = static_cast<std::size_t>(i - 1);
        const std::string name(names[k].view());
        std::fprintf(out, "ATOM  %5d %-4s %3s %c%4d    %8.3f%8.3f%8.3f%6.2f%6.2f          %2c\n", i % 100000,
                     name.size() < 4 ? (" " + name).c_str() : name.c_str(), resnam[rr].c_str(), chain, number,
                     static_cast<double>(x[k]), static_cast<double>(y[k]), static_cast<double>(z[k]),
                     static_cast<double>(radius_table[static_cast<std::size_t>(iattyp[k] - 1)]), 20.0, name[0]);
      }
    }
    std::fputs("END\n", out);
    std::fclose(out);
  }
};

// The models by size, made once; written to TRV_PSA_BENCH_DIR when set.
const Model& model_of(int target)
{
  static std::map<int, Model> made;
  auto it = made.find(target);
  if (it == made.end()) {
    it = made.emplace(target, Model(target)).first;
    if (const char* dir = std::getenv("TRV_PSA_BENCH_DIR"))
      it->second.write_pdb(std::filesystem::path(dir) / ("lattice_" + std::to_string(target) + ".pdb"));
  }
  return it->second;
}

void BM_psa_surface(benchmark::State& state)
{
  Model m = model_of(static_cast<int>(state.range(0)));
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

// End to end: the libraries hold the residue types and the radii, no
// residue topology (atoms typed by their names).
void BM_read_and_write_data(benchmark::State& state)
{
  static trv::bench::GeneratedFiles files;
  static trv::libraries* libs = [] {
    trv::libraries* l = trv::bench::start_with_residue_types(TRV_SOURCE_DIR);
    trv::rdlib_routines::rdvdw(std::string(TRV_SOURCE_DIR) + "/trvlib/radii.lib", *l);
    return l;
  }();
  const int target = static_cast<int>(state.range(0));
  const std::filesystem::path pdb = trv::bench::temp_path("lattice_" + std::to_string(target) + ".pdb");
  model_of(target).write_pdb(pdb);
  files.paths.push_back(pdb);
  const float step = static_cast<float>(state.range(1)) / 1000.0f;
  trv::energy_data ed;
  trv::memory_energy_data::init_energy_data(ed);
  ed.radii_factor = 1.0f;
  trv::io_data io{};
  int natm = 0;
  for (auto _ : state) {
    trv::model* mdl = nullptr;
    trv::memory_model::new_model(mdl);
    trv_file* fh = trv_file_open(pdb.c_str(), "r");
    int ierr = 0;
    trv_model_read(mdl, &io, libs, fh, "PDB", "FIRST:@LAST:  ", 7, &ierr);
    trv_file_close(fh, &ierr);
    trv_model_write_data(mdl, &ed, libs, 2, 6.0f, 1, "PSA", "", 1.4f, step, "", &ierr);
    if (ierr != 0) state.SkipWithError("write_data failed");
    natm = mdl->cd.natm;
    trv::memory_model::free_model(mdl);
  }
  trv::memory_energy_data::dealloc_energy_data(ed);
  state.counters["atoms"] = natm;
  state.counters["slices"] = pr::slice_count(step);
}
BENCHMARK(BM_read_and_write_data)
    ->ArgsProduct({{1000, 10000, 100000}, {50, 100}})
    ->ArgNames({"atoms", "step_milli"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
