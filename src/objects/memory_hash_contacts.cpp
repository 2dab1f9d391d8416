// Creation, sizing, release and measurement of a `hash_contacts` part.
#include "objects/memory_hash_contacts.hpp"

#include "objects/alloc_routines.hpp"
#include "objects/entry_arrays.hpp"
#include "objects/memory_array.hpp"

namespace trv::memory_hash_contacts {

// Sets the creation counts and then releases the three arrays, so the part ends with no storage;
// dealloc touches only the arrays, so the counts set first survive it.
void init_hash_contacts(hash_contacts& hashc)
{
  hashc.nbuckets = 0;
  hashc.maxbuckets = 1;
  hashc.maxentries = 4;
  dealloc_hash_contacts(hashc);
}

void alloc_hash_contacts(hash_contacts& hashc)
{
  constexpr std::string_view routine = "alloc_hash_contacts";
  hashc.nentries.resize(1, hashc.maxbuckets, true, routine, "nentries");
  // The entry index runs fastest within a bucket, so bucket b's pairs form column b; with the
  // creation values, ientry and jentry each hold 4 x 1 entries.
  hashc.ientry.resize({{{1, hashc.maxentries}, {1, hashc.maxbuckets}}}, true, routine, "ientry");
  hashc.jentry.resize({{{1, hashc.maxentries}, {1, hashc.maxbuckets}}}, true, routine, "jentry");
}

void dealloc_hash_contacts(hash_contacts& hashc)
{
  hashc.nentries.release();
  hashc.ientry.release();
  hashc.jentry.release();
}

std::int64_t mem1hash_contacts(const hash_contacts& hashc, std::string_view row, int level)
{
  using memory_array::mem;
  const std::int64_t bytes = mem(hashc.nentries, "", 0) + mem(hashc.ientry, "", 0) + mem(hashc.jentry, "", 0) + 12;
  return part_row(row, level, bytes);
}

}  // namespace trv::memory_hash_contacts

namespace trv::alloc_routines {

void amaxhash_contacts(hash_contacts& hashc)
{
  // Raised before sizing so that the resize sees the new bucket count; contents are kept, so pairs
  // already stored survive the growth.
  raise_capacity(hashc.maxbuckets, hashc.nbuckets);
  memory_hash_contacts::alloc_hash_contacts(hashc);
  report_growth("amaxhash_contacts");
}

}  // namespace trv::alloc_routines
