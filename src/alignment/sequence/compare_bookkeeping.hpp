// The bookkeeping of alignment records: the share of compare_routines that
// keeps the two copies of an alignment consistent (residue indices `ialn`
// and characters `caln`, with the reverse index `invaln`, each entry's
// residue types and its chain table), completes the headers of new
// entries, removes empty positions, inserts the gap positions of a
// pairwise result into a block, looks entries up by code, describes a
// freshly read alignment in the log, and holds the two guards that
// alignment commands run first. The kernel is in
// alignment/sequence/compare_routines.hpp, the measures in
// numerics/compare_measures.hpp.
//
// Gap and chain break are the one-letter codes of the library's GAP and
// BRK types (residues_common::gap1 and brk1). In memory a chain break is
// never a position: readers record the chains from the break characters
// (defseg) and then turn the breaks into gaps (clean_breaks).
//
// Nothing here allocates except where said (an entry's residue and chain
// capacities, the position capacity that invaln needs, the prediction
// arrays). Failures write their numbered message and throw trv::Failure.
#pragma once

#include "objects/memory_alignment.hpp"
#include "objects/memory_libraries.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace trv::compare_routines {

// ---- Guards --------------------------------------------------------------------

// Fails with message 587 under `routine` when the alignment has no entry
// or no position.
void require_alignment(const alignment& aln, std::string_view routine);
// Fails with message 308 (the offset) under `routine` when suboptimal
// alignments are asked for (n_subopt > 0) with an offset of exactly 0.
void check_subopt(std::int32_t n_subopt, float subopt_offset, std::string_view routine);

// ---- Headers and chains -----------------------------------------------------------

// Entries first_new..nseq: protein type `prottyp`, name and source
// "undefined", resolution and R factor -1.0, atom file the entry's code
// or, when element e of `atom_files` (indexed by entry number) exists and
// is not blank, that element. With `full_range` the residue range becomes
// FIRST "@" to LAST with a blank end chain. The code is not touched.
void defaln(bool full_range, std::string_view prottyp, alignment& aln, std::int32_t first_new,
            std::span<const std::string_view> atom_files);

// The chain tables of entries first..last from the break characters of
// `caln` and the residues of `ialn`: a break after at least one residue
// of the current chain closes it; breaks before the first residue, after
// the last one or directly after another break start no chain; an entry
// without residues ends with nseg 0. Chain 1 gets the entry's start-chain
// text as its identifier. (The argument order, last before first, is the
// one the callers use.)
void defseg(alignment& aln, std::int32_t last, std::int32_t first);

// In entries 1..n, every chain-break character of positions 1..naln
// becomes the gap character.
void clean_breaks(alignment& aln, std::int32_t n);

// ---- Empty positions ------------------------------------------------------------

// Removes the positions where none of entries 1..n holds a character other
// than the gap character or a blank (whatever `ialn` holds there); naln
// becomes the number kept, and positions naln+1..clear_limit of entries
// 1..n read as gaps (index 0, the gap character). invaln and the residue
// data are left to ninvtyp.
void rmempty(alignment& aln, std::int32_t clear_limit, std::int32_t n);
// Each of entries 1..n separately loses every gap character (a blank
// counts as a residue here) and stands left-aligned; positions behind its
// residues up to clear_limit read as gaps. naln is not reduced.
void rm2empty(alignment& aln, std::int32_t clear_limit, std::int32_t n);
// Removes the positions 1..length of the index array `a` (positions
// 1..ld, entries 1..n) where no entry has a residue (> 0); `length`
// becomes the number kept and positions behind it up to ld are cleared.
// With a map (at least ld elements), map[p - 1] is the new position of old
// position p, 0 for a removed one.
void rm3empty(Array<std::int32_t, 2>& a, std::int32_t ld, std::int32_t n, std::int32_t& length,
              std::span<std::int32_t> map = {});

// Inserts an all-gap position into the block `a` (entries 1..n, positions
// 1..ld, length `length`) before every position j of the pairwise result
// whose gap column value gap_column[j - 1] is 0; a shift never writes
// beyond position ld. When the block's length then differs from the
// pairwise length (gap_column.size()), message 247 (the block's length,
// the pairwise length) and failure; the insertions made stay.
void disperse(std::span<const std::int32_t> gap_column, Array<std::int32_t, 2>& a, std::int32_t ld,
              std::int32_t n, std::int32_t& length);

// ---- Rebuilding one copy from the other --------------------------------------------

// The one-letter code of the library's gap type (libs.igaptyp).
char gap_code(const libraries& libs);

// For entries 1..n: nres (the index at the last residue position),
// invaln and irestyp (the type of each residue's character) from ialn and
// caln; the residue capacity grows when needed, and so does the position
// capacity when nres passes it (invaln is sized by positions).
void ninvtyp(alignment& aln, std::int32_t n, const libraries& libs);
// Reverse index of an index array: reverse(1..ld, e) cleared for entries
// 1..n, then reverse(r, e) = p for every position p <= npos holding
// residue r > 0.
void ninvtyp2(const Array<std::int32_t, 2>& a, std::int32_t ld, Array<std::int32_t, 2>& reverse, std::int32_t npos,
              std::int32_t n);
// Characters from indices, over positions 1..naln and entries 1..nseq: a
// gap (index < 1) becomes the gap type's one-letter code, a residue the
// code of its type ("." outside the table), with invaln set (not cleared
// first; a residue index past the position capacity raises it).
void rstaln(alignment& aln, const libraries& libs);
// The same rebuild on caller arrays (index array a, positions 1..npos,
// entries 1..n): a gap writes the gap type's one-letter code into
// out(p, e), a residue r its own text residue_text(r, e) and sets
// reverse(r, e) = p.
template <std::size_t L>
void rstaln2(const Array<std::int32_t, 2>& a, std::int32_t n, std::int32_t npos,
             const Array<FixedText<L>, 2>& residue_text, Array<std::int32_t, 2>& reverse, Array<FixedText<L>, 2>& out,
             const libraries& libs)
{
  const char gap[1] = {gap_code(libs)};
  for (std::int32_t e = 1; e <= n; ++e) {
    for (std::int32_t p = 1; p <= npos; ++p) {
      const std::int32_t r = a(p, e);
      if (r < 1) {
        out(p, e) = std::string_view(gap, 1);
      } else {
        out(p, e) = residue_text(r, e);
        reverse(r, e) = p;
      }
    }
  }
}

// ---- Entries, prediction arrays and the log ------------------------------------------

// Index of the first entry whose code is exactly `code` without trailing
// blanks (case counts); 0 when none.
std::int32_t find_aln_code(std::string_view code, const alignment& aln);

// Allocates iconf and pred_ss to the capacities unless iconf exists.
void allocate_aln_predss(alignment& aln);

// The description of an alignment read from `file_name` to the log, at
// note level: the file, the number of positions and one line per entry
// (index, code, residues, chains, atom file, name).
void descaln(std::string_view file_name, const alignment& aln);

// Splits "residue:chain" at its first colon into the two texts (each cut
// and blank-padded to its own length). Without a colon after the first
// character: message 287 (the text) and failure, outputs unchanged.
void rngchn(std::span<char> chain, std::span<char> residue, std::string_view text);

}  // namespace trv::compare_routines
