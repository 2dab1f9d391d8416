// Profiles and PSSM databases: creation values, growth of rows, release of
// file names and score matrices, and measurement.
#include "objects/memory_profile.hpp"

#include "objects/dynmem_common.hpp"
#include "objects/memory_array.hpp"
#include "objects/special_common.hpp"

#include <gtest/gtest.h>

using namespace trv;

namespace {

// Each test gets a profile from new_profile and TearDown frees it through free_profile, so a test
// only has to change the fields it checks.
class Profile : public testing::Test {
protected:
  void SetUp() override
  {
    special_common::tarvesse_initialized = true;
    memory_profile::new_profile(prof);
  }
  void TearDown() override { memory_profile::free_profile(prof); }

  profile* prof = nullptr;
};

TEST_F(Profile, NewProfileHasOneRowAndTheSearchDefaults)
{
  // The new profile becomes the head of the global profile list, which is how the test sees that
  // creation registered it.
  EXPECT_EQ(dynmem_common::first_profile, prof);
  EXPECT_EQ(prof->nseq, 0);
  EXPECT_EQ(prof->npos, 0);
  EXPECT_EQ(prof->maxseq, 1);
  EXPECT_EQ(prof->maxpos, 1);
  // nseq and npos are 0, but maxseq and maxpos start at 1, so the score matrix already has one
  // slot before any rows are read.
  ASSERT_EQ(prof->sprofile.count(), 1);
  EXPECT_EQ(prof->sprofile(1, 1), 0);
  EXPECT_EQ(prof->code(1).padded(), std::string(40, ' '));
  EXPECT_TRUE(prof->prottyp(1).blank());
  EXPECT_FLOAT_EQ(prof->gap_penalties_1d[0], 900.0f);
  EXPECT_FLOAT_EQ(prof->gap_penalties_1d[1], 50.0f);
  EXPECT_FLOAT_EQ(prof->matrix_offset, 0.0f);
  EXPECT_EQ(prof->n_prof_iterations, 0);
  EXPECT_EQ(prof->rr_file, nullptr);
  EXPECT_EQ(prof->filename, nullptr);
  // 48 + 8 for the gap penalties + one element of each of the thirteen
  // arrays (eleven 4-byte, a 40-character code, a 1-character type, and an
  // 8-byte e-value).
  EXPECT_EQ(memory_profile::mem1profile(prof, "", 0), 48 + 8 + 10 * 4 + 40 + 1 + 8);
}

TEST_F(Profile, MoreRowsKeepTheOldOnesAndBlankTheNew)
{
  // The counts are set first because amaxprofile sizes the arrays from them, here 5 positions by 3
  // rows.
  prof->nseq = 3;
  prof->npos = 5;
  alloc_routines::amaxprofile(*prof);
  for (std::int32_t r = 1; r <= 3; ++r) {
    prof->code(r) = std::string_view("1abc");
    prof->prottyp(r) = std::string_view("S");
    prof->iter(r) = r;
    prof->evalue(r) = 1e-30 * r;
    prof->sprofile(5, r) = 20 + r;
  }
  // Only nseq is raised, so maxpos stays 5. Rows 1 to 3 must survive the regrowth, and rows 4 to
  // 10 must come back blank and zero.
  prof->nseq = 10;
  alloc_routines::amaxprofile(*prof);
  EXPECT_EQ(prof->maxseq, 10);
  EXPECT_EQ(prof->maxpos, 5);
  for (std::int32_t r = 1; r <= 3; ++r) {
    EXPECT_EQ(prof->code(r), "1abc");
    EXPECT_EQ(prof->iter(r), r);
    EXPECT_DOUBLE_EQ(prof->evalue(r), 1e-30 * r);
    EXPECT_EQ(prof->sprofile(5, r), 20 + r);
  }
  for (std::int32_t r = 4; r <= 10; ++r) {
    EXPECT_TRUE(prof->code(r).blank());
    EXPECT_TRUE(prof->prottyp(r).blank());
    EXPECT_EQ(prof->iter(r), 0);
    EXPECT_EQ(prof->sprofile(5, r), 0);
  }
}

TEST_F(Profile, DeallocReleasesArraysAndFileNames)
{
  // These are owned C strings, so dealloc_profile has to release them and leave the pointers null.
  prof->rr_file = cstring_from_fixed_("blosum62.sim.mat");
  prof->filename = cstring_from_fixed_("out.prf");
  // alloc_profile sizes the arrays to the capacity maxseq, not to the count nseq, so the later
  // ubound of 4 comes from this value.
  prof->maxseq = 4;
  memory_profile::alloc_profile(*prof);
  memory_profile::dealloc_profile(*prof);
  EXPECT_EQ(prof->rr_file, nullptr);
  EXPECT_EQ(prof->filename, nullptr);
  EXPECT_FALSE(prof->sprofile.allocated());
  EXPECT_FALSE(prof->evalue.allocated());
  // dealloc_profile keeps the capacities and the scalar settings, so a second alloc_profile
  // rebuilds the arrays at the same size.
  EXPECT_EQ(prof->maxseq, 4);
  EXPECT_FLOAT_EQ(prof->gap_penalties_1d[0], 900.0f);
  memory_profile::alloc_profile(*prof);
  EXPECT_EQ(prof->iprofile.ubound(), 4);

  // Freeing a profile also frees its file names (checked by the
  // sanitizer build).
  prof->filename = cstring_from_fixed_("again.prf");
}

class PssmDatabase : public testing::Test {
protected:
  void SetUp() override
  {
    special_common::tarvesse_initialized = true;
    memory_pssmdbobj::new_pssmdbobj(db);
  }
  void TearDown() override { memory_pssmdbobj::free_pssmdbobj(db); }

  pssmdbobj* db = nullptr;
};

TEST_F(PssmDatabase, StartsEmptyAndSizesAtLeastOneEntry)
{
  EXPECT_EQ(dynmem_common::first_pssmdbobj, db);
  EXPECT_EQ(db->npssm, 0);
  // Unlike the profile, creating the database does not size ipssm; that only happens in
  // alloc_pssmdbobj.
  EXPECT_FALSE(db->ipssm.allocated());
  memory_pssmdbobj::alloc_pssmdbobj(*db);
  // npssm is 0, yet the array still gets one entry, and that entry has an empty title and no
  // matrix.
  ASSERT_EQ(db->ipssm.count(), 1);
  EXPECT_EQ(db->ipssm(1).npos, 0);
  EXPECT_FALSE(db->ipssm(1).wmat.allocated());
  EXPECT_TRUE(db->ipssm(1).title.blank());
}

TEST_F(PssmDatabase, DeallocReleasesEveryScoreMatrix)
{
  db->npssm = 3;
  memory_pssmdbobj::alloc_pssmdbobj(*db);
  ASSERT_EQ(db->ipssm.ubound(), 3);
  for (std::int32_t i = 1; i <= 3; ++i) {
    db->ipssm(i).npos = 10 * i;
    // Each matrix is 10*i by 20, so the three differ in size, and dealloc has to release every
    // inner wmat as well as the outer array.
    memory_array::alloc2int2(db->ipssm(i).wmat, 1, 10 * i, 1, 20, false, "read_pssmdb", "pssmdb%ipssm%wmat");
  }
  memory_pssmdbobj::dealloc_pssmdbobj(*db);
  // dealloc_pssmdbobj resets npssm to 0, whereas dealloc_profile keeps maxseq.
  EXPECT_EQ(db->npssm, 0);
  EXPECT_FALSE(db->ipssm.allocated());
}

}  // namespace
