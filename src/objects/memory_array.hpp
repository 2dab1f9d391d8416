// The allocation requests and size reporters of arrays, by element type and
// number of dimensions.
//
// The allocN... members are the one resize request of trv::Array
// (objects/array.hpp) under the names the record lifecycle modules use:
//
//   memory_array::alloc1real(cd.x, 1, cd.maxatm, true, "alloc_coordinates", "x");
//   memory_array::alloc3int(m.idihres, 1, 4, 1, 9, 1, m.seq.maxres, true, "alloc_model", "idihres");
//
// The memN... reporters return the bytes an array holds and, at report
// level 2 or more, write its row of the memory report: the type letter
// (I integer, R real, L logical, S text), lower bound 1 and upper bound =
// extent for each of the first three dimensions, Size = element count and
// Bytes = element count times the element width. An unallocated array
// counts 0. Record reporters call them with level 0 and an empty name.
#pragma once

#include "objects/array.hpp"
#include "runtime/fixed_text.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace trv::memory_array {

// --- allocation requests ---------------------------------------------------

inline void alloc1int(Array<std::int32_t, 1>& a, std::int32_t l1, std::int32_t u1, bool keep,
                      std::string_view routine, std::string_view name, alloc_failure f = alloc_failure::stop)
{
  a.resize(l1, u1, keep, routine, name, f);
}
inline void alloc1int1(Array<std::int8_t, 1>& a, std::int32_t l1, std::int32_t u1, bool keep,
                       std::string_view routine, std::string_view name, alloc_failure f = alloc_failure::stop)
{
  a.resize(l1, u1, keep, routine, name, f);
}
// The bounds come as 64-bit values from a 64-bit size field; they must
// still lie in the 32-bit range, else the request fails like any request
// for storage that cannot be had.
void alloc1int1_8(Array<std::int8_t, 1>& a, std::int64_t l1, std::int64_t u1, bool keep, std::string_view routine,
                  std::string_view name, alloc_failure f = alloc_failure::stop);
inline void alloc1int8(Array<std::int64_t, 1>& a, std::int32_t l1, std::int32_t u1, bool keep,
                       std::string_view routine, std::string_view name, alloc_failure f = alloc_failure::stop)
{
  a.resize(l1, u1, keep, routine, name, f);
}
inline void alloc1real(Array<float, 1>& a, std::int32_t l1, std::int32_t u1, bool keep, std::string_view routine,
                       std::string_view name, alloc_failure f = alloc_failure::stop)
{
  a.resize(l1, u1, keep, routine, name, f);
}
inline void alloc1real8(Array<double, 1>& a, std::int32_t l1, std::int32_t u1, bool keep,
                        std::string_view routine, std::string_view name, alloc_failure f = alloc_failure::stop)
{
  a.resize(l1, u1, keep, routine, name, f);
}
template <std::size_t N>
void alloc1chr(Array<FixedText<N>, 1>& a, std::int32_t l1, std::int32_t u1, bool keep, std::string_view routine,
               std::string_view name, alloc_failure f = alloc_failure::stop)
{
  a.resize(l1, u1, keep, routine, name, f);
}
inline void alloc1log(Array<logical, 1>& a, std::int32_t l1, std::int32_t u1, bool keep, std::string_view routine,
                      std::string_view name, alloc_failure f = alloc_failure::stop)
{
  a.resize(l1, u1, keep, routine, name, f);
}

template <class T>
void alloc2(Array<T, 2>& a, std::int32_t l1, std::int32_t u1, std::int32_t l2, std::int32_t u2, bool keep,
            std::string_view routine, std::string_view name, alloc_failure f = alloc_failure::stop)
{
  a.resize({Bounds{l1, u1}, Bounds{l2, u2}}, keep, routine, name, f);
}
template <class T>
void alloc3(Array<T, 3>& a, std::int32_t l1, std::int32_t u1, std::int32_t l2, std::int32_t u2, std::int32_t l3,
            std::int32_t u3, bool keep, std::string_view routine, std::string_view name,
            alloc_failure f = alloc_failure::stop)
{
  a.resize({Bounds{l1, u1}, Bounds{l2, u2}, Bounds{l3, u3}}, keep, routine, name, f);
}

// The named 2-D requests: alloc2 of one element type, failure option included.
template <class T>
struct alloc2_of {
  void operator()(Array<T, 2>& a, std::int32_t l1, std::int32_t u1, std::int32_t l2, std::int32_t u2, bool keep,
                  std::string_view routine, std::string_view name, alloc_failure f = alloc_failure::stop) const
  {
    alloc2(a, l1, u1, l2, u2, keep, routine, name, f);
  }
};
inline constexpr alloc2_of<std::int32_t> alloc2int{};
inline constexpr alloc2_of<std::int16_t> alloc2int2{};
inline constexpr alloc2_of<std::int64_t> alloc2int8{};
inline constexpr alloc2_of<float> alloc2real{};
inline constexpr alloc2_of<double> alloc2real8{};
inline constexpr alloc2_of<logical> alloc2log{};
template <std::size_t N>
inline constexpr alloc2_of<FixedText<N>> alloc2chr{};

