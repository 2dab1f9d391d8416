// The per-entry header and cache data of an alignment entry.
//
// The six cache slots belong, in order, to the template structure,
// accessibility, residue neighbours, dihedral data, secondary structure and
// main-chain classes. The template-data loaders compare the entry's current
// residue range and found file with a slot's cache_res, cache_chain and
// cache_file and skip the work when all agree; the creation values "12@"
// and "#" never match a real range, so the first use of a slot computes.
// The C strings belong to the entry; dealloc_alnsequence frees them.
#pragma once

#include "objects/array.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/fixed_text.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trv {

inline constexpr FixedText<14> uncached_res{std::string_view("12@")};
inline constexpr FixedText<20> uncached_chain{std::string_view("#")};

struct alnsequence {
  logical filled;                      // a reader has put this entry's data into the slot
  cstring code = nullptr;              // entry code
  cstring found_file = nullptr;        // path under which the atom file was found
  cstring atom_file = nullptr;         // atom file named in the entry header
  cstring cache_file[6] = {};          // per slot: the found path of the cached data
  FixedText<14> cache_res[6][2] = {    // (1:2, 1:6) first and last residue number per slot
      {uncached_res, uncached_res}, {uncached_res, uncached_res}, {uncached_res, uncached_res},
      {uncached_res, uncached_res}, {uncached_res, uncached_res}, {uncached_res, uncached_res}};
  FixedText<20> cache_chain[6][2] = {  // (1:2, 1:6) their chains per slot
      {uncached_chain, uncached_chain}, {uncached_chain, uncached_chain}, {uncached_chain, uncached_chain},
      {uncached_chain, uncached_chain}, {uncached_chain, uncached_chain}, {uncached_chain, uncached_chain}};
};
static_assert(std::is_standard_layout_v<alnsequence>);
static_assert(offsetof(alnsequence, code) == 8 && offsetof(alnsequence, cache_file) == 32);
static_assert(offsetof(alnsequence, cache_res) == 80 && offsetof(alnsequence, cache_chain) == 248);
static_assert(sizeof(alnsequence) == 488);

namespace memory_alnsequence {

// The creation values: not filled, no C strings, cache texts "12@" and "#".
// C strings the entry held are not freed (dealloc_alnsequence does that).
void init_alnsequence(alnsequence& entry);
// Frees code, atom_file, found_file and the six cache_file strings; the
// flag and the texts stay.
void dealloc_alnsequence(alnsequence& entry);
// Resizes an array of entries like a one-dimensional array request: new
// entries hold the creation values, kept ones move whole with their C
// strings. The C strings of dropped entries must have been freed.
void alloc1alnsequence(Array<alnsequence, 1>& entries, std::int32_t lo, std::int32_t hi, bool keep,
                       std::string_view routine, std::string_view name,
                       alloc_failure on_failure = alloc_failure::stop);
// 412: the flag and the two text arrays (C strings are not counted); row
// at level 2 or more.
std::int64_t mem1alnsequence(const alnsequence& entry, std::string_view row, int level);

}  // namespace memory_alnsequence
}  // namespace trv
