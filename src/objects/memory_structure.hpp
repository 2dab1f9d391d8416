// The template structure of one alignment entry: its atoms (a
// `coordinates` part) and the per-residue data the template-data commands
// derive from them (dihedrals and their classes, main-chain classes,
// neighbours, secondary structure, accessibility, curvature).
//
// A structure lives in the entry array `struc` of an alignment and is
// created, resized and released with it. The per-residue arrays run to the
// residue capacity n of the entry's sequence at the last sizing and are
// allocated together or not at all: `acc` being allocated tells that the
// structure has them.
#pragma once

#include "objects/array.hpp"
#include "objects/memory_coordinates.hpp"
#include "objects/memory_sequence.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trv {

struct structure {
  logical struc_read;               // the entry's structure has been read
  logical lookup_flag = true;       // consulted before the atom file is looked up
  coordinates cd;                   // atoms of the template
  Array<std::int32_t, 2> idihc;     // (1:n, 1:9) class of each dihedral kind
  Array<std::int32_t, 1> imnchw;    // (1:n) main-chain class
  Array<std::int32_t, 1> idsta1;    // (1:n) per-residue tables of the template-data commands
  Array<std::int32_t, 1> idsta2;    // (1:n)
  Array<std::int32_t, 1> neigh;     // (1:n) number of neighbours
  Array<std::int32_t, 2> ineigh;    // (1:50, 1:n) neighbour residues
  Array<std::int32_t, 1> isstruc;   // (1:n) secondary-structure code
  Array<float, 2> dih;              // (1:n, 1:9) dihedral angles, degrees
  Array<float, 1> acc;              // (1:n) accessibility
  Array<float, 1> curvn;            // (1:n) curvature, degrees
};
static_assert(std::is_standard_layout_v<structure>);
static_assert(offsetof(structure, cd) == 8 && offsetof(structure, idihc) == 8 + sizeof(coordinates));

namespace memory_structure {

// Sizes `cd` with residue capacity n, then every per-residue array to n,
// keeping contents.
void alloc_structure(structure& struc, std::int32_t n);
// Releases the coordinates' and the per-residue arrays and clears
// struc_read; lookup_flag stays. Harmless on a structure without arrays.
void dealloc_structure(structure& struc);
// Resizes an array of structures like a one-dimensional array request:
// new elements hold the creation values, kept ones move whole with their
// arrays. Dropped elements must have been released by the caller.
void alloc1struc(Array<structure, 1>& strucs, std::int32_t lo, std::int32_t hi, bool keep,
                 std::string_view routine, std::string_view name, alloc_failure on_failure = alloc_failure::stop);
// Bytes of every element: 4, or with its per-residue arrays the bytes of
// `cd`, of the ten arrays and 4. Row at level 2 or more.
std::int64_t mem1struc(const Array<structure, 1>& strucs, std::string_view row, int level);

}  // namespace memory_structure

namespace alloc_routines {
// Raises the atom capacity of the structure's coordinates to its atom
// count and the residue and chain capacities of the entry's sequence to
// its counts, re-sizes the sequence, then the structure with the
// sequence's residue capacity; memory report when logging is on.
void amaxstructure(structure& struc, sequence& seq);
}  // namespace alloc_routines

}  // namespace trv