// The named 3-D requests, likewise.
template <class T>
struct alloc3_of {
  void operator()(Array<T, 3>& a, std::int32_t l1, std::int32_t u1, std::int32_t l2, std::int32_t u2,
                  std::int32_t l3, std::int32_t u3, bool keep, std::string_view routine, std::string_view name,
                  alloc_failure f = alloc_failure::stop) const
  {
    alloc3(a, l1, u1, l2, u2, l3, u3, keep, routine, name, f);
  }
};
inline constexpr alloc3_of<std::int32_t> alloc3int{};
inline constexpr alloc3_of<float> alloc3real{};
inline constexpr alloc3_of<double> alloc3real8{};
inline constexpr alloc3_of<logical> alloc3log{};
template <std::size_t N>
inline constexpr alloc3_of<FixedText<N>> alloc3chr{};

inline void alloc4real(Array<float, 4>& a, std::int32_t l1, std::int32_t u1, std::int32_t l2, std::int32_t u2,
                       std::int32_t l3, std::int32_t u3, std::int32_t l4, std::int32_t u4, bool keep,
                       std::string_view routine, std::string_view name)
{
  a.resize({Bounds{l1, u1}, Bounds{l2, u2}, Bounds{l3, u3}, Bounds{l4, u4}}, keep, routine, name);
}

// --- memory report rows ----------------------------------------------------

// `text` right-aligned in `width` columns, or `width` asterisks when wider.
void put_field(std::string& out, std::string_view text, std::size_t width);
// put_field of the decimal digits of `value`.
void put_int(std::string& out, std::int64_t value, std::size_t width);
// The text without leading and trailing blanks.
std::string_view trim_blanks(std::string_view text);
// A name as the report shows it: leading and trailing blanks dropped, cut
// to its first 15 characters.
std::string_view report_name(std::string_view name);

// One row of the memory report (77 columns before trailing blanks go): the
// row name trimmed and right-aligned in 15 columns (cut to its first 15
// characters), the type letter, lower and upper bound of up to three
// dimensions (I4 and I7 fields), Size (I9) and Bytes (I10). A number too
// wide for its field shows as asterisks.
std::string report_row(std::string_view row, char letter, std::span<const Bounds> shown, std::int64_t size,
                       std::int64_t bytes);
// Writes report_row(...) at the memory level of the log.
void write_row(std::string_view row, char letter, std::span<const Bounds> shown, std::int64_t size,
               std::int64_t bytes);

template <class T>
constexpr char type_letter() noexcept
{
  if constexpr (std::is_same_v<T, logical>)
    return 'L';
  else if constexpr (std::is_integral_v<T>)
    return 'I';
  else if constexpr (std::is_floating_point_v<T>)
    return 'R';
  else
    return 'S';  // FixedText<N>
}

// Bytes held by an array; at level 2 or more also its report row.
template <class T, int Rank>
std::int64_t mem(const Array<T, Rank>& a, std::string_view row, int level)
{
  static_assert(std::is_arithmetic_v<T> || std::is_same_v<T, logical> ||
                    requires { T::length(); },
                "the array reporters measure numbers, logicals and texts");
  const std::int64_t size = a.count();
  const std::int64_t bytes = size * static_cast<std::int64_t>(sizeof(T));
  if (level >= 2) {
    constexpr int shown = Rank < 3 ? Rank : 3;
    Bounds dims[shown];
    for (int d = 1; d <= shown; ++d) dims[d - 1] = {1, a.extent(d)};
    write_row(row, type_letter<T>(), dims, size, bytes);
  }
  return bytes;
}

inline constexpr auto mem1int = mem<std::int32_t, 1>;
inline constexpr auto mem1int8 = mem<std::int64_t, 1>;
inline constexpr auto mem11int = mem<std::int8_t, 1>;
inline constexpr auto mem2int = mem<std::int32_t, 2>;
inline constexpr auto mem3int = mem<std::int32_t, 3>;
inline constexpr auto mem1real = mem<float, 1>;
inline constexpr auto mem1real8 = mem<double, 1>;
inline constexpr auto mem2real = mem<float, 2>;
inline constexpr auto mem2real8 = mem<double, 2>;
inline constexpr auto mem3real = mem<float, 3>;
inline constexpr auto mem4real = mem<float, 4>;
inline constexpr auto mem1log = mem<logical, 1>;
inline constexpr auto mem2log = mem<logical, 2>;
inline constexpr auto mem3log = mem<logical, 3>;
template <std::size_t N>
inline constexpr auto mem1chr = mem<FixedText<N>, 1>;
template <std::size_t N>
inline constexpr auto mem2chr = mem<FixedText<N>, 2>;
template <std::size_t N>
inline constexpr auto mem3chr = mem<FixedText<N>, 3>;

}  // namespace trv::memory_array
