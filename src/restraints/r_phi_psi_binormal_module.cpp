// Phi/psi binormal restraints from templates (see
// r_phi_psi_binormal_module.hpp).
#include "restraints/r_phi_psi_binormal_module.hpp"

#include "features/mdt_support_routines.hpp"
#include "modelio/check_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "restraints/restraint_densities.hpp"
#include "restraints/restraint_routines.hpp"
#include "runtime/cmpcsr_common.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>
#include <span>

namespace trv::r_phi_psi_binormal_module {
namespace {

constexpr std::string_view routine = "r_phi_psi_binormal";
// phi and psi are the dihedral type indices into idihres; ldc is the leading dimension of the
// amnch and smnch tables handed to addrsr_binormal.
constexpr int phi = 2, psi = 3, ldc = cmpcsr_common::maxmnch;
constexpr float mean_limit = 40.0f;

void check(int flag)
{
  // A nonzero status means the called routine has already written its message; fail() only ends
  // the run.
  if (flag != 0) fail();
}

std::array<int, 4> dihedral_atoms(const model& mdl, int t, int i)
{
  // idihres(k, t, i) is the k-th atom of dihedral type t of residue i.
  return {mdl.idihres(1, t, i), mdl.idihres(2, t, i), mdl.idihres(3, t, i), mdl.idihres(4, t, i)};
}

// The prior class weights of variant `weights` for standard types
// (own, previous, next).
std::span<const float> prior(int weights, int own, int previous, int next, int nclass, const libraries& libs)
{
  const auto n = static_cast<std::size_t>(nclass);
  const auto pair_table = [&](const float (&table)[cmpcsr_common::nrestyp][cmpcsr_common::nrestyp]
                                                   [cmpcsr_common::maxmnch],
                              int other) -> std::span<const float> {
    // Both types must lie in 1..nrestyp; 235 reports the neighbour's type when that one is out of
    // range, otherwise the residue's own.
    if (own < 1 || own > cmpcsr_common::nrestyp || other < 1 || other > cmpcsr_common::nrestyp)
      io_routines::wrtmsg_fail(235, routine, {.I = {other < 1 || other > cmpcsr_common::nrestyp ? other : own}});
    // The table is indexed [neighbour type][own type] from zero, giving nclass contiguous weights.
    return {table[other - 1][own - 1], n};
  };
  switch (weights) {
    case 1: return {&libs.wmnch(1, own), n};
    case 2: return pair_table(cmpcsr_common::wmnch2, previous);
    case 3: return pair_table(cmpcsr_common::wmnch3, next);
    case 4: io_routines::wrtmsg_fail(781, routine, {.I = {weights}});
    default: io_routines::wrtmsg_fail(235, routine, {.I = {weights}});
  }
}

}  // namespace

void r_phi_psi_binormal(const settings& set, model& mdl, const energy_selection& sel, const alignment& aln,
                        const trv_mdt& mdt, const mdt_library& lib, const energy_data& ed, const libraries& libs)
{
  namespace rr = restraint_routines;
  const int target = aln.nseq;
  // Capped at maxmnch, the last dimension of the cmpcsr tables, so spans never run past a table
  // row.
  const int nclass = std::min(libs.nmnch, cmpcsr_common::maxmnch);
  // Sized for every template: all sequences but the last, which is the target.
  rr::template_workspace work(aln.nseq - 1, mdt.nbinlast);
  rr::template_rows& rows = work.rows;
  const mdt_support_routines::index_context ctx{aln, lib, score_matrix::of(libs), libs, &ed};
  const auto natm = static_cast<std::size_t>(std::max(mdl.cd.natm, 0));
  // The selection mask holds one entry per model atom; with no atoms it is empty with a null
  // pointer.
  const std::span<const logical> selected(natm > 0 ? sel.picatm.data() : nullptr, natm);
  const sequence& tseq = aln.seq(target);
  const auto standard = [&](int r) { return static_cast<int>(libs.stdres(tseq.irestyp(r))); };

  for (int i = 1; i <= mdl.seq.nres; ++i) {
    const std::array<int, 4> phi_atoms = dihedral_atoms(mdl, phi, i), psi_atoms = dihedral_atoms(mdl, psi, i);
    // A residue whose phi or psi has an undefined first atom has no such dihedral and gets no
    // restraint.
    if (algebra_routines::undefined_i(phi_atoms[0]) || algebra_routines::undefined_i(psi_atoms[0])) continue;
    const int nsel = rr::nselat(phi_atoms, selected, mdl.cd.natm) + rr::nselat(psi_atoms, selected, mdl.cd.natm);
    // All 8 atoms selected always qualify; otherwise the count must reach min_selected_atoms, e.g.
    // 6 selected passes with a minimum of 6 and fails with 7.
    if (nsel != 8 && nsel < set.min_selected_atoms) continue;
    // Neighbours are clamped to the target sequence, so residue 1 is its own previous and the last
    // residue its own next.
    const int own = standard(i), previous = standard(std::max(1, i - 1)), next = standard(std::min(tseq.nres, i + 1));
    const std::span<const float> weights = prior(set.weights, own, previous, next, nclass, libs);
    const std::span<const float> admissible(&libs.wmnch(1, own), static_cast<std::size_t>(nclass));
    const int p = aln.invaln(i, target);
    // Template rows are cleared per residue, so with skip_templates no earlier residue's templates
    // leak in and only the prior weights count.
    rows.t = 0;
    if (!set.skip_templates) check(rr::template_densities(p, i, admissible, rows, mdt, ctx));
    const std::span<const float> correlations(&libs.rmnch(1, own), static_cast<std::size_t>(nclass));
    check(rr::addrsr_binormal(phi, psi, set.group, set.local, weights, &libs.amnch(1, 1, own), &libs.smnch(1, 1, own),
                              correlations, ldc, rows, mdl.rsr, mdt.nbinlast, mdl.idihres, i));
    // When rmbasis reports no restraint left (one without components is removed), the checks are
    // skipped.
    if (!rr::rmbasis(set.component_weight_ratio, mdl.rsr)) continue;
    // The restraint just appended is the last one in the set.
    const int last = mdl.rsr.ncsr;
    check(check_routines::chk_rsr_mean(mdl.rsr, last, mean_limit, routine));
    check(check_routines::chk_rsr_consistency(mdl.cd.natm, mdl.rsr, last, routine));
  }
}

}  // namespace trv::r_phi_psi_binormal_module
