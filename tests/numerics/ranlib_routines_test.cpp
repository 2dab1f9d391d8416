// Tests of the subtractive uniform generator, Gaussian deviates and random
// integers.
#include "numerics/ranlib_routines.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace trv {
namespace {

using ranlib_routines::ran21;
using ranlib_routines::ran22;
using ranlib_routines::ran3;
using ranlib_routines::random_integer;

// Only ranseed is set, so a negative seed makes the first ran3 call build the table.
random_state seeded(std::int32_t seed)
{
  random_state s;
  s.ranseed = seed;
  return s;
}

// Advances s by count draws and returns them in order, so equal vectors mean equal streams.
std::vector<float> draws(random_state& s, int count)
{
  std::vector<float> out;
  for (int k = 0; k < count; ++k) out.push_back(ran3(s));
  return out;
}

// Table values of draws 1, 2, 3, 55, 56 and 57 after seeding, computed by
// tools/subtractive_generator_reference.py, an independent batch-form
// transcription of Knuth's IN55/IRN55 (TAOCP vol. 2, 2nd ed., sec. 3.6).
struct reference_stream {
  std::int32_t seed;
  std::int32_t values[6];
};
// These are the draw numbers whose table entries are checked against each row of reference values,
// so stream positions well past the opening draws are covered as well.
constexpr int reference_draws[6] = {1, 2, 3, 55, 56, 57};
constexpr reference_stream reference_streams[] = {
    {-1, {298227348, 715119168, 33021107, 492852909, 777229147, 366477482}},
    {-7, {884048336, 67781358, 824523881, 958243419, 120276481, 400443386}},
    {-12345, {860606660, 925464728, 418061483, 956262149, 206610963, 245663978}},
    {-161803398, {613610054, 771029073, 127708320, 234446654, 772728080, 308040130}},
    // Seeds of magnitude above 161803398 start from the positive remainder.
    {-200000000, {133923850, 323008803, 201103978, 915287824, 186721258, 660816498}},
    {INT_MIN, {598124554, 371820323, 819710570, 608517904, 429220330, 432406130}},
};

TEST(SubtractiveGenerator, MatchesIndependentTranscriptionOfKnuth)
{
  for (const auto& ref : reference_streams) {
    SCOPED_TRACE(ref.seed);
    random_state s = seeded(ref.seed);
    int next = 0;
    // Runs 57 draws for each seed and walks `next` through reference_draws in step with the draw
    // number.
    for (int draw = 1; draw <= 57; ++draw) {
      const float u = ran3(s);
      if (next < 6 && draw == reference_draws[next]) {
        const std::int32_t expected = ref.values[next++];
        // raninext - 1 is the table entry that this draw has just written.
        EXPECT_EQ(s.ranma[s.raninext - 1], expected) << "draw " << draw;
        // The deviate is that entry scaled by 1e-9, so 298227348 gives 0.298227348f.
        EXPECT_EQ(u, static_cast<float>(expected) * 1e-9f) << "draw " << draw;
      }
    }
  }
}

TEST(SubtractiveGenerator, EqualNegativeSeedsGiveEqualStreams)
{
  random_state a = seeded(-7), b = seeded(-7);
  EXPECT_EQ(draws(a, 300), draws(b, 300));
}

TEST(SubtractiveGenerator, OnlyTheMagnitudeOfTheSeedMatters)
{
  random_state negative = seeded(-1);
  // The sign is dropped, so seeds -1 and 1 on fresh states produce the same 100 draws.
  random_state fresh_positive = seeded(1);  // never initialised, so it seeds too
  EXPECT_EQ(draws(negative, 100), draws(fresh_positive, 100));
}

TEST(SubtractiveGenerator, RebuildResetsSeedWordAndSetsFlag)
{
  random_state s = seeded(-42);
  ran3(s);
  // After one draw the seed word holds 1, the built flag is set and the two indices are 1 and 32,
  // which keeps them 31 apart.
  EXPECT_EQ(s.ranseed, 1);
  EXPECT_EQ(s.raniff, 1);
  EXPECT_EQ(s.raninext, 1);
  EXPECT_EQ(s.raninextp, 32);
}

TEST(SubtractiveGenerator, PositiveSeedIntoInitialisedStateContinuesStream)
{
  random_state used = seeded(-3), reference = seeded(-3);
  draws(used, 10);
  draws(reference, 10);
  // Once the table exists, a positive seed is ignored and left unchanged, so the stream continues
  // as if it had never been written.
  used.ranseed = 99;
  EXPECT_EQ(draws(used, 50), draws(reference, 50));
  EXPECT_EQ(used.ranseed, 99);
}

TEST(SubtractiveGenerator, NegativeSeedRestartsUsedState)
{
  random_state used = seeded(-3);
  const std::vector<float> first = draws(used, 20);
  draws(used, 7);
  // A negative seed rebuilds the table even when the state is in use, so the next 20 draws repeat
  // the first 20.
  used.ranseed = -3;
  EXPECT_EQ(draws(used, 20), first);
}

// The exported seed setter stores the seed and discards 200 deviates.
TEST(SubtractiveGenerator, SeedSetterWarmUpShowsThe201stDeviate)
{
  random_state set = seeded(-5), plain = seeded(-5);
  draws(set, 200);
  const std::vector<float> stream = draws(plain, 201);
  // After 200 discarded draws, the next draw equals element 200, the 201st, of an untouched
  // stream.
  EXPECT_EQ(ran3(set), stream[200]);
}

TEST(SubtractiveGenerator, DeviatesStayInUnitIntervalForAnySeed)
{
  // The seeds cover both signs, magnitudes on either side of 161803398 and 1e9, and INT_MIN, whose
  // magnitude cannot be held in an int32.
  for (std::int32_t seed : {-1, -161803398, -161803399, -999999999, -1000000001, INT_MIN, 2000000000, INT_MAX}) {
    SCOPED_TRACE(seed);
    random_state s = seeded(seed);
    for (float u : draws(s, 2000)) {
      ASSERT_GE(u, 0.0f);
      ASSERT_LE(u, 1.0f);
    }
    // Every table entry must stay in [0, 1e9), so that scaling by 1e-9 keeps deviates in the unit
    // interval.
    for (std::int32_t v : s.ranma) {
      ASSERT_GE(v, 0);
      ASSERT_LT(v, 1000000000);
    }
  }
}

// A state whose next draw makes entry 1 equal to `value` (entry 32 is 0).
random_state next_table_value(std::int32_t value)
{
  random_state s;
  // The built flag is set, so ran3 uses these hand-set indices and entries instead of rebuilding
  // the table.
  s.raniff = 1;
  s.ranseed = 1;
  s.raninext = 0;
  s.raninextp = 31;
  s.ranma[0] = value;
  s.ranma[31] = 0;
  return s;
}

TEST(SubtractiveGenerator, LargestTableValuesRoundToExactlyOne)
{
  // This pair of values marks the point where the scaled float product first rounds up to exactly
  // 1.0f, so the upper bound of 1 is reachable.
  random_state at_limit = next_table_value(1000000000 - 32);
  EXPECT_EQ(ran3(at_limit), 1.0f);
  random_state below = next_table_value(1000000000 - 33);
  EXPECT_LT(ran3(below), 1.0f);
}

// A state restored from a damaged stream: indices out of range make the
// next draw rebuild the table from the seed; table values out of range still
// give deviates in [0, 1] and never overflow.
TEST(SubtractiveGenerator, DamagedRestoredStatesStayInsideTheTable)
{
  random_state reference = seeded(-5);
  const std::vector<float> expected = draws(reference, 3);
  // Each pair is damaged: the first index is too large or negative, the two indices are equal, or
  // the partner index is out of range. Each pair must force a rebuild from the magnitude 5, which
  // reproduces the stream seeded with -5.
  for (auto [next, partner] : {std::pair{1000, 31}, std::pair{-7, 31}, std::pair{0, 0}, std::pair{0, 56}}) {
    SCOPED_TRACE(testing::Message() << next << " " << partner);
    // The positive seed and the set flag would normally just continue the stream, so a matching
    // result can only come from the forced rebuild.
    random_state s = seeded(5);
    s.raniff = 1;
    s.raninext = next;
    s.raninextp = partner;
    EXPECT_EQ(draws(s, 3), expected);
  }

  random_state s = next_table_value(INT_MIN);
  // INT_MIN and INT_MAX as partner entries give a difference that does not fit in int32
  // arithmetic.
  s.ranma[31] = INT_MAX;
  for (float u : draws(s, 200)) {
    ASSERT_GE(u, 0.0f);
    ASSERT_LE(u, 1.0f);
  }
}

TEST(RandomInteger, DrawOfExactlyOneStaysAtHi)
{
  // 999999999 scales to a deviate that rounds to 1.0f, and lo + trunc(1.0 * 5) would give 8, so
  // the result must stay at hi = 7.
  random_state s = next_table_value(999999999);
  EXPECT_EQ(random_integer(s, 3, 7), 7);
  random_state single = next_table_value(999999999);
  EXPECT_EQ(random_integer(single, 4, 4), 4);
}

TEST(RandomInteger, CoversTheWholeRangeAndNothingElse)
{
  random_state s = seeded(-11);
  // The index r + 2 maps the range -2..3 onto 0..5. With 3000 draws each value expects about 500
  // hits, and the test requires more than 300.
  std::vector<int> hits(6, 0);
  for (int k = 0; k < 3000; ++k) {
    const int r = random_integer(s, -2, 3);
    ASSERT_GE(r, -2);
    ASSERT_LE(r, 3);
    ++hits[r + 2];
  }
  for (int h : hits) EXPECT_GT(h, 300);
}

TEST(RandomInteger, IsLoPlusTruncatedProduct)
{
  random_state s = seeded(-19), copy = seeded(-19);
  for (int k = 0; k < 100; ++k) {
    const float u = ran3(copy);
    // The width is 29 - 10 + 1 = 20 values, and the copied state supplies the same uniform that
    // random_integer uses.
    EXPECT_EQ(random_integer(s, 10, 29), 10 + static_cast<int>(u * 20.0f));
  }
}

TEST(GaussianDeviates, SigmaZeroGivesClampedMean)
{
  struct Case {
    float mean, lower, upper, expected;
  };
  // Cases: a mean inside the bounds, below lower, above upper, and lower above upper. The last
  // case gives 4, so the upper bound is applied after the lower one.
  for (const Case c : {Case{2.5f, 0.0f, 10.0f, 2.5f}, Case{2.5f, 3.0f, 10.0f, 3.0f}, Case{2.5f, -1.0f, 1.0f, 1.0f},
                       Case{2.5f, 5.0f, 4.0f, 4.0f}}) {
    random_state s = seeded(-2);
    EXPECT_EQ(ran22(s, c.mean, 0.0f, c.lower, c.upper), c.expected);
  }
}

TEST(GaussianDeviates, PolarMethodOnConsecutiveUniforms)
{
  random_state s = seeded(-23), copy = seeded(-23);
  for (int k = 0; k < 50; ++k) {
    float x, rsq;
    do {
      const float u1 = ran3(copy), u2 = ran3(copy);
      // (u - 1) + u maps [0, 1] onto [-1, 1].
      x = (u1 - 1.0f) + u1;
      const float y = (u2 - 1.0f) + u2;
      rsq = x * x + y * y;
    } while (rsq >= 1.0f || rsq == 0.0f);
    // Each call returns the deviate built from x, so the value from y is not handed out by the
    // next call.
    EXPECT_EQ(ran21(s), x * std::sqrt(-2.0f * std::log(rsq) / rsq));
  }
  // Equal indices show that ran21 used exactly as many uniforms as the hand-written loop.
  EXPECT_EQ(s.raninext, copy.raninext);
}

TEST(GaussianDeviates, SampleMomentsAreStandardNormal)
{
  random_state s = seeded(-31);
  const int n = 20000;
  double sum = 0.0, sumsq = 0.0;
  for (int k = 0; k < n; ++k) {
    const double v = ran21(s);
    sum += v;
    sumsq += v * v;
  }
  // With 20000 samples the standard error is about 0.007 for the mean and about 0.01 for the
  // second moment, so both tolerances sit near four standard errors.
  EXPECT_NEAR(sum / n, 0.0, 0.03);
  EXPECT_NEAR(sumsq / n, 1.0, 0.04);
}

TEST(GaussianDeviates, PairAtTheCentreIsRejected)
{
  // The next two draws are exactly 0.5, which puts the pair at the centre.
  random_state s = seeded(-9);
  // One draw builds the table before its indices and entries are rewritten.
  ran3(s);
  s.raninext = 0;
  s.raninextp = 31;
  // Entry 0 minus entry 31 is 500000000 or -500000000, and the second wraps up by 1e9, so either
  // way the deviate is 0.5. Entry 1 is set from entry 32 the same way.
  s.ranma[0] = (500000000 + s.ranma[31]) % 1000000000;
  s.ranma[1] = (500000000 + s.ranma[32]) % 1000000000;
  random_state probe = s;
  ASSERT_EQ(ran3(probe), 0.5f);
  ASSERT_EQ(ran3(probe), 0.5f);
  // A uniform of 0.5 maps to 0, so the pair gives rsq = 0. That pair must be rejected instead of
  // dividing by zero.
  EXPECT_TRUE(std::isfinite(ran21(s)));
  // The rejected pair plus at least one accepted pair means at least four uniforms were drawn from
  // index 0.
  EXPECT_GE(s.raninext, 4);
}

}  // namespace
}  // namespace trv
