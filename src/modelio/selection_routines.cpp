// Atom selections of a model for evaluation and optimisation.
#include "modelio/selection_routines.hpp"

#include "modelio/rigid_body_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>

namespace trv::selection_routines {

namespace {

// Message 596 and failure for the first index outside 1..natm_all; `mark`
// is called for every valid index before it.
template <class Mark>
void check_indices(const model& mdl, std::span<const int> atoms, std::string_view routine, Mark mark)
{
  const int natm_all = mdl.cd.natmtot;
  for (const int a : atoms) {
    // The failure leaves the loop, so mark never sees the bad index or any index after it.
    if (a < 1 || a > natm_all) io_routines::wrtmsg_fail(596, routine, {.I = {a, natm_all}});
    mark(a);
  }
}

std::span<const float> atoms_of(const Array<float, 1>& v, int natm_all)
{
  // The view covers the smaller of natm_all and the array's length; for example, natm_all 120 over
  // a 100-element array gives 100 entries.
  return {v.data(), static_cast<std::size_t>(std::min<std::int64_t>(natm_all, v.count()))};
}

}  // namespace

void selection_check(const model& mdl, std::span<const int> atoms)
{
  check_indices(mdl, atoms, "selection_check", [](int) {});
}

void selection_set_picres(const model& mdl, std::span<const int> atoms, std::span<logical> picres)
{
  // Only the part of picres that both sizes cover is cleared. A residue number beyond it passes
  // the index check but is not marked, so nothing is written out of range.
  const int nres = std::min<int>(mdl.seq.nres, static_cast<int>(picres.size()));
  std::fill_n(picres.begin(), nres, logical(false));
  check_indices(mdl, atoms, "selection_set_picres", [&](int a) {
    const int r = mdl.cd.iresatm(a);
    if (r >= 1 && r <= nres) picres[static_cast<std::size_t>(r - 1)] = true;
  });
}

void selection_set_picatm(const model& mdl, std::span<const int> atoms, std::span<logical> picatm)
{
  // An atom beyond the end of picatm is range-checked against natm_all but left unmarked.
  const int n = std::min<int>(mdl.cd.natmtot, static_cast<int>(picatm.size()));
  std::fill_n(picatm.begin(), n, logical(false));
  check_indices(mdl, atoms, "selection_set_picatm", [&](int a) {
    if (a <= n) picatm[static_cast<std::size_t>(a - 1)] = true;
  });
}

void new_energy_selection(const model& mdl, std::span<const int> atoms, energy_selection& sel)
{
  const int natm = mdl.cd.natm, natm_all = mdl.cd.natmtot;
  const pseudo_atoms& psd = mdl.psd;
  // Freeing first lets a selection be rebuilt in place without keeping its previous arrays.
  free_energy_selection(sel);
  sel.natm_sel = sel.npsd_sel = 0;
  // At least one element is allocated, so a model with no atoms still gets an array.
  sel.picatm.resize(1, std::max(natm_all, 1), false, "new_energy_selection", "picatm");
  try {
    selection_set_picatm(mdl, atoms, sel.picatm.elements());
  } catch (const Failure&) {
    free_energy_selection(sel);
    throw;
  }
  // Pseudo atom k sits at index natm+k. The loop stops at natm_all, so a pseudo atom without a
  // slot there is skipped. It is selected when any of its npsdef(k) defining atoms, listed from
  // indpsd(ipsd(k)), is selected, and the break counts it once.
  for (int k = 1; k <= psd.npsd && natm + k <= natm_all; ++k) {
    for (int j = 0; j < psd.npsdef(k); ++j) {
      const int a = psd.indpsd(psd.ipsd(k) + j);
      if (a >= 1 && a <= natm_all && sel.picatm(a)) {
        sel.picatm(natm + k) = true;
        ++sel.npsd_sel;
        break;
      }
    }
  }
  // Distinct selected atoms cannot exceed the list length plus npsd, so this capacity holds every
  // index even with repeats.
  sel.inds.resize(1, std::max(static_cast<int>(atoms.size()) + psd.npsd, 1), false, "new_energy_selection", "inds");
  // Scanning picatm instead of the list gives ascending order and drops repeats; for example, the
  // list {5,3,5} gives inds 3, 5.
  for (int a = 1; a <= natm_all; ++a)
    if (sel.picatm(a)) sel.inds(++sel.natm_sel) = a;
}

void free_energy_selection(energy_selection& sel)
{
  sel.inds.release();
  sel.picatm.release();
}

void new_optimize_selection(model& mdl, std::span<const int> atoms, optimize_selection& sel)
{
  const int natm_all = mdl.cd.natmtot;
  free_optimize_selection(sel);
  sel.natm_free = sel.nrigid_sel = sel.nstate = 0;
  // The whole list is checked before inds is allocated, so a bad index leaves nothing to release.
  check_indices(mdl, atoms, "new_optimize_selection", [](int) {});
  sel.inds.resize(1, std::max(natm_all, 1), false, "new_optimize_selection", "inds");
  try {
    rigid_body_routines::select_rigid_bodies(atoms, mdl.cd.natm, natm_all, mdl.rigid_bodies, sel.inds,
                                             sel.natm_free, sel.nrigid_sel);
  } catch (const Failure&) {
    free_optimize_selection(sel);
    // The counts may have been set before the failure, so they are reset to an empty selection.
    sel.natm_free = sel.nrigid_sel = 0;
    throw;
  }
  const auto x = atoms_of(mdl.cd.x, natm_all), y = atoms_of(mdl.cd.y, natm_all), z = atoms_of(mdl.cd.z, natm_all);
  for (rigid_body* body = mdl.rigid_bodies; body; body = body->next)
    if (body->selected) rigid_body_routines::setup_rigid_body(*body, x, y, z, static_cast<int>(x.size()));
  // For example, 10 free atoms and 2 rigid bodies give 3*10 + 6*2 = 42 state values.
  sel.nstate = 3 * sel.natm_free + 6 * sel.nrigid_sel;
}

void free_optimize_selection(optimize_selection& sel) { sel.inds.release(); }

}  // namespace trv::selection_routines
