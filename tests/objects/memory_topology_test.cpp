// The topology part: sizing with its libraries record, release of dropped
// entries, patch entries and the release of everything.
#include "objects/memory_topology.hpp"

#include "objects/memory_libraries.hpp"

#include <gtest/gtest.h>

#include <memory>

using namespace trv;

namespace {

// Each case starts from init_topology against a default libraries record. TearDown releases again,
// so a case that already called dealloc_topology also checks that a second release on an emptied
// topology is harmless.
class Topology : public testing::Test {
protected:
  void SetUp() override { memory_topology::init_topology(top, *libs); }
  void TearDown() override { memory_topology::dealloc_topology(top); }

  std::unique_ptr<libraries> libs = std::make_unique<libraries>();  // only its capacities are read
  topology top;
};

TEST_F(Topology, StartsWithOneEntryOfEachKindAndAnEmptyPool)
{
  // Right after init there is one entry each in restyp, patchtyp, amrt and element, no patch types
  // counted, and an allocated but empty patchnames pool. The single patch entry names "NONE" and
  // owns no deletion array.
  EXPECT_EQ(top.submodel, 3);
  EXPECT_EQ(top.npatchtyp, 0);
  EXPECT_EQ(top.maxpatchtyp, 1);
  EXPECT_EQ(top.restyp.count(), 1);
  EXPECT_EQ(top.patchtyp.count(), 1);
  EXPECT_EQ(top.amrt.count(), 1);
  EXPECT_EQ(top.element.count(), 1);
  ASSERT_NE(top.patchnames, nullptr);
  EXPECT_EQ(top.patchnames->count, 0u);
  EXPECT_EQ(top.patchtyp(1).patchrt[1], "NONE");
  EXPECT_EQ(top.patchtyp(1).ndelart, 0);
  EXPECT_FALSE(top.patchtyp(1).delart.allocated());
  // 32 + two empty residue-type parts of 44, the patch's 20 deletion
  // counts, amrt 4, element 2.
  EXPECT_EQ(memory_topology::mem1topology(top, "", 0), 32 + 44 + 64 + 4 + 2);
}

// alloc_topology takes the restyp size from libs->maxrestyp, the amrt and element sizes from
// libs->maxatmtyp, and the patchtyp size from the topology's own maxpatchtyp.
TEST_F(Topology, FollowsTheCapacitiesOfItsLibraries)
{
  libs->maxrestyp = 5;
  libs->maxatmtyp = 7;
  top.maxpatchtyp = 3;
  memory_topology::alloc_topology(top, *libs);
  top.amrt(7) = 12.011f;
  top.element(7) = std::string_view("C");
  for (std::int32_t i = 1; i <= 5; ++i) {
    top.restyp(i).natm = i;
    memory_residue_type::alloc_natm_restyp(top.restyp(i));
  }
  // Growing restyp from 5 to 8 keeps entries 1 to 5 together with their arrays and counts, while
  // entries 6 to 8 start with no arrays. The second call leaves maxatmtyp at 7, so amrt(7) and
  // element(7) keep their values.
  libs->maxrestyp = 8;
  memory_topology::alloc_topology(top, *libs);
  EXPECT_EQ(top.restyp.ubound(), 8);
  EXPECT_EQ(top.restyp(5).charge.ubound(), 10);
  EXPECT_EQ(top.restyp(5).natm, 5);
  EXPECT_FALSE(top.restyp(8).charge.allocated());
  EXPECT_EQ(top.patchtyp.ubound(), 3);
  EXPECT_FLOAT_EQ(top.amrt(7), 12.011f);
  EXPECT_EQ(top.element(7), "C");
}

// Shrinking restyp from 8 to 5 and patchtyp from 4 to 2 must free the arrays of the cut entries
// first. The kept entries keep theirs: patch 2 still holds 40 + 2 in delart(2).
TEST_F(Topology, FewerEntriesReleaseTheDroppedOnesFirst)
{
  // The entries past the new capacities own arrays; the sanitizer build
  // reports any of them lost.
  libs->maxrestyp = 8;
  top.maxpatchtyp = 4;
  memory_topology::alloc_topology(top, *libs);
  for (std::int32_t i = 1; i <= 8; ++i) {
    top.restyp(i).natm = 20;
    top.restyp(i).nic = 3;
    memory_residue_type::alloc_natm_restyp(top.restyp(i));
    memory_residue_type::alloc_nic_restyp(top.restyp(i));
  }
  for (std::int32_t i = 1; i <= 4; ++i) {
    top.patchtyp(i).ndelart = 2;
    top.patchtyp(i).natm = 1;
    memory_patch_type::alloc_ndelart_patchtyp(top.patchtyp(i));
    memory_residue_type::alloc_natm_restyp(top.patchtyp(i));
    // Each patch writes a distinct value so that the check after shrinking shows which entry
    // survived at position 2.
    top.patchtyp(i).delart(2) = 40 + i;
  }
  libs->maxrestyp = 5;
  top.maxpatchtyp = 2;
  memory_topology::alloc_topology(top, *libs);
  EXPECT_EQ(top.restyp.ubound(), 5);
  EXPECT_EQ(top.patchtyp.ubound(), 2);
  EXPECT_EQ(top.restyp(5).charge.ubound(), 20);
  EXPECT_EQ(top.patchtyp(2).delart(2), 42);
  EXPECT_EQ(top.patchtyp(2).delart.ubound(), 10);
}

// After release the entry arrays and the amrt and element arrays are unallocated, and the
// patchnames pointer is reset to null rather than left dangling.
TEST_F(Topology, DeallocReleasesEntriesArraysAndThePool)
{
  memory_topology::dealloc_topology(top);
  EXPECT_FALSE(top.restyp.allocated());
  EXPECT_FALSE(top.patchtyp.allocated());
  EXPECT_FALSE(top.amrt.allocated());
  EXPECT_FALSE(top.element.allocated());
  EXPECT_EQ(top.patchnames, nullptr);
}

}  // namespace
