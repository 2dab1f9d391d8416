// Stereochemical restraints (see r_stereo_module.hpp).
#include "restraints/r_stereo_module.hpp"

#include "features/features_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/residues_common.hpp"
#include "restraints/restraint_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/string_routines.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>

namespace trv::r_stereo_module {
namespace {

namespace rr = restraint_routines;
namespace ar = atom_residue_routines;

constexpr std::string_view routine = "r_stereo";
constexpr int form_harmonic = 3, form_cosine = 7;
constexpr int feature_distance = 1, feature_angle = 2, feature_dihedral = 3;
constexpr int group_disulfide_bond = 18, group_disulfide_angle = 19, group_disulfide_dihedral = 20;

// What one kind of internal coordinate is made of.
struct kind_traits {
  int atoms, feature, form, group;
};
constexpr kind_traits traits_of(ic_kind kind)
{
  switch (kind) {
  case ic_kind::bond: return {2, feature_distance, form_harmonic, 1};
  case ic_kind::angle: return {3, feature_angle, form_harmonic, 2};
  case ic_kind::dihedral: return {4, feature_dihedral, form_cosine, 3};
  case ic_kind::improper: break;
  }
  return {4, feature_dihedral, form_harmonic, 4};
}

// The parameter table of one kind: type names, force constants,
// equilibrium values (degrees for angles and dihedrals), multiplicities
// (null for bonds and angles), count and capacity.
struct table_links {
  Array<FixedText<4>, 2>* names;
  Array<float, 1>* k;
  Array<float, 1>* eq;
  Array<std::int32_t, 1>* mult;
  std::int32_t* count;
  std::int32_t* capacity;
};

table_links make_prm_links(parameters& prm, ic_kind kind)
{
  switch (kind) {
  case ic_kind::bond: return {&prm.bnd, &prm.fbnd, &prm.abnd, nullptr, &prm.nbndprm, &prm.maxbndprm};
  case ic_kind::angle: return {&prm.ang, &prm.fang, &prm.aang, nullptr, &prm.nangprm, &prm.maxangprm};
  case ic_kind::dihedral: return {&prm.dih, &prm.fdih, &prm.adih, &prm.idih, &prm.ndihprm, &prm.maxdihprm};
  case ic_kind::improper: break;
  }
  return {&prm.imp, &prm.fimp, &prm.aimp, &prm.iimp, &prm.nimpprm, &prm.maximpprm};
}

// The topology list of one kind as its atom tuples.
struct ic_list {
  const Array<std::int32_t, 2>* atoms;
  int count;
};
ic_list topology_list(const model_topology& topo, ic_kind kind)
{
  switch (kind) {
  case ic_kind::bond: return {&topo.iatb, topo.nbond};
  case ic_kind::angle: return {&topo.iata, topo.nangle};
  case ic_kind::dihedral: return {&topo.iatd, topo.ndihe};
  case ic_kind::improper: break;
  }
  return {&topo.iati, topo.nimpr};
}

// Every entry from the first on that matches, each search starting after
// the previous match; with `all` false only the first.
void collect(std::vector<int>& icn, std::span<const FixedText<4>> types, const table_links& t, bool all,
             rr::name_match match)
{
  for (int first = 1; first <= *t.count;) {
    const int r = rr::ifndprms(types, *t.names, first, *t.count, match);
    if (r == 0) return;
    icn.push_back(r);
    if (!all) return;
    first = r + 1;
  }
}

// The rows of one kind's table whose type names equal a tuple in order or
// reversed, in table order, keyed by the smaller of the tuple and its
// reverse: exactly the rows that the exact scan of ifndprms finds, in the
// order it finds them.
class exact_index {
public:
  exact_index(const table_links& t, int width) : width_(width)
  {
    for (int r = 1; r <= *t.count; ++r) add(t, r);
  }
  void add(const table_links& t, int r)
  {
    std::array<FixedText<4>, 4> names;
    for (int c = 0; c < width_; ++c) names[static_cast<std::size_t>(c)] = (*t.names)(c + 1, r);
    rows_[key(std::span<const FixedText<4>>(names.data(), static_cast<std::size_t>(width_)))].push_back(r);
  }
  std::span<const int> find(std::span<const FixedText<4>> types) const
  {
    const auto it = rows_.find(key(types));
    return it == rows_.end() ? std::span<const int>() : std::span<const int>(it->second);
  }

private:
  static std::string key(std::span<const FixedText<4>> names)
  {
    std::string forward, backward;
    for (std::size_t c = 0; c < names.size(); ++c) {
      forward += names[c].padded();
      backward += names[names.size() - 1 - c].padded();
    }
    return std::min(forward, backward);
  }
  int width_;
  std::unordered_map<std::string, std::vector<int>> rows_;
};

// get_ic_for_rsr with the exact matches taken from the index.
std::vector<int> matching_entries(ic_kind kind, std::span<const FixedText<4>> types, const exact_index& index,
                                  const parameters& prm)
{
  const std::span<const int> exact = index.find(types);
  if (!exact.empty()) {
    if (kind == ic_kind::dihedral) return {exact.begin(), exact.end()};
    return {exact.front()};
  }
  std::vector<int> icn;
  if (kind == ic_kind::dihedral || kind == ic_kind::improper)
    collect(icn, types, make_prm_links(const_cast<parameters&>(prm), kind), kind == ic_kind::dihedral, ar::atmxeqv);
  return icn;
}

// An angle in degrees brought into (-180, 180].
float wrap_degrees(float a)
{
  float w = std::fmod(a, 360.0f);
  if (w > 180.0f) w -= 360.0f;
  if (w <= -180.0f) w += 360.0f;
  return w;
}

// The CHARMM name of the residue type of atom a.
std::string residue_name_of(int a, const model& mdl, const libraries& libs)
{
  return ar::int2crm(mdl.seq.irestyp(mdl.cd.iresatm(a)), libs).str();
}

// One parameter entry: force constant, equilibrium value (degrees for
// angles, dihedral phases and impropers) and multiplicity (0 for kinds
// without one).
struct entry_values {
  float k, eq;
  int mult;
};

entry_values entry_at(ic_kind kind, int r, const parameters& prm)
{
  const table_links t = make_prm_links(const_cast<parameters&>(prm), kind);
  return {(*t.k)(r), (*t.eq)(r), t.mult != nullptr ? (*t.mult)(r) : 0};
}

// True when an atom has the undefined type: its residue came without a
// topology, so its type says nothing about its chemistry.
bool any_undefined(std::span<const FixedText<4>> types)
{
  return std::ranges::any_of(types, [](const FixedText<4>& t) { return t == "UNDF"; });
}

// True when the atoms lie in more than one residue.
bool spans_residues(std::span<const int> atoms, const model& mdl)
{
  return std::ranges::any_of(atoms, [&](int a) { return mdl.cd.iresatm(a) != mdl.cd.iresatm(atoms[0]); });
}

// `types` with each undefined type replaced by the type that the topology
// entry of the atom's residue type gives an atom of its name; false when
// an undefined atom's residue type has no entry or the entry no such atom.
bool entry_types(std::span<const int> atoms, std::span<FixedText<4>> types, const model& mdl, const libraries& libs)
{
  const auto& restyp = libs.topology.restyp;
  for (std::size_t k = 0; k < atoms.size(); ++k) {
    if (types[k] != "UNDF") continue;
    const int t = mdl.seq.irestyp(mdl.cd.iresatm(atoms[k]));
    if (t < 1 || !restyp.allocated() || t > restyp.ubound() || restyp(t).natm < 1) return false;
    const residue_type& entry = restyp(t);
    const std::string_view name = mdl.cd.atmnam(atoms[k]).view();
    int found = 0;
    for (int i = 1; i <= entry.natm && found == 0; ++i)
      if (entry.atiuprt(i).view() == name) found = i;
    if (found == 0) return false;
    types[k] = entry.atresrt(found);
  }
  return true;
}

// Invents the missing entry of `kind` for the atoms of types `types` from
// the current geometry (607, 440).
entry_values generate_param_for_rsr(ic_kind kind, std::span<const int> atoms, std::span<const FixedText<4>> types,
                                    model& mdl, const libraries& libs)
{
  const std::size_t n = atoms.size();
  std::vector<std::string> type_names(n), atom_names(n), residue_names(n);
  for (std::size_t k = 0; k < n; ++k) {
    type_names[k] = types[k].str();
    atom_names[k] = mdl.cd.atmnam(atoms[k]).str();
    residue_names[k] = residue_name_of(atoms[k], mdl, libs);
  }
  const std::vector<std::string_view> s1(type_names.begin(), type_names.end());
  const std::vector<std::string_view> s2(atom_names.begin(), atom_names.end());
  const std::vector<std::string_view> s3(residue_names.begin(), residue_names.end());
  io_routines::wrtmsg(607, routine, {.i = {atoms}, .s = {s1, s2, s3}});
  if (mdl.seq.nres <= 0) io_routines::wrtmsg_fail(439, routine);

  const kind_traits traits = traits_of(kind);
  const int block[] = {0, 0, traits.feature, 0, static_cast<int>(n), 0, 1};
  float value = 0.0f;
  if (features_routines::feature(mdl.cd.x.data(), mdl.cd.y.data(), mdl.cd.z.data(), &mdl, atoms, block,
                                 {&value, 1}) != 0)
    fail();
  if (traits.feature != feature_distance) value *= algebra_routines::rad2deg;

  entry_values e{300.0f, value, 0};
  switch (kind) {
  case ic_kind::bond: break;
  case ic_kind::angle: e.k = 60.0f; break;
  case ic_kind::improper: e.k = 60.0f; break;
  case ic_kind::dihedral:
    e.k = 10.0f;
    e.mult = 3;
    // E = k - k cos(n x + phase + 180) is 0 with zero slope at x = value.
    e.eq = wrap_degrees(-static_cast<float>(e.mult) * value - 180.0f);
    break;
  }
  io_routines::wrtmsg(440, routine, {.I = {e.mult}, .R = {e.eq, e.k}, .s = {s1}});
  return e;
}

// addprm: appends entry `e` for the types `types` to the table of `kind`;
// returns its index.
int addprm(ic_kind kind, std::span<const FixedText<4>> types, const entry_values& e, libraries& libs)
{
  parameters& prm = libs.parameters;
  table_links t = make_prm_links(prm, kind);
  const int r = *t.count + 1;
  *t.count = r;
  if (r > *t.capacity) {
    *t.capacity = std::max(r, *t.capacity + 20);
    alloc_routines::amaxparameters(prm, libs);
    t = make_prm_links(prm, kind);
  }
  for (std::size_t c = 0; c < types.size(); ++c) (*t.names)(static_cast<int>(c) + 1, r) = types[c];
  (*t.k)(r) = e.k;
  (*t.eq)(r) = e.eq;
  if (t.mult != nullptr) (*t.mult)(r) = e.mult;
  return r;
}

// Appends the restraint of entry `e` on `atoms`; nothing for |k| < 1e-6.
void make_restraint_from_ic(ic_kind kind, const entry_values& e, std::span<const int> atoms, model& mdl)
{
  const float k = e.k;
  if (std::fabs(k) < 1.0e-6f) return;
  const int mult = e.mult;
  if (kind == ic_kind::improper && mult != 0) io_routines::wrtmsg_fail(603, routine, {.I = {mult}});
  if (kind == ic_kind::dihedral && (mult < 1 || mult > 6)) io_routines::wrtmsg_fail(604, routine, {.I = {mult}});
  if (kind != ic_kind::dihedral && k < 0.0f) io_routines::wrtmsg_fail(604, routine);

  const kind_traits traits = traits_of(kind);
  int group = traits.group;
  switch (idisulfide(atoms, mdl)) {
  case 2: group = group_disulfide_bond; break;
  case 3: group = group_disulfide_angle; break;
  case 4: group = group_disulfide_dihedral; break;
  default: break;
  }
  const float eq = e.eq;
  std::array<float, 2> params{};
  if (kind == ic_kind::dihedral) {
    params = {(eq + 180.0f) * algebra_routines::deg2rad, k};
  } else {
    params = {kind == ic_kind::bond ? eq : eq * algebra_routines::deg2rad, rr::for2st(k)};
  }
  const int block[] = {traits.form, kind == ic_kind::dihedral ? mult : 1, traits.feature, group,
                       static_cast<int>(atoms.size()), 2, 1};
  rr::append_restraint(mdl.rsr, block, atoms, params, 0);
}

// Makes the restraints of one kind; returns how many were appended.
int addcrs(ic_kind kind, int min_selected_atoms, model& mdl, std::span<const logical> selected, libraries& libs)
{
  const int before = mdl.rsr.ncsr;
  const ic_list list = topology_list(mdl.topo, kind);
  const int nat = traits_of(kind).atoms;
  const int natm = mdl.cd.natm;
  const std::span<const int> atom_types(mdl.iatttyp.data(), static_cast<std::size_t>(std::max(natm, 0)));
  std::array<FixedText<4>, 4> type_store;
  const std::span<FixedText<4>> types(type_store.data(), static_cast<std::size_t>(nat));
  exact_index index(make_prm_links(libs.parameters, kind), nat);
  for (int e = 1; e <= list.count; ++e) {
    const std::span<const int> atoms(&(*list.atoms)(1, e), static_cast<std::size_t>(nat));
    const int nsel = rr::nselat(atoms, selected, natm);
    if (nsel != nat && nsel < min_selected_atoms) continue;
    for (int c = 0; c < nat; ++c) types[static_cast<std::size_t>(c)] = ar::atmchm(atoms[c], natm, atom_types, libs);
    std::vector<int> icn = matching_entries(kind, types, index, libs.parameters);
    if (icn.empty() && any_undefined(types) && (spans_residues(atoms, mdl) || kind == ic_kind::dihedral)) {
      // A link to another residue (the peptide bond of a residue taken
      // from a template) is chemistry the topology entries know: the
      // current geometry of such a link may span a residue that the
      // template has and the model skips. So are the torsions of a residue
      // type: invented at the starting geometry (10 kcal/mol, threefold,
      // two to four about each bond), they would turn it more stiffly than
      // its angles bend, and the strain of a gap closed beside it would
      // bend its angles instead of turning its torsions.
      std::array<FixedText<4>, 4> entry_store;
      const std::span<FixedText<4>> typed(entry_store.data(), types.size());
      std::ranges::copy(types, typed.begin());
      if (entry_types(atoms, typed, mdl, libs)) icn = matching_entries(kind, typed, index, libs.parameters);
    }
    if (icn.empty()) {
      const entry_values invented = generate_param_for_rsr(kind, atoms, types, mdl, libs);
      // An entry keyed by the undefined type would hand this geometry to
      // every other internal coordinate of such atoms: it serves this one
      // only and is not kept.
      if (any_undefined(types)) {
        make_restraint_from_ic(kind, invented, atoms, mdl);
        continue;
      }
      icn.push_back(addprm(kind, types, invented, libs));
      index.add(make_prm_links(libs.parameters, kind), icn.back());
    }
    for (const int r : icn) make_restraint_from_ic(kind, entry_at(kind, r, libs.parameters), atoms, mdl);
  }
  return mdl.rsr.ncsr - before;
}

}  // namespace

std::vector<int> get_ic_for_rsr(ic_kind kind, std::span<const FixedText<4>> types, const parameters& prm)
{
  const table_links t = make_prm_links(const_cast<parameters&>(prm), kind);
  std::vector<int> icn;
  switch (kind) {
  case ic_kind::bond:
  case ic_kind::angle: collect(icn, types, t, false, ar::atmeqvf); break;
  case ic_kind::dihedral:
    collect(icn, types, t, true, ar::atmeqvf);
    if (icn.empty()) collect(icn, types, t, true, ar::atmxeqv);
    break;
  case ic_kind::improper:
    collect(icn, types, t, false, ar::atmeqvf);
    if (icn.empty()) collect(icn, types, t, false, ar::atmxeqv);
    break;
  }
  return icn;
}

int idisulfide(std::span<const int> atoms, const model& mdl)
{
  for (const int a : atoms) {
    if (mdl.seq.irestyp(mdl.cd.iresatm(a)) != residues_common::icystyp) return 1;
  }
  const auto is = [&](std::size_t k, std::string_view word) {
    return string_routines::indexw(mdl.cd.atmnam(atoms[k]).view(), word) > 0;
  };
  switch (atoms.size()) {
  case 2: return is(0, "SG") && is(1, "SG") ? 2 : 1;
  case 3:
    return is(1, "SG") && ((is(0, "CB") && is(2, "SG")) || (is(0, "SG") && is(2, "CB"))) ? 3 : 1;
  case 4: return is(0, "CB") && is(1, "SG") && is(2, "SG") && is(3, "CB") ? 4 : 1;
  default: break;
  }
  return 1;
}

void r_stereo(switches which, int min_selected_atoms, model& mdl, std::span<const logical> selected,
              libraries& libs)
{
  const int before = mdl.rsr.ncsr;
  std::array<int, 4> made{};
  const std::array<bool, 4> on = {which.bonds, which.angles, which.dihedrals, which.impropers};
  for (int k = 0; k < 4; ++k) {
    if (on[static_cast<std::size_t>(k)])
      made[static_cast<std::size_t>(k)] = addcrs(static_cast<ic_kind>(k + 1), min_selected_atoms, mdl, selected, libs);
  }
  io_routines::wrtmsg(606, routine, {.I = {before, mdl.rsr.ncsr}, .i = {made}});
}

}  // namespace trv::r_stereo_module
