// Measuring part records and arrays of them (the entries of an alignment,
// a topology's residue and patch entries, ...) for the memory report.
#pragma once

#include "objects/memory_array.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace trv {

// At report level 2 or more writes the row "name s 1 <count> Size=<size>
// Bytes=<bytes>" of a collection of parts; returns `bytes`.
inline std::int64_t parts_row(std::string_view row, int level, std::int32_t count, std::int64_t size,
                              std::int64_t bytes)
{
  if (level >= 2) {
    const Bounds shown[1] = {{1, count}};
    memory_array::write_row(row, 's', shown, size, bytes);
  }
  return bytes;
}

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
  return parts_row(row, level, entries.extent(), largest, total);
}

// The one row of a single part: "name s 1 1 Size=bytes Bytes=bytes".
inline std::int64_t part_row(std::string_view row, int level, std::int64_t bytes)
{
  return parts_row(row, level, 1, bytes, bytes);
}

}  // namespace trv
