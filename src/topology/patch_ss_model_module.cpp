// Disulfide detection and patching of a model (see patch_ss_model_module.hpp).
#include "topology/patch_ss_model_module.hpp"

#include "residues/atom_residue_atoms.hpp"
#include "residues/dihedral_routines.hpp"
#include "runtime/io_routines.hpp"
#include "topology/disulfide_routines.hpp"
#include "topology/patch_module.hpp"

#include <vector>

namespace trv::patch_ss_model_module {

void patch_ss_model(model& mdl, const topology& top, const libraries& libs)
{
  constexpr std::string_view routine = "patch_ss_model";
  atom_residue_routines::require_model(mdl, routine);
  const coordinates& cd = mdl.cd;
  const int nres = mdl.seq.nres;
  std::vector<int> sg(static_cast<std::size_t>(nres));
  // Looks up each residue's atom "SG" by name; the pair search below works from these atoms and
  // their coordinates.
  atom_residue_routines::fndatmi(nres, cd.natm, cd.atmnam.elements(), cd.iatmr1.elements(), "SG", sg);

  disulfide_routines::pair_list pairs;
  disulfide_routines::fndss(pairs, cd.natm, sg, cd.x.elements(), cd.y.elements(), cd.z.elements(),
                            disulfide_routines::disulfide_cutoff);
  // Every pair is compared with each later one before any patch, so a residue shared by two pairs
  // fails with 523 while the model is still unchanged.
  for (int k = 1; k <= pairs.count; ++k)
    for (int l = k + 1; l <= pairs.count; ++l) {
      const int i = pairs.iss(1, k), j = pairs.iss(2, k);
      if (i == pairs.iss(1, l) || i == pairs.iss(2, l) || j == pairs.iss(1, l) || j == pairs.iss(2, l))
        io_routines::wrtmsg_fail(523, routine, {.I = {i, j, pairs.iss(1, l), pairs.iss(2, l)}});
    }
  for (int k = 1; k <= pairs.count; ++k) {
    const int residues[2] = {pairs.iss(1, k), pairs.iss(2, k)};
    // The pairs are passed as residue positions, which the atom renumbering of each patch leaves
    // valid for the later pairs.
    patch_module::patch(residues, "DISU", mdl, top, libs);
  }
  // nss counts every recorded disulfide, including those patched by earlier calls.
  if (mdl.nss > 0) io_routines::wrtmsg(522, routine, {.I = {mdl.nss}});
  // Refills idihres, whose atom indices no longer match once the patches have renumbered the
  // atoms.
  dihedral_routines::inddihs(mdl, libs);
}

}  // namespace trv::patch_ss_model_module
