// The patch entry of a topology: one PRES entry of a residue topology file.
// It is a residue-type entry (the patch's own atoms, bonded lists and
// internal coordinates) followed by the lists of what the patch deletes,
// so a patch entry can be handed to any procedure that reads a
// residue_type. Deleted dihedrals come before deleted angles, in the
// counts as in the lists.
#pragma once

#include "objects/memory_residue_type.hpp"

namespace trv {

struct patch_type : residue_type {
  std::int32_t ndelart = 0;
  std::int32_t ndelbnd = 0;
  std::int32_t ndeldih = 0;
  std::int32_t ndelang = 0;
  std::int32_t ndelimp = 0;
  Array<std::int32_t, 1> delart;   // (delete capacity) ids of deleted atom names in residues_common::strpool
  Array<FixedText<7>, 2> delbnd;   // (1:2, n)
  Array<FixedText<7>, 2> deldih;   // (1:4, n)
  Array<FixedText<7>, 2> delang;   // (1:3, n)
  Array<FixedText<7>, 2> delimp;   // (1:4, n)
};

namespace memory_patch_type {

// The creation values of a residue-type entry, deletion counts 0 and no
// deletion lists. Arrays the entry held are released.
void init_patchtyp(patch_type& entry);

// As memory_residue_type::alloc1restyp, for patch entries.
void alloc1patchtyp(Array<patch_type, 1>& entries, std::int32_t lo, std::int32_t hi, bool keep,
                    std::string_view routine, std::string_view name,
                    alloc_failure on_failure = alloc_failure::stop);

// Makes `delart` hold `ndelart` atoms (the growth rule of alloc_natm_restyp).
void alloc_ndelart_patchtyp(patch_type& entry);

// Releases the residue-type arrays, then delart, delbnd, deldih, delang, delimp.
void dealloc_patch_type(patch_type& entry);

// Bytes of every entry: the residue-type part as mem1restyp counts it, the
// five deletion arrays and 20 for the deletion counts; row as mem1restyp.
std::int64_t mem1patchtyp(const Array<patch_type, 1>& entries, std::string_view row, int level);

}  // namespace memory_patch_type
}  // namespace trv
