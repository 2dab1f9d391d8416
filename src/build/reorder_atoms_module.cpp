// Atom order by the residue topology: a selection by position, one
// exchange per atom out of place.
#include "build/reorder_atoms_module.hpp"

#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/dihedral_routines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/string_routines.hpp"

#include <algorithm>
#include <string_view>

namespace trv::reorder_atoms_module {
namespace {

constexpr std::string_view routine = "reorder_atoms";

// Orders residue r; false (with its message) when the residue cannot be.
bool reorder_residue(model &mdl, const libraries &libs, int r) {
  const coordinates &cd = mdl.cd;
  const int nres = mdl.seq.nres;
  const int type = mdl.seq.irestyp(r);
  if (type == 0) {
    io_routines::wrtmsg(
        255, routine, {.S = {atom_residue_routines::int2crm(0, libs).view()}});
    return false;
  }
  const residue_type &entry = libs.topology.restyp(type);
  const int first = cd.iatmr1(r);
  const int m =
      atom_residue_routines::natmres(cd.iatmr1.elements(), r, nres, cd.natm);
  const int t = entry.natm;
  const bool last = r == nres;
  // Only the last residue may hold one atom beyond the entry. With t = 12, a 13-atom last residue
  // passes, while 13 atoms anywhere else, or 11 anywhere, give 490.
  if (m != t && !(last && m == t + 1)) {
    io_routines::wrtmsg(
        490, routine,
        {.I = {r, m, t},
         .S = {atom_residue_routines::int2crm(type, libs).view()}});
    return false;
  }
  // The names view is taken anew at each step, so each search sees the names as earlier exchanges
  // left them.
  const auto names = [&] {
    return cd.atmnam.elements().subspan(static_cast<std::size_t>(first - 1), m);
  };
  for (int j = 1; j <= std::min(m, t); ++j) {
    const std::string_view name = rtrim_blanks(entry.atiuprt(j).view());
    // k is the 1-based position of the name among the residue's atoms, 0 when absent: for an entry
    // name CA at j = 2 found at k = 4, atoms first + 3 and first + 1 are exchanged.
    const int k = string_routines::ifind2word(name, names());
    if (k == j)
      continue;
    if (k > 0) {
      atom_residue_routines::swap_atoms(first + k - 1, first + j - 1, true,
                                        mdl);
      continue;
    }
    const auto residue_name = atom_residue_routines::int2crm(type, libs);
    // A missing O on the last residue only warns; position j keeps whatever atom it holds and
    // matching goes on with the next name.
    if (last && name == "O") {
      io_routines::wrtmsg(488, routine,
                          {.I = {r}, .S = {residue_name.view(), name}});
      continue;
    }
    io_routines::wrtmsg(489, routine,
                        {.I = {r}, .S = {residue_name.view(), name}});
    return false;
  }
  return true;
}

} // namespace

void reorder_atoms(model &mdl, const libraries &libs, int &ierr) {
  ierr = 0;
  for (int r = 1; r <= mdl.seq.nres; ++r) {
    if (!reorder_residue(mdl, libs, r)) {
      ierr = 1;
      return;
    }
  }
  // Reached only when every residue was ordered, since the table holds atom indices that the
  // exchanges changed.
  dihedral_routines::inddihs(mdl, libs);
}

} // namespace trv::reorder_atoms_module
