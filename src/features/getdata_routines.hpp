// Template data of alignment entries: what the commands derive from the
// structures of an alignment's entries. So far the template test that the
// alignment readers and the sequence databases share, and the records of
// the template-data cache (alnsequence::cache_*).
#pragma once

#include "objects/memory_alignment.hpp"
#include "objects/memory_sequence.hpp"

#include <cstdint>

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

}  // namespace trv::getdata_routines
