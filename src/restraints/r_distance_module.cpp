// Homology-derived distance restraints (see r_distance_module.hpp).
#include "restraints/r_distance_module.hpp"

#include "features/getdata_routines.hpp"
#include "features/mdt_routines.hpp"
#include "features/mdt_support_routines.hpp"
#include "modelio/check_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "numerics/compare_measures.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "restraints/exclusion_hash.hpp"
#include "restraints/restraint_densities.hpp"
#include "restraints/restraint_routines.hpp"
#include "runtime/equiv_common.hpp"
#include "runtime/failure.hpp"
#include "runtime/mdt_dat_common.hpp"
#include "runtime/string_routines.hpp"

#include <algorithm>

namespace trv::r_distance_module {

int get_standard_restyp(int t, const libraries& libs)
{
  // Types up to nstdres are standard and map to themselves; types above the library's count are
  // returned unchanged.
  if (t <= equiv_common::nstdres || t > libs.nrestyp) return t;
  const int parent = libs.stdres_nodef(t);
  // A parent below 1 means the library gives none, so the type stands for itself.
  return parent >= 1 ? parent : t;
}

int ieqvatm(std::string_view name, int type, int other_type, std::span<const FixedText<4>> names,
            const std::int32_t (&natmeqv)[equiv_common::nstdres][equiv_common::nstdres],
            const FixedText<4> (&atmeqv)[equiv_common::nstdres][equiv_common::nstdres][equiv_common::maxeqv],
            int ntypes, const libraries& libs)
{
  const int own = get_standard_restyp(type, libs), other = get_standard_restyp(other_type, libs);
  // Same parent, or either residue unknown: the atom is matched by its own name alone.
  if (own == other || atom_residue_routines::is_unknown_res(type, libs) ||
      atom_residue_routines::is_unknown_res(other_type, libs))
    return string_routines::ifindword(name, names);
  const int last = std::min(ntypes, equiv_common::nstdres);
  // Only parents in 1..min(ntypes, nstdres) have equivalence lists; any other pair has no partner.
  if (own < 1 || own > last || other < 1 || other > last) return 0;
  // atmeqv[j - 1][i - 1] holds the names of type i paired with type j.
  const auto& own_names = atmeqv[other - 1][own - 1];
  // The indexes are swapped relative to own_names, so the two lists of the pair line up entry by
  // entry.
  const auto& other_names = atmeqv[own - 1][other - 1];
  // Only the first natmeqv names of the list are searched.
  const int count = natmeqv[other - 1][own - 1];
  const int k = string_routines::ifindword(name, std::span<const FixedText<4>>(own_names, static_cast<std::size_t>(count)));
  // k is the 1-based place of the name in its own list, and the partner is the name at the same
  // place in the other list, then found among `names`. If the name is third in own_names,
  // other_names[2] is searched for.
  return k == 0 ? 0 : string_routines::ifindword(other_names[k - 1].view(), names);
}

namespace {

constexpr std::string_view routine = "r_distance";
constexpr float mean_limit = 40.0f;

void check(int flag)
{
  if (flag != 0) fail();
}

// The atoms of a selection as a span.
std::span<const std::int32_t> atoms_of(const energy_selection& sel)
{
  const auto n = static_cast<std::size_t>(std::max(sel.natm_sel, 0));
  // Treats inds as contiguous from index 1; an empty selection never reads inds.
  return {n > 0 ? &sel.inds(1) : nullptr, n};
}

}  // namespace

equivalents getindsn(std::span<const std::int32_t> set, const model& mdl, const alignment& aln,
                     const libraries& libs)
{
  const int target = aln.nseq;
  equivalents eq{static_cast<int>(set.size()), target - 1, {}};
  // One block of `atoms` entries per template, all 0 (no equivalent) until filled.
  eq.index.assign(set.size() * static_cast<std::size_t>(std::max(target - 1, 0)), 0);
  for (int k = 1; k < target; ++k) {
    const coordinates& cd = aln.struc(k).cd;
    const int nres = aln.seq(k).nres;
    for (int i = 1; i <= eq.atoms; ++i) {
      const int atom = set[static_cast<std::size_t>(i - 1)];
      const int r = mdl.cd.iresatm(atom);
      // Model residue, then target alignment position, then template k's residue at that position;
      // t <= 0 is a gap there.
      const int t = aln.ialn(aln.invaln(r, target), k);
      if (t <= 0) continue;
      const int first = cd.iatmr1(t);
      // natmres counts the atoms of template residue t from the residue start indexes, bounding
      // the names ieqvatm may search.
      const int count = atom_residue_routines::natmres({&cd.iatmr1(1), static_cast<std::size_t>(nres)}, t, nres,
                                                       cd.natm);
      const int pos = ieqvatm(mdl.cd.atmnam(atom).view(), mdl.seq.irestyp(r), aln.seq(k).irestyp(t),
                              {&cd.atmnam(first), static_cast<std::size_t>(std::max(count, 0))},
                              equiv_common::natmeqv, equiv_common::atmeqv, equiv_common::nstdres, libs);
      // pos is 1-based within residue t, so the atom number is first + pos - 1; first 120 and pos
      // 3 give atom 122. The slot is the one that equivalents::operator() reads.
      if (pos > 0) eq.index[static_cast<std::size_t>((k - 1) * eq.atoms + (i - 1))] = first + pos - 1;
    }
  }
  return eq;
}

float distance_simloc(const alignment& aln, int ta, int tb, int k, const libraries& libs, const energy_data& ed,
                      int& ierr)
{
  ierr = 0;
  // A set callback replaces the built-in similarity entirely, and its status becomes ierr.
  if (ed.distsimloc_cb != nullptr) {
    float value = 0.0f;
    ierr = user_distsimloc_eval_(ed.distsimloc_cb, const_cast<alignment*>(&aln), ta, tb, k, value);
    return value;
  }
  const int target = aln.nseq;
  const auto matrix = score_matrix::of(libs);
  const float sa = mdt_support_routines::simloc(aln, ta, matrix, k, target, &ed, libs, ierr);
  // A failure in the first similarity returns before the second is tried.
  if (ierr != 0) return 0.0f;
  const float sb = mdt_support_routines::simloc(aln, tb, matrix, k, target, &ed, libs, ierr);
  // Mean of the two residues; 0.6 and 0.8 give 0.7.
  return (sa + sb) / 2.0f;
}

void r_distance(const settings& set, model& mdl, const energy_selection& set1, const energy_selection& set2,
                alignment& aln, const energy_data& ed, const io_data& io, libraries& libs)
{
  namespace rr = restraint_routines;
  const auto first = atoms_of(set1), second = atoms_of(set2);
  // With either set empty nothing is read, changed or appended.
  if (first.empty() || second.empty()) return;
  const int target = aln.nseq, ntemplates = target - 1;
  mdt_routines::take_model(aln.seq(target), aln.struc(target), mdl);
  getdata_routines::read_template_structures(aln, ntemplates, io, libs);
  check(check_routines::chk_template_struc(aln, ntemplates, routine));
  getdata_routines::mkangh(ntemplates, aln, set.neighbour_cutoff, mdt_dat_common::sdchngh != 0);
  getdata_routines::mkapsa(ntemplates, aln, set.accessibility_option, set.accessibility_type, libs);
  compare_routines::fidbin(aln, target);

  const equivalents side1 = getindsn(first, mdl, aln, libs), side2 = getindsn(second, mdl, aln, libs);
  rr::template_workspace work(ntemplates, 1);
  rr::template_rows& rows = work.rows;
  const rr::sd_models models = rr::sd_models::shipped();
  restraints& rsr = mdl.rsr;
  const int span_min = rsr.span_range[0], span_max = rsr.span_range[1];

  for (int i = 1; i <= side1.atoms; ++i) {
    const int a = first[static_cast<std::size_t>(i - 1)];
    const int ra = mdl.cd.iresatm(a), pa = aln.invaln(ra, target);
    for (int j = 1; j <= side2.atoms; ++j) {
      const int b = second[static_cast<std::size_t>(j - 1)];
      // An atom present in both sets is never paired with itself.
      if (a == b) continue;
      const int rb = mdl.cd.iresatm(b), pb = aln.invaln(rb, target);
      // The span test runs before any template work. The argument order rb, ra makes the span
      // res(b) - res(a).
      if (!rr::covalent_dist_pept_sign(rb, ra, set.signed_span, span_min, span_max)) continue;
      rows.t = 0;
      for (int k = 1; k <= ntemplates; ++k) {
        const int ea = side1(i, k), eb = side2(j, k);
        // A template lacking either equivalent atom adds no row, so rows.t counts only templates
        // holding both.
        if (ea <= 0 || eb <= 0) continue;
        const int ta = aln.ialn(pa, k), tb = aln.ialn(pb, k);
        const structure& s = aln.struc(k);
        const int m = ++rows.t;
        rows.table(m, rr::tcol_distance) =
            algebra_routines::dist1(s.cd.x(ea), s.cd.y(ea), s.cd.z(ea), s.cd.x(eb), s.cd.y(eb), s.cd.z(eb));
        // Pair accessibility as the mean of the two template residues' values.
        rows.table(m, rr::tcol_pair2) = (s.acc(ta) + s.acc(tb)) / 2.0f;
        rows.table(m, rr::tcol_identity) = aln.fractglsim(k, target);
        const int ga = mdt_support_routines::igap(pa, k, target, aln.naln, aln);
        const int gb = mdt_support_routines::igap(pb, k, target, aln.naln, aln);
        rows.table(m, rr::tcol_side1) = static_cast<float>(ga);
        rows.table(m, rr::tcol_side2) = static_cast<float>(gb);
        // Mean gap distance of the pair; gaps 2 and 5 give 3.5.
        rows.table(m, rr::tcol_pair4) = static_cast<float>(ga + gb) / 2.0f;
        int ierr = 0;
        rows.table(m, rr::tcol_local) = distance_simloc(aln, ta, tb, k, libs, ed, ierr);
        // A failing similarity aborts the call; restraints from earlier pairs stay.
        check(ierr);
      }
      int low = 0, high = 0;
      // The pair is put in order, low <= high, before the exclusion hash lookup.
      rr::intsrt(a, b, low, high);
      // A false result means the pair is excluded, so its template rows are dropped.
      if (!rr::gethash_noblk(low, high, mdl.hashc, mdl.cd.natm)) continue;
      const auto distances = rows.table.column(rr::tcol_distance, rows.t);
      // Needs some template distance at or below distance_cutoff.
      if (!rr::accept2(distances, set.distance_cutoff)) continue;
      check(rr::addrsr_distance(set.group, set.local, set.sd_mode, a, b, rows, rsr, models, set.sd_base,
                                set.sd_side));
      // The same distances are tested against exclusion_cutoff. This comes before rmbasis, so the
      // pair stays excluded even if its restraint is removed next.
      if (rr::accept2(distances, set.exclusion_cutoff)) rr::add_excluded_pair(rsr, a, b);
      if (!rr::rmbasis(set.component_weight_ratio, rsr)) continue;
      const int last = rsr.ncsr;
      check(check_routines::chk_rsr_mean(rsr, last, mean_limit, routine));
      // Splined only on request and only with two or more components.
      if (set.make_splines && rsr.itcsr(rsr.ispec(last) + 1) >= 2)
        spline_restraints_module::splinelast(rsr, ed, set.grid);
      check(check_routines::chk_rsr_consistency(mdl.cd.natm, rsr, last, routine));
    }
  }
}

}  // namespace trv::r_distance_module
