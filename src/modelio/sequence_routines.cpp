// Services on the residues and chains of a model or alignment entry.
#include "modelio/sequence_routines.hpp"

namespace trv::sequence_routines {

void sequence_mark_dirty(sequence& seq) { ++seq.nchange; }

}  // namespace trv::sequence_routines
