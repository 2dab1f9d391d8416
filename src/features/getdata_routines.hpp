// Template data of alignment entries: what the commands derive from the
// structures of an alignment's entries. So far the template test that the
// alignment readers and the sequence databases share, and the records of
// the template-data cache (alnsequence::cache_*).
#pragma once

#include "objects/memory_alignment.hpp"
#include "objects/memory_sequence.hpp"

#include <cstdint>
#include <span>

namespace trv::getdata_routines {

// True when the entry has a structure: the first 80 characters of its
// protein type, in any letter case, contain "structure" ("structureX",
// "STRUCTURE", "xray-structure"). An entry without a protein type has none.
bool sequence_has_structure(const sequence& seq);

// The cache record of data kind `kind` (1 coordinates, 2 accessibility,
// 3 neighbours, 4 dihedral angles, 5 secondary structure, 6 main-chain
// bend) of entry `entry`. Recording copies the entry's current residue
// range texts and its found atom-file path into the record, so that the
// kind counts as computed for this header; clearing sets the texts "12@",
// "23@", "#" and "=" and frees the path, so that the record matches no
// header and the kind is computed afresh at its next use.
void setmem(int kind, std::int32_t entry, bool record, alignment& aln);

// Membership of residue i (1..n) in a secondary-structure segment of code
// `code` (1 strand, 2 helix), from the per-residue codes (codes[r - 1] of
// residue r; 1 strand, 2 helix, -1 terminus, -2 kink, 0 none): true when
// the residue has the code, when it is a terminus or a kink right after a
// residue of the code, or when it is a kink right before one. A residue
// outside 1..n, or beyond the codes given, is no member.
bool sstyp(std::span<const std::int32_t> codes, std::int32_t i, std::int32_t n, std::int32_t code);

}  // namespace trv::getdata_routines
