// Services on the residues and chains of a model or alignment entry.
#pragma once

#include "objects/memory_sequence.hpp"

namespace trv::sequence_routines {

// Records a change of the residues: raises nchange by one.
void sequence_mark_dirty(sequence& seq);

}  // namespace trv::sequence_routines
