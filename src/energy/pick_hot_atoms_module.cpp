// Hot atoms (see pick_hot_atoms_module.hpp).
#include "energy/pick_hot_atoms_module.hpp"

#include "energy/objective_function_routines.hpp"
#include "energy/objective_terms.hpp"
#include "energy/pick_atoms_module.hpp"
#include "energy/violations_routines.hpp"
#include "features/features_routines.hpp"
#include "modelio/selection_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "optimize/optimize_module.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "runtime/failure.hpp"
#include "runtime/format_fields.hpp"
#include "runtime/log_routines.hpp"

#include <algorithm>
#include <string>

namespace trv::pick_hot_atoms_module {
namespace {

namespace ff = format_fields;
namespace ofr = objective_function_routines;

// Frees the energy selection when the owner leaves scope, so the selection built in pick_hot_atoms
// is released on every normal return.
struct hot_selection_owner {
  energy_selection sel;
  ~hot_selection_owner() { selection_routines::free_energy_selection(sel); }
};

// hot[a] for the atoms of the picked restraints violated beyond their
// group's cut-off that the selection holds.
std::vector<char> hot_atoms(model& mdl, const energy_data& ed, const energy_selection& sel,
                            std::span<const float> viol_report_cut)
{
  const restraints& rsr = mdl.rsr;
  const int natmtot = std::max(mdl.cd.natmtot, 0);
  // Indexed by atom number 1..natmtot with slot 0 unused; natmtot is clamped at 0, so a negative
  // count still gives a one-element vector.
  std::vector<char> hot(static_cast<std::size_t>(natmtot) + 1, 0);
  std::vector<float> values;
  // Walks the picked restraints in indcsr order; an index outside 1..ncsr is passed over.
  for (int i = 1; i <= rsr.npick; ++i) {
    const int irsr = rsr.indcsr(i);
    if (irsr < 1 || irsr > rsr.ncsr) continue;
    const int s = rsr.ispec(irsr);
    const std::span<const int> block = ofr::get_restraint_block(rsr, irsr, s);
    // Blocks shorter than 7 are skipped because block[3] (the group) and block[6] (the count of
    // feature values) are read below.
    if (block.size() < 7) continue;
    const int g = block[3];
    // The group is 1-based into viol_report_cut; a group without a cut-off is skipped.
    if (g < 1 || g > static_cast<int>(viol_report_cut.size())) continue;
    const std::span<const int> atoms = ofr::get_restraint_atoms(rsr, irsr, s);
    // At least one slot is kept even when block[6] is zero or negative, and the slots are reset
    // for each restraint.
    values.assign(static_cast<std::size_t>(std::max(block[6], 1)), 0.0f);
    if (features_routines::feature(mdl.cd.x.data(), mdl.cd.y.data(), mdl.cd.z.data(), &mdl, atoms, block, values) !=
        0)
      fail();
    int ierr = 0;
    // The cut-off of group g is viol_report_cut[g-1]; a nonzero ierr stops the whole routine
    // through fail().
    const bool violated = violations_routines::violrsr(viol_report_cut[static_cast<std::size_t>(g - 1)], block,
                                                       values, ofr::get_restraint_param(rsr, irsr, s), ed, ierr);
    if (ierr != 0) fail();
    if (!violated) continue;
    // Only atoms within 1..natmtot that the selection holds turn hot; the other atoms of the
    // restraint are ignored.
    for (const int a : atoms)
      if (a >= 1 && a <= natmtot && sel.picatm(a)) hot[static_cast<std::size_t>(a)] = 1;
  }
  return hot;
}

}  // namespace

void pick_hot_atoms(model& mdl, std::vector<int>& atoms, int& count, energy_data& ed,
                    std::span<const float> viol_report_cut, float radius, std::span<const float> schedule_scale,
                    std::span<float> group_energies, libraries& libs)
{
  atom_residue_routines::require_model(mdl, "pick_hot_atoms");
  // Example: count 10 with 6 stored atoms gives 6 entries, and a negative count gives none.
  const std::span<const int> entry(atoms.data(), static_cast<std::size_t>(std::clamp<int>(
                                                     count, 0, static_cast<int>(atoms.size()))));
  hot_selection_owner owned;
  energy_selection& sel = owned.sel;
  selection_routines::new_energy_selection(mdl, entry, sel);
  // The pair routine chosen here is passed to both objfunc and report, so it must be prepared
  // before either runs.
  const int pair_routine = ofr::preppdf(mdl, sel, ed, libs, schedule_scale);
  float f = 0.0f;
  ofr::objfunc(false, false, group_energies, sel, ed, pair_routine, mdl, schedule_scale, libs, f);
  optimize_module::report(mdl, sel, pair_routine, ed, f);
  log_routines::logout("Number of initially selected atoms                    : " +
                       ff::integer(static_cast<long long>(entry.size()), 8));

  const std::vector<char> hot = hot_atoms(mdl, ed, sel, viol_report_cut);
  log_routines::logout("Number of sufficiently violated selected atoms        : " +
                       ff::integer(std::count(hot.begin(), hot.end(), 1), 8));

  // The neighbourhood: entry atoms strictly closer than the radius to a hot atom.
  for (const int j : entry) sel.picatm(j) = false;
  const auto is_hot = [&](int a) { return hot[static_cast<std::size_t>(a)] != 0; };
  const auto& cd = mdl.cd;
  for (int i = 1; i < static_cast<int>(hot.size()); ++i) {
    if (!is_hot(i)) continue;
    for (const int j : entry) {
      // An atom already marked is not tested again, so each entry atom is kept at most once
      // however many hot atoms are near it.
      if (is_hot(j) || sel.picatm(j)) continue;
      if (algebra_routines::dist1(cd.x(i), cd.y(i), cd.z(i), cd.x(j), cd.y(j), cd.z(j)) < radius)
        sel.picatm(j) = true;
    }
  }
  const int natm = std::max(cd.natm, 0);
  int nselected = 0;
  // Hot atoms beyond natm are set but not counted, and the gathering below stops at natm.
  for (int a = 1; a < static_cast<int>(hot.size()); ++a) {
    if (is_hot(a)) sel.picatm(a) = true;
    if (a <= natm && sel.picatm(a)) ++nselected;
  }
  log_routines::logout("Neighbourhood, number of initial hot atoms            : " + ff::fixed(radius, 6, 2) +
                       ff::integer(nselected, 5));

  // Gathered residue by residue.
  const int nres = std::max(mdl.seq.nres, 0);
  const std::span<const int> first_atoms(cd.iatmr1.data(), static_cast<std::size_t>(nres));
  std::vector<int> gathered;
  std::vector<int> flags(static_cast<std::size_t>(nres), 0);
  for (int r = 1; r <= nres; ++r) {
    // The last atom is clipped to natm, so only real atoms are gathered; walking residues and
    // atoms in order keeps the list ascending.
    const int last = std::min(atom_residue_routines::iatmr2(first_atoms, nres, natm, r), natm);
    for (int a = std::max(cd.iatmr1(r), 1); a <= last; ++a) {
      if (!sel.picatm(a)) continue;
      gathered.push_back(a);
      flags[static_cast<std::size_t>(r - 1)] = -1;
    }
  }
  pick_atoms_module::dispsel(flags, cd, mdl.seq, libs);
  // The list only grows; entries beyond the new count keep their old values.
  if (atoms.size() < gathered.size()) atoms.resize(gathered.size());
  std::copy(gathered.begin(), gathered.end(), atoms.begin());
  count = static_cast<int>(gathered.size());
}

}  // namespace trv::pick_hot_atoms_module
