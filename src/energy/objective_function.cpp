// The objective function and its optimiser entry (see
// objective_function_routines.hpp).
#include "em/em_routines.hpp"
#include "energy/e_symmetry_module.hpp"
#include "energy/nonb_pairs_routines.hpp"
#include "energy/objective_function_routines.hpp"
#include "energy/objective_terms.hpp"
#include "energy/pseudo_atoms_routines.hpp"
#include "energy/user_terms.hpp"
#include "objects/memory_density.hpp"
#include "runtime/c_utilities.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"
#include "saxs/saxs_coordinates.hpp"
#include "saxs/saxs_routines.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace trv::objective_function_routines {

namespace {

// Physical group numbers of the terms that objfunc adds itself; group g sits at index g - 1 of
// scales and of group_energies.
enum group : int { per_atom = 32, density_fit = 37, saxs = 38, symmetry_fit = 39 };

// Stored as the accumulated shift when the list must be rebuilt: the gate's test UPDATE_DYNAMIC <
// shift then holds for any UPDATE_DYNAMIC below 8.5e37.
constexpr float unset_shift = 8.5e37f;

// No bounds check here, unlike the set-up's helper: the groups passed (37 to 39) need scales to
// hold at least 39 entries.
float group_scale(std::span<const float> scales, int g) { return scales[static_cast<std::size_t>(g - 1)]; }

void add_report(bool report, std::span<float> group_energies, int g, float e)
{
  // group_energies is touched only when reporting, so it may be empty otherwise.
  if (report) group_energies[static_cast<std::size_t>(g - 1)] += e;
}

// Finite coordinates far apart (1e18 and more) overflow the terms: such a
// value or gradient is refused like a non-finite coordinate, so that no
// optimiser steps on it.
void refuse_non_finite(bool deriv, std::span<const int> selected, const form_support::gradient& grad, float& f)
{
  // The value is checked first, and f is set to -999 before the failing message 934 is written.
  if (!std::isfinite(f)) {
    f = -999.0f;
    io_routines::wrtmsg_fail(934, "objfunc");
  }
  // Without derivatives only the value is checked; with them, each selected atom's three
  // components are, and the first non-finite one sets -999 and writes 935 with that atom number.
  if (!deriv) return;
  for (const int a : selected) {
    const auto i = static_cast<std::size_t>(a - 1);
    if (std::isfinite(grad.dx[i]) && std::isfinite(grad.dy[i]) && std::isfinite(grad.dz[i])) continue;
    f = -999.0f;
    io_routines::wrtmsg_fail(935, "objfunc", {.I = {a}});
  }
}

}  // namespace

