// Editing an alignment: trimming the ends of chosen entries (the edited
// entries) where too few of the other chosen entries (the base entries)
// have residues.
//
// Within a range of positions, the covered stretch begins at the first
// position by which at least N base entries have held a residue (scanning
// up from the start of the range) and ends at the first position, scanning
// down from the end, by which N base entries have held one; a stretch that
// is never reached is the whole range. Widened by the overhang, the stretch
// is what the edited entries keep of the range: their residues before and
// after it become gaps. Each edited entry then has its residues renumbered
// from 1 in position order and its chain table lowered to match (a chain
// left without residues is dropped from the table); an entry with a
// structure gets the residue range of its header from its atom file: the
// number, insertion code and whole chain identifier of its first and last
// kept residues. Positions where every entry holds a gap are removed and
// the residue data rebuilt.
//
// The atom files are read before anything changes: a failure there leaves
// the alignment as it was.
#pragma once

#include "objects/memory_alignment.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_libraries.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace trv::edit_alignment_module {

// Residues of the first edited entry removed before and after the kept
// stretch of a range.
struct removed_residues {
  std::int32_t start = 0;
  std::int32_t end = 0;
};

// Selects the entries and edits the whole alignment once, or each chain of
// the single edited entry in turn (`by_chain`), storing one pair of removal
// counts per range edited in `result`; returns the number of integers
// stored.
//
// Edited list: "all" (a word of the first code, any case) is every entry,
// "last" the last entry; otherwise the entries of the first min(nseq,
// codes) codes, in order. Base list: "all", "rest" (every entry not
// edited, in order) or the entries of all the codes given. Codes that name
// no entry are skipped silently and repeated entries counted once. A
// negative `min_base` stands for the number of base entries.
//
// With no edited entry nothing changes (whole mode: the pair (0, 0)). By
// chain, more than one edited entry is message 509 and an entry with a
// structure message 510. A result array too small for two integers per
// range (per chain of the entry by chain) is a ValueError. All three fail
// before anything changes, as do the atom-file failures of the range edit.
std::int32_t edit_alignment(alignment& aln, std::int32_t overhang, const io_data& io,
                            std::span<const std::string_view> edited_codes,
                            std::span<const std::string_view> base_codes, std::int32_t min_base, bool by_chain,
                            std::span<std::int32_t> result, const libraries& libs);

// Edits positions first..last (within 1..naln) of the edited entries
// against the base entries (entry indices), with at least `min_base` base
// entries and `overhang` positions of slack. The atom file of an edited
// entry with a structure is looked up in io.atom_dirs and read over the
// entry's header range; when it holds fewer residues than the kept ones
// need, message 648 and failure.
removed_residues edit_alignment_range(alignment& aln, std::int32_t first, std::int32_t last,
                                      std::span<const std::int32_t> edited, std::span<const std::int32_t> base,
                                      std::int32_t min_base, std::int32_t overhang, const io_data& io,
                                      const libraries& libs);

}  // namespace trv::edit_alignment_module
