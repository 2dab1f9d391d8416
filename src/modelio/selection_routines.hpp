// Atom selections of a model for evaluation and optimisation: the range
// check of a caller's atom index list, its conversion into per-atom and
// per-residue logical arrays, and the constructors and destructors of the
// two selection records (objects/selections.hpp).
//
// Atoms are numbered 1..natm for real atoms and natm+1.. for the model's
// pseudo atoms; natm_all (coordinates::natmtot) counts both and bounds
// every index. An index outside 1..natm_all is message 596 (the index and
// natm_all) under the operation's routine tag and a failure (trv::Failure)
// that stops the operation at that index. Lists may be empty and may repeat
// an index.
#pragma once

#include "objects/memory_model.hpp"
#include "objects/selections.hpp"

#include <span>

namespace trv::selection_routines {

// Checks the list only.
void selection_check(const model& mdl, std::span<const int> atoms);
// picres(1..nres) := false, then true for the residue of every listed
// atom; on a bad index the entries set before it stay true.
void selection_set_picres(const model& mdl, std::span<const int> atoms, std::span<logical> picres);
// The same per atom over picatm(1..natm_all).
void selection_set_picatm(const model& mdl, std::span<const int> atoms, std::span<logical> picatm);

// The listed atoms and every pseudo atom with a selected defining atom, in
// ascending order, each once. On failure neither array is allocated.
void new_energy_selection(const model& mdl, std::span<const int> atoms, energy_selection& sel);
// Releases inds and picatm where allocated; the counts stay. Freeing a
// selection again is harmless.
void free_energy_selection(energy_selection& sel);

// Checks the whole list first, then selects the rigid bodies of the listed
// atoms (setting up each selected body from the current coordinates) and
// lists the other listed real atoms as free atoms; nstate = 3 natm_free +
// 6 nrigid_sel. A model without atoms gets an empty selection. On failure
// inds is not allocated.
void new_optimize_selection(model& mdl, std::span<const int> atoms, optimize_selection& sel);
// Releases inds where allocated; the counts stay.
void free_optimize_selection(optimize_selection& sel);

}  // namespace trv::selection_routines
