// Lifecycle of residue-type entries of a topology.
#include "objects/memory_residue_type.hpp"

#include "objects/entry_arrays.hpp"
#include "objects/memory_array.hpp"

#include <algorithm>
#include <climits>

namespace trv::memory_residue_type {

// One assignment from a default value sets every member, so a member added to residue_type gets
// its creation value here without any change to this routine.
void init_restyp(residue_type& entry) { entry = residue_type{}; }

void alloc1restyp(Array<residue_type, 1>& entries, std::int32_t lo, std::int32_t hi, bool keep,
                  std::string_view routine, std::string_view name, alloc_failure on_failure)
{
  entries.resize(lo, hi, keep, routine, name, on_failure);
}

// Worked: unallocated with count 3 gives 10, and with count 25 gives 25; capacity 10 with count 11
// gives max(11, 15) = 15, and with count 40 gives 40; capacity 12 with count 12 gives 0. The
// product is taken in 64 bits and the result is capped at INT32_MAX.
std::int32_t grown_entry_capacity(std::int32_t ub, std::int32_t count) noexcept
{
  if (ub < 0) return std::max(count, 10);
  if (ub >= count) return 0;
  const std::int64_t half_more = static_cast<std::int64_t>(ub) * 3 / 2;
  return static_cast<std::int32_t>(std::min<std::int64_t>(std::max<std::int64_t>(count, half_more), INT32_MAX));
}

void alloc_natm_restyp(residue_type& entry)
{
  // The bound of charge stands for all four per-atom arrays, which are sized together below.
  const std::int32_t cap = grown_entry_capacity(entry_capacity(entry.charge), entry.natm);
  if (cap == 0) return;
  constexpr std::string_view routine = "alloc_natm_restyp";
  entry.charge.resize(1, cap, true, routine, "charge");
  entry.atiuprt.resize(1, cap, true, routine, "atiuprt");
  entry.atresrt.resize(1, cap, true, routine, "atresrt");
  // The atom dimension of atmmod is the first, so it is the one that grows; the eleven submodel
  // codes stay.
  memory_array::alloc2chr<4>(entry.atmmod, 1, cap, 1, 11, true, routine, "atmmod");
}

void alloc_nic_restyp(residue_type& entry)
{
  // Dimension 2 of ricrt counts IC entries, since dimension 1 is fixed at 1..5.
  const std::int32_t cap = grown_entry_capacity(entry_capacity(entry.ricrt, 2), entry.nic);
  if (cap == 0) return;
  constexpr std::string_view routine = "alloc_nic_restyp";
  memory_array::alloc2real(entry.ricrt, 1, 5, 1, cap, true, routine, "ricrt");
  memory_array::alloc2chr<7>(entry.icart, 1, 4, 1, cap, true, routine, "icart");
}

void dealloc_residue_typ(residue_type& entry)
{
  entry.charge.release();
  entry.ricrt.release();
  entry.bndrt.release();
  entry.angrt.release();
  entry.dihrt.release();
  entry.imprt.release();
  entry.icart.release();
  entry.atiuprt.release();
  entry.atresrt.release();
  entry.atmmod.release();
}

std::int64_t restyp_bytes(const residue_type& e)
{
  using memory_array::mem;
  return mem(e.charge, "", 0) + mem(e.ricrt, "", 0) + mem(e.bndrt, "", 0) + mem(e.angrt, "", 0) +
         mem(e.dihrt, "", 0) + mem(e.imprt, "", 0) + mem(e.icart, "", 0) + mem(e.atiuprt, "", 0) +
         mem(e.atresrt, "", 0) + mem(e.atmmod, "", 0) + static_cast<std::int64_t>(sizeof e.patchrt) + 36;
}

std::int64_t mem1restyp(const Array<residue_type, 1>& entries, std::string_view row, int level)
{
  return mem1entries(entries, row, level, restyp_bytes);
}

}  // namespace trv::memory_residue_type
