// Comparison of an alignment A of two sequences with a reference alignment
// A2 of the same two sequences (entries 1 and 2 of each).
//
// For every residue i of sequence 1, p(i) is its partner in A and q(i) its
// partner in A2 (residue indices of sequence 2, 0 facing a gap). The report
// counts, for all residues, for the core residues of A2 (those in runs of
// at least 3 consecutive positions where both sequences have residues) and
// for the rest: the pairs of A2, the shift |p - q| of the residues paired
// in both (0..9, and 10 for 10 or more), the pairs of A that A2 leaves
// unpaired and the pairs of A2 that A leaves unpaired. The result is
// 100 x (residues paired alike) / (pairs of A2, at least 1).
#pragma once

#include "objects/memory_alignment.hpp"

namespace trv::compare_alignments_module {

// Writes the report to the log and returns the result. Fails (message,
// then trv::Failure; nothing reported) with 352 (different entry counts),
// 351 (an entry's residue count differs; I1 the entry), 350 (a residue type
// differs). Both hold the same number of entries other than 2: warning 315,
// entries 1 and 2 are used; with fewer than two (one, or none past the
// caller's checks) nothing is compared: every count and the result are 0.
float compare_alignments(const alignment& a, const alignment& a2);

}  // namespace trv::compare_alignments_module
