// The ALIGN command: aligns block 2 of an alignment (entries B + 1..N)
// with block 1 (entries 1..B) by affine-gap dynamic programming through
// the sequence alignment driver (compare_routines::alnseq) and logs a
// parameter report. Beside it, the pieces of report layout that the
// ALIGN, ALIGN2D and MALIGN reports share.
//
// The alignment is rewritten by the driver, which changes nothing when it
// fails; ALIGNMENT mode leaves the pairwise result in the driver's work
// array only (see compare_alnseq.hpp).
#pragma once

#include "alignment/sequence/compare_alnseq.hpp"
#include "objects/memory_alignment.hpp"
#include "objects/memory_libraries.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace trv::align_module {

// Runs ALIGN with the driver settings `settings` (no gap tables, no extra
// scores: those are ALIGN2D's). Checks first: 587 (no entries or no
// positions) and 308 (suboptimal alignments with an offset of 0) fail
// under "align" with the alignment untouched. A block size outside
// 1..N - 1 is warning 276 and block 1 is the first entry alone. An
// alignment of one entry is aligned against an empty block 2: the entry
// stays as it is (compacted in BLOCK mode). On success the report goes
// to the log; a failure of the driver writes none. Returns the score.
float align(alignment& aln, const compare_routines::alnseq_settings& settings, const libraries& libs);

// ---- Report layout shared by the alignment commands ------------------------------

// An integer right-aligned in 12 columns.
std::string int12(std::int32_t value);
// A real in 12 columns with 4 decimals.
std::string real12(float value);
// A logical as "T" or "F" right-aligned in 12 columns.
std::string logical12(bool value);
// The name of a residue-residue matrix file as reports show it: leading
// and trailing blanks removed.
std::string metric_name(std::string_view rr_file);

}  // namespace trv::align_module
