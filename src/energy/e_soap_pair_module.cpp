/*
 * Evaluates the SOAP pair term and keeps the per-model pair-filter data that it shares with the
 * orientation-dependent term. soap_pair_filter_for_model caches a soap_pair_filter_model on the
 * model under the filter's address. refresh fills per-residue chains, per-atom graph indices and
 * the disulfides, and on first need builds the residue bond graphs through fill_residue_bonds,
 * which runs a breadth-first search from every atom of each graph. soap_pair_filter_ok applies the
 * chain test and then the bond-separation test, which joins the graphs through separation_noss and
 * optional disulfide routes. soap_pair_eval reads the library on first use, fetches the classes
 * and the filter cache, accumulates the gradient in a fresh buffer through e_soap_pair and copies
 * out the requested atoms.
 */
#include "energy/e_soap_pair_module.hpp"

#include "energy/objective_function_routines.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "objects/model_data.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/failure.hpp"

#include <tarvesse/log.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <vector>

namespace trv::e_soap_pair_module {

namespace sl = soap_library;

namespace {

// Only residue types 1..20 get bond graphs; atoms of other types keep type -1 and so have an
// unknown separation.
constexpr int standard_types = 20;
// The squared SG-SG threshold, 2.5 x 2.5, so distances are compared without a square root.
constexpr float disulfide_distance2 = 6.25f;

// Deleter handed to the model data, which owns the cached filter model.
void free_filter_model(void* data) { delete static_cast<soap_pair_filter_model*>(data); }

// Index of `name` in the graph, entered when new.
int enter(soap_residue_bonds& g, const std::string& name)
{
  // Linear lookup; a new name is appended, so indices follow the order of first appearance.
  const int k = g.index_of(name);
  if (k >= 0) return k;
  g.names.push_back(name);
  return static_cast<int>(g.names.size()) - 1;
}

// The bond graphs of residue types 1..20 from the bond classes.
void fill_residue_bonds(soap_pair_filter_model& fm, const sl::soap_pair_filter& filter, const libraries& libs)
{
  // Twenty empty graphs; a type that no bond class names stays empty, and index_of finds nothing
  // in it.
  fm.residues.assign(standard_types, {});
  std::vector<std::vector<std::pair<int, int>>> bonds(standard_types);
  const int ntypes = std::min(standard_types, libs.nrestyp);
  for (const auto& cls : filter.bond_classes.classes) {
    for (const auto& type : cls.types) {
      // Bonds to a neighbouring residue (names starting with '+' or '-') are left out, because
      // separation_noss counts the routes between residues itself.
      if (type[1].starts_with('+') || type[1].starts_with('-') || type[2].starts_with('+') ||
          type[2].starts_with('-'))
        continue;
      for (int t = 1; t <= ntypes; ++t) {
        // The bond's residue name picks the type, and only the first type with that name receives
        // the bond.
        if (atom_residue_routines::int2crm(t, libs).view() != type[0]) continue;
        soap_residue_bonds& g = fm.residues[static_cast<std::size_t>(t - 1)];
        // Seeding N and C fixes them at indices 0 and 1, which separation_noss relies on for the
        // route between residues.
        if (g.names.empty()) g.names = {"N", "C"};
        bonds[static_cast<std::size_t>(t - 1)].emplace_back(enter(g, type[1]), enter(g, type[2]));
        break;
      }
    }
  }
  // Shortest bond paths by breadth-first search from every atom.
  for (std::size_t t = 0; t < fm.residues.size(); ++t) {
    soap_residue_bonds& g = fm.residues[t];
    const int n = static_cast<int>(g.names.size());
    if (n == 0) continue;
    std::vector<std::vector<int>> next(static_cast<std::size_t>(n));
    for (const auto& [a, b] : bonds[t]) {
      // Self-bonds add no edge; a repeated bond adds a repeated neighbour, which the visited check
      // below skips.
      if (a == b) continue;
      next[static_cast<std::size_t>(a)].push_back(b);
      next[static_cast<std::size_t>(b)].push_back(a);
    }
    // Row-major n x n table, with -1 left for atoms the search never reaches.
    g.separation.assign(static_cast<std::size_t>(n * n), -1);
    for (int s = 0; s < n; ++s) {
      int* row = g.separation.data() + static_cast<std::ptrdiff_t>(s) * n;
      row[s] = 0;
      std::deque<int> queue{s};
      while (!queue.empty()) {
        const int c = queue.front();
        queue.pop_front();
        for (const int i : next[static_cast<std::size_t>(c)]) {
          // Already reached at an equal or shorter distance, because breadth-first order visits
          // atoms by increasing depth.
          if (row[i] != -1) continue;
          row[i] = row[c] + 1;
          queue.push_back(i);
        }
      }
    }
  }
  // Set once; refresh never clears it, so later refreshes reuse the graphs.
  fm.graphs_built = true;
}

// Chains of the residues, atom types and disulfides at the model's state.
void refresh(soap_pair_filter_model& fm, const sl::soap_pair_filter& filter, const model& mdl, const libraries& libs)
{
  const sequence& seq = mdl.seq;
  const coordinates& cd = mdl.cd;
  // Every residue starts with chain -1, which it keeps when no segment reaches it.
  fm.chain_of.assign(static_cast<std::size_t>(std::max(seq.nres, 0)), -1);
  for (int r = 0; r < seq.nres; ++r) {
    for (int c = 1; c <= seq.nseg; ++c) {
      // The first segment whose iress2 exceeds the 0-based residue index owns it. Example: iress2
      // = 50 and 120 put 0-based residue 49 in chain 1 and residue 50 in chain 2.
      if (seq.iress2(c) > r) {
        fm.chain_of[static_cast<std::size_t>(r)] = c;
        break;
      }
    }
  }
  // Stamped before the early returns, so a model with the bond filter off still counts as current.
  fm.seq_change = seq.nchange;
  fm.cd_change = cd.nchange;
  fm.types.assign(static_cast<std::size_t>(std::max(cd.natm, 0)), -1);
  fm.disulfides.clear();
  // Without a bond filter, types stay -1 and no disulfides are looked for.
  if (!filter.bond_filter_on()) return;
  if (!fm.graphs_built) fill_residue_bonds(fm, filter, libs);
  for (int i = 1; i <= cd.natm; ++i) {
    const int t = seq.irestyp(cd.iresatm(i));
    // Residue types outside 1..20 have no graph, so their atoms keep -1.
    if (t < 1 || t > standard_types) continue;
    const soap_residue_bonds& graph = fm.residues[static_cast<std::size_t>(t - 1)];
    // The atom's name in its residue type's graph, or -1 when the bond classes never named it.
    fm.types[static_cast<std::size_t>(i - 1)] = graph.index_of(cd.atmnam(i).view());
  }
  // Disulfides are searched only with the flag set; the list was cleared above either way.
  if (filter.disulfide == 0) return;
  const int cys = atom_residue_routines::icrm2int("CYS", libs);
  std::vector<int> sg;  // 1-based atoms, residue order
  for (int r = 1; r <= seq.nres; ++r) {
    if (seq.irestyp(r) != cys) continue;
    const int a = atom_residue_routines::find_atom_name(cd, seq.nres, r, "SG");
    // A CYS without an SG atom is passed over.
    if (a > 0) sg.push_back(a);
  }
  for (std::size_t s = 0; s < sg.size(); ++s) {
    for (std::size_t t = s + 1; t < sg.size(); ++t) {
      const int a = sg[s], b = sg[t];
      const float dx = cd.x(a) - cd.x(b), dy = cd.y(a) - cd.y(b), dz = cd.z(a) - cd.z(b);
      // Pairs 2.5 Angstrom or more apart are not bridges; every closer pair is recorded, so one SG
      // can join several.
      if (dx * dx + dy * dy + dz * dz >= disulfide_distance2) continue;
      const int ra = cd.iresatm(a) - 1, rb = cd.iresatm(b) - 1;
      // Stored 0-based, as separation_noss and the residue distances in soap_get_bond_separation
      // expect.
      fm.disulfides.push_back({a - 1, b - 1, ra, rb});
      trv_lognote("Disulfide bridge detected between residues %d and %d", ra, rb);
    }
  }
}

int chain_of_atom(const model& mdl, const soap_pair_filter_model& fm, int atom0)
{
  // iresatm takes a 1-based atom and gives a 1-based residue; the result is -1 for a residue
  // outside chain_of.
  const int r = mdl.cd.iresatm(atom0 + 1) - 1;
  return r >= 0 && static_cast<std::size_t>(r) < fm.chain_of.size() ? fm.chain_of[static_cast<std::size_t>(r)] : -1;
}

// Bonds between 0-based atoms u and v of one chain, without disulfides.
int separation_noss(const model& mdl, int u, int v, const soap_pair_filter_model& fm)
{
  // Ordered so that u has the lower atom index; the route below runs from u's residue C to v's
  // residue N.
  if (u > v) std::swap(u, v);
  const int tu = fm.types[static_cast<std::size_t>(u)], tv = fm.types[static_cast<std::size_t>(v)];
  // A type other than -1 is set only for residue types 1..20, which keeps the graph indexing below
  // in range.
  if (tu == -1 || tv == -1) return -1;
  const int ru = mdl.cd.iresatm(u + 1), rv = mdl.cd.iresatm(v + 1);
  const auto& gu = fm.residues[static_cast<std::size_t>(mdl.seq.irestyp(ru) - 1)];
  if (ru == rv) return gu.at(tu, tv);
  const auto& gv = fm.residues[static_cast<std::size_t>(mdl.seq.irestyp(rv) - 1)];
  // e is the bond count from u to its residue's C (index 1), and f from v's residue's N (index 0)
  // to v.
  const int e = gu.at(1, tu), f = gv.at(0, tv);
  if (e == -1 || f == -1) return -1;
  // One C-N bond between neighbours plus three bonds per residue in between gives 3(rv - ru) - 2.
  // Example: CB two bonds from C in residue 5 and N of residue 6 (f = 0) give 2 + 0 + 3 - 2 = 3,
  // the path CB-CA-C-N.
  return e + f + 3 * (rv - ru) - 2;
}

}  // namespace

int soap_residue_bonds::index_of(std::string_view name) const
{
  // Linear search, returning -1 when the name is absent, which includes every name of an empty
  // graph.
  for (std::size_t k = 0; k < names.size(); ++k)
    if (names[k] == name) return static_cast<int>(k);
  return -1;
}

soap_pair_filter_model& soap_pair_filter_for_model(const sl::soap_pair_filter& filter, model& mdl,
                                                   const libraries& libs)
{
  auto* fm = static_cast<soap_pair_filter_model*>(trv_model_get_data(&mdl, &filter));
  if (fm != nullptr) {
    // Refreshed when either change counter moved or the atom count changed; the bond graphs are
    // kept.
    if (fm->seq_change != mdl.seq.nchange || fm->cd_change != mdl.cd.nchange ||
        static_cast<int>(fm->types.size()) != mdl.cd.natm)
      refresh(*fm, filter, mdl, libs);
    return *fm;
  }
  fm = new soap_pair_filter_model;
  // Registered before refresh and keyed by the filter's address.
  trv_model_set_data(&mdl, &filter, fm, free_filter_model);
  refresh(*fm, filter, mdl, libs);
  return *fm;
}

int soap_get_bond_separation(const model& mdl, int i, int j, const soap_pair_filter_model& fm,
                             const sl::soap_pair_filter& filter)
{
  if (i > j) std::swap(i, j);
  // Two atoms that both have no chain both give -1 and count as the same chain here.
  if (chain_of_atom(mdl, fm, i) != chain_of_atom(mdl, fm, j)) return -1;
  int c = separation_noss(mdl, i, j, fm);
  // A disulfide route is tried only to shorten a known path, so c = -1 stays -1.
  if (filter.disulfide == 0 || c == -1) return c;
  const int ri = mdl.cd.iresatm(i + 1) - 1, rj = mdl.cd.iresatm(j + 1) - 1;
  for (const soap_disulfide& ss : fm.disulfides) {
    const auto route = [&](int s_first, int s_second) {
      const int a = separation_noss(mdl, i, s_first, fm), b = separation_noss(mdl, s_second, j, fm);
      if (a != -1 && b != -1 && a + 1 + b < c) c = a + 1 + b;
    };
    // A bridge counts only when its residues lie within 3 residues of ri and rj in total. Example:
    // ri = 10, rj = 40, bridge residues 11 and 41 give 1 + 1 = 2, so the route from i through
    // SG(11) and SG(41) to j is tried, the + 1 being the S-S bond.
    if (std::abs(ss.res1 - ri) + std::abs(ss.res2 - rj) <= 3) route(ss.sg1, ss.sg2);
    // The same bridge is tried the other way round, with SG2 near i and SG1 near j.
    if (std::abs(ss.res2 - ri) + std::abs(ss.res1 - rj) <= 3) route(ss.sg2, ss.sg1);
  }
  return c;
}

bool soap_pair_filter_ok(const model& mdl, int i, int j, const soap_pair_filter_model& fm,
                         const sl::soap_pair_filter& filter)
{
  if (filter.chain_filter_on()) {
    const bool same = chain_of_atom(mdl, fm, i) == chain_of_atom(mdl, fm, j);
    if ((filter.same_chain_only != 0 && !same) || (filter.other_chain_only != 0 && same)) return false;
  }
  if (filter.bond_filter_on()) {
    const int s = soap_get_bond_separation(mdl, i, j, fm, filter);
    // With an upper bound, s must lie in the closed range, so an unknown separation (-1) fails
    // unless the lower bound is -1 or below.
    if (filter.bond_span[1] >= 0) return filter.bond_span[0] <= s && s <= filter.bond_span[1];
    // With no upper bound, unknown separations pass and known ones need at least the lower bound.
    // Example: bounds 4 and -1 reject s = 3 and accept s = -1 or 7.
    return s == -1 || s >= filter.bond_span[0];
  }
  return true;
}

float e_soap_pair(bool deriv, const energy_data& ed, model& mdl, float* gx, float* gy, float* gz,
                  const sl::soap_pair_library& lib, std::span<const int> classes, void* accumulator,
                  const soap_pair_filter_model& fm, int& status)
{
  status = 0;
  float e_total = 0.0f;
  const int length = lib.block_length, c = lib.classes.count();
  const std::array<int, 7> block{10, lib.bins, 1, 31, 2, length, 1};
  const form_support::coordinates xyz{mdl.cd.x.data(), mdl.cd.y.data(), mdl.cd.z.data(), &mdl};
  const restraints& rsr = mdl.rsr;
  for (int k = 1; k <= rsr.npairs; ++k) {
    const int a = rsr.iapairs(1, k), b = rsr.iapairs(2, k);
    // classes is indexed by 1-based atom, and atoms beyond it are skipped.
    if (a < 1 || b < 1 || a > static_cast<int>(classes.size()) || b > static_cast<int>(classes.size())) continue;
    const int p = classes[static_cast<std::size_t>(a - 1)], q = classes[static_cast<std::size_t>(b - 1)];
    // A class below 1 means the atom has none, so such pairs add nothing.
    if (p < 1 || q < 1) continue;
    if (!soap_pair_filter_ok(mdl, a - 1, b - 1, fm, lib.filter)) continue;
    const std::array<int, 2> atoms{a, b};
    // The potentials form a row-major table over ordered class pairs (p, q), each block holding
    // length floats. Example: with 3 classes, p = 2 and q = 3 start at (1 x 3 + 2) x length = 5 x
    // length.
    const auto block_start = static_cast<std::ptrdiff_t>((p - 1) * c + (q - 1)) * length;
    const std::span<const float> params(lib.potential.data() + block_start, static_cast<std::size_t>(length));
    int ierr = 0;
    const float e = objective_function_routines::featpdf2(deriv, 1.0f, block, atoms, params, ed, xyz, {gx, gy, gz},
                                                          ierr);
    // A failed form ends the sum at once: the pairs already summed are returned with status 1, and
    // the failed pair reaches no profile.
    if (ierr != 0) {
      status = 1;
      return e_total;
    }
    e_total += e;
    if (accumulator != nullptr)
      user_terms_add_profile_(*static_cast<energy_profile_accumulator*>(accumulator), atoms, e, 0.0f, 0.0f, 0.0f);
  }
  return e_total;
}

energy_term* trv_soap_pair_create(energy_term*& head, int position, int group, std::string_view file, int& status)
{
  using data = sl::soap_term_data<sl::soap_pair_library>;
  // Links a term whose evaluator is soap_pair_eval; the lambda is the reader that loads the
  // library.
  return sl::link_soap_term<sl::soap_pair_library>(head, position, group, file, status, soap_pair_eval,
                                      [](data& d) { return sl::soap_read_library(d); });
}

int soap_pair_eval(void* data, void* model_handle, int deriv, const int* atoms, int n, float* energy, float* dx,
                   float* dy, float* dz, void* accumulator, void* energy_data_handle, void* libraries_handle)
{
  auto& d = *static_cast<sl::soap_term_data<sl::soap_pair_library>*>(data);
  auto& mdl = *static_cast<model*>(model_handle);
  const auto& libs = *static_cast<const libraries*>(libraries_handle);
  *energy = 0.0f;
  // A failure has written its message: the status is 1.
  return c_boundary_value("soap_pair_eval", 1, [&]() -> int {
    // The library is read on the first evaluation; a failed read returns status 1 with the energy
    // already set to 0.
    if (d.library == nullptr && sl::soap_read_library(d) != 0) return 1;
    const sl::soap_pair_library& lib = *d.library;
    const std::span<const int> classes = sl::soap_atom_classes_for_model(lib.classes, mdl, libs);
    const soap_pair_filter_model& fm = soap_pair_filter_for_model(lib.filter, mdl, libs);
    // Sized by the larger of natmtot and natm; requested atoms beyond it get 0 below.
    const auto all = static_cast<std::size_t>(std::max(mdl.cd.natmtot, mdl.cd.natm));
    // A fresh zeroed buffer, because e_soap_pair adds to the gradient without clearing it; without
    // derivatives no buffer is made and null pointers are passed.
    std::vector<float> g(deriv != 0 ? 3 * all : 0, 0.0f);
    float* gx = deriv != 0 ? g.data() : nullptr;
    int status = 0;
    *energy = e_soap_pair(deriv != 0, *static_cast<const energy_data*>(energy_data_handle), mdl, gx,
                          deriv != 0 ? gx + all : nullptr, deriv != 0 ? gx + 2 * all : nullptr, lib, classes,
                          accumulator, fm, status);
    // After a failure, dx, dy and dz are left as the caller passed them.
    if (deriv != 0 && status == 0) {
      for (int k = 0; k < n; ++k) {
        const int a = atoms[k];
        // Requested atoms are 1-based, and any outside the buffer get a zero gradient.
        const bool inside = a >= 1 && static_cast<std::size_t>(a) <= all;
        const auto i = static_cast<std::size_t>(a - 1);
        dx[k] = inside ? g[i] : 0.0f;
        dy[k] = inside ? g[all + i] : 0.0f;
        dz[k] = inside ? g[2 * all + i] : 0.0f;
      }
    }
    return status != 0 ? 1 : 0;
  });
}

}  // namespace trv::e_soap_pair_module
