// Queries on the residue topology of a `libraries` object that other
// subsystems ask before they work on a model.
#pragma once

#include "objects/memory_libraries.hpp"
#include "objects/memory_sequence.hpp"

namespace trv::topology_routines {

// True when residue type t has a topology entry with at least one atom.
bool topology_available(int t, const libraries& libs);

// Residues of `seq` whose type has a topology entry with two or more atoms.
int count_residues_with_topology(const sequence& seq, const libraries& libs);

}  // namespace trv::topology_routines
