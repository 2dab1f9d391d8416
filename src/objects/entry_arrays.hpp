// Measuring arrays whose elements are part records (the entries of an
// alignment, a topology's residue and patch entries, ...).
#pragma once

#include "objects/memory_array.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace trv {

// Bytes of all entries of the array, `bytes_of` measuring one entry; at
// report level 2 or more also the row "name s 1 <entries> Size=<largest
// entry> Bytes=<total>".
template <class E, class Bytes>
std::int64_t mem1entries(const Array<E, 1>& entries, std::string_view row, int level, Bytes&& bytes_of)
{
  std::int64_t total = 0, largest = 0;
  for (const E& e : entries.elements()) {
    const std::int64_t bytes = bytes_of(e);
    total += bytes;
    largest = std::max(largest, bytes);
  }
  if (level >= 2) {
    const Bounds shown[1] = {{1, entries.extent()}};
    memory_array::write_row(row, 's', shown, largest, total);
  }
  return total;
}

// The one row of a single part: "name s 1 1 Size=bytes Bytes=bytes".
inline std::int64_t part_row(std::string_view row, int level, std::int64_t bytes)
{
  if (level >= 2) {
    const Bounds shown[1] = {{1, 1}};
    memory_array::write_row(row, 's', shown, bytes, bytes);
  }
  return bytes;
}

}  // namespace trv
