// Expanding an alignment by a grid of model entries: every entry is a copy
// of the last entry (its positions, residues and residue range) named by
// two counters, for the models that a modelling run writes as
// root.B99990001.pdb and the like.
#pragma once

#include "objects/memory_alignment.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace trv::expand_alignment_module {

// range = first1, last1, first2, last2, k. With m the number of entries,
// entries m - k, m - k + 1, ... (so k = -1 appends after entry m and k = 0
// starts by overwriting it) take one counter pair (i, j) each, i from
// first1 to last1 and, within it, j from first2 to last2; nseq becomes
// m + a * b - k - 1 for a and b pairs of the two ranges. Entry e gets:
// code = entry m's code (cut to 40 characters) + "_" + i + j; atom file =
// root + the extension (".B" when it holds the word DEFAULT) + i + j +
// the suffix (counters in at least four digits, io_routines::gennam2);
// protein type "structureM", name and source "model", resolution and R
// factor -1, the residue range texts, residues and positions of entry m,
// and one chain over all residues. Chain identifier, read flag and
// structure flags are left as they are.
//
// Message 354 (the four range bounds) and failure, nothing changed, when a
// range is empty or ends below 0, the alignment has no entry, k is below
// -1 or m - k is below 1, the entry count would pass 2^31 - 1, or the
// longest code would pass 40 characters.
void expand_alignment(alignment& aln, std::span<const std::int32_t, 5> range, std::string_view root,
                      std::string_view extension, std::string_view suffix);

}  // namespace trv::expand_alignment_module
