// Size reporters of the growable vectors and the text form of set11.
#include "objects/memory_vector.hpp"

#include "objects/entry_arrays.hpp"
#include "objects/memory_array.hpp"

#include <vector>

namespace trv::memory_vector {
namespace {

template <class V>
std::int64_t vector_bytes(const V& v, std::string_view row, int level)
{
  const std::int64_t array_bytes = memory_array::mem(v.array, "", 0);
  // The total is the array's bytes plus 4 for size; e.g. an intvec of capacity 10 with 40 array
  // bytes gives 44.
  return parts_row(row, level, capacity(v), array_bytes, array_bytes + 4);
}

}  // namespace

std::int64_t mem1(const strvec& v, std::string_view row, int level) { return vector_bytes(v, row, level); }
std::int64_t mem1(const intvec& v, std::string_view row, int level) { return vector_bytes(v, row, level); }
std::int64_t mem1(const realvec& v, std::string_view row, int level) { return vector_bytes(v, row, level); }
std::int64_t mem1(const logvec& v, std::string_view row, int level) { return vector_bytes(v, row, level); }

std::int64_t mem1intcoor(const intcoor& v, std::string_view row, int level)
{
  // An unallocated or empty array is shown as 1..0 and counts 0 bytes; bounds 1..3 give 3 * 40 =
  // 120 bytes, and bounds lying wholly at or below 0 also count 0.
  const bool empty = v.array.extent() < 1;
  const std::int32_t lower = empty ? 1 : v.array.lbound();
  const std::int32_t upper = empty ? 0 : v.array.ubound();
  constexpr std::int64_t entry_bytes = sizeof(intcoor_entry);
  const std::int64_t bytes = upper >= 1 ? (static_cast<std::int64_t>(upper) - lower + 1) * entry_bytes : 0;
  if (level >= 2) {
    const Bounds shown[1] = {{lower, upper}};
    // Size shows one entry's 40 bytes, or 0 when nothing is held.
    memory_array::write_row(row, 's', shown, upper >= 1 ? entry_bytes : 0, bytes);
  }
  return bytes;
}

void set11strvec(strvec& v, std::int32_t i1, std::int32_t i2, std::span<const std::string_view> texts,
                 std::string_view routine)
{
  // Each text first becomes a blank-padded or cut 150-character entry, because set11 copies
  // elements of the vector's own type.
  std::vector<FixedText<strvec_text_length>> padded(texts.begin(), texts.end());
  set11(v, i1, i2, std::span<const FixedText<strvec_text_length>>(padded), routine);
}

}  // namespace trv::memory_vector
