// Puts the atoms of every residue of a model into the order of the
// residue's entry in the residue topology, matching atoms by name.
#pragma once

#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"

namespace trv::reorder_atoms_module {

// Residue by residue, the first min(m, t) atoms of a residue of m atoms
// whose topology entry has t atoms are exchanged (all per-atom values,
// names included) until they carry the entry's names in its order; the
// last residue may hold one extra atom, which ends up last, and may lack
// "O" (warning 488). Then the dihedral atom table is rebuilt.
//
// Atom indices held elsewhere (bonded lists, internal coordinates,
// restraints, rigid bodies, pseudo-atom definitions) are not renumbered.
//
// A residue of type 0 (255), a count other than t (490) or a topology
// name the residue lacks (489) sets `ierr` to 1 and stops there: earlier
// residues stay ordered and the dihedral table is not rebuilt.
void reorder_atoms(model &mdl, const libraries &libs, int &ierr);

} // namespace trv::reorder_atoms_module
