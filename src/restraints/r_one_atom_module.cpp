// One-atom restraints (see r_one_atom_module.hpp).
#include "restraints/r_one_atom_module.hpp"

#include "energy/objective_terms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "restraints/restraint_routines.hpp"
#include "runtime/io_routines.hpp"

#include <string>

namespace trv::r_one_atom_module {

void r_one_atom(model& mdl, const group_restraints& gr, const energy_selection& sel, const libraries& libs)
{
  constexpr std::string_view routine = "r_one_atom";
  // Restraint count before the loop, so message 598 can report how many this call appended and how
  // many there were before.
  const int before = mdl.rsr.ncsr;
  for (int k = 1; k <= sel.natm_sel; ++k) {
    const int a = sel.inds(k);
    // Selection indices outside 1..natm are skipped without a message.
    if (a < 1 || a > mdl.cd.natm) continue;
    const int c = mdl.iatta(a);
    // A class number of zero or less means the atom has no class: message 599 names its residue
    // and atom, and the loop moves on.
    if (c <= 0) {
      const std::string residue = atom_residue_routines::int2crm(mdl.seq.irestyp(mdl.cd.iresatm(a)), libs).str();
      io_routines::wrtmsg(599, routine, {.S = {residue, mdl.cd.atmnam(a).view()}});
      continue;
    }
    // A class number beyond ncls maps to restraint 0, so it meets the same 600 failure as a class
    // without a restraint.
    const int r = c <= gr.classes.ncls ? gr.iarsr(c) : 0;
    if (r <= 0 || r > gr.ngrsr) io_routines::wrtmsg_fail(600, routine);
    const int s = gr.ispec(r);
    // The atom-count word is read only when words s..s+6 lie inside itacsr; otherwise the 601
    // check is skipped and check_class_restraint decides.
    const bool readable = s >= 1 && s + 6 <= gr.nitacsr;
    if (readable && gr.itacsr(s + restraint_routines::word_natm - 1) != 1) io_routines::wrtmsg_fail(601, routine);
    objective_function_routines::check_class_restraint(gr, r, 1, routine);

    const int npar = gr.itacsr(s + restraint_routines::word_npar - 1);
    // With no parameters the span is empty with a null pointer, so pacsr is not indexed.
    const std::span<const float> params(npar > 0 ? &gr.pacsr(gr.ipacsr(r)) : nullptr, static_cast<std::size_t>(npar));
    const int atom[] = {a};
    // The copy keeps the class restraint's first four header words and its parameters, but is
    // placed on atom a alone.
    restraint_routines::addone(mdl.rsr, atom, params, gr.itacsr(s), gr.itacsr(s + 1), gr.itacsr(s + 2),
                               gr.itacsr(s + 3));
  }
  io_routines::wrtmsg(598, routine, {.I = {mdl.rsr.ncsr - before, mdl.rsr.ncsr, before}});
}

}  // namespace trv::r_one_atom_module
