// Queries on the residue topology of a `libraries` object and on the
// covalent connectivity of a model, which other subsystems ask before they
// work on a model. Nothing here changes anything.
//
// Two residues are bonded when an atom of the first has a bond partner among
// the atoms of the second in the model's partner table (natc, iatc), as the
// last patch_module::autgen left it; before the first autgen of a model no
// two residues are bonded. Residue arguments are model residue indices
// 1..nres: the callers guarantee it.
#pragma once

#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "objects/memory_sequence.hpp"

namespace trv::topology_routines {

// True when residue type t has a topology entry with at least one atom.
bool topology_available(int t, const libraries& libs);

// Residues of `seq` whose type has a topology entry with two or more atoms.
int count_residues_with_topology(const sequence& seq, const libraries& libs);

// True when an atom of residue r1 has a bond partner among the atoms of r2.
bool residues_bonded(const model& mdl, int r1, int r2);

// The first residue r of first..last - 1 bonded to r + 1; `last` when none
// (also when first >= last).
int get_connected_chain_start(const model& mdl, int first, int last);
// The last residue r of last down to first + 1 bonded to r - 1; `first`
// when none (also when first >= last).
int get_connected_chain_end(const model& mdl, int first, int last);
// Length of the run of consecutively bonded residues from `start` on, not
// beyond `last` (1 when start is not bonded to its successor).
int get_connected_chain_len(const model& mdl, int start, int last);

// The longest run of consecutively bonded residues in first..last: its
// first residue and length (the first of equally long runs; first and 1
// for an empty or one-residue range).
struct residue_run {
  int start = 0;
  int length = 1;
};
residue_run find_longest_residue_chain(const model& mdl, int first, int last);

}  // namespace trv::topology_routines
