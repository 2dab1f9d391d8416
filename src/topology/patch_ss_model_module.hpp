// Finding the disulfides of a model from its own coordinates and patching
// them: every two residues whose SG atoms lie closer than 2.5 Angstrom get
// the patch "DISU" (patch_module::patch), which records the pair in the
// model's disulfide list. A residue in two of the pairs found stops the
// command before anything is patched. Afterwards idihres is refilled; the
// pseudo atoms are the caller's to rebuild.
#pragma once

#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"

namespace trv::patch_ss_model_module {

// Fails with 582 (no atoms), 284 (a residue's first atom outside the
// atoms), 299 (from the search), 523 (a residue in two pairs; nothing
// patched) or as the patch does (the pairs patched before stay). Writes 522
// with the model's disulfide count when it is positive, also for pairs
// recorded earlier (a pair found again is left alone, 481).
void patch_ss_model(model& mdl, const topology& top, const libraries& libs);

}  // namespace trv::patch_ss_model_module
