// Queries on the residue topology of a `libraries` object that other
// subsystems ask before they work on a model, and the chain connectivity
// of a model from its bonded-partner table (natc/iatc).
#pragma once

#include "objects/memory_libraries.hpp"
#include "objects/memory_sequence.hpp"

namespace trv::topology_routines {

// True when residue type t has a topology entry with at least one atom.
bool topology_available(int t, const libraries& libs);

// Residues of `seq` whose type has a topology entry with two or more atoms.
int count_residues_with_topology(const sequence& seq, const libraries& libs);

}  // namespace trv::topology_routines

namespace trv {
struct model;
}

namespace trv::topology_routines {

// True when an atom of residue r1 has a bond partner (natc/iatc) among the
// atoms of residue r2. Residues are indices 1..nres of the model.
bool residues_bonded(const model& mdl, int r1, int r2);

// The last residue r of first+1..last, scanning down from last, that is
// bonded to residue r - 1; `first` when there is none (also when first is
// not below last).
int get_connected_chain_end(const model& mdl, int first, int last);

}  // namespace trv::topology_routines
