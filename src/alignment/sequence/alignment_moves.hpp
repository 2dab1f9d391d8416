// Moving an alignment entry from one slot to another, for closing the
// gaps that deleted entries leave. Indices are 1-based slots. Array storage
// is handed over, not copied; C strings are copied. The change counters of
// the coordinates and sequences stay with their slots.
#pragma once

#include "objects/memory_alignment.hpp"

#include <cstdint>

namespace trv::alignment_moves {

// The read and located flags and the atom count and capacity; when src has
// its arrays (tested on acc) they are handed to dst and src keeps none,
// otherwise dst's arrays are released.
void structure_move_(structure& dst, structure& src);
// Counts, capacities, resolution, R factor and range texts; the four
// arrays are handed over (src left with none and capacities 0) and the
// protein type, name and source copied.
void sequence_move_(sequence& dst, sequence& src);
// Every field; dst's C strings replaced by copies of src's.
void alnsequence_move_(alnsequence& dst, const alnsequence& src);
// Entry src into slot dst: its columns of ialn, iconf and pred_ss (when
// allocated), invaln and caln over every position, then its structure,
// sequence and alnsequence as above.
void alignment_move_seq_(alignment& aln, std::int32_t dst, std::int32_t src);
// Releases entry i's sequence arrays and, when it has them, its structure
// arrays (the deletion of an entry).
void release_entry(alignment& aln, std::int32_t i);

}  // namespace trv::alignment_moves
