// Molecular-dynamics optimizers: creation and release of the run arrays.
#include "objects/memory_md_optimizer.hpp"

#include "model_records_fixture.hpp"
#include "objects/dynmem_common.hpp"

#include <gtest/gtest.h>

using namespace trv;

namespace {

class MdOptimizer : public test::StartedLibrary {};

// A new md optimizer joins the live list with zero guide factor, guide time and friction, no
// action list, and none of its run arrays allocated.
TEST_F(MdOptimizer, NewOptimizerHasNoGuideSettingsAndNoArrays)
{
  md_optimizer* md = nullptr;
  memory_md_optimizer::new_md_optimizer(md);
  EXPECT_EQ(dynmem_common::first_md_optimizer, md);
  EXPECT_EQ(md->guide_factor, 0.0f);
  EXPECT_EQ(md->guide_time, 0.0f);
  EXPECT_EQ(md->friction, 0.0f);
  EXPECT_EQ(md->opt.actions, nullptr);
  for (const auto* a : {&md->xmin, &md->ymin, &md->zmin, &md->guide_x, &md->guide_y, &md->guide_z})
    EXPECT_FALSE(a->allocated());
  EXPECT_FALSE(md->randf.allocated());
  memory_md_optimizer::free_md_optimizer(md);
}

TEST_F(MdOptimizer, DeallocReleasesTheRunArrays)
{
  md_optimizer* md = nullptr;
  memory_md_optimizer::new_md_optimizer(md);
  // Sizes each run array to eight entries, and randf to 3 by 8, in the way a run would, so the
  // release below has something to free.
  for (auto* a : {&md->xmin, &md->ymin, &md->zmin, &md->guide_x, &md->guide_y, &md->guide_z})
    a->resize(1, 8, false, "md_optimize", "xmin");
  md->randf.resize({{{1, 3}, {1, 8}}}, false, "md_optimize", "randf");
  md->guide_factor = 0.5f;
  // dealloc_md_optimizer releases the run arrays but keeps scalar settings such as guide_factor;
  // the record stays valid for free_md_optimizer.
  memory_md_optimizer::dealloc_md_optimizer(*md);
  for (const auto* a : {&md->xmin, &md->ymin, &md->zmin, &md->guide_x, &md->guide_y, &md->guide_z})
    EXPECT_FALSE(a->allocated());
  EXPECT_FALSE(md->randf.allocated());
  EXPECT_EQ(md->guide_factor, 0.5f);
  memory_md_optimizer::free_md_optimizer(md);
}

}  // namespace
