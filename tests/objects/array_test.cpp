// The array template: resize requests on every element kind and rank, the
// allocation failure paths and the descriptor layout.
#include "objects/array.hpp"
#include "runtime/failure.hpp"
#include "runtime/fixed_text.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>

using trv::Array;
using trv::Bounds;
using trv::FixedText;
using trv::logical;

namespace {

// A distinct value, never the empty one, for linear position k.
template <class T>
T sample(int k)
{
  // Logical samples are always true. Text samples are "t" plus up to three digits, so they fit in
  // 4 characters. Numeric samples are k % 100 + 1, never zero.
  if constexpr (std::is_same_v<T, logical>)
    return logical(true);
  else if constexpr (std::is_same_v<T, FixedText<4>>)
    return FixedText<4>("t" + std::to_string(k % 1000));
  else
    return static_cast<T>(k % 100 + 1);
}

template <class T>
bool same(const T& a, const T& b)
{
  // Logicals are compared by raw bits, because conversion to bool looks only at bit zero.
  if constexpr (std::is_same_v<T, logical>)
    return a.bits == b.bits;
  else
    return a == b;
}

template <class T>
bool is_empty_value(const T& v)
{
  // The empty value is blank text for text elements and all-zero bytes, compared with a
  // value-initialized T, for everything else.
  if constexpr (std::is_same_v<T, FixedText<4>>)
    return v.padded() == "    ";
  else {
    const T zero{};
    return std::memcmp(&v, &zero, sizeof(T)) == 0;
  }
}

// Calls f(indices) for every index tuple inside `b`, first index fastest.
template <std::size_t R, class F>
void for_each_index(const std::array<Bounds, R>& b, F&& f)
{
  std::array<std::int32_t, R> idx{};
  for (std::size_t d = 0; d < R; ++d) idx[d] = b[d].lower;
  // An odometer: the first index steps fastest and carries into the next on overflow. Bounds
  // (1:2),(1:2) visit (1,1), (2,1), (1,2), (2,2), and the walk ends once the last dimension wraps.
  for (;;) {
    f(idx);
    std::size_t d = 0;
    for (; d < R; ++d) {
      if (idx[d] < b[d].upper) {
        ++idx[d];
        break;
      }
      idx[d] = b[d].lower;
    }
    if (d == R) return;
  }
}

template <class T, int R, std::size_t N>
T& elem(Array<T, R>& a, const std::array<std::int32_t, N>& idx)
{
  // std::apply unpacks the index array into the array's call operator.
  return std::apply([&](auto... i) -> T& { return a(i...); }, idx);
}

template <std::size_t R>
int code_of(const std::array<std::int32_t, R>& idx)
{
  int k = 0;
  // Mixes the indices in base 37 with an offset of 50 to keep negative indices positive. For
  // example, (3, 1) gives 53 * 37 + 51 = 2012.
  for (std::size_t d = 0; d < R; ++d) k = k * 37 + (idx[d] + 50);
  return k;
}

template <std::size_t R>
bool inside(const std::array<std::int32_t, R>& idx, const std::array<Bounds, R>& b)
{
  for (std::size_t d = 0; d < R; ++d)
    if (idx[d] < b[d].lower || idx[d] > b[d].upper) return false;
  return true;
}

// A request along the first dimension; the other dimensions keep (1:2).
struct Case {
  const char* what;
  std::optional<Bounds> old_first;  // none: unallocated
  Bounds new_first;
  bool keep;
};

const Case first_dimension_cases[] = {
    {"grow with keep", Bounds{1, 10}, {5, 20}, true},
    {"shrink with keep", Bounds{1, 10}, {1, 4}, true},
    {"disjoint with keep", Bounds{1, 5}, {6, 10}, true},
    {"zero and negative bounds", Bounds{0, 10}, {-5, 5}, true},
    {"same bounds without keep", Bounds{1, 10}, {1, 10}, false},
    {"new bounds without keep", Bounds{1, 10}, {3, 12}, false},
    {"unallocated with keep", std::nullopt, {-3, 2}, true},
};

template <class T, int R>
void run_case(const Case& c)
{
  SCOPED_TRACE(std::string(c.what) + ", rank " + std::to_string(R));
  std::array<Bounds, R> old_b{}, new_b{};
  // Dimensions after the first keep (1:2) both before and after the request.
  for (int d = 1; d < R; ++d) old_b[d] = new_b[d] = {1, 2};
  new_b[0] = c.new_first;

  Array<T, R> a;
  if (c.old_first) {
    old_b[0] = *c.old_first;
    a.resize(old_b, false, "resizer", "a");
    for_each_index(old_b, [&](const auto& idx) { elem(a, idx) = sample<T>(code_of(idx)); });
  }
  // The old base is recorded so that a request with equal bounds can be checked to keep the same
  // storage.
  const void* old_base = a.data();

  trv::test::LogCapture log;
  a.resize(new_b, c.keep, "resizer", "a");
  // A successful resize writes nothing to the log.
  EXPECT_TRUE(log.records().empty()) << log.text();

  ASSERT_TRUE(a.allocated());
  EXPECT_EQ(a.bounds(), new_b);
  const bool same_bounds = c.old_first && old_b == new_b;
  if (same_bounds) EXPECT_EQ(a.data(), old_base);
  for_each_index(new_b, [&](const auto& idx) {
    // An element survives only if the old array existed, its index lies inside the old bounds, and
    // either keep was requested or the bounds did not change. So "same bounds without keep" still
    // keeps its data.
    const bool kept = c.old_first && inside(idx, old_b) && (c.keep || same_bounds);
    if (kept)
      EXPECT_TRUE(same(elem(a, idx), sample<T>(code_of(idx)))) << "index " << idx[0];
    else
      EXPECT_TRUE(is_empty_value(elem(a, idx))) << "index " << idx[0];
  });
}

template <class T>
class ArrayResize : public testing::Test {};
using ElementKinds = testing::Types<std::int8_t, std::int16_t, std::int32_t, std::int64_t, float, double, logical,
                                    FixedText<4>>;
// Every test in the suite runs once for each of the eight element kinds.
TYPED_TEST_SUITE(ArrayResize, ElementKinds);

TYPED_TEST(ArrayResize, KeepsTheOverlapAndFillsTheRestWithTheEmptyValue)
{
  for (const Case& c : first_dimension_cases) {
    run_case<TypeParam, 1>(c);
    run_case<TypeParam, 2>(c);
    run_case<TypeParam, 3>(c);
    run_case<TypeParam, 4>(c);
  }
}

TYPED_TEST(ArrayResize, TwoDimensionsKeepOnlyWhereEveryDimensionMeets)
{
  Array<TypeParam, 2> a;
  const std::array<Bounds, 2> old_b{{{1, 3}, {1, 4}}};
  a.resize(old_b, false, "resizer", "a");
  for_each_index(old_b, [&](const auto& idx) { elem(a, idx) = sample<TypeParam>(code_of(idx)); });

  // Growing dimension 1 to (1:5) and shrinking dimension 2 to (1:2) keeps rows 1 to 3. Rows 4 and
  // 5 are new and empty.
  a.resize({Bounds{1, 5}, Bounds{1, 2}}, true, "resizer", "a");
  for_each_index(a.bounds(), [&](const auto& idx) {
    if (idx[0] <= 3)
      EXPECT_TRUE(same(elem(a, idx), sample<TypeParam>(code_of(idx))));
    else
      EXPECT_TRUE(is_empty_value(elem(a, idx)));
  });

  // Rows 4 and 5 overlap the previous bounds but hold only empty values from the last growth, and
  // rows 1 to 3 drop out, so every element is empty.
  a.resize({Bounds{4, 6}, Bounds{1, 4}}, true, "resizer", "a");
  for (const auto& v : a.elements()) EXPECT_TRUE(is_empty_value(v));
}

TEST(ArrayText, GrowingATextArrayAddsBlankElements)
{
  Array<FixedText<4>, 1> a;
  a.resize(1, 2, true, "resizer", "names");
  // Shorter text is blank-padded to the fixed length of 4.
  a(1) = "CA";
  a(2) = "CB12";
  a.resize(1, 3, true, "resizer", "names");
  EXPECT_EQ(a(1).padded(), "CA  ");
  EXPECT_EQ(a(2).padded(), "CB12");
  EXPECT_EQ(a(3).padded(), "    ");
  EXPECT_EQ(a.desc.elem_len, 4);
}

TEST(ArrayLogical, TrueIsStoredAsAllBitsAndBitZeroDecides)
{
  Array<logical, 1> a;
  a.resize(1, 3, true, "resizer", "flags");
  a(1) = true;
  a(2) = logical::from_bits(2);
  a(3) = logical::from_bits(3);
  // true is stored with all bits set, which reads as -1.
  EXPECT_EQ(a(1).bits, -1);
  // Bits 2 leave bit zero clear, so the value reads false. Bits 3 set bit zero and read true.
  EXPECT_FALSE(a(2));
  EXPECT_TRUE(a(3));
  a.resize(1, 5, true, "resizer", "flags");
  EXPECT_FALSE(a(4));
  // Growth fills new logicals with zero bits.
  EXPECT_EQ(a(5).bits, 0);
}

// Arrays of entries move their elements whole: an entry's own storage
// survives a resize of the array that holds it.
TEST(ArrayOfEntries, KeptEntriesKeepTheirOwnStorage)
{
  struct entry {
    std::int32_t n = 0;
    Array<float, 1> values;
  };
  Array<entry, 1> a;
  a.resize(1, 2, true, "resizer", "entries");
  a(2).n = 7;
  a(2).values.resize(1, 3, false, "resizer", "values");
  a(2).values(3) = 2.5f;
  const float* storage = a(2).values.data();

  a.resize(2, 4, true, "resizer", "entries");
  EXPECT_EQ(a(2).n, 7);
  EXPECT_EQ(a(2).values.data(), storage);
  EXPECT_EQ(a(2).values(3), 2.5f);
  // New entries are value-initialized: n is 0 and their own array is unallocated.
  EXPECT_EQ(a(4).n, 0);
  EXPECT_FALSE(a(4).values.allocated());
}

TEST(ArrayFlag, TheFlagIsZeroAfterEveryNormalReturn)
{
  Array<std::int32_t, 1> a;
  const auto request = [&](std::int32_t lo, std::int32_t hi, bool keep) {
    // flag_of runs the request and returns the flag that the report mode sets, which is 0 on
    // success.
    return trv::flag_of([&] { a.resize(lo, hi, keep, "resizer", "a", trv::alloc_failure::report); });
  };
  EXPECT_EQ(request(1, 10, true), 0);
  EXPECT_EQ(request(1, 10, false), 0);  // same bounds
  EXPECT_EQ(request(1, 10, true), 0);   // same bounds
  EXPECT_EQ(request(-4, 3, true), 0);
  EXPECT_EQ(request(7, 9, false), 0);
}

class ArrayFailure : public testing::Test {
protected:
  // Loads the message table so that failure reports carry their identifiers.
  void SetUp() override { trv::test::load_messages(); }
};

TEST_F(ArrayFailure, AFailedOneDimensionalRequestWithNothingRetainedLeavesTheArrayUnallocated)
{
  // Keep false, and keep true without overlap: the old storage is released
  // before the new is requested.
  for (const bool keep : {false, true}) {
    Array<double, 1> a;
    a.resize(1, 5, false, "resizer", "weights");
    // Only the next allocation fails.
    trv::memory_array::fail_next_allocation();
    trv::test::LogCapture log;
    // (6:10) does not overlap (1:5), so even with keep nothing is retained.
    const int flag =
        trv::flag_of([&] { a.resize(6, 10, keep, "alloc_test", "weights", trv::alloc_failure::report); });
    EXPECT_NE(flag, 0);
    EXPECT_FALSE(a.allocated());
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_TRUE(log.contains("alloc_t_215E>")) << log.text();
    EXPECT_TRUE(log.contains("weights")) << log.text();
    const auto err = trv::test::current_error();
    EXPECT_EQ(err.code, TRV_MEMORY_ERROR);
    // Status 2 appears in the message. Bounds whose upper end lies below the lower end report
    // status 3 instead.
    EXPECT_NE(err.message.find("2 ("), std::string::npos) << err.message;
  }
}

TEST_F(ArrayFailure, AFailedOneDimensionalRequestWithAnOverlapLeavesTheArrayUnchanged)
{
  Array<std::int32_t, 1> a;
  a.resize(1, 10, false, "resizer", "counts");
  for (std::int32_t i = 1; i <= 10; ++i) a(i) = i * i;
  const void* base = a.data();
  trv::memory_array::fail_next_allocation();
  // (5:20) overlaps (1:10), so the failed request must leave the old storage, bounds and values as
  // they were.
  EXPECT_NE(trv::flag_of([&] { a.resize(5, 20, true, "alloc_test", "counts", trv::alloc_failure::report); }), 0);
  EXPECT_EQ(a.data(), base);
  EXPECT_EQ(a.bounds()[0], (Bounds{1, 10}));
  for (std::int32_t i = 1; i <= 10; ++i) EXPECT_EQ(a(i), i * i);
}

TEST_F(ArrayFailure, SizesThatDoNotFitAreFailedRequests)
{
  Array<std::int32_t, 1> one;
  EXPECT_NE(trv::flag_of([&] {
              // The extent of (INT32_MIN:INT32_MAX) is 2^32 and that of (0:INT32_MAX) is 2^31,
              // neither of which fits in an int32 count.
              one.resize(INT32_MIN, INT32_MAX, false, "alloc_test", "huge", trv::alloc_failure::report);
            }),
            0);
  EXPECT_NE(trv::flag_of([&] { one.resize(0, INT32_MAX, false, "alloc_test", "huge", trv::alloc_failure::report); }),
            0);
  EXPECT_FALSE(one.allocated());
}

TEST(ArrayFailureDeathTest, FailuresEndTheRunWhereNoFlagIsGiven)
{
  const auto resize_2d = [] {
    Array<float, 2> a;
    trv::memory_array::fail_next_allocation();
    // No failure mode is passed, so the failure ends the run with status 1.
    a.resize({Bounds{1, 3}, Bounds{1, 3}}, true, "alloc_test", "grid");
  };
  const auto resize_1d = [] {
    Array<float, 1> a;
    trv::memory_array::fail_next_allocation();
    a.resize(1, 3, true, "alloc_test", "x");
  };
  const auto too_many_4d = [] {
    Array<std::int8_t, 4> a;
    // 2048^4 one-byte elements is 2^44 bytes, a request that fails without any forced failure.
    a.resize({Bounds{1, 2048}, Bounds{1, 2048}, Bounds{1, 2048}, Bounds{1, 2048}}, false, "alloc_test", "big");
  };
  EXPECT_EXIT(
      {
        trv::test::load_messages();
        trv::test::log_to_stderr();
        resize_2d();
      },
      testing::ExitedWithCode(1), "alloc_t_215E> .*grid.* 2 \\(");
  EXPECT_EXIT(
      {
        trv::test::load_messages();
        trv::test::log_to_stderr();
        resize_1d();
      },
      testing::ExitedWithCode(1), "alloc_t_215E> .*x.* 2 \\(");
  EXPECT_EXIT(
      {
        trv::test::load_messages();
        trv::test::log_to_stderr();
        too_many_4d();
      },
      testing::ExitedWithCode(1), "alloc_t_215E> .*big.* 2 \\(");
}

TEST(ArrayFailureDeathTest, AnUpperBoundBelowItsLowerBoundAborts)
{
  const auto request = [](Bounds second) {
    trv::test::load_messages();
    trv::test::log_to_stderr();
    Array<std::int32_t, 2> a;
    // An upper bound below its lower bound in any dimension is status 3 and ends with abnormal
    // termination.
    a.resize({Bounds{1, 2}, second}, true, "alloc_test", "pairs");
  };
  const Bounds bad[] = {{1, 0}, {5, -5}};
  for (const Bounds b : bad)
    EXPECT_EXIT(request(b), testing::ExitedWithCode(1), "alloc_t_215E> .*pairs.* 3 \\(.*ABNORMAL TERMINATION");

  // The flag of a 1-D request plays no part.
  const auto flagged = [] {
    trv::test::load_messages();
    trv::test::log_to_stderr();
    Array<std::int32_t, 1> a;
    // Even with the report mode passed, bounds (1:0) still end the run.
    a.resize(1, 0, true, "alloc_test", "empty", trv::alloc_failure::report);
  };
  EXPECT_EXIT(flagged(), testing::ExitedWithCode(1), "alloc_t_215E> .*empty.* 3 \\(");
}

TEST(ArrayLayout, TheObjectIsTheDescriptor)
{
  Array<float, 3> a;
  EXPECT_EQ(static_cast<void*>(&a), static_cast<void*>(&a.desc));
  EXPECT_EQ(a.desc.base, nullptr);
  EXPECT_EQ(a.desc.elem_len, 4);
  EXPECT_EQ(a.desc.rank, 3);
  EXPECT_EQ(a.desc.flags & TRV_ARRAY_ALLOCATED, 0);

  a.resize({Bounds{0, 1}, Bounds{-1, 1}, Bounds{1, 4}}, false, "resizer", "grid");
  // The descriptor is read as 64-bit words: 0 is the base, 1 the element length, 3 the flags with
  // bit 0 for allocated, and 4 the rank. Three words per dimension follow from word 6.
  const auto* raw = reinterpret_cast<const std::int64_t*>(&a);
  EXPECT_EQ(reinterpret_cast<const void*>(raw[0]), a.data());
  EXPECT_EQ(raw[1], 4);       // element length
  EXPECT_EQ(raw[3] & 1, 1);   // allocated
  EXPECT_EQ(raw[4], 3);       // rank
  // Each dimension has extent, byte stride and lower bound. (0:1) gives 2, 4, 0. (-1:1) gives 3, 2
  // * 4 = 8, -1. (1:4) gives 4, 3 * 8 = 24, 1.
  const std::int64_t expected_dims[] = {2, 4, 0, 3, 8, -1, 4, 24, 1};  // extent, stride, lower
  for (int k = 0; k < 9; ++k) EXPECT_EQ(raw[6 + k], expected_dims[k]) << "word " << 6 + k;

  // After release the array is unallocated and counts zero elements.
  a.release();
  EXPECT_FALSE(a.allocated());
  EXPECT_EQ(a.count(), 0);
}

}  // namespace
