// Density maps: creation values, release of the map arrays and measurement.
#include "objects/memory_density.hpp"

#include "objects/dynmem_common.hpp"
#include "objects/memory_array.hpp"
#include "objects/special_common.hpp"

#include <gtest/gtest.h>

using namespace trv;

namespace {

TEST(Density, NewMapIsEmptyWithTheWidenedSigmaFactor)
{
  special_common::tarvesse_initialized = true;
  density* map = nullptr;
  memory_density::new_density(map);
  EXPECT_EQ(dynmem_common::first_density, map);
  EXPECT_EQ(map->nx + map->ny + map->nz, 0);
  EXPECT_FLOAT_EQ(map->resolution, 0.0f);
  EXPECT_EQ(map->sigma_factor, 0.42466089129447937);
  EXPECT_FALSE(map->grid.allocated());
  EXPECT_FALSE(map->filter_values.allocated());
  EXPECT_EQ(memory_density::mem1density(map, "", 0), 48);

  // A map as the reader leaves it; freeing releases both arrays (the
  // sanitizer build checks that nothing is lost).
  map->filter_values.resize(1, 2, false, "read_density", "filter_values");
  memory_array::alloc3real(map->grid, 1, 4, 1, 3, 1, 2, false, "read_density", "grid");
  EXPECT_EQ(memory_density::mem1density(map, "", 0), 48 + 8 + 4 * 24);
  memory_density::free_density(map);
  EXPECT_EQ(dynmem_common::first_density, nullptr);
}

}  // namespace
