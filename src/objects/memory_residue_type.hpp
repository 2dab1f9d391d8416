// The residue-type entry of a topology: one RESI entry of a residue
// topology file, with its atoms, bonded lists and internal coordinates.
//
// An entry lives in the `restyp` array of a `topology` (and is the first
// part of every `patch_type`). Its per-atom and IC arrays grow through
// alloc_natm_restyp and alloc_nic_restyp (a tenth of the work for the first
// few atoms, half as much again after that); its four bonded lists are
// grown by the topology reader. Moving an entry (when its array is
// resized) moves its arrays with it.
#pragma once

#include "objects/array.hpp"
#include "runtime/fixed_text.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace trv {

struct residue_type {
  std::int32_t natm = 0;            // number of atoms
  Array<float, 1> charge;           // (atom capacity) partial charges
  float totchg = 0.0f;              // total charge of the RESI or PRES line
  Array<float, 2> ricrt;            // (1:5, IC capacity) values of each IC entry
  std::int32_t nang = 0;
  std::int32_t nbnd = 0;
  std::int32_t ndih = 0;
  std::int32_t nic = 0;
  std::int32_t nimp = 0;
  std::int32_t iname = 0;           // id of the entry's name in residues_common::strpool
  logical defined;                  // defined by a RESI line
  Array<FixedText<7>, 2> bndrt;     // (1:2, bond capacity)
  Array<FixedText<7>, 2> angrt;     // (1:3, angle capacity)
  Array<FixedText<7>, 2> dihrt;     // (1:4, dihedral capacity)
  Array<FixedText<7>, 2> imprt;     // (1:4, improper capacity)
  Array<FixedText<7>, 2> icart;     // (1:4, IC capacity)
  Array<FixedText<6>, 1> atiuprt;   // (atom capacity) atom names
  Array<FixedText<4>, 1> atresrt;   // (atom capacity) CHARMM atom types
  Array<FixedText<4>, 2> atmmod;    // (atom capacity, 1:11) per-submodel atom codes
  FixedText<4> patchrt[2] = {FixedText<4>(std::string_view("NONE")),
                             FixedText<4>(std::string_view("NONE"))};  // FIRS, LAST patches
};
static_assert(std::is_standard_layout_v<residue_type>);
static_assert(offsetof(residue_type, patchrt) == 936 && sizeof(residue_type) == 944);

namespace memory_residue_type {

// The creation values: counts 0, charge 0.0, no arrays, name id 0, not
// defined, default patches "NONE". Arrays the entry held are released.
void init_restyp(residue_type& entry);

// Resizes an array of entries to lo..hi like a one-dimensional array
// request: new entries hold the creation values, kept entries move whole
// with their arrays. Entries that the new bounds drop must have been
// released (dealloc_residue_typ) by the caller.
void alloc1restyp(Array<residue_type, 1>& entries, std::int32_t lo, std::int32_t hi, bool keep,
                  std::string_view routine, std::string_view name,
                  alloc_failure on_failure = alloc_failure::stop);

// Makes the per-atom arrays (charge, atiuprt, atresrt, atmmod) hold `natm`
// atoms: the first capacity is max(natm, 10), later ones max(natm, 3/2 of
// the old); nothing happens while the capacity suffices.
void alloc_natm_restyp(residue_type& entry);
// The same rule for the IC arrays (ricrt, icart) and `nic`.
void alloc_nic_restyp(residue_type& entry);

// Releases the entry's ten arrays; the counts stay.
void dealloc_residue_typ(residue_type& entry);

// Bytes of every entry of the array: its ten arrays, `patchrt` and 36 for
// the scalars. At level 2 or more also the row "name s 1 <entries>
// Size=<largest entry> Bytes".
std::int64_t mem1restyp(const Array<residue_type, 1>& entries, std::string_view row, int level);
// Bytes of one entry as mem1restyp counts them.
std::int64_t restyp_bytes(const residue_type& entry);

// The capacity rule shared by the growth operations of entries, given the
// current capacity (entry_capacity) and the count: 0 while the capacity
// suffices, else the new capacity.
std::int32_t grown_entry_capacity(std::int32_t capacity, std::int32_t count) noexcept;

// Upper bound of dimension d of an entry's array (0 when it is empty), or
// -1 while it is unallocated.
template <class A>
std::int32_t entry_capacity(const A& a, int d = 1) noexcept
{
  if (!a.allocated()) return -1;
  return a.extent(d) > 0 ? a.ubound(d) : 0;
}

}  // namespace memory_residue_type
}  // namespace trv
