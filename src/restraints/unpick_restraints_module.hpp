// Unpicking the restraints that act on a given set of atoms.
#pragma once

#include "objects/memory_restraints.hpp"

#include <span>

namespace trv::unpick_restraints_module {

// Unpicks (sets to 0) every picked entry whose restraint has as many atoms
// as `atoms` and holds each of them, in any order. With `compact`, removes
// the zero entries (restraint_routines::rmrsrs) and writes message 441 with
// the number removed; without, the zeros stay in the list (npick
// unchanged) and later calls skip them.
void unpick_restraints(restraints& rsr, std::span<const int> atoms, bool compact);

}  // namespace trv::unpick_restraints_module
