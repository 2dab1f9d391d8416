// Strand restraints over a residue range of a model: the binormal phi/psi
// restraint of each residue (group 25) with the parameters of class "P"
// for prolines and "B" for every other type; appended to the restraint set
// and picked.
#pragma once

#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"

namespace trv::r_strand_module {

// Residues from `first` to `last` inclusive, walking down when last is
// below first. Both must lie in 1..nres (757) and the class string must
// hold "B" (430) and "P" (431), checked before anything is appended.
// Writes 429 with the range first.
void r_strand(int first, int last, model& mdl, const libraries& libs);

}  // namespace trv::r_strand_module
