// The MALIGN command: progressive multiple sequence alignment. Entries
// 1..B (B = ALIGN_BLOCK, at least 1, at most N) stay aligned as they are;
// each later entry, in entry order, is aligned as a plain sequence (its
// residues; its former gaps play no part) against the block of all
// entries before it by affine-gap dynamic programming
// (compare_routines::align_lingp), and then joins the block. No guide tree:
// the result follows the entry order.
//
// Score of block position i against residue r of the entry k being added
// (distseq): the mean over the block entries m = 1..k - 1 of W(t, u_m),
// W the 21 x 21 residue-residue matrix, t the residue type of r and u_m
// the type of entry m's residue at i, the gap type g for a gap; types
// above g (and below 1) count as g.
//
// Checks, the alignment untouched on failure: 932 a libraries gap type
// outside 1..21, 587 no entries or positions, 316 OFF_DIAGONAL not larger
// than OVERHANG, the matrix reader's messages. The whole alignment is then
// compacted (positions without residues removed). Failures while entries
// are added keep the entries added so far, and caln and invaln are
// rebuilt only on success: 695 a block without positions ("block 1") or
// an entry without residues (its code), 247 a block that does not fit the
// result. On success the report goes to the log.
#pragma once

#include "objects/array.hpp"
#include "objects/memory_alignment.hpp"
#include "objects/memory_libraries.hpp"

#include <cstdint>
#include <string_view>

namespace trv::malign_module {

struct settings {
  std::string_view rr_file;         // residue-residue matrix ("#SIMILARITY" or "#DISTANCE")
  std::int32_t off_diagonal = 100;  // band width; must exceed overhang
  std::int32_t overhang = 0;        // end-gap allowance
  bool local = false;
  float matrix_offset = 0.0f;       // added to the scores in local mode
  std::int32_t align_block = 1;     // B
  float gap_open = 0.0f, gap_extend = 0.0f;
};

void malign(alignment& aln, const settings& s, const libraries& libs);

// The distseq score of block position i (entries 1..k - 1 of aln.ialn)
// against residue r of entry k, with W(1..21, 1..21) and gap type g.
float distseq(const alignment& aln, std::int32_t i, std::int32_t k, std::int32_t r, const Array<float, 2>& w,
              std::int32_t g);

}  // namespace trv::malign_module
