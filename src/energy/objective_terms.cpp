// The energy terms of the objective function (see objective_terms.hpp).
#include "energy/objective_function_routines.hpp"
#include "energy/objective_terms.hpp"

#include "features/features_routines.hpp"
#include "objects/restr_common.hpp"
#include "objects/user_features.hpp"
#include "runtime/assert_routines.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trv::objective_function_routines {
namespace {

// Form code of the cubic spline.
constexpr int form_spline = 10;

// The window of `count` entries of a pool from 1-based `first` on.
template <class T>
std::span<const T> window(const Array<T, 1>& pool, int first, int count)
{
  // A count of 0 or less gives an empty span; first is not checked against the pool's size.
  if (count <= 0) return {};
  return {pool.data() + (first - 1), static_cast<std::size_t>(count)};
}

// The stored array that a spline with the single parameter k stands for,
// or null when k names none.
const realvec* spline_array(const restraints& rsr, int i, std::span<const int> block)
{
  // Only a spline with exactly one parameter (word 6, block[5]) can name a stored array.
  if (block[0] != form_spline || block[5] != 1) return nullptr;
  const float k = rsr.pcsr(rsr.ipcsr(i));
  // The range [1, narrays + 1) admits truncations 1 to narrays and rejects NaN, since every
  // comparison with NaN is false. Example: k = 2.7 with 3 arrays picks array 2; k = 4.0 picks
  // none.
  if (!(k >= 1.0f && k < static_cast<float>(rsr.narrays) + 1.0f)) return nullptr;
  return &rsr.arrays(static_cast<int>(std::trunc(k)));
}

// Writes the message of a restraint that cannot be evaluated; false when
// it can.
bool refused(const restraints& rsr, int i, std::span<const int> block, std::span<const int> atoms,
             std::span<const float> params, int natoms)
{
  // Checks run in order (group, atoms, parameter count, spline array), and the first that fails
  // writes its message.
  const int g = block[3];
  if (g < 1 || g > restr_common::nphycns) {
    io_routines::wrtmsg(546, "featpdf_static", {.I = {i, g, restr_common::nphycns}, .S = {"physical group"}});
    return true;
  }
  for (const int a : atoms) {
    // Atom indices may reach natm + npsd, so pseudo atoms count as valid.
    if (a < 1 || a > natoms) {
      io_routines::wrtmsg(546, "featpdf_static", {.I = {i, a, natoms}, .S = {"atom"}});
      return true;
    }
  }
  const std::int64_t least = least_parameters(block[0], block[1]);
  if (static_cast<std::int64_t>(params.size()) < least) {
    // The needed count is clipped to the int range only for the message, since 6 times a large
    // modality can exceed it.
    const int shown = static_cast<int>(std::min<std::int64_t>(least, INT32_MAX));
    io_routines::wrtmsg(547, "featpdf_static",
                        {.I = {i, block[0], block[1], static_cast<int>(params.size()), shown}});
    return true;
  }
  // A spline whose single parameter names no stored array (the reader
  // refuses it; a restraint set edited in place may still hold one).
  if (block[0] == form_spline && block[5] == 1 && spline_array(rsr, i, block) == nullptr) {
    io_routines::wrtmsg(547, "featpdf_static", {.I = {i, block[0], block[1], 0, 1}});
    return true;
  }
  return false;
}

// Groups of the non-bonded terms and the blocks of the fixed ones (the
// atom and parameter counts of a block are not read by these forms).
constexpr int group_sphere = 5, group_lennard = 6, group_coulomb = 7, group_pair = 31, group_atom = 32;
// Each block holds form, modality, feature type and group, then zero atom and parameter counts,
// then 1 as its last word.
constexpr int sphere_block[] = {1, 0, 1, group_sphere, 0, 0, 1};
constexpr int lennard_block[] = {5, 0, 1, group_lennard, 0, 0, 1};
constexpr int coulomb_block[] = {6, 0, 1, group_coulomb, 0, 0, 1};
// Radius below which an atom takes no part in the soft-sphere term.
constexpr float least_radius = 0.0001f;

// Entry t (1-based) of a per-type table; 0 for a type outside it (an atom
// of unknown type, type 0, has no fixed non-bonded terms).
float per_type(std::span<const float> table, int t)
{
  // Example: with 3 types, type 4 or type 0 reads 0, which vdwdyn treats as no radius.
  return t >= 1 && t <= static_cast<int>(table.size()) ? table[t - 1] : 0.0f;
}

// Class restraint r of the group restraints on `atoms` with `scale`.
float class_restraint(bool deriv, std::span<const int> atoms, int r, const group_restraints& gr, float scale,
                      const energy_data& ed, const form_support::coordinates& xyz, const form_support::gradient& grad,
                      int& ierr)
{
  const int s = gr.ispec(r);
  // A row ends one word before the next row's start; the last row ends at nitacsr.
  const int end = r < gr.ngrsr ? gr.ispec(r + 1) - 1 : gr.nitacsr;
  const std::span<const int> block = window(gr.itacsr, s, end - s + 1);
  // The parameter count is word 6 of the row (block[5]).
  const std::span<const float> params = window(gr.pacsr, gr.ipacsr(r), block[5]);
  return featpdf2(deriv, scale, block, atoms, params, ed, xyz, grad, ierr);
}

// The class restraint of the ordered class pair of atoms i and j, 0 for none.
int pair_restraint(const group_restraints& gr, const model& mdl, int i, int j)
{
  const int ci = mdl.iatta(i), cj = mdl.iatta(j), ncls = gr.classes.ncls;
  if (ci < 1 || cj < 1 || ci > ncls || cj > ncls) return 0;
  // The lookup is ordered by class: (ci, cj) and (cj, ci) can name different rows.
  return gr.iarsr2(ci, cj);
}

// The class restraint of atom i's class, 0 for none.
int atom_restraint(const group_restraints& gr, const model& mdl, int i)
{
  const int c = mdl.iatta(i);
  // 0 means this class has no per-atom restraint.
  return c >= 1 && c <= gr.classes.ncls ? gr.iarsr(c) : 0;
}

// Adds e to group g's entry when reporting.
void report_to(bool report, std::span<float> group_energies, int g, float e)
{
  if (report) group_energies[g - 1] += e;
}

}  // namespace

