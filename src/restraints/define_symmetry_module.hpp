// Symmetry restraints: pairs of equivalent atoms, taken from two equally
// long lists, grouped into segments (objects/memory_symmetry.hpp).
#pragma once

#include "objects/memory_symmetry.hpp"

#include <span>

namespace trv::define_symmetry_module {

// Appends the pairs (atoms1(k), atoms2(k)) with `weight`. `add` false
// first clears the definition; `continue_segment` false opens a new
// segment (continuing when there is none opens segment 1 at pair 1).
// Lists of different lengths give message 595 (both lengths) and ierr 1
// with nothing changed; otherwise message 645 (segments, pairs), ierr 0.
void define_symmetry(symmetry& sym, std::span<const int> atoms1, std::span<const int> atoms2, bool add,
                     bool continue_segment, float weight, int& ierr);

// Opens a segment at the next pair and returns that pair's index
// (natmsym + 1).
int new_symmetry_seg(symmetry& sym);

// Room for `n` more pairs: when natmsym + n exceeds the capacity, it
// grows to max(natmsym + n, `grown`), contents kept.
void reserve_symmetry_pairs(symmetry& sym, int n, int grown);

}  // namespace trv::define_symmetry_module