void objfunc(bool deriv, bool report, std::span<float> group_energies, const energy_selection& sel,
             energy_data& ed, int pair_routine, model& mdl, std::span<const float> scales, libraries& libs,
             float& f)
{
  // Starts at -999 so that a failure in the coordinate check or in the pair-list update, both of
  // which come before any term, leaves -999 in f.
  f = -999.0f;
  float* x = mdl.cd.x.data();
  float* y = mdl.cd.y.data();
  float* z = mdl.cd.z.data();
  // All natmtot atoms are checked, pseudo atoms included.
  check_inf_nan_(x, y, z, mdl.cd.natmtot);

  // getpairs sets the shift to 0 when it rebuilds; both values are kept so the plug-in terms can
  // see the one that decided this update.
  const float shift_before = ed.shift_since_update;
  nonb_pairs_routines::getpairs(ed, pair_routine, mdl, sel);
  const float shift_after = ed.shift_since_update;

  if (report) std::fill(group_energies.begin(), group_energies.end(), 0.0f);
  const int n_real = mdl.cd.natm, n_all = mdl.cd.natmtot;
  // The first natm_sel indices of the selection (real atoms, then pseudo atoms); a negative count
  // gives an empty span.
  const std::span<const int> selected(sel.inds.data(), static_cast<std::size_t>(std::max(sel.natm_sel, 0)));
  // The pseudo atoms are placed from the current real coordinates before any term reads them.
  pseudo_atoms_routines::pseudo(x, y, z, n_real, n_all, selected, sel.npsd_sel, mdl.psd);

  const form_support::gradient grad{mdl.dvx.data(), mdl.dvy.data(), mdl.dvz.data()};
  // Only selected atoms are cleared; gradient that reaches other atoms adds to what is already
  // there.
  if (deriv) {
    for (const int a : selected) {
      const auto i = static_cast<std::size_t>(a - 1);
      grad.dx[i] = grad.dy[i] = grad.dz[i] = 0.0f;
    }
  }
  const form_support::coordinates xyz{x, y, z, &mdl};

  int ierr = 0;
  f = 0.0f;
  // Each running total goes into f before the error test, so a failing term leaves the partial F,
  // its own share included, in f.
  const auto stop_on = [&](float partial) {
    f = partial;
    if (ierr != 0) fail();
  };

  // The static restraints must come first: with report set they return the sum of every group
  // slot, which equals their own total only because the slots were just cleared and nothing else
  // has been added yet.
  stop_on(featpdf_static(deriv, report, group_energies, ed, scales, xyz, grad, mdl.rsr, ierr));

  const pair_tables tables = tables_of(ed);
  // One evaluation per listed pair; the atoms come from columns 1 and 2 of iapairs.
  for (int k = 1; k <= mdl.rsr.npairs; ++k) {
    const int i = mdl.rsr.iapairs(1, k), j = mdl.rsr.iapairs(2, k);
    stop_on(f + featpdf_non_bonded(deriv, i, j, report, group_energies, ed, scales, xyz, grad, tables, mdl.gprsr,
                                   ierr));
  }

  // The per-atom class term runs over every selected atom, pseudo atoms included, and only when
  // group restraints are present.
  if (ed.reserved_switch != 0 && mdl.gprsr != nullptr) {
    for (const int a : selected)
      stop_on(f + featpdf_dynamic_solvent(deriv, a, report, group_energies, ed, *mdl.gprsr, scales, xyz, grad, ierr));
  }

  // The symmetry term returns no error status; its energy is added whenever at least one symmetry
  // segment exists.
  if (mdl.sym.nsegsym >= 1) {
    const float e = e_symmetry_module::e_symmetry(deriv, mdl.sym, x, y, z, grad, n_all,
                                                  group_scale(scales, symmetry_fit));
    f += e;
    add_report(report, group_energies, symmetry_fit, e);
  }

  // The density term yields a score, so F takes its negative; the force routine covers only the
  // n_real real atoms.
  if (ed.density != nullptr) {
    em_routines::density_forces(*ed.density, deriv, x, y, z, grad, group_scale(scales, density_fit), n_real);
    f -= ed.density->em_energy;
    add_report(report, group_energies, density_fit, -ed.density->em_energy);
  }

  // SAXS reads the model's double-precision coordinate copy, not x, y, z, and gets its group scale
  // widened to double.
  if (ed.saxs_list != nullptr) {
    saxs_coordinates::double_coordinates& copy = saxs_coordinates::of(mdl);
    const float e = saxs_routines::saxs_score(ed, deriv, mdl, copy.x.data(), copy.y.data(), copy.z.data(), grad,
                                              static_cast<double>(group_scale(scales, saxs)), n_real, sel, ierr);
    if (ierr != 0) fail();
    add_report(report, group_energies, saxs, e);
    f += e;
  }

  if (ed.user_terms != nullptr) {
    // The plug-ins see the shift from before getpairs; the post-update value is put back before
    // the status test, so it is restored on failure too. Example: shift 3.2 and a rebuild:
    // plug-ins see 3.2, and ed holds 0 afterwards.
    ed.shift_since_update = shift_before;
    float e = 0.0f;
    const int status = user_terms_eval_(ed.user_terms, mdl, deriv, selected, e, {grad.dx, grad.dy, grad.dz}, report,
                                        group_energies, scales, ed, libs);
    ed.shift_since_update = shift_after;
    if (status != 0) fail();
    f += e;
  }

  // Pseudo-atom gradients are handed on to their defining atoms only after every term has added to
  // them.
  if (deriv) pseudo_atoms_routines::dpseudo(x, y, z, n_real, grad, selected, n_all, sel.npsd_sel, mdl.psd);
  // Runs last so that an overflow from any term is caught.
  refuse_non_finite(deriv, selected, grad, f);
}

void opt_objfunc(bool deriv, bool report, std::span<float> group_energies, const energy_selection& sel,
                 energy_data& ed, int pair_routine, model& mdl, std::span<const float> scales, libraries& libs,
                 int span_low, int span_high, int& update_count, float& f)
{
  restraints& rsr = mdl.rsr;
  // Differing counts mean the list was rebuilt since this optimiser's last call, possibly with
  // another span range. Example: copy 4, pairs_update 6: the range is restored and the list
  // emptied; with dynamic pairs getpairs then rebuilds, pairs_update becomes 7, and the guard
  // copies 7 back.
  if (rsr.pairs_update != update_count) {
    rsr.span_range[0] = span_low;
    rsr.span_range[1] = span_high;
    rsr.npairs = 0;
    // Without dynamic pairs the shift is left alone and the gate stays shut, so the emptied list
    // stays empty.
    if (ed.dynamic_pairs) ed.shift_since_update = unset_shift;
    rebuild_exclusions(mdl, ed);
  }
  // The guard's destructor copies pairs_update into the caller's count both on a normal return and
  // when objfunc throws.
  struct copy_count {
    const restraints& rsr;
    int& count;
    ~copy_count() { count = rsr.pairs_update; }
  } on_return{rsr, update_count};
  objfunc(deriv, report, group_energies, sel, ed, pair_routine, mdl, scales, libs, f);
}

}  // namespace trv::objective_function_routines
