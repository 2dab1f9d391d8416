// The solvation and statistical-potential terms on protein-like synthetic
// systems (bench_support's place_helices: helices about 10 Angstrom apart,
// 8 atoms per residue, about 0.05 atoms per cubic Angstrom).
//
// GBSA (charges of alternating sign, every atom listed, one type of radius
// 1.7): the neighbour-list rebuild (all pairs with a listed atom within the
// 8 Angstrom cutoff, a double loop over the atoms) and the score at a kept
// list (Born radii, non-polar, self and pair energies with the pair
// gradient, over a pair list of all pairs closer than 8 Angstrom).
// Counter: "ns_per_atom". With TRV_GBSA_BENCH_DIR set, each system is also
// written there as gbsa_<atoms>.txt with its energies:
// tools/verify/bench_gbsa_openmm.py evaluates the same atoms in OpenMM.
//
// SOAP: the residues of the helices cycle through MET, ASN, ASP, LEU and
// ILE (each 8 heavy atoms, named in place_helices' order: N, CA, C, O, CB,
// then the side chain), one chain per helix. The benchmark writes its own
// synthetic libraries (tools/soap_library_writer.hpp) into the temporary
// directory: 40 atom classes (one per residue type and atom), distances in
// 20 bins of 0.5 Angstrom (cutoff 10), the bond filter of pairs 3 or more
// bonds apart from bond classes of the five types; 5 tuple classes of the
// backbone and CB atoms with 6 x 6 angle and 12 dihedral bins; 11
// accessibility bins of 0.1. The terms are evaluated through their eval
// functions, as the objective function calls them, with the model's class
// and filter caches built (atoms moving keep them):
//   BM_SoapPair (with the gradient) and BM_SoapOd: "ns_per_pair", the time
//     per accepted pair (a pair the term profiles), and "accepted";
//   BM_SoapAccess: "psa_share", the share of the evaluation spent in the
//     accessible areas (trv_soap_get_access, which runs psa), timed alone
//     after each evaluation.
#include "../tools/soap_library_writer.hpp"
#include "bench_support.hpp"
#include "energy/e_gbsa_module.hpp"
#include "energy/e_soap_od_module.hpp"
#include "energy/e_soap_pair_module.hpp"
#include "energy/soap_access_module.hpp"
#include "energy/soap_library.hpp"
#include "energy/user_terms.hpp"
#include "objects/memory_array.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/memory_model.hpp"
#include "objects/residues_common.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/rdlib_routines.hpp"
#include "runtime/cstring_routines.hpp"
#include "topology/read_topology_module.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <type_traits>
#include <vector>

