// Hashed pair tables: creation values, sizing and growth of the buckets.
#include "objects/memory_hash_contacts.hpp"

#include <gtest/gtest.h>

using namespace trv;

namespace {

// After init the table has no buckets in use, room for one bucket and four entries per bucket;
// allocation then gives nentries one slot and sizes ientry and jentry as 4 entries by 1 bucket.
TEST(HashContacts, FreshPartHoldsFourEntriesPerBucket)
{
  hash_contacts h;
  memory_hash_contacts::init_hash_contacts(h);
  EXPECT_EQ(h.nbuckets, 0);
  EXPECT_EQ(h.maxbuckets, 1);
  EXPECT_EQ(h.maxentries, 4);
  memory_hash_contacts::alloc_hash_contacts(h);
  EXPECT_EQ(h.nentries.extent(), 1);
  for (const auto* a : {&h.ientry, &h.jentry}) {
    EXPECT_EQ(a->extent(1), 4);
    EXPECT_EQ(a->extent(2), 1);
  }
  // The expected byte count follows from that single-bucket shape, so changing the entries per
  // bucket or the starting bucket count changes this figure too.
  EXPECT_EQ(memory_hash_contacts::mem1hash_contacts(h, "", 0), 4 + 2 * 16 + 12);
}

TEST(HashContacts, GrowthRaisesBucketsAndKeepsEntries)
{
  hash_contacts h;
  memory_hash_contacts::init_hash_contacts(h);
  memory_hash_contacts::alloc_hash_contacts(h);
  h.ientry(3, 1) = 7;
  h.jentry(4, 1) = 9;
  // nbuckets 5 is above maxbuckets 1, so amaxhash_contacts grows to 5 buckets of 6 entries. The
  // values at (3, 1) and (4, 1) must survive, and new slots such as (6, 5) must read zero.
  h.nbuckets = 5;
  h.maxentries = 6;  // raised by the storing routine before the call
  alloc_routines::amaxhash_contacts(h);
  EXPECT_EQ(h.maxbuckets, 5);
  EXPECT_EQ(h.ientry.extent(1), 6);
  EXPECT_EQ(h.ientry.extent(2), 5);
  EXPECT_EQ(h.ientry(3, 1), 7);
  EXPECT_EQ(h.jentry(4, 1), 9);
  EXPECT_EQ(h.ientry(6, 5), 0);
  EXPECT_EQ(h.nentries.ubound(), 5);
}

}  // namespace
