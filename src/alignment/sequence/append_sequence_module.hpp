// Appending an entry made from a text of one-letter codes to an alignment,
// and the two steps it is made of (counting, filling). Also the two small
// entry helpers that the other appending command (sequence_to_ali_module)
// shares: gap padding and the "+N" end-residue text.
//
// In the text, the chain-break code (residues_common::brk1) ends the
// current chain; the gap code (residues_common::gap1) is a position
// without a residue; every other character, a blank inside the text
// included, is one residue whose type is the lowest type of that
// one-letter code in the libraries' table. The text counts up to its last
// non-blank character. A break takes a position (holding the gap code)
// unless the no-break-column switch is on; in memory a break is never a
// residue, only an end of chain in the entry's chain table.
//
// Positions of the new entry behind its own length, and positions of the
// earlier entries behind the old alignment length, read as gaps.
#pragma once

#include "objects/memory_alignment.hpp"
#include "objects/memory_libraries.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace trv::append_sequence_module {

// What a text gives: residues, chains and positions.
struct text_counts {
  std::int32_t nres = 0;
  std::int32_t nseg = 1;
  std::int32_t length = 0;
};

// Counts the text (up to its last non-blank character): nseg is one more
// than the number of breaks, nres the characters that are neither break
// nor gap, length the characters less the breaks when `no_break_column`.
text_counts count_nres_nseg_naln(std::string_view text, bool no_break_column);

// Fills entry `entry` of the alignment and its sequence `seq` (capacities
// already raised to the counts) from the text: chain table, residue types,
// chain identifiers (A-Z, 0-9, a-z, then blank; one chain blank with
// `single_chain_blank`), ialn, caln and invaln over the entry's positions,
// gaps behind them up to the position capacity. A character without a
// residue type is message 375 (its place in the text, 1, the character)
// and failure, before anything is written. The header is not touched.
void string_to_sequence(std::string_view text, sequence& seq, std::int32_t nres, std::int32_t nseg, alignment& aln,
                        std::int32_t entry, bool single_chain_blank, bool no_break_column, const libraries& libs);

// Appends the text as entry nseq + 1: counts, capacities, gap padding of
// the earlier entries when the alignment grows, the fill, then the header:
// range 1 to "+nres" over the first and last chain, protein type
// "sequence", name and source "undefined", empty code and atom file,
// resolution and R factor -1, no structure, read flag set. An unknown
// character fails with 375 and leaves the alignment as it was.
void append_sequence(alignment& aln, std::string_view text, bool single_chain_blank, bool no_break_column,
                     const libraries& libs);

// Positions first..last of entries first_entry..last_entry become gaps
// (residue index 0, the gap code).
void pad_with_gaps(alignment& aln, std::int32_t first, std::int32_t last, std::int32_t first_entry,
                   std::int32_t last_entry);

// The end-residue text of a range of n residues counted from its start:
// "+n".
std::string residue_count_text(std::int32_t n);

}  // namespace trv::append_sequence_module
