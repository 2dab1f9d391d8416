// Condensing a restraint set to its picked restraints, and unpicking cosine
// dihedral restraints that a later dihedral restraint makes redundant.
#pragma once

#include "objects/memory_restraints.hpp"

#include <span>

namespace trv::condense_restraints_module {

// Keeps only the picked restraints, renumbered 1..P in picked-list order,
// with their blocks, atoms and parameters moved to the fronts of the pools;
// the picked list becomes 1..P. A block's length is the distance to the
// next block. Any list order is safe; entries outside 1..ncsr are dropped.
// Capacities, excluded pairs, the pair list and the arrays stay. Writes
// message 443 (old count, new count).
void condense_restraints(restraints& rsr);

// Unpicks every picked cosine dihedral restraint (form 7, feature type 3)
// whose four atoms, in the same or reversed order, are those of a later
// picked dihedral restraint (feature type 3: its atoms 1-4; feature type 4:
// atoms 1-4 or 5-8) outside physical group 4 (impropers); compacts the
// picked list. Returns the number unpicked; when it is at least 1, message
// 427 with it.
int rmdupl(restraints& rsr);

// True when b holds the atoms of a in the same or the reversed order.
bool atmset(std::span<const int, 4> a, std::span<const int, 4> b);

}  // namespace trv::condense_restraints_module
