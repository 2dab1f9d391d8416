// Homology-derived dihedral restraints (see r_dihedral_module.hpp).
#include "restraints/r_dihedral_module.hpp"

#include "features/mdt_support_routines.hpp"
#include "modelio/check_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "restraints/restraint_densities.hpp"
#include "restraints/restraint_routines.hpp"
#include "runtime/failure.hpp"

#include <span>
#include <algorithm>

namespace trv::r_dihedral_module {
namespace {

constexpr std::string_view routine = "r_dihedral";
// Limit that chk_rsr_mean applies to the means of each new restraint.
constexpr float mean_limit = 40.0f;

// Any nonzero status from a helper ends the whole call through fail(), so later residues get no
// restraint.
void check(int flag)
{
  if (flag != 0) fail();
}

}  // namespace

void r_dihedral(const settings& set, model& mdl, const energy_selection& sel, const alignment& aln,
                const trv_mdt& mdt, const mdt_library& lib, const energy_data& ed, const libraries& libs)
{
  namespace rr = restraint_routines;
  const int t = set.dihedral_type;
  // The last alignment entry is the target; entries 1..nseq - 1 are templates, which is why the
  // workspace is sized for nseq - 1 rows.
  const int target = aln.nseq;
  rr::template_workspace work(aln.nseq - 1, mdt.nbinlast);
  rr::template_rows& rows = work.rows;
  const mdt_support_routines::index_context ctx{aln, lib, score_matrix::of(libs), libs, &ed};
  const auto natm = static_cast<std::size_t>(std::max(mdl.cd.natm, 0));
  // An empty atom set gives an empty span without reading sel.picatm.
  const std::span<const logical> selected(natm > 0 ? sel.picatm.data() : nullptr, natm);

  for (int i = 1; i <= mdl.seq.nres; ++i) {
    const int atoms[4] = {mdl.idihres(1, t, i), mdl.idihres(2, t, i), mdl.idihres(3, t, i), mdl.idihres(4, t, i)};
    // A residue whose first dihedral atom is undefined has no such dihedral and is skipped.
    if (algebra_routines::undefined_i(atoms[0])) continue;
    const int nsel = rr::nselat(atoms, selected, mdl.cd.natm);
    // Kept when all four atoms are selected, or at least min_selected_atoms of them. With
    // min_selected_atoms 2, three selected atoms are enough and one is not.
    if (nsel != 4 && nsel < set.min_selected_atoms) continue;
    const int p = aln.invaln(i, target);
    const int type = aln.seq(target).irestyp(i);
    const int nclass = libs.ndihopt(t, type);
    // A type without classes of this dihedral makes no restraint: a
    // disulfide cysteine's chi2 to chi4 entries hold its bridge angles.
    if (nclass < 1) continue;
    // The weights, means and sds of the type's classes are read as nclass contiguous values
    // starting at class 1.
    const std::span<const float> weights(&libs.wdihlib(1, t, type), static_cast<std::size_t>(nclass));
    const std::span<const float> means(&libs.adihlib(1, t, type), static_cast<std::size_t>(nclass));
    const std::span<const float> sds(&libs.sdihlib(1, t, type), static_cast<std::size_t>(nclass));
    // Rows are reset for each residue. With skip_templates set no row is filled, and
    // addrsr_dihedral gets zero template rows.
    rows.t = 0;
    if (!set.skip_templates) check(rr::template_densities(p, i, weights, rows, mdt, ctx));
    check(rr::addrsr_dihedral(t, set.group, set.local, weights, means, sds, rows, mdl.rsr, mdt.nbinlast,
                              mdl.idihres, i));
    // A false result means rmbasis removed the restraint, so ncsr no longer names it and the
    // checks below must not run.
    if (!rr::rmbasis(set.component_weight_ratio, mdl.rsr)) continue;
    const int last = mdl.rsr.ncsr;
    check(check_routines::chk_rsr_mean(mdl.rsr, last, mean_limit, routine));
    // The value after the restraint's parameter start is read as its component count; a restraint
    // with one component is never splined.
    if (set.make_splines && mdl.rsr.itcsr(mdl.rsr.ispec(last) + 1) >= 2)
      spline_restraints_module::splinelast(mdl.rsr, ed, set.grid);
    check(check_routines::chk_rsr_consistency(mdl.cd.natm, mdl.rsr, last, routine));
  }
}

}  // namespace trv::r_dihedral_module
