// Sheet restraints: the N-O hydrogen bonds (group 8, sd 0.14 Angstrom) of
// two paired strands, given by the atoms of their first hydrogen bond and a
// signed count; appended to the restraint set and picked.
#pragma once

#include "objects/memory_model.hpp"

namespace trv::r_sheet_module {

// p and q (atom numbers, 1-based) are an N and an O of residues r1 and r2
// (433 otherwise); n > 0 pairs parallel strands (mean 2.92, message 434),
// n <= 0 antiparallel ones (2.91, message 435). Appends p-q, then |n| - 1
// further bonds: each step moves the residues (parallel: r2 on by 2 after
// an N of r1, r1 on by 2 after an O of r1; antiparallel: r1 on by 2 and r2
// back by 2 after an O of r1) and pairs the other atoms (N of r1 with O of
// r2, or O of r1 with N of r2); a missing atom skips that bond. The atoms
// must lie in 1..natm and every residue of the walk in 1..nres (757),
// checked before anything is appended.
void r_sheet(int p, int q, int n, model& mdl);

}  // namespace trv::r_sheet_module
