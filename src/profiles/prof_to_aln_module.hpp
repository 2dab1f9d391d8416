// The rows of a profile appended to an alignment as new entries.
#pragma once

#include "objects/memory_alignment.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_profile.hpp"

namespace trv::prof_to_aln_module {

// Appends one entry per profile row. The alignment becomes
// max(its length, npos) long (old entries padded with gaps); its comment
// lines are cleared. Each new entry: code, atom-file name and found path
// the row's code; protein type "structure" for rows of type "X", otherwise
// "sequence"; no resolution or R factor (-1); empty name and source;
// residue range texts j1res and j2res right-aligned in 5 columns; one
// blank-named chain holding every residue. Gap and chain-break types are
// no residues (ialn 0) but keep their character in caln.
void prof_to_aln(alignment& aln, const profile& prof, const libraries& libs);

}  // namespace trv::prof_to_aln_module
