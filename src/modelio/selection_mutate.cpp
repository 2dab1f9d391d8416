// Mutating the residues of a model that hold a selection of atoms.
#include "interface/selection_mutate.hpp"

#include "modelio/sequence_routines.hpp"
#include "objects/memory_libraries.hpp"
#include "runtime/failure.hpp"

#include <tarvesse/log.h>
#include <tarvesse/residue_type.h>
#include <tarvesse/selection.h>

#include <algorithm>
#include <string>

namespace trv {

namespace {

// The residue-type change of trv_selection_mutate; fails (class 13) for an
// unknown CHARMM name or an atom index out of range.
void mutate_model(model& mdl, libraries& libs, std::span<const int> atoms, const char* name)
{
  const std::string new_name = name == nullptr ? "" : name;
  const int new_type = trv_residue_type_from_name(new_name.c_str(), &libs);
  if (new_type <= 0) {
    trv_logerror("mutate_model", TRV_TARVESSE_ERROR, "CHARMM residue type '%s' unrecognized", new_name.c_str());
    fail();
  }
  const std::vector<int> picked = selection_get_picres(mdl, atoms);
  sequence_routines::sequence_mark_dirty(mdl.seq);
  for (int i = 1; i <= mdl.seq.nres; ++i) {
    if (picked[static_cast<std::size_t>(i - 1)] != 1) continue;
    char* old_name = trv_residue_name_from_type(mdl.seq.irestyp(i), &libs);
    const std::string code(mdl.cd.inscode(i).view());
    trv_lognote("mutate_mode_> Model residue %d%s changed from %s to %s", mdl.cd.resnum(i), code.c_str(),
                old_name, new_name.c_str());
    g_free(old_name);
    mdl.seq.irestyp(i) = new_type;
  }
}

}  // namespace

std::vector<int> selection_get_picres(const model& mdl, std::span<const int> atoms)
{
  std::vector<int> picked(static_cast<std::size_t>(std::max(mdl.seq.nres, 0)), 0);
  for (const int a : atoms) {
    if (a < 1 || a > mdl.cd.natm) {
      trv_logerror("selection_get_picres", TRV_TARVESSE_ERROR, "Atom index %d is out of range %d-%d", a, 1,
                   mdl.cd.natm);
      fail();
    }
    picked[static_cast<std::size_t>(mdl.cd.iresatm(a) - 1)] = 1;
  }
  return picked;
}

}  // namespace trv

extern "C" void trv_selection_mutate(void* mdl, void* libs, const int* atoms, int count, const char* name, int* ierr)
{
  trv::c_boundary("trv_selection_mutate", ierr, [&] {
    const std::span<const int> selected(atoms, atoms == nullptr ? 0 : static_cast<std::size_t>(std::max(count, 0)));
    trv::mutate_model(*static_cast<trv::model*>(mdl), *static_cast<trv::libraries*>(libs), selected, name);
  });
}
