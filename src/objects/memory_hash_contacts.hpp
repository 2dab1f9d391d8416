// The bucketed table of atom pairs that the pair-hash routines of the
// restraint code fill and search: the `hash_contacts` part (member `hashc`
// of a `model`) and its lifecycle.
//
// When a store makes a bucket hold more than `maxentries` pairs, the storing
// routine sets `maxentries` to that count and calls
// alloc_routines::amaxhash_contacts, which also raises `maxbuckets` to
// `nbuckets`. Members are read in place; their order and widths are fixed.
#pragma once

#include "objects/array.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trv {

struct hash_contacts {
  std::int32_t nbuckets = 0;           // buckets in use; bucket indices lie in 1..nbuckets
  std::int32_t maxbuckets = 1;         // bucket capacity
  Array<std::int32_t, 1> nentries;     // (1:maxbuckets) entries in each bucket
  std::int32_t maxentries = 4;         // entry capacity of every bucket
  Array<std::int32_t, 2> ientry;       // (1:maxentries, 1:maxbuckets) first atom of entry k of bucket b
  Array<std::int32_t, 2> jentry;       // (1:maxentries, 1:maxbuckets) second atom
};

static_assert(std::is_standard_layout_v<hash_contacts>);
static_assert(offsetof(hash_contacts, nentries) == 8 && offsetof(hash_contacts, maxentries) == 80);
static_assert(offsetof(hash_contacts, ientry) == 88 && sizeof(hash_contacts) == 280);

namespace memory_hash_contacts {

// Creation values: no buckets, maxbuckets 1, maxentries 4, arrays unallocated.
void init_hash_contacts(hash_contacts& hashc);
// Sizes nentries to maxbuckets and ientry, jentry to (maxentries,
// maxbuckets), keeping contents.
void alloc_hash_contacts(hash_contacts& hashc);
// Releases the arrays; counts and capacities stay.
void dealloc_hash_contacts(hash_contacts& hashc);
// Bytes of the three arrays plus 12; at level 2 or more one report row.
std::int64_t mem1hash_contacts(const hash_contacts& hashc, std::string_view row, int level);

}  // namespace memory_hash_contacts

namespace alloc_routines {
// Raises maxbuckets to nbuckets (the caller raises maxentries) and sizes
// the part; then the memory report when memory logging is on.
void amaxhash_contacts(hash_contacts& hashc);
}  // namespace alloc_routines

}  // namespace trv
