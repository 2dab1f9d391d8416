// Writing alignments: the alignment write command and the writers of its
// layouts, PIR and FASTA (wrpir), PAP and INSIGHT blocks (wrpap) and
// QUANTA position lines (wrqnt, with the segment names of newsegnam). The
// block and position writers are in write_alignment_layouts.cpp.
//
// In memory a chain break is never a position (the reader turns breaks
// into gaps and keeps the chains in each entry's chain table). The command
// therefore writes from a scratch copy of the position arrays in which
// every chain boundary is an explicit break column: the gap that follows a
// chain's last residue becomes the break character, and where the next
// chain follows directly a column is inserted (a gap in every other
// entry). The alignment itself keeps its length, characters and entries;
// only its position capacity may grow (by 20 when a column is inserted at
// full capacity).
//
// The writers also serve other commands with arrays of their own: the
// chain-file writer calls wrpir with one entry, the segment-matching and
// sequence-search commands call wrpap. Cells are one character per
// position and entry, position fastest: cell (p, e) is cells[(p - 1) +
// (e - 1) * ld]. Failures write their message and throw trv::Failure;
// lines written before a failure stay in the file.
#pragma once

#include "objects/memory_alignment.hpp"
#include "objects/memory_libraries.hpp"
#include "runtime/fixed_text.hpp"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

struct trv_file;

namespace trv::write_alignment_module {

// The command's scratch copy of the position arrays; its capacity follows
// the alignment's position capacity, `length` counts the positions in use
// (the alignment length plus the inserted break columns).
struct aln_copy {
  Array<std::int32_t, 2> ialn2;    // (capacity, entries) residue index, 0 for a gap or break
  Array<std::int32_t, 2> invaln2;  // (capacity, entries) position of each residue
  Array<float, 1> alnacc2;         // (capacity)
  Array<float, 2> prof2;           // (capacity, 4)
  Array<FixedText<1>, 2> caln2;    // (capacity, entries)
  std::int32_t length = 0;
  // For each position of the copy, the alignment position it came from;
  // 0 for an inserted break column.
  std::vector<std::int32_t> source;
};

// Sizes the five arrays of the copy to `capacity` positions and `nseq`
// entries, keeping contents (new space 0, blanks in caln2).
void alloc_aln2(aln_copy& copy, std::int32_t capacity, std::int32_t nseq);

// The copy of the alignment's arrays with every chain boundary of every
// entry made an explicit break column (the alignment's position capacity
// grows by 20 whenever a column is inserted at full capacity).
void make_copy_with_breaks(alignment& aln, aln_copy& copy);

// The settings of the block layouts beyond the arrays.
struct block_settings {
  bool to_log = false;             // lines go to the log (trimmed), not to the file
  bool block = false;              // conservation within blocks of entries
  std::int32_t block_size = 0;     // entries per block (< 1: every column conserved)
  std::string_view features = "";  // ALIGNMENT_FEATURES words
  bool insight = false;            // INSIGHT instead of PAP
};

// The words of ALIGNMENT_FEATURES.
inline constexpr std::string_view feature_words =
    "ACCURACY HELIX BETA ACCESSIBILITY STRAIGHTNESS CONSERVATION INDICES GAPS PRED_SS CONF_SS";

// Writes an alignment in the format `format` (ALIGNMENT_FORMAT: one of
// PIR, FASTA, QUANTA, INSIGHT, PAP; anything else is the option parser's
// error before anything is written). `block`, `block_size` and `features`
// serve the block layouts, whose features text is parsed only for them.
// An alignment without entries is message 587 (nothing written).
void write_alignment(trv_file* fh, std::string_view format, alignment& aln, bool block, std::int32_t block_size,
                     std::string_view features, const libraries& libs);

// PIR or FASTA: the comment lines first (PIR only, trimmed), then per
// entry ">P1;code" and the header line (PIR, after an empty line) or
// ">code" (FASTA), and the characters in lines of 75, PIR's last line
// ending in "*". Throws after a write error recorded by the header lines.
void wrpir(trv_file* fh, std::span<const FixedText<1>> cells, std::int32_t ld, std::int32_t nseq, std::int32_t npos,
           std::span<const alnsequence> entries, std::span<const sequence> seqs,
           std::span<const std::string_view> comments, bool fasta);

// PAP or INSIGHT blocks of `npos` positions of entries 1..nseq (codes
// from aln.alnseq; the prediction rows from aln.pred_ss and aln.iconf of
// entry 1). `alnacc` holds one value per position, `prof` four per
// position (ld apart). `source_positions`, when given, maps each position
// of the cells to the alignment position whose predictions it shows (0:
// none). Fails with the option parser's message for bad features, and
// after a write error recorded behind a sequence line.
void wrpap(trv_file* fh, const alignment& aln, std::int32_t nseq, std::int32_t ld, std::span<const FixedText<1>> cells,
           std::int32_t npos, std::span<const float> alnacc, std::span<const float> prof, const libraries& libs,
           const block_settings& settings, std::span<const std::int32_t> source_positions = {});

// QUANTA: one "MOL  <atom file>.msf" line per entry, then for every
// position one line per group of four entries, each slot the residue name,
// segment name and residue number, "*   *" for a gap. A start residue that
// is not a number is message 314 (numbering from 1). Throws after a write
// error recorded behind a header line.
void wrqnt(trv_file* fh, std::span<const std::int32_t> indices, std::span<const FixedText<1>> cells,
           std::int32_t nseq, std::int32_t ld, std::span<const sequence> seqs, std::int32_t npos,
           std::span<const alnsequence> entries, const libraries& libs);

// The segment name of a chain: the first character of the chain
// identifier when it is not blank, else "@" when the chain text is not
// blank, else a blank.
char newsegnam(std::string_view chain, std::string_view segid);

}  // namespace trv::write_alignment_module
