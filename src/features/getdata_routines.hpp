// Template data of alignment entries: what the commands derive from the
// structures of an alignment's entries. So far the template test that the
// alignment readers and the sequence databases share.
#pragma once

#include "objects/memory_sequence.hpp"

namespace trv::getdata_routines {

// True when the entry has a structure: the first 80 characters of its
// protein type, in any letter case, contain "structure" ("structureX",
// "STRUCTURE", "xray-structure"). An entry without a protein type has none.
bool sequence_has_structure(const sequence& seq);

}  // namespace trv::getdata_routines
