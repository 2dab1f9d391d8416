// Strand restraints (see r_strand_module.hpp).
#include "restraints/r_strand_module.hpp"

#include "residues/residues_common.hpp"
#include "restraints/mnch_restraints.hpp"
#include "runtime/io_routines.hpp"

namespace trv::r_strand_module {

// Both ends are checked against nres before anything else runs, so a bad range fails without
// writing message 429 or appending anything.
void r_strand(int first, int last, model& mdl, const libraries& libs)
{
  constexpr std::string_view routine = "r_strand";
  namespace mr = mnch_restraints;
  mr::require_in_range(routine, "first residue", first, mdl.seq.nres);
  mr::require_in_range(routine, "last residue", last, mdl.seq.nres);
  io_routines::wrtmsg(429, routine, {.I = {first, last}});
  const int beta = mr::mnch_class(libs, 'B');
  if (beta == 0) io_routines::wrtmsg_fail(430, routine, {.S = {libs.mnchsym.view()}});
  const int polypro = mr::mnch_class(libs, 'P');
  if (polypro == 0) io_routines::wrtmsg_fail(431, routine, {.S = {libs.mnchsym.view()}});

  // Direction comes from the order of the ends: first 5, last 3 gives step -1 and visits residues
  // 5, 4, 3.
  const int step = last >= first ? 1 : -1;
  // The loop has no condition; it breaks only after handling `last`, so both ends are included in
  // either direction, and first equal to last gives one residue.
  for (int i = first;; i += step) {
    // Prolines take the parameters of class P; every other residue type takes class B.
    mr::add_binormal(mdl, i, mdl.seq.irestyp(i) == residues_common::iprotyp ? polypro : beta, libs);
    if (i == last) break;
  }
}

}  // namespace trv::r_strand_module
