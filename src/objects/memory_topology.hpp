// The residue topology library of a `libraries` record: one entry per
// residue type (RESI), one per patch (PRES), the masses and elements of the
// CHARMM atom types, and the pool of patch names whose ids index the patch
// entries.
//
// The topology is a part of its `libraries` record and takes its residue-
// type and atom-type capacities from it (maxrestyp, maxatmtyp); its own
// capacity is that of the patch entries. Shrinking a capacity releases the
// dropped entries' arrays before the entry array shrinks.
#pragma once

#include "objects/memory_patch_type.hpp"
#include "objects/memory_residue_type.hpp"
#include "runtime/cstring_routines.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace trv {

struct libraries;

struct topology {
  std::int32_t submodel = 3;         // radius set (column of vdwcnt) used for atom radii
  std::int32_t maxrestop = 0;        // highest residue type with a topology entry
  std::int32_t nfilesread = 0;       // topology files read since the last reset
  std::int32_t nsubmodels = 0;       // 0: no topology read
  logical autoang;                   // angles generated automatically (set by the reader)
  logical autodih;                   // dihedrals generated automatically (set by the reader)
  std::int32_t npatchtyp = 0;        // patch entries in use
  std::int32_t maxpatchtyp = 1;      // upper bound of patchtyp
  Array<residue_type, 1> restyp;     // (1:maxrestyp of the libraries) by residue type
  Array<patch_type, 1> patchtyp;     // (1:maxpatchtyp) by id of the name in patchnames
  Array<float, 1> amrt;              // (1:maxatmtyp) mass of each atom type
  Array<FixedText<2>, 1> element;    // (1:maxatmtyp) element of each atom type
  strpool* patchnames = nullptr;     // patch names; id = index in patchtyp
};
static_assert(std::is_standard_layout_v<topology>);
static_assert(offsetof(topology, restyp) == 32 && offsetof(topology, patchnames) == 320);

namespace memory_topology {

// Creation values, a new empty pool of patch names, then alloc_topology.
void init_topology(topology& top, const libraries& libs);
// Sizes amrt and element to maxatmtyp, restyp to maxrestyp and patchtyp to
// maxpatchtyp, keeping contents; entries beyond a lowered capacity release
// their arrays first.
void alloc_topology(topology& top, const libraries& libs);
// Releases every entry of both entry arrays, the entry arrays, amrt,
// element and the pool of patch names.
void dealloc_topology(topology& top);
// Bytes of both entry arrays, amrt and element plus 32; row at level 2 or more.
std::int64_t mem1topology(const topology& top, std::string_view row, int level);

}  // namespace memory_topology
}  // namespace trv