namespace {

namespace eg = trv::e_gbsa_module;
namespace sl = trv::soap_library;
namespace sw = trv::soap_writer;

constexpr float cutoff = 8.0f;

// Messages (log records dropped), the residue types, the radii and the
// shipped protein topology (atom types of the accessibility term), once.
trv::libraries& libraries()
{
  static trv::libraries* libs = [] {
    trv::libraries* l = trv::bench::start_with_residue_types(TRV_SOURCE_DIR);
    const std::filesystem::path lib = std::filesystem::path(TRV_SOURCE_DIR) / "trvlib";
    trv::rdlib_routines::rdvdw((lib / "radii.lib").string(), *l);
    if (trv::residues_common::strpool == nullptr) trv::strpool_new_(trv::residues_common::strpool);
    trv::OpenFile fh((lib / "charmm22_protein.rtf").string(), "r");
    trv::read_topology_module::read_topology_command(fh, l->topology, *l);
    fh.close();
    return l;
  }();
  return *libs;
}

// Makes every pair of the model's atoms closer than `shell` its dynamic
// pair list.
void list_all_pairs(trv::model& m, float shell)
{
  std::vector<int> pairs;
  for (int i = 1; i <= m.cd.natm; ++i)
    for (int j = i + 1; j <= m.cd.natm; ++j) {
      const float dx = m.cd.x(i) - m.cd.x(j), dy = m.cd.y(i) - m.cd.y(j), dz = m.cd.z(i) - m.cd.z(j);
      if (dx * dx + dy * dy + dz * dz < shell * shell) pairs.push_back(i), pairs.push_back(j);
    }
  m.rsr.npairs = m.rsr.maxpairs = static_cast<int>(pairs.size() / 2);
  trv::memory_array::alloc2int(m.rsr.iapairs, 1, 2, 1, std::max(m.rsr.maxpairs, 1), false, "bench", "iapairs");
  for (int p = 1; p <= m.rsr.npairs; ++p) {
    m.rsr.iapairs(1, p) = pairs[static_cast<std::size_t>(2 * p - 2)];
    m.rsr.iapairs(2, p) = pairs[static_cast<std::size_t>(2 * p - 1)];
  }
}

struct Model {
  trv::model* mdl = nullptr;
  Model() { trv::memory_model::new_model(mdl); }
  ~Model() { trv::memory_model::free_model(mdl); }
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;
};

// ---- GBSA ------------------------------------------------------------------

struct System : Model {
  std::vector<int> list;
  std::vector<float> radius{1.7f}, nonpolar{0.0072f};
};

// The energies of the system at `cutoff`, written as "natm cutoff
// nonpolar self pair total", then "x y z charge radius nonpolar" per atom.
void write_system(const System& s, const std::filesystem::path& path)
{
  trv::model& m = *s.mdl;
  const eg::atoms_xyz xyz{m.cd.x.data(), m.cd.y.data(), m.cd.z.data()};
  const auto n = static_cast<std::size_t>(m.cd.natm);
  const std::vector<float> rho(n, eg::radius_scale * s.radius[0]), p(n, s.nonpolar[0]);
  std::vector<float> born(n, 1.0f);
  const auto charges = m.charge.elements().first(n);
  trv::gbsa_neighbors nbl;
  eg::build_neighbor_list(nbl, xyz, m.cd.natm, s.list, cutoff);
  eg::calculate_born_radii(nbl, xyz, s.list, rho, born);
  const float e_np = eg::nonpolar_solvation(s.list, rho, born, p);
  const float e_self = eg::get_self_energy(s.list, charges, born);
  const float e_pair = eg::stillgb(m, xyz, charges, born, cutoff, nullptr, nullptr, nullptr);
  trv::energy_data ed;
  ed.coulomb_switch[0] = cutoff;
  int status = 0;
  trv::gbsa_neighbors fresh;
  const float total = eg::e_gbsa(false, xyz, nullptr, nullptr, nullptr, m.cd.natm, m.iatttyp.elements().first(n),
                                 s.list, charges, ed, s.radius, s.nonpolar, cutoff, m, fresh, status);
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (out == nullptr || status != 0) std::abort();
  std::fprintf(out, "%d %.9g %.9g %.9g %.9g %.9g\n", m.cd.natm, double{cutoff}, double{e_np}, double{e_self},
               double{e_pair}, double{total});
  for (int i = 1; i <= m.cd.natm; ++i)
    std::fprintf(out, "%.9g %.9g %.9g %.9g %.9g %.9g\n", double{m.cd.x(i)}, double{m.cd.y(i)}, double{m.cd.z(i)},
                 double{m.charge(i)}, double{s.radius[0]}, double{s.nonpolar[0]});
  std::fclose(out);
}

// The GBSA systems by size, made once; written to TRV_GBSA_BENCH_DIR when set.
const System& system_of(int natm)
{
  static std::map<int, std::unique_ptr<System>> made;
  auto& s = made[natm];
  if (s) return *s;
  libraries();
  s = std::make_unique<System>();
  trv::model& m = *s->mdl;
  trv::bench::place_helices(m, natm);
  for (int atom = 1; atom <= m.cd.natm; ++atom) {
    m.charge(atom) = atom % 2 == 0 ? 0.3f : -0.3f;
    s->list.push_back(atom);
  }
  list_all_pairs(m, cutoff);
  if (const char* dir = std::getenv("TRV_GBSA_BENCH_DIR"))
    write_system(*s, std::filesystem::path(dir) / ("gbsa_" + std::to_string(natm) + ".txt"));
  return *s;
}

void BM_NeighbourList(benchmark::State& state)
{
  const System& s = system_of(static_cast<int>(state.range(0)));
  const trv::model& m = *s.mdl;
  const eg::atoms_xyz xyz{m.cd.x.data(), m.cd.y.data(), m.cd.z.data()};
  trv::gbsa_neighbors nbl;
  eg::build_neighbor_list(nbl, xyz, m.cd.natm, s.list, cutoff);  // capacity in place
  for (auto _ : state) {
    eg::build_neighbor_list(nbl, xyz, m.cd.natm, s.list, cutoff);
    benchmark::DoNotOptimize(nbl.ncontact.data());
  }
  state.counters["ns_per_atom"] = benchmark::Counter(static_cast<double>(state.iterations()) * m.cd.natm,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Score(benchmark::State& state)
{
  const System& s = system_of(static_cast<int>(state.range(0)));
  trv::model& m = *s.mdl;
  const eg::atoms_xyz xyz{m.cd.x.data(), m.cd.y.data(), m.cd.z.data()};
  trv::energy_data ed;
  ed.coulomb_switch[0] = cutoff;
  trv::gbsa_neighbors nbl;
  const auto n = static_cast<std::size_t>(m.cd.natm);
  std::vector<float> g(3 * n);
  int status = 0;
  const auto types = m.iatttyp.elements().first(n);
  const auto charges = m.charge.elements().first(n);
  eg::e_gbsa(true, xyz, g.data(), g.data() + n, g.data() + 2 * n, m.cd.natm, types, s.list, charges, ed, s.radius,
             s.nonpolar, cutoff, m, nbl, status);  // the neighbour list is built once, before the timing
  for (auto _ : state) {
    const float e = eg::e_gbsa(true, xyz, g.data(), g.data() + n, g.data() + 2 * n, m.cd.natm, types, s.list,
                               charges, ed, s.radius, s.nonpolar, cutoff, m, nbl, status);
    benchmark::DoNotOptimize(e);
  }
  state.counters["ns_per_atom"] = benchmark::Counter(static_cast<double>(state.iterations()) * m.cd.natm,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_NeighbourList)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Score)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// ---- SOAP ------------------------------------------------------------------

struct ResidueKind {
  const char* name;
  std::array<const char*, 8> atoms;             // in place_helices' order
  std::array<std::array<const char*, 2>, 3> side_bonds;
};

const std::array<ResidueKind, 5> kinds{{
    {"MET", {"N", "CA", "C", "O", "CB", "CG", "SD", "CE"}, {{{"CB", "CG"}, {"CG", "SD"}, {"SD", "CE"}}}},
    {"ASN", {"N", "CA", "C", "O", "CB", "CG", "OD1", "ND2"}, {{{"CB", "CG"}, {"CG", "OD1"}, {"CG", "ND2"}}}},
    {"ASP", {"N", "CA", "C", "O", "CB", "CG", "OD1", "OD2"}, {{{"CB", "CG"}, {"CG", "OD1"}, {"CG", "OD2"}}}},
    {"LEU", {"N", "CA", "C", "O", "CB", "CG", "CD1", "CD2"}, {{{"CB", "CG"}, {"CG", "CD1"}, {"CG", "CD2"}}}},
    {"ILE", {"N", "CA", "C", "O", "CB", "CG1", "CG2", "CD1"}, {{{"CB", "CG1"}, {"CB", "CG2"}, {"CG1", "CD1"}}}},
}};
constexpr int residues_per_chain = 20;  // one helix of place_helices
constexpr int nclasses = static_cast<int>(kinds.size()) * 8;
constexpr float soap_width = 0.5f;
constexpr int soap_distance_bins = 20;

// One class per residue kind and atom.
sw::class_group atom_classes()
{
  sw::class_group g;
  for (const ResidueKind& k : kinds)
    for (const char* atom : k.atoms) {
      g.names.push_back(std::string(k.name) + " " + atom);
      g.ntypes.push_back(1);
      g.type_names.insert(g.type_names.end(), {k.name, atom});
    }
  return g;
}

// The covalent bonds of each kind, the peptide bond to the next residue included.
sw::class_group bond_classes()
{
  sw::class_group g;
  for (const ResidueKind& k : kinds) {
    g.names.emplace_back(k.name);
    const std::vector<std::array<const char*, 2>> backbone{{"N", "CA"}, {"CA", "C"}, {"C", "O"}, {"CA", "CB"},
                                                           {"C", "+N"}};
    g.ntypes.push_back(static_cast<int>(backbone.size() + k.side_bonds.size()));
    for (const auto& b : backbone) g.type_names.insert(g.type_names.end(), {k.name, b[0], b[1]});
    for (const auto& b : k.side_bonds) g.type_names.insert(g.type_names.end(), {k.name, b[0], b[1]});
  }
  return g;
}

void pair_filter(hid_t file)
{
  sw::write_classes(file, "/library/bond_classes", bond_classes());
  sw::int_attribute(file, "/scan", "disulfide", {0});
  sw::int_attribute(file, "/scan", "bond_span_range", {3, -1});
  sw::int_attribute(file, "/scan", "chain_span_range", {0, 0, 0, 1});
}

// The three libraries in the temporary directory, written once and removed
// at exit; their paths.
struct SoapFiles {
  std::string pair, od, access;
};

const SoapFiles& soap_files()
{
  static trv::bench::GeneratedFiles files;
  static const SoapFiles paths = [] {
    SoapFiles f{trv::bench::temp_path("soap_pair.h5"), trv::bench::temp_path("soap_od.h5"),
                trv::bench::temp_path("soap_access.h5")};
    const auto dir = std::filesystem::path(f.pair).parent_path().string();
    const auto name = [](const std::string& path) { return std::filesystem::path(path).filename().string(); };
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);

    // Pair: a well of depth 0.5 to 1.4 (by class pair) at 4 Angstrom, capped at 10.
    hid_t file = sw::create(dir, name(f.pair));
    sw::write_classes(file, "/library/atom_classes", atom_classes());
    pair_filter(file);
    sw::features(file, {1, 2, 3});
    sw::feature(file, 3, 0.0f, soap_width);
    std::vector<float> values;
    for (int p = 0; p < nclasses; ++p)
      for (int q = 0; q < nclasses; ++q)
        for (int k = 0; k < soap_distance_bins; ++k) {
          const double r = soap_width * (k + 0.5), s = std::pow(4.0 / r, 6.0), depth = 0.5 + 0.15 * ((p * q) % 7);
          values.push_back(static_cast<float>(std::min(depth * (s * s - 2.0 * s), 10.0)));
        }
    sw::table(file, {nclasses, nclasses, soap_distance_bins}, values);
    H5Fclose(file);

    // Orientation-dependent: doublets N-CA, CA-C, C-O, O-C and CB-CA of
    // every residue; values cycle through 1.00 .. 1.96.
    file = sw::create(dir, name(f.od));
    sw::write_classes(file, "/library/tuples",
                      {{"N-CA", "CA-C", "C-O", "O-C", "CB-CA"},
                       {1, 1, 1, 1, 1},
                       {"*", "N", "CA", "*", "CA", "C", "*", "C", "O", "*", "O", "C", "*", "CB", "CA"}});
    pair_filter(file);
    sw::features(file, {1, 2, 3, 4, 5, 6});
    sw::feature(file, 1, 0.0f, soap_width);
    sw::feature(file, 2, 0.0f, 30.0f);
    sw::feature(file, 3, 0.0f, 30.0f);
    sw::feature(file, 4, -180.0f, 30.0f);
    const std::vector<hsize_t> od_dims{soap_distance_bins, 6, 6, 12, 5, 5};
    values.assign(std::accumulate(od_dims.begin(), od_dims.end(), hsize_t{1}, std::multiplies<>()), 0.0f);
    for (std::size_t k = 0; k < values.size(); ++k) values[k] = 1.0f + static_cast<float>(k % 97) / 100.0f;
    sw::table(file, od_dims, values);
    H5Fclose(file);

    // Accessibility: 11 bins of 0.1 from 0.
    file = sw::create(dir, name(f.access));
    sw::write_classes(file, "/library/atom_classes", atom_classes());
    sw::int_attribute(file, "/scan", "surftyp", {1});
    sw::features(file, {1, 2});
    sw::feature(file, 2, 0.0f, 0.1f);
    values.assign(static_cast<std::size_t>(nclasses) * 11, 0.0f);
    for (std::size_t k = 0; k < values.size(); ++k) values[k] = static_cast<float>(k % 11) / 10.0f - 0.5f;
    sw::table(file, {nclasses, 11}, values);
    H5Fclose(file);

    files.paths = {f.pair, f.od, f.access};
    return f;
  }();
  return paths;
}

// The helices as chains of the five kinds, with a dynamic pair list of all
// pairs within `shell`; made once per size and shell.
const Model& protein_of(int natm, float shell)
{
  static std::map<std::pair<int, float>, std::unique_ptr<Model>> made;
  auto& p = made[{natm, shell}];
  if (p) return *p;
  const trv::libraries& libs = libraries();
  p = std::make_unique<Model>();
  trv::model& m = *p->mdl;
  trv::bench::place_helices(m, natm);
  m.seq.nseg = (m.seq.nres + residues_per_chain - 1) / residues_per_chain;
  trv::alloc_routines::amaxmodel(m);
  for (int s = 1; s <= m.seq.nseg; ++s) {
    m.seq.iress1(s) = (s - 1) * residues_per_chain + 1;
    m.seq.iress2(s) = std::min(s * residues_per_chain, m.seq.nres);
  }
  for (int r = 1; r <= m.seq.nres; ++r) {
    const ResidueKind& k = kinds[static_cast<std::size_t>(r - 1) % kinds.size()];
    m.seq.irestyp(r) = trv::atom_residue_routines::icrm2int(k.name, libs);
    m.cd.resnum(r) = r;
    for (std::size_t a = 0; a < k.atoms.size(); ++a) m.cd.atmnam(m.cd.iatmr1(r) + static_cast<int>(a)) = k.atoms[a];
  }
  list_all_pairs(m, shell);
  return *p;
}

// An accumulator that only counts the contributions (the accepted pairs).
struct Counting {
  float rms1 = 0.0f, rms2 = 0.0f;
  int num = 0, numvi = 0, numvp = 0;
  trv::energy_profile_accumulator acc;
  explicit Counting(trv::model* mdl)
      : acc{1.0f, mdl, 0, 0, nullptr, nullptr, &rms1, &rms2, &num, &numvi, &numvp, 1.0e30f, 1.0e30f}
  {
  }
};

// Times `eval` (a SOAP term's eval function, with the gradient when
// `deriv`) on the library of `file` read through `read`, on the protein of
// state.range(0) atoms with its pairs within the library's cutoff. Counters
// of the accepted pairs for the pair terms, the share of the accessible
// areas for the accessibility term.
template <class Library, class Read>
void time_soap_term(benchmark::State& state, const std::string& file, Read read, trv::energy_term_eval_func eval,
                    int deriv)
{
  sl::soap_term_data<Library> data{file, nullptr};
  if (read(data) != 0) {
    state.SkipWithError("the library cannot be read");
    return;
  }
  constexpr bool pair_term = !std::is_same_v<Library, sl::soap_access_library>;
  float shell = 0.0f;  // the accessibility term uses no pair list
  if constexpr (pair_term) shell = data.library->cutoff;
  const Model& p = protein_of(static_cast<int>(state.range(0)), shell);
  trv::model& m = *p.mdl;
  trv::energy_data ed;
  trv::memory_energy_data::init_energy_data(ed);
  std::vector<int> atoms(static_cast<std::size_t>(m.cd.natm));
  std::iota(atoms.begin(), atoms.end(), 1);
  const int n = m.cd.natm;
  std::vector<float> g(3 * atoms.size());
  float energy = 0.0f;
  const auto evaluate = [&](void* accumulator) {
    if (eval(&data, &m, deriv, atoms.data(), n, &energy, g.data(), g.data() + n, g.data() + 2 * n, accumulator, &ed,
             &libraries()) != 0)
      std::abort();
  };
  Counting counting(&m);
  evaluate(&counting.acc);  // builds the caches and counts the accepted pairs
  using clock = std::chrono::steady_clock;
  std::vector<float> access(pair_term ? 0 : atoms.size());
  double eval_seconds = 0.0, psa_seconds = 0.0;
  for (auto _ : state) {
    const auto start = clock::now();
    evaluate(nullptr);
    eval_seconds += std::chrono::duration<double>(clock::now() - start).count();
    benchmark::DoNotOptimize(energy);
    if constexpr (!pair_term) {
      // The accessible areas alone, untimed by the benchmark, in turn with
      // the evaluation so that both meet the same conditions.
      state.PauseTiming();
      const auto psa_start = clock::now();
      trv::soap_access_module::trv_soap_get_access(m, libraries(), data.library->surftyp, access);
      psa_seconds += std::chrono::duration<double>(clock::now() - psa_start).count();
      benchmark::DoNotOptimize(access.data());
      state.ResumeTiming();
    }
  }
  state.counters["atoms"] = m.cd.natm;
  state.counters["pairs"] = m.rsr.npairs;
  if constexpr (pair_term) {
    state.counters["accepted"] = counting.num;
    state.counters["ns_per_pair"] = 1.0e9 * eval_seconds / (static_cast<double>(state.iterations()) * counting.num);
  } else {
    state.counters["psa_share"] = psa_seconds / eval_seconds;
  }
  trv::memory_energy_data::dealloc_energy_data(ed);
  sl::release_library(data.library);
}

void BM_SoapPair(benchmark::State& state)
{
  using data = sl::soap_term_data<sl::soap_pair_library>;
  time_soap_term<sl::soap_pair_library>(
      state, soap_files().pair, [](data& d) { return sl::soap_read_library(d); },
      trv::e_soap_pair_module::soap_pair_eval, 1);
}

void BM_SoapOd(benchmark::State& state)
{
  using data = sl::soap_term_data<sl::soap_od_library>;
  time_soap_term<sl::soap_od_library>(
      state, soap_files().od, [](data& d) { return sl::soap_od_read_library(d); },
      trv::e_soap_od_module::soap_od_eval, 0);
}

void BM_SoapAccess(benchmark::State& state)
{
  using data = sl::soap_term_data<sl::soap_access_library>;
  time_soap_term<sl::soap_access_library>(
      state, soap_files().access, [](data& d) { return sl::soap_read_library(d); },
      trv::soap_access_module::soap_access_eval, 0);
}

BENCHMARK(BM_SoapPair)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoapOd)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoapAccess)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
