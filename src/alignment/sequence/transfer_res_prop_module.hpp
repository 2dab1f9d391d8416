// Carrying the predicted secondary structure of one alignment entry to all
// entries, position by position.
#pragma once

#include "objects/memory_alignment.hpp"

#include <cstdint>

namespace trv::transfer_res_prop_module {

// For every entry and every position 1..naln, pred_ss and iconf become
// those of entry `entry` at the same position (gap positions included);
// the two arrays are allocated first when they are not. An entry outside
// 1..nseq is an IndexError and failure, nothing changed.
void transfer_res_prop(alignment& aln, std::int32_t entry);

}  // namespace trv::transfer_res_prop_module
