// One-atom restraints: every selected atom whose atom class carries a
// per-atom class restraint (group restraints attached to the model, class
// term of group 32) gets a copy of that restraint on itself, appended to
// the model's restraint set and picked. Calling twice makes duplicates.
#pragma once

#include "objects/memory_group_restraints.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "objects/selections.hpp"

namespace trv::r_one_atom_module {

// Visits the selected real atoms in selection order: an atom without a
// class writes 599 (residue and atom name) and gets nothing; a class
// without a restraint fails with 600, a class restraint of other than one
// atom with 601, one its term cannot evaluate with 548 or 312 (the class
// check of the objective function). Restraints made before a failure stay.
// On success message 598: made, restraints now, restraints before.
void r_one_atom(model& mdl, const group_restraints& gr, const energy_selection& sel, const libraries& libs);

}  // namespace trv::r_one_atom_module