std::span<const int> get_restraint_block(const restraints& rsr, int i, int s)
{
  // A block ends one word before the next restraint's start, or at nitcsr for the last restraint.
  const int end = i < rsr.ncsr ? rsr.ispec(i + 1) - 1 : rsr.nitcsr;
  return window(rsr.itcsr, s, end - s + 1);
}

std::span<const float> get_restraint_param(const restraints& rsr, int i, int s)
{
  const std::span<const int> block = get_restraint_block(rsr, i, s);
  // A spline naming a stored array takes the whole array as its parameters instead of its single
  // stored value.
  if (const realvec* array = spline_array(rsr, i, block)) return window(array->array, 1, array->size);
  return window(rsr.pcsr, rsr.ipcsr(i), block[5]);
}

std::span<const int> get_restraint_atoms(const restraints& rsr, int i, int s)
{
  // The atom count is word 5 of the block (itcsr(s + 4), that is, block[4]).
  return window(rsr.indatm, rsr.iatm(i), rsr.itcsr(s + 4));
}

std::int64_t least_parameters(int form, int modality)
{
  // Computed in 64 bits so 3 or 6 times a large modality cannot overflow; a negative modality
  // gives a negative minimum, which any size meets.
  switch (form) {
  case 1: case 2: case 3: case 5: case 6: case 7: return 2;
  case 4: return 3 * std::int64_t{modality};
  case 8: return 1;
  case 9: return 6 * std::int64_t{modality};
  default: return 0;  // splines are checked by their reader, user forms take what they are given
  }
}

