// The atoms of a molecule: the `coordinates` part and its lifecycle.
//
// A `coordinates` part has no lifecycle of its own: a `model` (member `cd`)
// and every template `structure` embed one and size it through their own
// operations. The per-residue arrays take their upper bound from the
// residue capacity of the `sequence` of the same molecule, which the sizing
// operation receives. Members are read in place by the embedding program,
// so their order, widths and bounds are fixed below.
#pragma once

#include "objects/array.hpp"
#include "runtime/fixed_text.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trv {

// Atoms 1..natm are real atoms; natm+1..natmtot are the pseudo atoms that
// follow them. The atoms of residue r are iatmr1(r) .. iatmr1(r+1)-1 (the
// last residue up to natm); iresatm is the inverse map.
struct coordinates {
  std::int32_t natm = 0;               // number of atoms
  std::int32_t natmtot = 0;            // atoms including the pseudo atoms
  std::int32_t maxatm = 1;             // upper bound of every per-atom array
  std::int32_t nchange = 1;            // raised by one per coordinates_mark_dirty
  Array<std::int32_t, 1> iresatm;      // (1:maxatm) residue of each atom
  Array<std::int32_t, 1> iatmr1;       // (1:residue capacity) first atom of each residue
  Array<float, 1> occ;                 // (1:maxatm) occupancy
  Array<float, 1> biso;                // (1:maxatm) isotropic temperature factor
  Array<float, 1> x, y, z;             // (1:maxatm) position
  Array<float, 1> atmacc;              // (1:maxatm) accessibility
  Array<FixedText<4>, 1> atmnam;       // (1:maxatm) atom name
  Array<FixedText<2>, 1> element;      // (1:maxatm) element symbol
  Array<std::int32_t, 1> resnum;       // (1:residue capacity) residue number
  Array<FixedText<1>, 1> inscode;      // (1:residue capacity) insertion code
};

static_assert(std::is_standard_layout_v<coordinates>);
static_assert(offsetof(coordinates, nchange) == 12 && offsetof(coordinates, iresatm) == 16);
static_assert(offsetof(coordinates, x) == 304 && offsetof(coordinates, atmnam) == 592);
static_assert(offsetof(coordinates, inscode) == 808 && sizeof(coordinates) == 880);

namespace memory_coordinates {

// Creation values: counts 0, maxatm 1, nchange 1, every array unallocated.
void init_coordinates(coordinates& cd);
// Sizes every array to maxatm (per atom) or `maxres` (per residue),
// keeping contents; new elements are 0 or blanks.
void alloc_coordinates(coordinates& cd, std::int32_t maxres);
// Releases every array; counts and capacities stay.
void dealloc_coordinates(coordinates& cd);
// Bytes of the twelve arrays plus 16; at level 2 or more one report row.
std::int64_t mem1coordinates(const coordinates& cd, std::string_view row, int level);

}  // namespace memory_coordinates

namespace alloc_routines {
// Raises maxatm to natm and sizes the part with the residue capacity of its
// sequence; then the memory report when memory logging is on.
void amaxcoordinates(coordinates& cd, std::int32_t maxres);
}  // namespace alloc_routines

}  // namespace trv
