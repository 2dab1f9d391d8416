// Disulfide bridges taken from the templates of an alignment: wherever the
// SG atoms of two residues of a template structure lie closer than 2.5
// Angstrom and both residues are aligned with cysteines of the model (the
// last alignment entry), the two model cysteines get the patch "DISU".
// Runs on a model whose topology was generated along the same alignment.
#pragma once

#include "objects/memory_alignment.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"

namespace trv::patch_ss_templates_module {

// Templates are entries 1..nseq - 1, read here when needed; their idsta1
// and idsta2 become the CA and SG atom of each residue. Bridges are taken
// template by template, each in the finder's order, and a model cysteine
// joins at most one: the first bridge that names it wins, later ones that
// name it are passed over. Fails with 587 (no entries or positions), 582
// (no model atoms), 336 (fewer than two entries), a reader's or the
// template check's message, the atom finders' messages, all before any
// patch, or as the patch does (the patches before stay). Writes 522 with
// the model's bridge count when it is positive, then refills idihres.
void patch_ss_templates(alignment& aln, model& mdl, const io_data& io, const topology& top, int cys_type,
                        libraries& libs);

}  // namespace trv::patch_ss_templates_module