float featpdf_static(bool deriv, bool report, std::span<float> group_energies, const energy_data& ed,
                     std::span<const float> scale, const form_support::coordinates& xyz,
                     const form_support::gradient& grad, const restraints& rsr, int& ierr)
{
  ierr = 0;
  const int ngroups = restr_common::nphycns;
  // scales, and group_energies when reporting, must cover all nphycns groups.
  TRV_ASSERT(static_cast<int>(scale.size()) >= ngroups, "objective_terms.cpp");
  TRV_ASSERT(!report || static_cast<int>(group_energies.size()) >= ngroups, "objective_terms.cpp");
  // Valid atom indices run over the real atoms and then the pseudo atoms.
  const int natoms = xyz.mdl->cd.natm + xyz.mdl->psd.npsd;
  float sum = 0.0f;
  for (int k = 1; k <= rsr.npick; ++k) {
    const int i = rsr.indcsr(k);
    // A picked index outside 1 to ncsr stops the loop with 565 and returns the partial sum.
    if (i < 1 || i > rsr.ncsr) {
      io_routines::wrtmsg(565, "featpdf_static", {.I = {rsr.ncsr, rsr.npick, k, i}});
      ierr = 1;
      return sum;
    }
    const int s = rsr.ispec(i);
    const std::span<const int> block = get_restraint_block(rsr, i, s);
    const std::span<const int> atoms = get_restraint_atoms(rsr, i, s);
    const std::span<const float> params = get_restraint_param(rsr, i, s);
    if (refused(rsr, i, block, atoms, params, natoms)) {
      ierr = 1;
      return sum;
    }
    const int g = block[3];
    // Each restraint is scaled by its own group's entry.
    const float e = featpdf2(deriv, scale[g - 1], block, atoms, params, ed, xyz, grad, ierr);
    // With reporting, the energy goes only into its group slot and not into sum.
    if (report) {
      group_energies[g - 1] += e;
    } else {
      sum += e;
    }
    // A failing form's energy is already counted when the loop returns.
    if (ierr != 0) return sum;
  }
  if (!report) return sum;
  // The report total sums all group slots, so anything the caller left in them counts; objfunc
  // clears them before this call.
  sum = 0.0f;
  for (int g = 0; g < ngroups; ++g) sum += group_energies[g];
  return sum;
}

// ---- Non-bonded pairs and class terms -------------------------------------------------------

namespace {

// Whether a class restraint of feature type `type` can be evaluated on the
// `natoms` atoms of its term (2 for pairs, 1 for the per-atom term).
bool feature_fits(int type, int natoms)
{
  namespace fr = features_routines;
  // User features are always accepted; pair rows need a distance or minimal-distance feature, and
  // per-atom rows a feature from accessibility to z.
  if (type >= first_user_feature) return true;
  if (natoms == 2) return type == fr::feature_distance || type == fr::feature_minimal_distance;
  return type >= fr::feature_accessibility && type <= fr::feature_z;
}

}  // namespace

void check_class_restraint(const group_restraints& gr, int r, int natoms, std::string_view routine)
{
  const int s = gr.ispec(r);
  const int end = r < gr.ngrsr ? gr.ispec(r + 1) - 1 : gr.nitacsr;
  const std::span<const int> block = window(gr.itacsr, s, end - s + 1);
  // A row is whole when it has at least 7 words and its parameter window lies inside pacsr; a row
  // that is not whole reads as form 0 with no parameters.
  const bool whole = block.size() >= 7 && gr.ipacsr(r) >= 1 && block[5] >= 0 &&
                     std::int64_t{gr.ipacsr(r)} + block[5] - 1 <= gr.npacsr;
  const int form = whole ? block[0] : 0, nparams = whole ? block[5] : 0, n = whole ? block[1] : 0;
  // A spline reads its six header values, n values and n second derivatives.
  const std::int64_t spline_values = 6 + 2 * std::int64_t{std::max(n, 0)};
  // A spline with 6 + n to 5 + 2n parameters is singled out with 312. Example: n = 10 needs 26; 16
  // to 25 parameters give 312, fewer than 16 give 548.
  if (whole && form == form_spline && nparams < spline_values && nparams >= 6 + std::int64_t{n}) {
    const int expected = static_cast<int>(std::min<std::int64_t>(spline_values, INT32_MAX));
    io_routines::wrtmsg_fail(312, routine, {.I = {nparams, 1, expected, r}});
  }
  const std::int64_t least = form == form_spline ? spline_values : least_parameters(form, n);
  // Accepted: whole, last word 1, feature fits the term, not binormal, enough parameters; anything
  // else fails with 548.
  if (whole && block[6] == 1 && feature_fits(block[2], natoms) && form != 9 && nparams >= least) return;
  // The row's classes, for the message.
  std::string classes;
  // The row's classes are listed for the message; a class outside 1 to ncls is printed as its
  // number.
  const int first = gr.iatt(r), last = r < gr.ngrsr ? gr.iatt(r + 1) - 1 : gr.nindatt;
  // A start below 1 lists no classes.
  for (int k = first; k >= 1 && k <= last; ++k) {
    const int c = gr.indatt(k);
    if (!classes.empty()) classes += ' ';
    classes += c >= 1 && c <= gr.classes.ncls ? std::string(gr.classes.grpatm(c).view()) : std::to_string(c);
  }
  io_routines::wrtmsg_fail(548, routine,
                           {.I = {r, whole ? block[2] : 0, form, whole ? block[6] : 0, nparams}, .S = {classes}});
}

