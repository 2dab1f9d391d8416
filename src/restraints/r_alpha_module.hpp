// Helix restraints over a residue range of a model: the class-"A"
// binormal phi/psi restraint of each residue (group 25), the O(i)-N(i+4)
// hydrogen bonds (group 8), and fixed CA-CA, O-O and O-CA distances of an
// ideal alpha helix (group 27); appended to the restraint set and picked.
#pragma once

#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"

namespace trv::r_alpha_module {

// Residues first..last (1-based; last below first makes nothing). Both
// must lie in 1..nres (757) and the library's class string must hold "A"
// (428), checked before anything is appended; a residue without an atom
// or a dihedral only loses the restraints that need it. Writes 758 with
// the range first.
void r_alpha(int first, int last, model& mdl, const libraries& libs);

}  // namespace trv::r_alpha_module
