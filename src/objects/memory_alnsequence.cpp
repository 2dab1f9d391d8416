// Lifecycle of the per-entry header data of alignments.
#include "objects/memory_alnsequence.hpp"

#include "objects/entry_arrays.hpp"

namespace trv::memory_alnsequence {

// Assigning a brace-initialized record applies the member defaults. `filled`, which has none, is
// value-initialized, and the old C string pointers are overwritten without being freed.
void init_alnsequence(alnsequence& entry) { entry = alnsequence{}; }

void dealloc_alnsequence(alnsequence& entry)
{
  cstring_free_(entry.code);
  cstring_free_(entry.atom_file);
  cstring_free_(entry.found_file);
  // All six cache slots.
  for (cstring& file : entry.cache_file) cstring_free_(file);
}

void alloc1alnsequence(Array<alnsequence, 1>& entries, std::int32_t lo, std::int32_t hi, bool keep,
                       std::string_view routine, std::string_view name, alloc_failure on_failure)
{
  entries.resize(lo, hi, keep, routine, name, on_failure);
}

std::int64_t mem1alnsequence(const alnsequence& entry, std::string_view row, int level)
{
  // Only the fixed-size members count: the flag, 6×2×14 = 168 bytes of residue texts and 6×2×20 =
  // 240 bytes of chain texts.
  const std::int64_t bytes = static_cast<std::int64_t>(sizeof entry.filled + sizeof entry.cache_res +
                                                       sizeof entry.cache_chain);
  return part_row(row, level, bytes);
}

}  // namespace trv::memory_alnsequence