void check_group_restraints(const group_restraints& gr, bool pairs, bool atoms, std::string_view routine)
{
  const int ncls = gr.classes.ncls;
  const auto check = [&](int r, int natoms) {
    // Row 0 means no restraint and is skipped; a row number outside 1 to ngrsr fails with 548
    // before its row is read.
    if (r == 0) return;
    if (r < 1 || r > gr.ngrsr) io_routines::wrtmsg_fail(548, routine, {.I = {r, 0, 0, 0, 0}, .S = {""}});
    check_class_restraint(gr, r, natoms, routine);
  };
  // Every class's per-atom row and, with pairs, every ordered class pair's row are checked.
  for (int c1 = 1; c1 <= ncls; ++c1) {
    if (atoms) check(gr.iarsr(c1), 1);
    if (!pairs) continue;
    for (int c2 = 1; c2 <= ncls; ++c2) check(gr.iarsr2(c1, c2), 2);
  }
}

pair_tables tables_of(const energy_data& ed)
{
  // ntypes is svdwcnt's allocated length, which preppdf makes at least 1.
  return {ed.svdwcnt.elements(), ed.aij.elements(), ed.bij.elements(), static_cast<int>(ed.svdwcnt.count())};
}

float vdwdyn(bool deriv, int i, int j, std::span<const float> svdwcnt, std::span<const float> scale,
             const energy_data& ed, const form_support::coordinates& xyz, const form_support::gradient& grad,
             int& ierr)
{
  ierr = 0;
  const float ri = per_type(svdwcnt, xyz.mdl->iatttyp(i)), rj = per_type(svdwcnt, xyz.mdl->iatttyp(j));
  const float w = scale[group_sphere - 1];
  // An atom with no radius (below 1e-4, or an unknown type) or a zero group scale gives no term.
  if (ri < least_radius || rj < least_radius || w == 0.0f) return 0.0f;
  const int atoms[] = {i, j};
  // The soft sphere is a lower bound (form 1) at the sum of the two radii, with the common
  // deviation sphere_stdv.
  const float params[] = {ri + rj, ed.sphere_stdv};
  return featpdf2(deriv, w, sphere_block, atoms, params, ed, xyz, grad, ierr);
}

float couldyn(bool deriv, int i, int j, std::span<const float> scale, const energy_data& ed,
              const form_support::coordinates& xyz, const form_support::gradient& grad, int& ierr)
{
  ierr = 0;
  const float w = scale[group_coulomb - 1];
  if (w == 0.0f) return 0.0f;
  const int atoms[] = {i, j};
  // The Coulomb parameters are the two atoms' charges.
  const float params[] = {xyz.mdl->charge(i), xyz.mdl->charge(j)};
  return featpdf2(deriv, w, coulomb_block, atoms, params, ed, xyz, grad, ierr);
}

