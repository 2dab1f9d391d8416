// The symmetry restraint definition of a model: pairs of equivalent atoms
// with weights, grouped in segments. The `symmetry` part (member `sym` of a
// `model`) and its lifecycle; the symmetry definition command fills it.
// Members are read in place; their order and widths are fixed.
#pragma once

#include "objects/array.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trv {

struct symmetry {
  std::int32_t natmsym = 0;            // number of equivalent atom pairs (never above maxatmsym)
  std::int32_t maxatmsym = 1;          // pair capacity
  std::int32_t nsegsym = 0;            // number of symmetry segments
  std::int32_t maxsegsym = 1;          // segment capacity
  Array<float, 1> wghsym;              // (1:maxatmsym) weight of each pair
  Array<std::int32_t, 1> isegsym;      // (1:maxsegsym) first pair of each segment
  Array<std::int32_t, 1> iatsym1;      // (1:maxatmsym) first atom of each pair
  Array<std::int32_t, 1> iatsym2;      // (1:maxatmsym) second atom of each pair
};

static_assert(std::is_standard_layout_v<symmetry>);
static_assert(offsetof(symmetry, wghsym) == 16 && offsetof(symmetry, iatsym2) == 232 && sizeof(symmetry) == 304);

namespace memory_symmetry {

// Creation values: counts 0, capacities 1, arrays unallocated.
void init_symmetry(symmetry& sym);
// Sizes the pair arrays to maxatmsym and isegsym to maxsegsym, keeping
// contents.
void alloc_symmetry(symmetry& sym);
// Releases the arrays (isegsym last); counts and capacities stay.
void dealloc_symmetry(symmetry& sym);
// Bytes of the four arrays plus 16; at level 2 or more one report row.
std::int64_t mem1symmetry(const symmetry& sym, std::string_view row, int level);

}  // namespace memory_symmetry

namespace alloc_routines {
// Raises maxatmsym to natmsym and maxsegsym to nsegsym and sizes the part;
// then the memory report when memory logging is on.
void amaxsymmetry(symmetry& sym);
}  // namespace alloc_routines

}  // namespace trv
