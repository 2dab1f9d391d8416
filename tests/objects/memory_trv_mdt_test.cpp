// MDT tables: initialisation, release right after it, and release of the
// axes and bin storage.
#include "objects/memory_trv_mdt.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstring>

using namespace trv;

namespace {

TEST(Mdt, InitGivesAnEmptyFloatTable)
{
  trv_mdt mdt;
  std::memset(&mdt, 0x5a, sizeof mdt);  // memory the caller did not clear
  memory_trv_mdt::init_trv_mdt(mdt);
  EXPECT_EQ(mdt.storage, 1);
  EXPECT_EQ(mdt.nelems + mdt.maxelems + mdt.nfeat + mdt.maxfeat + mdt.nprot, 0);
  for (std::int32_t flag : mdt.readin) EXPECT_EQ(flag, 0);
  EXPECT_EQ(mdt.features, nullptr);
  EXPECT_EQ(mdt.bindata, nullptr);
  memory_trv_mdt::dealloc_trv_mdt(mdt);
  EXPECT_EQ(mdt.features, nullptr);
  EXPECT_EQ(mdt.bindata, nullptr);
}

TEST(Mdt, DeallocReleasesTheAxesAndTheBins)
{
  trv_mdt mdt;
  memory_trv_mdt::init_trv_mdt(mdt);
  mdt.maxfeat = mdt.nfeat = 2;
  mdt.features = g_new0(mdt_feature, 2);
  mdt.maxelems = mdt.nelems = 12;
  mdt.bindata = g_malloc0(12 * sizeof(float));
  memory_trv_mdt::dealloc_trv_mdt(mdt);
  EXPECT_EQ(mdt.features, nullptr);
  EXPECT_EQ(mdt.bindata, nullptr);
}

}  // namespace
