// Residue numbers, insertion codes and chain identifiers of a model taken
// from another model, through an alignment of the two or residue by
// residue. Coordinates, atoms and topology stay as they are.
#pragma once

#include "objects/memory_alignment.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"

namespace trv::transfer_res_numb_module {

// Entry 1 of `aln` is the source, entry 2 the target. With positions, the
// two entry codes are logged and each model is checked against its entry
// (chk_aln_model: 340 fails before anything changes, 339 is reported);
// without, the atom names are compared (compatm, 245 or 246) and residue p
// of the target is aligned with residue p of the source, up to the shorter
// of the two.
//
// At each position, a target residue opposite a source residue takes its
// number and insertion code, and the target's chain takes the source
// chain's identifier (the last aligned residue of a chain decides). A
// target residue opposite a gap follows residue t - 1 with the next
// insertion code (blank gives "A", any other character the next one); the
// first residue becomes 1 with a blank code (341). Residues of one target
// chain that end with the same number and code are reported pair by pair
// (342). Both models must hold atoms (the exported wrapper checks).
void transfer_res_numb(const alignment& aln, model& target, const model& source, const libraries& libs);

}  // namespace trv::transfer_res_numb_module
