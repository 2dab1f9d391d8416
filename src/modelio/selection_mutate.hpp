// Mutating the residues of a model that hold a selection of atoms.
//
// Only the residue types of the model's sequence change; atoms, coordinates
// and topology are left for the caller to rebuild. The exported
// trv_selection_mutate (interface/selection_interface.cpp) calls mutate_model.
#pragma once

#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"

#include <span>
#include <vector>

namespace trv {

// Gives every residue holding one of the given atoms (1-based indices) the
// residue type of CHARMM name `name`, logging each change; fails (class 13)
// for an unknown name or an atom index out of range.
void mutate_model(model& mdl, const libraries& libs, std::span<const int> atoms, const char* name);

// One flag per residue of the model: 1 for a residue holding one of the
// given atoms (1-based indices), 0 otherwise. An index outside
// 1..natm is logged (class 13) and fails.
std::vector<int> selection_get_picres(const model& mdl, std::span<const int> atoms);

}  // namespace trv
