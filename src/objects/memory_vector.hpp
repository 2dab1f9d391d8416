// Growable one-dimensional vectors and the resize of arrays whose elements
// are vectors or entries.
//
// A vector is a record {array, size}: `array` runs from 1 to its capacity
// (unallocated until the vector first grows), `size` is the logical size.
// Storing beyond the capacity grows the array, contents kept and new
// elements empty, to max(need, capacity * 6 / 5); it never shrinks. Every
// allocation names the array "vec%d" and the caller's routine in message 215.
//
//   intvec v;                                    // size 0, no storage
//   memory_vector::set1intvec(v, 7, 42, "addx");  // size 7, capacity 7
//   memory_vector::get1intvec(v, 7);              // 42
//
// Indices are not validated: set1/set11/get1/get11 need 1 <= index, and
// get1/get11 need index <= capacity.
#pragma once

#include "objects/array.hpp"
#include "runtime/fixed_text.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace trv {

inline constexpr std::size_t strvec_text_length = 150;

struct strvec {
  Array<FixedText<strvec_text_length>, 1> array;
  std::int32_t size = 0;
};
struct intvec {
  Array<std::int32_t, 1> array;
  std::int32_t size = 0;
};
struct realvec {
  Array<float, 1> array;
  std::int32_t size = 0;
};
struct logvec {
  Array<logical, 1> array;
  std::int32_t size = 0;
};

// One internal coordinate as topology generation stores it: its five values
// (the residue type's value columns 1, 5, 3, 2, 4), the model atom indices
// of its four atoms, and whether it is the improper form.
struct intcoor_entry {
  float values[5] = {};
  std::int32_t atoms[4] = {};
  logical improper;
};
static_assert(sizeof(intcoor_entry) == 40);

struct intcoor {
  Array<intcoor_entry, 1> array;
  std::int32_t size = 0;
};

// Position-specific scoring entry of a PSSM database: `npos` rows of 20
// residue-type scores and the entry's code line.
struct pssmobj {
  std::int32_t npos = 0;
  Array<std::int16_t, 2> wmat;  // (1:npos, 1:20), allocated by the reader
  FixedText<600> title;
};