float lnrddyn(bool deriv, int i, int j, std::span<const float> aij, std::span<const float> bij,
              std::span<const float> scale, const energy_data& ed, const form_support::coordinates& xyz,
              const form_support::gradient& grad, int ntypes, int& ierr)
{
  ierr = 0;
  const float w = scale[group_lennard - 1];
  const int ti = xyz.mdl->iatttyp(i), tj = xyz.mdl->iatttyp(j);
  if (w == 0.0f || ti < 1 || tj < 1 || ti > ntypes || tj > ntypes) return 0.0f;
  // Column-major index of the type pair. Example: with 4 types, ti 2 and tj 3 give 1 + 2 * 4 = 9.
  const std::size_t ij = static_cast<std::size_t>(ti - 1) + static_cast<std::size_t>(tj - 1) * ntypes;
  // Tables shorter than ntypes squared give no term for pairs past their end.
  if (ij >= aij.size() || ij >= bij.size()) return 0.0f;
  const int atoms[] = {i, j};
  const float params[] = {aij[ij], bij[ij]};
  return featpdf2(deriv, w, lennard_block, atoms, params, ed, xyz, grad, ierr);
}

float anydyn(bool deriv, int i, int j, const group_restraints& gr, std::span<const float> scale, const energy_data& ed,
             const form_support::coordinates& xyz, const form_support::gradient& grad, int& ierr)
{
  ierr = 0;
  const int r = pair_restraint(gr, *xyz.mdl, i, j);
  // A pair whose classes have no restraint row gives no term.
  if (r < 1) return 0.0f;
  const int atoms[] = {i, j};
  return class_restraint(deriv, atoms, r, gr, scale[group_pair - 1], ed, xyz, grad, ierr);
}

float soldyn(bool deriv, int i, const group_restraints& gr, std::span<const float> scale, const energy_data& ed,
             const form_support::coordinates& xyz, const form_support::gradient& grad, int& ierr)
{
  ierr = 0;
  const int r = atom_restraint(gr, *xyz.mdl, i);
  if (r < 1) return 0.0f;
  const int atoms[] = {i};
  return class_restraint(deriv, atoms, r, gr, scale[group_atom - 1], ed, xyz, grad, ierr);
}

float featpdf_non_bonded(bool deriv, int i, int j, bool report, std::span<float> group_energies,
                         const energy_data& ed, std::span<const float> scale, const form_support::coordinates& xyz,
                         const form_support::gradient& grad, const pair_tables& tables, const group_restraints* gr,
                         int& ierr)
{
  ierr = 0;
  float e = 0.0f;
  // Each switched-on term in turn: its energy, then the report, and the
  // energies so far on a failure.
  const auto add = [&](int g, float term) {
    report_to(report, group_energies, g, term);
    e += term;
    return ierr == 0;
  };
  // The terms run in a fixed order (soft sphere, Coulomb, Lennard-Jones, class pairs); the
  // class-pair term also needs group restraints.
  if (ed.dynamic_sphere && !add(group_sphere, vdwdyn(deriv, i, j, tables.svdwcnt, scale, ed, xyz, grad, ierr))) {
    return e;
  }
  if (ed.dynamic_coulomb && !add(group_coulomb, couldyn(deriv, i, j, scale, ed, xyz, grad, ierr))) return e;
  if (ed.dynamic_lennard &&
      !add(group_lennard, lnrddyn(deriv, i, j, tables.aij, tables.bij, scale, ed, xyz, grad, tables.ntypes, ierr))) {
    return e;
  }
  if (ed.dynamic_tarvesse && gr != nullptr) add(group_pair, anydyn(deriv, i, j, *gr, scale, ed, xyz, grad, ierr));
  return e;
}

float featpdf_dynamic_solvent(bool deriv, int i, bool report, std::span<float> group_energies, const energy_data& ed,
                              const group_restraints& gr, std::span<const float> scale,
                              const form_support::coordinates& xyz, const form_support::gradient& grad, int& ierr)
{
  ierr = 0;
  // The reserved switch is tested again here, so the term is 0 when the switch is off.
  if (!logical::from_bits(ed.reserved_switch)) return 0.0f;
  const float e = soldyn(deriv, i, gr, scale, ed, xyz, grad, ierr);
  report_to(report, group_energies, group_atom, e);
  return e;
}

}  // namespace trv::objective_function_routines
