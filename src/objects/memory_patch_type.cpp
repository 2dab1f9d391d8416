// Lifecycle of patch entries of a topology.
#include "objects/memory_patch_type.hpp"

#include "objects/entry_arrays.hpp"
#include "objects/memory_array.hpp"

namespace trv::memory_patch_type {

// Replaces the whole entry, its residue-type members included, with a default-constructed patch
// entry.
void init_patchtyp(patch_type& entry) { entry = patch_type{}; }

void alloc1patchtyp(Array<patch_type, 1>& entries, std::int32_t lo, std::int32_t hi, bool keep,
                    std::string_view routine, std::string_view name, alloc_failure on_failure)
{
  entries.resize(lo, hi, keep, routine, name, on_failure);
}

void alloc_ndelart_patchtyp(patch_type& entry)
{
  using namespace memory_residue_type;
  // Derives the new capacity from the current delart capacity and ndelart; 0 means delart already
  // fits and is left untouched.
  const std::int32_t cap = grown_entry_capacity(entry_capacity(entry.delart), entry.ndelart);
  if (cap == 0) return;
  entry.delart.resize(1, cap, true, "alloc_ndelart_patchtyp", "delart");
}

void dealloc_patch_type(patch_type& entry)
{
  // The entry is handed to the residue-type release as its base part, so the base arrays go first.
  memory_residue_type::dealloc_residue_typ(entry);
  entry.delart.release();
  entry.delbnd.release();
  entry.deldih.release();
  entry.delang.release();
  entry.delimp.release();
}

namespace {

std::int64_t patchtyp_bytes(const patch_type& e)
{
  using memory_array::mem;
  // The residue-type part as restyp_bytes counts it, the five deletion arrays and a fixed 20.
  return memory_residue_type::restyp_bytes(e) + mem(e.delart, "", 0) + mem(e.delbnd, "", 0) +
         mem(e.deldih, "", 0) + mem(e.delang, "", 0) + mem(e.delimp, "", 0) + 20;
}

}  // namespace

std::int64_t mem1patchtyp(const Array<patch_type, 1>& entries, std::string_view row, int level)
{
  return mem1entries(entries, row, level, patchtyp_bytes);
}

}  // namespace trv::memory_patch_type
