// The evaluation set-up (objective_function_routines::preppdf).
#include "energy/nonb_pairs_routines.hpp"
#include "energy/objective_function_routines.hpp"
#include "energy/objective_terms.hpp"
#include "energy/pseudo_atoms_routines.hpp"
#include "energy/shell_routines.hpp"
#include "energy/user_terms.hpp"
#include "em/em_support_routines.hpp"
#include "modelio/check_routines.hpp"
#include "objects/memory_array.hpp"
#include "objects/special_common.hpp"
#include "residues/rdlib_routines.hpp"
#include "restraints/exclusion_hash.hpp"
#include "restraints/restraint_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace trv::objective_function_routines {

namespace {

// Routine name carried by this file's messages.
constexpr std::string_view routine = "preppdf";
// The same shift objfunc's optimiser entry uses, so with dynamic pairs the first evaluation after
// set-up rebuilds the list.
constexpr float unset_shift = 8.5e37f;

// Physical groups whose scale switches a pair term on.
enum group : int { soft_sphere = 5, lennard_jones = 6, coulomb = 7, class_pairs = 31 };

float group_scale(std::span<const float> scales, int g)
{
  // A group past the end of scales reads as 0, that is, switched off; g must be at least 1.
  return static_cast<std::size_t>(g) <= scales.size() ? scales[static_cast<std::size_t>(g - 1)] : 0.0f;
}

// The window [on, off]: an end under on + 1e-6 moves to on + 0.5 (205);
// the constants 1/D^3 and 6/D^3 with D = max(0.01, off - on).
void switch_window(float window[2], float& c1, float& c2)
{
  // Example: [4, 4] becomes [4, 4.5] with message 205, then D = 0.5, c1 = 8 and c2 = 48; [4,
  // 4.005] is kept, D is clamped to 0.01 and c1 = 1e6.
  if (window[1] - window[0] < 1.0e-6f) {
    window[1] = window[0] + 0.5f;
    io_routines::wrtmsg(205, routine, {.R = {window[1]}});
  }
  const float d = std::max(0.01f, window[1] - window[0]);
  c1 = 1.0f / (d * d * d);
  c2 = 6.0f * c1;
}

// Atom a has a type in 1..ntypes, else 203 (the atom and its type) and
// the set-up fails. Returns the type.
int checked_type(const model& mdl, int a, int ntypes)
{
  const int t = mdl.iatttyp(a);
  // With no atom types (ntypes 0) every atom checked here fails.
  if (t < 1 || t > ntypes) io_routines::wrtmsg_fail(203, routine, {.I = {a, t}});
  return t;
}

}  // namespace

void rebuild_exclusions(model& mdl, const energy_data& ed)
{
  // The four exclusion switches are passed in their stored order; the table covers the natm real
  // atoms.
  const restraint_routines::exclusion_switches use{ed.excl_pairs[0], ed.excl_pairs[1], ed.excl_pairs[2],
                                                   ed.excl_pairs[3]};
  restraint_routines::mkexcl(restraint_routines::model_exclusion_sources(mdl), use, mdl.hashc, mdl.cd.natm);
}

