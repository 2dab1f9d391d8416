// Renumbering a restraint set made for another model of the same residues
// (another atom order, atoms missing) to this model's atoms, matching atoms
// by name within the residue at the same position.
#pragma once

#include "objects/memory_restraints.hpp"
#include "runtime/fixed_text.hpp"

#include <span>
#include <vector>

namespace trv::reindex_restraints_module {

// The atoms of one model: residue and atom counts, the first atom of each
// residue (residue r at index r - 1) and the atom names.
struct model_atoms {
  int nres = 0;
  int natm = 0;
  std::span<const int> iatmr1;
  std::span<const FixedText<4>> names;
};

// map[a - 1] = the atom of this model with the name of the other model's
// atom a in the same residue position, or 0; one entry per atom of the
// other model, residues beyond the smaller residue count mapping to 0. A
// failed name lookup (a blank name) is message 247 and a failure.
std::vector<int> eqvind(const model_atoms& self, const model_atoms& other);

// Renumbers rsr from the other model's atoms to this model's and rebuilds
// the picked list: exactly the restraints whose atoms all map are picked,
// in index order. A restraint's atoms are renumbered up to its first atom
// that does not map; that restraint stays unpicked with the rest of its
// atoms as they were. Different residue counts are message 500 (this
// model's, the other's) and no error. A failed lookup leaves rsr as it was.
void reindex_restraints(const model_atoms& self, const model_atoms& other, restraints& rsr);

}  // namespace trv::reindex_restraints_module
