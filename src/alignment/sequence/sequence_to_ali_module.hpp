// Appending a model to an alignment as an entry with its structure: the
// model's residues become the entry's sequence (chain after chain, no
// position for a chain break), its real atoms the entry's template
// coordinates, and the template-data cache of the entry says that the
// coordinates belong to the entry's header while everything derived from
// them is to be computed afresh.
#pragma once

#include "objects/memory_alignment.hpp"
#include "objects/memory_coordinates.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_sequence.hpp"

#include <string_view>

namespace trv::sequence_to_ali_module {

// Appends entry nseq + 1 from the model's sequence `mseq` and coordinates
// `cd` (atoms 1..cd.natm; pseudo atoms are not taken). The alignment grows
// to the model's length when it is shorter (earlier entries padded with
// gaps). Code and atom file: each stands in for the other when empty; both
// empty is warning 338 (the entry) and a single blank for both. Header:
// protein type "structureX", name, source, resolution and R factor of the
// model, the first and last chain, the first residue's number and "+nres".
// The structure counts as read and needs no lookup of its atom file. A
// chain table naming residues outside 1..nres is a ValueError and failure,
// nothing changed.
void sequence_to_ali(alignment& aln, const sequence& mseq, const coordinates& cd, std::string_view atom_file,
                     std::string_view code, const libraries& libs);

}  // namespace trv::sequence_to_ali_module
