// Change counters of the atoms of a model.
#include "modelio/coordinates_routines.hpp"

#include <gtest/gtest.h>

namespace {

TEST(CoordinatesDirty, EachMarkRaisesTheChangeCounterByOne)
{
  trv::coordinates cd;
  trv::memory_coordinates::init_coordinates(cd);
  trv::coordinates_routines::coordinates_mark_dirty(cd);
  trv::coordinates_routines::coordinates_mark_dirty(cd);
  EXPECT_EQ(cd.nchange, 3);
}

}  // namespace
