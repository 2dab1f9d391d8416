// Emptying an alignment for reuse: the counts go to zero while the
// capacities, the per-entry records and their arrays stay allocated, so
// that the next entries appended or read reuse them.
#pragma once

#include "objects/memory_alignment.hpp"

namespace trv::alignment_clear_module {

// Sets every residue index of ialn (whole capacity) to 0, the number of
// entries, positions and comment lines to 0, and releases the optional
// fix_position, iconf and pred_ss arrays.
void alignment_clear(alignment& aln);

}  // namespace trv::alignment_clear_module
