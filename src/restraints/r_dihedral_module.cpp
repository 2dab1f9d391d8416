// Homology-derived dihedral restraints (see r_dihedral_module.hpp).
#include "restraints/r_dihedral_module.hpp"

#include "features/mdt_support_routines.hpp"
#include "modelio/check_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "restraints/restraint_densities.hpp"
#include "restraints/restraint_routines.hpp"
#include "runtime/failure.hpp"

#include <span>
#include <vector>

namespace trv::r_dihedral_module {
namespace {

constexpr std::string_view routine = "r_dihedral";
constexpr float mean_limit = 40.0f;

void check(int flag)
{
  if (flag != 0) fail();
}

}  // namespace

void r_dihedral(const settings& set, model& mdl, const energy_selection& sel, const alignment& aln,
                const trv_mdt& mdt, const mdt_library& lib, const energy_data& ed, const libraries& libs)
{
  namespace rr = restraint_routines;
  namespace ms = mdt_support_routines;
  const int t = set.dihedral_type;
  const int target = aln.nseq, ntemplates = aln.nseq - 1;
  const int rows_cap = std::max(ntemplates, 1);
  // Work tables for one residue, allocated once per call.
  std::vector<float> table(static_cast<std::size_t>(rows_cap * rr::template_columns), 0.0f);
  std::vector<float> density(static_cast<std::size_t>(rows_cap * std::max(mdt.nbinlast, 1)), 0.0f);
  rr::template_rows rows{{table.data(), rows_cap}, {density.data(), rows_cap}, 0};
  const ms::index_context ctx{aln, lib, score_matrix::of(libs), libs, &ed};
  const auto natm = static_cast<std::size_t>(std::max(mdl.cd.natm, 0));
  const std::span<const logical> selected(natm > 0 ? sel.picatm.data() : nullptr, natm);

  for (int i = 1; i <= mdl.seq.nres; ++i) {
    const int atoms[4] = {mdl.idihres(1, t, i), mdl.idihres(2, t, i), mdl.idihres(3, t, i), mdl.idihres(4, t, i)};
    if (algebra_routines::undefined_i(atoms[0])) continue;
    const int nsel = rr::nselat(atoms, selected, mdl.cd.natm);
    if (nsel != 4 && nsel < set.min_selected_atoms) continue;
    const int p = aln.invaln(i, target);
    const int type = aln.seq(target).irestyp(i);
    const int nclass = libs.ndihopt(t, type);
    const std::span<const float> weights(&libs.wdihlib(1, t, type), static_cast<std::size_t>(nclass));
    const std::span<const float> means(&libs.adihlib(1, t, type), static_cast<std::size_t>(nclass));
    const std::span<const float> sds(&libs.sdihlib(1, t, type), static_cast<std::size_t>(nclass));
    int m = 0;
    if (!set.skip_templates) {
      for (int j = 1; j <= ntemplates; ++j) {
        const int s = aln.ialn(p, j);
        if (s <= 0) continue;
        ++m;
        rows.table(m, rr::tcol_identity) = aln.fractglsim(j, target);
        check(rr::getpdf({j, p, target, s, i}, weights, rows.density, m, mdt, ctx));
        int ierr = 0;
        rows.table(m, rr::tcol_local) = ms::simloc(aln, s, ctx.matrix, j, target, &ed, libs, ierr);
        check(ierr);
      }
    }
    rows.t = m;
    check(rr::addrsr_dihedral(t, set.group, set.local, weights, means, sds, rows, mdl.rsr, mdt.nbinlast,
                              mdl.idihres, i));
    if (!rr::rmbasis(set.component_weight_ratio, mdl.rsr)) continue;
    const int last = mdl.rsr.ncsr;
    check(check_routines::chk_rsr_mean(mdl.rsr, last, mean_limit, routine));
    if (set.make_splines && mdl.rsr.itcsr(mdl.rsr.ispec(last) + 1) >= 2)
      spline_restraints_module::splinelast(mdl.rsr, ed, set.grid);
    check(check_routines::chk_rsr_consistency(mdl.cd.natm, mdl.rsr, last, routine));
  }
}

}  // namespace trv::r_dihedral_module
