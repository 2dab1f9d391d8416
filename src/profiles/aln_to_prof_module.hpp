// An alignment as the rows of a profile: one row per entry, in entry order.
#pragma once

#include "objects/memory_alignment.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_profile.hpp"

namespace trv::aln_to_prof_module {

// Replaces nseq, npos and rows 1..nseq of the profile by the alignment's
// entries: residue types (igaptyp at gaps), protein type "X" for an entry
// with a structure and "S" otherwise, the code cut to 40 characters
// (warning 416 when longer), iprofile 0, i1res 1, i2res and nres the
// entry's residue count, j1res, j2res, neqv, fid and evalue 0. iter and
// the profile's settings keep their values; rows beyond nseq too.
// An alignment without entries or positions: 587 and a failure, the
// profile unchanged. Residue types outside 1..igaptyp: warning 652.
void aln_to_prof(profile& prof, const alignment& aln, const libraries& libs);

}  // namespace trv::aln_to_prof_module
