// Generating a model's topology along one alignment entry: the chains of
// the entry are appended to the model one after the other by the segment
// generator (patch_module::genseg), then the model's chains are named.
// Residues whose type has no topology entry take their atoms from the
// structures of the other entries, which are read only when such a residue
// occurs.
#pragma once

#include "objects/memory_alignment.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"

namespace trv::generate_topology_module {

// Appends the chains of entry `entry` (0-based) to the model. Fails with
// 587 (no entries or positions) and 214 (entry outside 0..nseq - 1) before
// anything changes; past them the change counters of the model's sequence
// and coordinates are raised, then 477 (a residue without topology in a
// one-entry alignment), a reader's failure or a failure of genseg end the
// command, the chains generated before staying in the model. The chain
// identifiers are assigned only after every chain was generated: one chain
// with `blank_single_chain` gets a blank identifier, otherwise A-Z, 0-9,
// a-z and blanks beyond.
void generate_topology(int entry, bool patch_default, bool blank_single_chain, alignment& aln, model& mdl,
                       const topology& top, const io_data& io, libraries& libs);

}  // namespace trv::generate_topology_module
