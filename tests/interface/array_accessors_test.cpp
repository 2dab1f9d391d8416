// The exported element accessors over record arrays and hand-made
// descriptors.
#include <tarvesse/arrays.h>

#include "objects/array.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using trv::Array;
using trv::Bounds;

namespace {

// A descriptor laid out by hand, as C code of another kind would see it.
struct raw_descriptor_1d {
  trv_array_descriptor head;
  trv_array_dim dim[1];
};

TEST(ArrayAccessors, CIndexZeroIsInsideIndexOne)
{
  Array<int, 1> from_one;
  from_one.resize(1, 3, false, "test", "a");
  // With lower bound 1, C index 0 names element 1, which sits at the base, so the pointer accessor
  // below equals data().
  trv_int1_set(&from_one, 0, 11);
  EXPECT_EQ(from_one(1), 11);
  EXPECT_EQ(trv_int1_get(&from_one, 0), 11);
  EXPECT_EQ(trv_int1_pt(&from_one), from_one.data());

  // Lower bound 0: C index 0 is one stride past the base.
  Array<double, 1> from_zero;
  from_zero.resize(0, 3, false, "test", "b");
  trv_double1_set(&from_zero, 0, 2.5);
  EXPECT_EQ(from_zero(1), 2.5);
  EXPECT_EQ(from_zero(0), 0.0);
  EXPECT_EQ(trv_double1_get(&from_zero, 0), 2.5);
}

TEST(ArrayAccessors, ByteStridesAreHonoured)
{
  int words[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  // Value-initialised, so every header field not set below is zero.
  raw_descriptor_1d d{};
  d.head.base = words;
  d.head.elem_len = 4;
  d.head.flags = TRV_ARRAY_ALLOCATED;
  d.head.rank = 1;
  d.dim[0] = {4, 8, 1};  // every other word
  // Here C index k lands k times 8 bytes past base: index 2 reads words[4] and index 3 writes
  // words[6].
  EXPECT_EQ(trv_int1_get(&d, 2), 4);  // 16 bytes past base
  trv_int1_set(&d, 3, 60);
  EXPECT_EQ(words[6], 60);
}

TEST(ArrayAccessors, EveryAccessorReachesTheElementItNames)
{
  Array<float, 1> f1;
  f1.resize(1, 4, false, "test", "f1");
  trv_float1_set(&f1, 3, 1.25f);
  EXPECT_EQ(f1(4), 1.25f);
  EXPECT_EQ(trv_float1_get(&f1, 3), 1.25f);
  EXPECT_EQ(trv_float1_pt(&f1), f1.data());

  Array<double, 1> d1;
  d1.resize(1, 2, false, "test", "d1");
  EXPECT_EQ(trv_double1_pt(&d1), d1.data());
  Array<std::int64_t, 1> l1;
  l1.resize(1, 2, false, "test", "l1");
  // The casts let the pointers be compared across the exported element types, which need not be
  // the array's own C++ types.
  EXPECT_EQ(trv_int641_pt(&l1), reinterpret_cast<int64_t*>(l1.data()));
  Array<std::int8_t, 1> u1;
  u1.resize(1, 2, false, "test", "u1");
  EXPECT_EQ(trv_uchar1_pt(&u1), reinterpret_cast<unsigned char*>(u1.data()));

  Array<int, 2> i2;
  i2.resize({Bounds{1, 3}, Bounds{0, 4}}, false, "test", "i2");
  // C index k names element k plus 1 in each dimension, whatever its lower bound: (2, 1) is
  // element (3, 2), though the second dimension starts at 0.
  trv_int2_set(&i2, 2, 1, 7);
  EXPECT_EQ(i2(3, 2), 7);
  EXPECT_EQ(trv_int2_get(&i2, 2, 1), 7);
  Array<float, 2> f2;
  f2.resize({Bounds{1, 3}, Bounds{1, 4}}, false, "test", "f2");
  trv_float2_set(&f2, 1, 3, -2.0f);
  EXPECT_EQ(f2(2, 4), -2.0f);
  EXPECT_EQ(trv_float2_get(&f2, 1, 3), -2.0f);
  Array<double, 2> d2;
  d2.resize({Bounds{1, 2}, Bounds{1, 2}}, false, "test", "d2");
  // A double with bits beyond float precision, so any narrowing on the way in or out fails the
  // exact comparisons.
  const double precise = 0.1 + 1e-17;
  trv_double2_set(&d2, 1, 0, precise);
  EXPECT_EQ(d2(2, 1), precise);
  EXPECT_EQ(trv_double2_get(&d2, 1, 0), precise);

  Array<int, 3> i3;
  i3.resize({Bounds{1, 2}, Bounds{1, 3}, Bounds{-1, 1}}, false, "test", "i3");
  // The third dimension starts at -1, yet C index 0 still names element 1.
  trv_int3_set(&i3, 1, 2, 0, 9);
  EXPECT_EQ(i3(2, 3, 1), 9);
  EXPECT_EQ(trv_int3_get(&i3, 1, 2, 0), 9);
}

TEST(ArrayAccessors, Float3DimensionSizesFromOneAndLeavesSameBoundsAlone)
{
  Array<float, 3> grid;
  trv_float3_dimension(&grid, 2, 3, 4, 0);
  ASSERT_TRUE(grid.allocated());
  EXPECT_EQ(trv_float3_pt(&grid), grid.data());
  trv_float3_set(&grid, 1, 2, 3, 6.5f);
  auto* base = reinterpret_cast<char*>(grid.data());
  // Each C index times its byte stride, added to data(): with lower bounds 1, the indices (1, 2,
  // 3) reach element (2, 3, 4), which the check below reads back.
  const float* at = reinterpret_cast<const float*>(base + 1 * grid.dim[0].stride + 2 * grid.dim[1].stride +
                                                   3 * grid.dim[2].stride);
  EXPECT_EQ(*at, 6.5f);
  EXPECT_EQ(trv_float3_get(&grid, 1, 2, 3), 6.5f);

  // A byte copy of the whole descriptor, to show that the call with the same extents changes
  // nothing in it, base included.
  unsigned char before[sizeof grid];
  std::memcpy(before, &grid, sizeof grid);
  trv_float3_dimension(&grid, 2, 3, 4, 0);
  EXPECT_EQ(std::memcmp(before, &grid, sizeof grid), 0);
  EXPECT_EQ(grid(2, 3, 4), 6.5f);

  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 3; ++j)
      for (int k = 1; k <= 4; ++k) grid(i, j, k) = static_cast<float>(100 * i + 10 * j + k);
  // Growing to 3 by 4 by 5 with the last argument 1 keeps each old element at its indices, and
  // every new one reads 0.
  trv_float3_dimension(&grid, 3, 4, 5, 1);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 4; ++j)
      for (int k = 1; k <= 5; ++k) {
        const bool old = i <= 2 && j <= 3 && k <= 4;
        EXPECT_EQ(grid(i, j, k), old ? static_cast<float>(100 * i + 10 * j + k) : 0.0f) << i << j << k;
      }
}

TEST(ArrayAccessorsDeathTest, Float3DimensionRefusesAnEmptyExtent)
{
  const auto empty = [] {
    // The death test runs the lambda in a child process, so the messages are loaded and the log
    // sent to stderr there, where EXPECT_EXIT matches the regex.
    trv::test::load_messages();
    trv::test::log_to_stderr();
    Array<float, 3> grid;
    trv_float3_dimension(&grid, 2, 0, 4, 1);
  };
  // A zero second extent ends the process with exit code 1 and the message matched here.
  EXPECT_EXIT(empty(), testing::ExitedWithCode(1), "trv_flo_215E> .*trv_float3.* 3 \\(");
}

}  // namespace
