// SAXS set-ups: creation values, the arrays sized at creation, growth of
// the s grid and measurement.
#include "objects/memory_saxsdata.hpp"

#include "objects/dynmem_common.hpp"
#include "objects/special_common.hpp"

#include <gtest/gtest.h>

using namespace trv;

namespace {

class Saxsdata : public testing::Test {
protected:
  void SetUp() override
  {
    // Set before new_saxsdata, which each test of this fixture relies on; TearDown frees the
    // set-up and unlinks it.
    special_common::tarvesse_initialized = true;
    memory_saxsdata::new_saxsdata(sx);
  }
  void TearDown() override { memory_saxsdata::free_saxsdata(sx); }

  saxsdata* sx = nullptr;
};

TEST_F(Saxsdata, NewSetUpHasItsDefaultsAndSizes)
{
  EXPECT_EQ(dynmem_common::first_saxsdata, sx);
  EXPECT_EQ(sx->ns, 0);
  EXPECT_EQ(sx->maxns, 1);
  EXPECT_EQ(sx->natomtyp, 1);
  // nr, nr_exp and nlookup size p_r, r_exp and cos_lookup at creation, as the ubound checks below
  // show.
  EXPECT_EQ(sx->nr, 5000);
  EXPECT_EQ(sx->nr_exp, 300);
  EXPECT_EQ(sx->nlookup, 100);
  // These are exact comparisons on doubles, so the stored defaults must match these digits bit for
  // bit.
  EXPECT_EQ(sx->rho_solv, 0.33399999141693115);
  EXPECT_EQ(sx->dr, 0.10000000149011612);
  EXPECT_EQ(sx->lookup_step, 0.10000000149011612);
  EXPECT_EQ(sx->scale, 1.0);
  EXPECT_EQ(sx->norm, 1.0);
  EXPECT_TRUE(sx->use_lookup);
  // A true use_lookup is stored with all bits set, -1, and not as 1.
  EXPECT_EQ(sx->use_lookup.bits, -1);
  for (logical flag : {sx->use_offset, sx->use_rolloff, sx->use_conv, sx->mixflag, sx->pr_smooth})
    EXPECT_FALSE(flag);
  EXPECT_EQ(sx->wswitch.view(), "unity");
  EXPECT_EQ(sx->spaceflag.view(), "reciprocal");
  EXPECT_EQ(sx->reserved_text.view(), "reciprocal");
  EXPECT_TRUE(sx->formfactor_file.blank());
  // atmindx is the only array checked here that creation does not size.
  EXPECT_FALSE(sx->atmindx.allocated());
  EXPECT_EQ(sx->p_r.ubound(), 5000);
  EXPECT_EQ(sx->r_exp.ubound(), 300);
  EXPECT_EQ(sx->cos_lookup.ubound(), 100);
  // formfactor is natomtyp by maxns and starts 1 by 1.
  EXPECT_EQ(sx->formfactor.count(), 1);

  // 164 + isaxsatm 4 + six 8-byte s-indexed elements + 2 x 100 lookup
  // values + 5000 P(r) values + 4 x 300 experimental P(r) values.
  EXPECT_EQ(memory_saxsdata::mem1saxsdata(sx, "", 0), 164 + 4 + 6 * 8 + 200 * 8 + 5000 * 8 + 1200 * 8);
}

TEST_F(Saxsdata, MoreSPointsKeepTheFirstAndWidenTheFormFactors)
{
  sx->s(1) = 0.25;
  sx->formfactor(1, 1) = 6.0;
  sx->natomtyp = 3;
  sx->maxns = 200;
  // natomtyp and maxns are set first because alloc_saxsdata reads them; formfactor grows to 3 by
  // 200 and keeps its (1,1) value.
  memory_saxsdata::alloc_saxsdata(*sx);
  EXPECT_DOUBLE_EQ(sx->s(1), 0.25);
  for (std::int32_t i = 2; i <= 200; ++i) ASSERT_DOUBLE_EQ(sx->s(i), 0.0);
  EXPECT_EQ(sx->formfactor.extent(1), 3);
  EXPECT_EQ(sx->formfactor.extent(2), 200);
  EXPECT_DOUBLE_EQ(sx->formfactor(1, 1), 6.0);
  EXPECT_EQ(sx->int_exp.ubound(), 200);
  // p_r follows nr, not maxns, so it stays at 5000.
  EXPECT_EQ(sx->p_r.ubound(), 5000);
}

TEST_F(Saxsdata, DeallocKeepsScalarsAndTexts)
{
  // atmindx is sized directly here so that dealloc_saxsdata has it to release.
  sx->atmindx.resize(1, 10, false, "ini_saxs", "atmindx");
  sx->chi = 1.5;
  memory_saxsdata::dealloc_saxsdata(*sx);
  EXPECT_FALSE(sx->atmindx.allocated());
  EXPECT_FALSE(sx->s.allocated());
  EXPECT_FALSE(sx->isaxsatm.allocated());
  EXPECT_DOUBLE_EQ(sx->chi, 1.5);
  EXPECT_EQ(sx->wswitch.view(), "unity");
  // Scalars and texts survive dealloc, and only the fixed 164 bytes are counted once the arrays
  // are gone.
  EXPECT_EQ(memory_saxsdata::mem1saxsdata(sx, "", 0), 164);
}

}  // namespace
