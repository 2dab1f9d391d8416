// Services on the residues and chains of a model or alignment entry.
#pragma once

#include "objects/memory_sequence.hpp"

namespace trv::sequence_routines {

// Records a change of the residues: raises nchange by one.
void sequence_mark_dirty(sequence& seq);

// True when chains i and j have the same length and the same residue
// types in order (two empty chains match). Chain identifiers, numbers and
// coordinates play no part.
bool chains_match_sequence(const sequence& seq, int i, int j);
// The first chain j < i that matches chain i; 0 when none (and for i <= 1).
int find_matching_previous_chain(const sequence& seq, int i);

}  // namespace trv::sequence_routines