int preppdf(model& mdl, const energy_selection& sel, energy_data& ed, const libraries& libs,
            std::span<const float> scales)
{
  const int natm = mdl.cd.natm;
  // A nonzero status from the selection check stops the set-up; the status of the restraint and
  // switch checks below is not read here.
  if (check_routines::chk_model(sel.natm_sel, natm, routine) != 0) fail();
  check_routines::chk_rsr(mdl.rsr.ncsr, mdl.rsr.npick, routine);
  check_routines::chk_rsr_combination(ed.dynamic_sphere, ed.dynamic_lennard, ed.dynamic_tarvesse, routine);
  // Group restraints are checked only when a class term that reads them is on: pair rows with
  // DYNAMIC_TARVESSE, per-atom rows with the reserved switch.
  if (mdl.gprsr != nullptr && (ed.dynamic_tarvesse || ed.reserved_switch))
    check_group_restraints(*mdl.gprsr, ed.dynamic_tarvesse, ed.reserved_switch != 0, routine);
  rebuild_exclusions(mdl, ed);

  // A 4 pi eps under 1e-15 in size gives a zero Coulomb factor instead of a division. Example:
  // dielectric 1 gives 4170.0444 / 12.566371, about 331.84.
  const float four_pi_eps = 12.566371f * ed.relative_dielectric;
  ed.coulomb_factor = std::fabs(four_pi_eps) < 1.0e-15f ? 0.0f : 4170.0444f / four_pi_eps;

  const float term_cutoff = user_terms_get_cutoff_(ed.user_terms, scales);
  const bool sphere_on = ed.dynamic_sphere && group_scale(scales, soft_sphere) > 0.0f;
  const bool lennard_on = ed.dynamic_lennard && group_scale(scales, lennard_jones) > 0.0f;
  // DYNAMIC_PAIRS is only ever switched on here, never off, and the flag stays for later set-ups.
  if (sphere_on || lennard_on || (ed.dynamic_coulomb && group_scale(scales, coulomb) > 0.0f) ||
      (ed.dynamic_tarvesse && group_scale(scales, class_pairs) > 0.0f) || term_cutoff > 0.0f)
    ed.dynamic_pairs = true;

  const int ntypes = std::max(libs.natmtyp, 0);
  // The tables get at least one entry, so they exist even with no atom types; only ntypes entries
  // are filled, and the radii span is empty with no types.
  const int extent = std::max(ntypes, 1);
  memory_array::alloc2real(ed.aij, 1, extent, 1, extent, false, routine, "aij");
  memory_array::alloc2real(ed.bij, 1, extent, 1, extent, false, routine, "bij");
  memory_array::alloc1real(ed.svdwcnt, 1, extent, false, routine, "svdwcnt");
  const std::span<float> scaled(ed.svdwcnt.data(), static_cast<std::size_t>(ntypes));
  const std::span<const float> radii = ntypes > 0 ? std::span<const float>(&libs.vdwcnt(1, 1), scaled.size())
                                                  : std::span<const float>();
  // Writes the scaled radii into svdwcnt and returns the sphere contact distance that the shell
  // computation uses.
  const float sphere_contact = rdlib_routines::scalvdw(radii, ed.radii_factor, scaled);

  if (sphere_on) {
    // Pseudo atoms (indices above natm) are skipped; an atom of the undefined type is passed over
    // after its type check, before the radius test; a radius under 1e-4 only warns.
    for (int k = 1; k <= sel.natm_sel; ++k) {
      const int a = sel.inds(k);
      if (a > natm) continue;
      const int t = checked_type(mdl, a, ntypes);
      if (t == special_common::iatund) continue;
      if (ed.svdwcnt(t) < 1.0e-4f) io_routines::wrtmsg(204, routine, {.I = {t}});
    }
  }

  // The Lennard-Jones window is settled before the shell is derived from its end.
  switch_window(ed.lennard_jones_switch, ed.lennard_sw1, ed.lennard_sw2);
  const auto square = static_cast<std::size_t>(ntypes) * static_cast<std::size_t>(ntypes);
  const parameters& prm = libs.parameters;
  // The tables are built only when both per-type depth and radius arrays cover every type;
  // otherwise both are filled with zeros.
  const bool have_depths = ntypes > 0 && prm.eminat.allocated() && prm.eminat.count() >= ntypes &&
                           prm.rminat.allocated() && prm.rminat.count() >= ntypes;
  if (!have_depths) {
    std::fill_n(ed.aij.data(), ed.aij.count(), 0.0f);
    std::fill_n(ed.bij.data(), ed.bij.count(), 0.0f);
  } else if (
      restraint_routines::lnrdcrm(1.0f, {prm.eminat.data(), static_cast<std::size_t>(ntypes)},
                                  {prm.rminat.data(), static_cast<std::size_t>(ntypes)}, {ed.aij.data(), square},
                                  {ed.bij.data(), square}, ntypes) != 0) {
    // A nonzero status from the table builder stops the set-up, with the adjusted Lennard-Jones
    // window already stored.
    fail();
  }
  switch_window(ed.coulomb_switch, ed.coulomb_sw1, ed.coulomb_sw2);

  // Runs after both windows, so a moved window end enters the shell; the result is written back
  // and stays for later set-ups.
  ed.contact_shell = shell_routines::shell(
      ed.contact_shell, sphere_contact, ed.lennard_jones_switch[1], ed.coulomb_switch[1], ed.group_cutoff,
      {ed.dynamic_sphere, ed.dynamic_lennard, ed.dynamic_coulomb, ed.dynamic_tarvesse}, term_cutoff);
  std::fill(std::begin(ed.counters), std::end(ed.counters), 0);

  // The routine choice uses the shell just computed and the upper end of the residue span range.
  const int pair_routine =
      nonb_pairs_routines::ipairtyp(natm, sel.natm_sel, mdl.seq.nres, mdl.rsr.span_range[1], ed.nlogn_use,
                                    ed.nonbonded_sel_atoms, ed.contact_shell);
  // Types are checked once the routine is known, because pair terms read per-type tables for both
  // atoms: routine 4 checks the selected real atoms (the first natm_sel - npsd_sel indices),
  // routine 6 none since its list is empty, any other routine every real atom.
  if (sphere_on || lennard_on) {
    if (pair_routine == 4) {
      for (int k = 1; k <= sel.natm_sel - sel.npsd_sel; ++k) checked_type(mdl, sel.inds(k), ntypes);
    } else if (pair_routine != 6) {
      for (int a = 1; a <= natm; ++a) checked_type(mdl, a, ntypes);
    }
  }

  mdl.rsr.npairs = 0;
  // Without dynamic pairs the shift is 0 and the gate never opens, so the emptied list stays
  // empty.
  ed.shift_since_update = ed.dynamic_pairs ? unset_shift : 0.0f;

  // The pseudo atoms are checked before they are placed from the real coordinates.
  if (pseudo_atoms_routines::check_pseudo_atoms(mdl.psd, natm, routine) != 0) fail();
  const std::span<const int> selected(sel.inds.data(), static_cast<std::size_t>(std::max(sel.natm_sel, 0)));
  pseudo_atoms_routines::pseudo(mdl.cd.x.data(), mdl.cd.y.data(), mdl.cd.z.data(), natm, mdl.cd.natmtot, selected,
                                sel.npsd_sel, mdl.psd);
  // The density map is prepared for the selected atoms only when one is attached.
  if (ed.density != nullptr) em_support_routines::allocate_em(*ed.density, mdl, selected, libs);
  return pair_routine;
}

}  // namespace trv::objective_function_routines
