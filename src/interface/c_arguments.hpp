// Texts and lists as the exported functions receive them: NUL-terminated
// strings that may be null, blocks of fixed-length texts without
// terminator, and caller-owned integer lists with a count.
#pragma once

#include "objects/array.hpp"
#include "runtime/io_routines.hpp"

#include <cstddef>
#include <span>
#include <string_view>

namespace trv::c_arguments {

// A caller's C string; null reads as "".
inline std::string_view text_of(const char* text) { return text ? std::string_view(text) : std::string_view(); }

// Text k (from 0) of a block of texts of `length` characters each, cut at
// a NUL the caller may have left in it. A null block or a length below 1
// gives "".
inline std::string_view block_text(const char* block, int length, int k)
{
  if (!block || length <= 0) return {};
  std::string_view text(block + static_cast<std::size_t>(k) * static_cast<std::size_t>(length),
                        static_cast<std::size_t>(length));
  return text.substr(0, text.find('\0'));
}

// The first `count` entries of a caller's list; empty for a null list or a
// count below 1.
template <class T>
std::span<const T> list_of(const T* list, int count)
{
  if (!list || count <= 0) return {};
  return {list, static_cast<std::size_t>(count)};
}

// A caller's 0-based index into `count` entries, in one comparison; outside
// them, message 214 (the index, 0, count - 1) and a failure, nothing read.
inline void require_index(int index, int count, std::string_view routine)
{
  if (static_cast<unsigned>(index) >= static_cast<unsigned>(count < 0 ? 0 : count)) [[unlikely]]
    io_routines::wrtmsg_fail(214, routine, {.I = {index, 0, count - 1}});
}

// A caller's 0-based index into the storage of a 1-based record array (its
// capacity, which the caller may fill ahead of the count).
template <class T, int Rank>
void require_element(const Array<T, Rank>& array, int index, std::string_view routine)
{
  require_index(index, array.allocated() ? array.ubound(1) : 0, routine);
}

}  // namespace trv::c_arguments
