// Mutating the residues of a model that hold a selection of atoms.
#include "modelio/selection_mutate.hpp"

#include "modelio/sequence_routines.hpp"
#include "objects/memory_libraries.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/failure.hpp"

#include <tarvesse/log.h>

#include <algorithm>
#include <string>

namespace trv {

void mutate_model(model& mdl, const libraries& libs, std::span<const int> atoms, const char* name)
{
  // A null name becomes the empty string, so it reaches the type lookup and its failure below
  // instead of being read through a null pointer.
  const std::string new_name = name == nullptr ? "" : name;
  const int new_type = atom_residue_routines::icrm2int(new_name, libs);
  // A type of 0 or less means the name is unknown. The failure comes before any residue is picked
  // or changed, so the model stays as it was.
  if (new_type <= 0) {
    trv_logerror("mutate_model", TRV_TARVESSE_ERROR, "CHARMM residue type '%s' unrecognized", new_name.c_str());
    fail();
  }
  // Picking checks every atom index first, so a bad index fails before nchange is raised or any
  // type is overwritten.
  const std::vector<int> picked = selection_get_picres(mdl, atoms);
  // The sequence is marked changed once per call, even when the list picks no residue.
  sequence_routines::sequence_mark_dirty(mdl.seq);
  for (int i = 1; i <= mdl.seq.nres; ++i) {
    if (picked[static_cast<std::size_t>(i - 1)] != 1) continue;
    // The old name is read before the type is overwritten so the log line can show both.
    const std::string old_name(atom_residue_routines::int2crm(mdl.seq.irestyp(i), libs).view());
    const std::string code(mdl.cd.inscode(i).view());
    trv_lognote("mutate_mode_> Model residue %d%s changed from %s to %s", mdl.cd.resnum(i), code.c_str(),
                old_name.c_str(), new_name.c_str());
    mdl.seq.irestyp(i) = new_type;
  }
}

std::vector<int> selection_get_picres(const model& mdl, std::span<const int> atoms)
{
  // Residue r has its flag at r-1, so the vector must hold nres entries for the loop in
  // mutate_model. A negative nres gives an empty vector.
  std::vector<int> picked(static_cast<std::size_t>(std::max(mdl.seq.nres, 0)), 0);
  for (const int a : atoms) {
    if (a < 1 || a > mdl.cd.natm) {
      trv_logerror("selection_get_picres", TRV_TARVESSE_ERROR, "Atom index %d is out of range %d-%d", a, 1,
                   mdl.cd.natm);
      fail();
    }
    // Several atoms of one residue, or a repeated atom, set the same flag, so each residue is
    // changed once.
    picked[static_cast<std::size_t>(mdl.cd.iresatm(a) - 1)] = 1;
  }
  return picked;
}

}  // namespace trv
