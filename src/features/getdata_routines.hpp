// Template data of alignment entries: what the commands derive from the
// structures of an alignment's entries. So far the template test that the
// alignment readers and the sequence databases share.
#pragma once

#include "objects/memory_sequence.hpp"

#include <cstdint>
#include <span>

namespace trv::getdata_routines {

// True when the entry has a structure: the first 80 characters of its
// protein type, in any letter case, contain "structure" ("structureX",
// "STRUCTURE", "xray-structure"). An entry without a protein type has none.
bool sequence_has_structure(const sequence& seq);

// Membership of residue i (1..n) in a secondary-structure segment of code
// `code` (1 strand, 2 helix), from the per-residue codes (codes[r - 1] of
// residue r; 1 strand, 2 helix, -1 terminus, -2 kink, 0 none): true when
// the residue has the code, when it is a terminus or a kink right after a
// residue of the code, or when it is a kink right before one. A residue
// outside 1..n, or beyond the codes given, is no member.
bool sstyp(std::span<const std::int32_t> codes, std::int32_t i, std::int32_t n, std::int32_t code);

}  // namespace trv::getdata_routines