namespace memory_vector {

inline constexpr std::string_view vector_array_name = "vec%d";

// Upper bound of the array when it holds elements, else 0.
template <class V>
std::int32_t capacity(const V& v) noexcept
{
  return v.array.allocated() && v.array.extent() >= 1 ? v.array.ubound() : 0;
}

// Raises the capacity to at least `size`, by a fifth more when that is more.
template <class V>
void grow(V& v, std::string_view routine)
{
  const std::int32_t old = capacity(v);
  if (old >= v.size) return;
  // 64-bit slack so that large capacities cannot wrap; the need always fits.
  const std::int64_t slack = static_cast<std::int64_t>(old) * 6 / 5;
  const std::int64_t wanted = std::min<std::int64_t>(std::max<std::int64_t>(v.size, slack), INT32_MAX);
  v.array.resize(1, static_cast<std::int32_t>(wanted), true, routine, vector_array_name);
}

template <class V>
void setdim1(V& v, std::int32_t n, std::string_view routine)
{
  v.size = n;
  grow(v, routine);
}

template <class V, class T>
void set1(V& v, std::int32_t i, const T& value, std::string_view routine)
{
  v.size = std::max(v.size, i);
  grow(v, routine);
  v.array(i) = value;
}

// Stores values[0 .. i2 - i1] at i1..i2; nothing when i2 < i1 (the size
// and capacity still follow i2).
template <class V, class T>
void set11(V& v, std::int32_t i1, std::int32_t i2, std::span<const T> values, std::string_view routine)
{
  v.size = std::max(v.size, i2);
  grow(v, routine);
  for (std::int32_t i = i1; i <= i2; ++i) v.array(i) = values[static_cast<std::size_t>(i - i1)];
}

template <class V>
auto get1(const V& v, std::int32_t i)
{
  return v.array(i);
}

template <class V>
auto get11(const V& v, std::int32_t i1, std::int32_t i2)
{
  std::vector<typename decltype(V::array)::element_type> out;
  if (i2 >= i1) out.reserve(static_cast<std::size_t>(i2 - i1) + 1);
  for (std::int32_t i = i1; i <= i2; ++i) out.push_back(v.array(i));
  return out;
}

// Empties the vector (its storage is released); with n >= 1 gives it
// capacity n, elements empty.
template <class V>
void init1(V& v, std::string_view routine, std::int32_t n = 0)
{
  v.array.release();
  if (n >= 1) v.array.resize(1, n, false, routine, vector_array_name);
  v.size = 0;
}

// Bytes of the vector: its array plus 4 for `size`; at level 2 or more
// also the row "name s 1 <capacity> Size=<array bytes> Bytes".
std::int64_t mem1(const strvec& v, std::string_view row, int level);
std::int64_t mem1(const intvec& v, std::string_view row, int level);
std::int64_t mem1(const realvec& v, std::string_view row, int level);
std::int64_t mem1(const logvec& v, std::string_view row, int level);
// Bytes of the entries (40 each, `size` not counted); at level 2 or more
// the row "name s L U Size=40 Bytes" (Size 0 when empty).
std::int64_t mem1intcoor(const intcoor& v, std::string_view row, int level);

// Resizes an array of vectors or entries to lo..hi as the generic request
// does (objects/array.hpp): new elements are empty vectors or entries,
// kept ones are moved whole with their own storage.
template <class E>
void alloc1(Array<E, 1>& a, std::int32_t lo, std::int32_t hi, bool keep, std::string_view routine,
            std::string_view name, alloc_failure on_failure = alloc_failure::stop)
{
  a.resize(lo, hi, keep, routine, name, on_failure);
}

// The operations under the names of each kind.
inline void setdim1strvec(strvec& v, std::int32_t n, std::string_view routine) { setdim1(v, n, routine); }
inline void setdim1intvec(intvec& v, std::int32_t n, std::string_view routine) { setdim1(v, n, routine); }
inline void setdim1realvec(realvec& v, std::int32_t n, std::string_view routine) { setdim1(v, n, routine); }
inline void setdim1logvec(logvec& v, std::int32_t n, std::string_view routine) { setdim1(v, n, routine); }
inline void setdim1intcoor(intcoor& v, std::int32_t n, std::string_view routine) { setdim1(v, n, routine); }

inline std::int32_t getdim1strvec(const strvec& v) { return v.size; }
inline std::int32_t getdim1intvec(const intvec& v) { return v.size; }
inline std::int32_t getdim1realvec(const realvec& v) { return v.size; }
inline std::int32_t getdim1logvec(const logvec& v) { return v.size; }
inline std::int32_t getdim1intcoor(const intcoor& v) { return v.size; }

// A text is cut to 150 characters or padded with blanks.
inline void set1strvec(strvec& v, std::int32_t i, std::string_view text, std::string_view routine)
{
  set1(v, i, FixedText<strvec_text_length>(text), routine);
}
inline void set1intvec(intvec& v, std::int32_t i, std::int32_t value, std::string_view routine)
{
  set1(v, i, value, routine);
}
inline void set1realvec(realvec& v, std::int32_t i, float value, std::string_view routine)
{
  set1(v, i, value, routine);
}
inline void set1logvec(logvec& v, std::int32_t i, logical value, std::string_view routine)
{
  set1(v, i, value, routine);
}

void set11strvec(strvec& v, std::int32_t i1, std::int32_t i2, std::span<const std::string_view> texts,
                 std::string_view routine);
inline void set11intvec(intvec& v, std::int32_t i1, std::int32_t i2, std::span<const std::int32_t> values,
                        std::string_view routine)
{
  set11(v, i1, i2, values, routine);
}
inline void set11realvec(realvec& v, std::int32_t i1, std::int32_t i2, std::span<const float> values,
                         std::string_view routine)
{
  set11(v, i1, i2, values, routine);
}
inline void set11logvec(logvec& v, std::int32_t i1, std::int32_t i2, std::span<const logical> values,
                        std::string_view routine)
{
  set11(v, i1, i2, values, routine);
}

inline FixedText<strvec_text_length> get1strvec(const strvec& v, std::int32_t i) { return get1(v, i); }
inline std::int32_t get1intvec(const intvec& v, std::int32_t i) { return get1(v, i); }
inline float get1realvec(const realvec& v, std::int32_t i) { return get1(v, i); }
inline logical get1logvec(const logvec& v, std::int32_t i) { return get1(v, i); }

inline std::vector<FixedText<strvec_text_length>> get11strvec(const strvec& v, std::int32_t i1, std::int32_t i2)
{
  return get11(v, i1, i2);
}
inline std::vector<std::int32_t> get11intvec(const intvec& v, std::int32_t i1, std::int32_t i2)
{
  return get11(v, i1, i2);
}
inline std::vector<float> get11realvec(const realvec& v, std::int32_t i1, std::int32_t i2)
{
  return get11(v, i1, i2);
}
inline std::vector<logical> get11logvec(const logvec& v, std::int32_t i1, std::int32_t i2)
{
  return get11(v, i1, i2);
}

inline void init1strvec(strvec& v, std::string_view routine, std::int32_t n = 0) { init1(v, routine, n); }
inline void init1intvec(intvec& v, std::string_view routine, std::int32_t n = 0) { init1(v, routine, n); }
inline void init1realvec(realvec& v, std::string_view routine, std::int32_t n = 0) { init1(v, routine, n); }
inline void init1logvec(logvec& v, std::string_view routine, std::int32_t n = 0) { init1(v, routine, n); }
inline void init1intcoor(intcoor& v, std::string_view routine, std::int32_t n = 0) { init1(v, routine, n); }

inline std::int64_t mem1strvec(const strvec& v, std::string_view row, int level) { return mem1(v, row, level); }
inline std::int64_t mem1intvec(const intvec& v, std::string_view row, int level) { return mem1(v, row, level); }
inline std::int64_t mem1realvec(const realvec& v, std::string_view row, int level) { return mem1(v, row, level); }
inline std::int64_t mem1logvec(const logvec& v, std::string_view row, int level) { return mem1(v, row, level); }

inline void alloc1strvec(Array<strvec, 1>& a, std::int32_t lo, std::int32_t hi, bool keep, std::string_view routine,
                         std::string_view name, alloc_failure f = alloc_failure::stop)
{
  alloc1(a, lo, hi, keep, routine, name, f);
}
inline void alloc1intvec(Array<intvec, 1>& a, std::int32_t lo, std::int32_t hi, bool keep, std::string_view routine,
                         std::string_view name, alloc_failure f = alloc_failure::stop)
{
  alloc1(a, lo, hi, keep, routine, name, f);
}
inline void alloc1realvec(Array<realvec, 1>& a, std::int32_t lo, std::int32_t hi, bool keep,
                          std::string_view routine, std::string_view name, alloc_failure f = alloc_failure::stop)
{
  alloc1(a, lo, hi, keep, routine, name, f);
}
inline void alloc1logvec(Array<logvec, 1>& a, std::int32_t lo, std::int32_t hi, bool keep, std::string_view routine,
                         std::string_view name, alloc_failure f = alloc_failure::stop)
{
  alloc1(a, lo, hi, keep, routine, name, f);
}
inline void alloc1intcoor(Array<intcoor_entry, 1>& a, std::int32_t lo, std::int32_t hi, bool keep,
                          std::string_view routine, std::string_view name, alloc_failure f = alloc_failure::stop)
{
  alloc1(a, lo, hi, keep, routine, name, f);
}
inline void alloc1pssmobj(Array<pssmobj, 1>& a, std::int32_t lo, std::int32_t hi, bool keep,
                          std::string_view routine, std::string_view name, alloc_failure f = alloc_failure::stop)
{
  alloc1(a, lo, hi, keep, routine, name, f);
}

}  // namespace memory_vector
}  // namespace trv
