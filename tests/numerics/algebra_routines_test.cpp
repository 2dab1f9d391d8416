// Tests of the undefined-value tests, angle arithmetic, coordinate geometry
// and dense linear algebra.
#include "numerics/algebra_routines.hpp"

#include "runtime/failure.hpp"
#include "support/trv_test.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace trv::algebra_routines {
namespace {

// ------------------------------------------------------------- scalar tests

TEST(UndefinedValues, OnlyTheExactMarkersAreUndefined)
{
  struct Case {
    float x;
    bool undefined;
  };
  // 9999.900390625f is exactly the float nearest 9999.9, so it must count as the same marker as
  // 9999.9f. -999.00006f is the next float above -999 in magnitude, about 6.1e-5 away at this
  // size. Together with the near misses -999.5 and 9999.8, these cases show that the marker test
  // compares exactly and allows no tolerance.
  for (const Case c : {Case{-999.0f, true}, Case{9999.0f, true}, Case{9999.9f, true}, Case{9999.900390625f, true},
                       Case{-999.5f, false}, Case{9999.8f, false}, Case{0.0f, false}, Case{-999.00006f, false}}) {
    // Streaming the input into the failure message lets a failing case name itself inside the
    // loop.
    EXPECT_EQ(undefined_r(c.x), c.undefined) << c.x;
    EXPECT_EQ(defined_r(c.x), !c.undefined) << c.x;
  }
  // For integers only -999 is a marker. 9999 passes as defined here, unlike the float test.
  EXPECT_TRUE(undefined_i(-999));
  for (int i : {-998, 0, 999, 9999}) EXPECT_FALSE(undefined_i(i)) << i;
}

TEST(UndefinedValues, ZeroTestsUseTheStoredThreshold)
{
  // The zero threshold lies between 1.1e-6 and 1.2e-6. It applies to the magnitude, so the
  // negative value is also zero.
  EXPECT_TRUE(zero_r(1.1e-6f));
  EXPECT_TRUE(zero_r(-1.1e-6f));
  EXPECT_FALSE(zero_r(1.2e-6f));
  EXPECT_TRUE(not_zero_r(1.2e-6f));
  EXPECT_TRUE(zero_i(0));
  EXPECT_TRUE(not_zero_i(-1));
}

TEST(AngleArithmetic, UndefinedInputGivesMinus999)
{
  // Each conversion returns -999 for any of the float markers. diffrad checks its second argument
  // too.
  EXPECT_EQ(degrees2(-999.0f), -999.0f);
  EXPECT_EQ(degrees(9999.0f), -999.0f);
  EXPECT_EQ(radians2(9999.9f), -999.0f);
  EXPECT_EQ(radians(-999.0f), -999.0f);
  EXPECT_EQ(angrad(9999.0f), -999.0f);
  EXPECT_EQ(diffrad(0.5f, 9999.9f), -999.0f);
}

TEST(AngleArithmetic, AngdegWrapsIntoClosedRange)
{
  struct Case {
    float in, out;
  };
  // The results stay in the closed range [-180, 180] and keep both ends. 540 is 180 plus 360 and
  // stays at 180, while -540 goes to -180, so the input's sign picks the end. 190 wraps to 190 -
  // 360 = -170.
  for (const Case c : {Case{180, 180}, Case{-180, -180}, Case{190, -170}, Case{-190, 170}, Case{540, 180},
                       Case{-540, -180}, Case{720, 0}, Case{45, 45}}) {
    EXPECT_EQ(angdeg(c.in), c.out) << c.in;
  }
  // 3 pi wraps to pi. 1.5 pi radians is 270 degrees and wraps to -90. 270 degrees converts and
  // wraps to -pi/2.
  EXPECT_NEAR(angrad(3.0f * pi), pi, 1e-6f);
  EXPECT_NEAR(degrees(1.5f * pi), -90.0f, 1e-4f);
  EXPECT_NEAR(radians(270.0f), -0.5f * pi, 1e-6f);
}

TEST(AngleArithmetic, DifferencesSubtractTheSecondFromTheFirst)
{
  // 170 - (-170) = 340, which wraps to -20. Swapping the arguments flips the sign.
  EXPECT_EQ(diffdeg(170, -170), -20);
  EXPECT_EQ(diffdeg(-170, 170), 20);
  EXPECT_EQ(diffdeg(10, -999), -999);
  // diff is a plain subtraction (5 - 3 = 2), but a marker as its second argument still yields
  // -999.
  EXPECT_EQ(diff(5, 9999), -999);
  EXPECT_EQ(diff(5, 3), 2);
  // 3 - (-3) = 6 exceeds pi, so 2 pi is subtracted, giving about -0.283.
  EXPECT_NEAR(diffrad(3.0f, -3.0f), 6.0f - two_pi, 1e-6f);
  // diffrad2 takes -999 as an ordinary angle and stays in range.
  const float d = diffrad2(-999.0f, 0.0f);
  EXPECT_NE(d, -999.0f);
  EXPECT_GE(d, -pi);
  EXPECT_LE(d, pi);
  // Matching the fmod-reduced input shows that diffrad2 reduces -999 modulo 2 pi like any other
  // number.
  EXPECT_EQ(d, diffrad2(std::fmod(-999.0f, two_pi), 0.0f));
}

TEST(Division, SubstituteDivisorOnlyBelowThreshold)
{
  test::load_messages();
  test::LogCapture log;
  // ierr starts at 7, so the checks prove divide overwrites it: 1 when it substitutes a divisor, 0
  // otherwise.
  int ierr = 7;
  EXPECT_EQ(divide(0.0f, ierr), 1e-15f);
  EXPECT_EQ(ierr, 1);
  EXPECT_TRUE(log.contains("divide__213W>")) << log.text();
  // A tiny negative divisor keeps its sign, -1e-20 becoming -1e-15, while negative zero gets the
  // positive substitute.
  EXPECT_EQ(divide(-1e-20f, ierr), -1e-15f);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(divide(-0.0f, ierr), 1e-15f);
  // Clearing the log here means the empty-record check covers only the ordinary divisor 2.5.
  log.clear();
  EXPECT_EQ(divide(2.5f, ierr), 2.5f);
  EXPECT_EQ(ierr, 0);
  EXPECT_TRUE(log.records().empty());

  // divide3 substitutes the same value but logs nothing and has no error flag.
  EXPECT_EQ(divide3(0.0f), 1e-15f);
  EXPECT_EQ(divide3(-3.0f), -3.0f);
  EXPECT_TRUE(log.records().empty());
  // Below the threshold divide2 returns 0 instead of a huge quotient. Otherwise it divides, 1 / 4
  // = 0.25.
  EXPECT_EQ(divide2(1.0f, 1e-16f), 0.0f);
  EXPECT_EQ(divide2(1.0f, 4.0f), 0.25f);
}

TEST(Division, SincAndExactEquality)
{
  // At zero the limit 1 is returned. sin(pi/2) / (pi/2) = 2/pi shows the unnormalised sinc.
  EXPECT_EQ(sinc(0.0), 1.0);
  EXPECT_DOUBLE_EQ(sinc(std::numbers::pi / 2), 2.0 / std::numbers::pi);
  const float a = 0.1f;
  EXPECT_TRUE(equal(a, 0.1f));
  // The comparison is exact: the very next float above 0.1 already compares unequal.
  EXPECT_FALSE(equal(a, std::nextafter(a, 1.0f)));
}

// ------------------------------------------------------------------ geometry

// A small coordinate set with its own x, y, z arrays.
struct Coords {
  // Parallel per-axis arrays of equal length, since the routines under test take separate x, y and
  // z pointers.
  std::vector<float> x, y, z;
  explicit Coords(std::initializer_list<std::array<float, 3>> points)
  {
    for (const auto& p : points) {
      x.push_back(p[0]);
      y.push_back(p[1]);
      z.push_back(p[2]);
    }
  }
  int n() const { return static_cast<int>(x.size()); }
};

Coords random_coords(int n, unsigned seed)
{
  // A fixed seed makes the points reproducible. Each point draws x, y and then z from [-20, 20).
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(-20.0f, 20.0f);
  // Empty braces call the initializer-list constructor with no points, because Coords has no
  // default constructor.
  Coords c{};
  for (int i = 0; i < n; ++i) {
    c.x.push_back(u(gen));
    c.y.push_back(u(gen));
    c.z.push_back(u(gen));
  }
  return c;
}

// Rotation by `angle` about z, column by column.
std::array<float, 9> rotation_z(float angle)
{
  const float c = std::cos(angle), s = std::sin(angle);
  // The matrix is column-major, so the first column (c, s, 0) is the image of the x axis: a
  // counter-clockwise turn about z.
  return {c, s, 0.0f, -s, c, 0.0f, 0.0f, 0.0f, 1.0f};
}

TEST(Distances, PythagoreanQuadruple)
{
  // 3, 4, 12 is a Pythagorean quadruple: 9 + 16 + 144 = 169, whose root is 13. The array pair has
  // the same differences, and its dot product is 4 + 5 + 13 = 22. x cross y gives z.
  EXPECT_EQ(dist1(0, 0, 0, 3, 4, 12), 13.0f);
  EXPECT_EQ(dist1sq(0, 0, 0, 3, 4, 12), 169.0f);
  const float a[3] = {1, 1, 1}, b[3] = {4, 5, 13};
  EXPECT_EQ(dist2(a, b), 13.0f);
  EXPECT_EQ(scalr2(a, b), 22.0f);
  float c[3];
  vectr2(std::array<float, 3>{1, 0, 0}, std::array<float, 3>{0, 1, 0}, c);
  EXPECT_EQ(c[2], 1.0f);
}

TEST(Angles, AngleAtMiddleAtom)
{
  const Coords collinear{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  // The atom indices are 1-based, and the angle is measured in degrees at the second atom.
  // Collinear points give 180.
  EXPECT_EQ(angle_3pts(collinear.x.data(), collinear.y.data(), collinear.z.data(), std::array{1, 2, 3}), 180.0f);
  const Coords coincident{{1, 2, 3}, {1, 2, 3}, {5, 0, 0}};
  // When the first atom coincides with the middle one, the result is 90 rather than NaN.
  EXPECT_EQ(angle_3pts(coincident.x.data(), coincident.y.data(), coincident.z.data(), std::array{1, 2, 3}), 90.0f);
  const Coords right{{1, 0, 0}, {0, 0, 0}, {0, 3, 0}};
  EXPECT_NEAR(angle_3pts(right.x.data(), right.y.data(), right.z.data(), std::array{1, 2, 3}), 90.0f, 1e-5f);
  // angle2 of (anti)parallel vectors is 0 or pi, never NaN from a cosine
  // rounded just beyond 1.
  for (float k : {0.3f, 1.7f, 3.0f, 11.0f}) {
    // w is v scaled by k and o is its negation, so the cosine should be exactly plus or minus 1
    // but may round past it.
    const float v[3] = {0.1f, 0.7f, 0.3f}, w[3] = {0.1f * k, 0.7f * k, 0.3f * k}, o[3] = {-w[0], -w[1], -w[2]};
    EXPECT_NEAR(angle2(v, w), 0.0f, 1e-3f) << k;
    EXPECT_NEAR(angle2(v, o), pi, 1e-3f) << k;
  }
}

// EXPECT_EXIT needs a callable statement. A length of 1e-9 is too short for norml1 to normalise.
void normalise_short_vector()
{
  float x = 0;
  float y = 1e-9f;
  float z = 0;
  norml1(x, y, z);
}

TEST(Vectors, NormalisingANullVectorIsAnInternalFault)
{
  float x = 3, y = 0, z = 4;
  // The length of (3, 0, 4) is 5, so in-place normalising gives (0.6, 0, 0.8).
  norml1(x, y, z);
  EXPECT_FLOAT_EQ(x, 0.6f);
  EXPECT_FLOAT_EQ(z, 0.8f);
  // The near-null vector must end the process with exit code 1. The death test runs it in a child
  // process, and the empty pattern accepts any output.
  EXPECT_EXIT(normalise_short_vector(), testing::ExitedWithCode(1), "");
}

TEST(RmsDeviations, RmsOfCoordinateSets)
{
  const Coords a = random_coords(50, 1);
  Coords shifted = a;
  // Every x moves by 1 and nothing else changes, so each point deviates by exactly 1 and the RMS
  // is 1.
  for (float& x : shifted.x) x += 1.0f;
  EXPECT_EQ(rmsq3(a.x.data(), a.y.data(), a.z.data(), a.x.data(), a.y.data(), a.z.data(), a.n()), 0.0f);
  EXPECT_NEAR(rmsq3(a.x.data(), a.y.data(), a.z.data(), shifted.x.data(), shifted.y.data(), shifted.z.data(), a.n()),
              1.0f, 1e-5f);
  // A count of zero returns 0 instead of dividing by zero.
  EXPECT_EQ(rmsq3(a.x.data(), a.y.data(), a.z.data(), shifted.x.data(), shifted.y.data(), shifted.z.data(), 0), 0.0f);
  EXPECT_EQ(rmsq1(a.x.data(), shifted.x.data(), 0), 0.0f);
  EXPECT_NEAR(rmsq1(a.x.data(), shifted.x.data(), a.n()), 1.0f, 1e-5f);

  const float v[4] = {1, 2, 3, 4};
  // The RMS is taken about the mean 2.5: deviations 1.5, 0.5, 0.5, 1.5 give squares summing to 5,
  // and 5 / 4 = 1.25.
  EXPECT_FLOAT_EQ(rmsq5(v, 4), std::sqrt(1.25f));
  EXPECT_EQ(rmsq5(v, 0), 0.0f);
}

TEST(RmsDeviations, CutoffCountsPairsAtExactlyTheCutoff)
{
  const Coords a{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  // All points of a are at the origin, so the pair distances are 5, 1 and 6. The cutoff 5 admits 5
  // and 1 inclusively, giving count 2 and sqrt((25 + 1) / 2) = sqrt(13).
  const Coords b{{3, 4, 0}, {1, 0, 0}, {0, 0, 6}};
  int count = -1;
  EXPECT_FLOAT_EQ(rmsq4(a.x.data(), a.y.data(), a.z.data(), b.x.data(), b.y.data(), b.z.data(), 3, 5.0f, count),
                  std::sqrt(13.0f));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(rmsq4(a.x.data(), a.y.data(), a.z.data(), b.x.data(), b.y.data(), b.z.data(), 3, 0.5f, count), 0.0f);
  EXPECT_EQ(count, 0);
  // rmsq6 gives 6 here, the largest of the three distances.
  EXPECT_EQ(rmsq6(a.x.data(), a.y.data(), a.z.data(), b.x.data(), b.y.data(), b.z.data(), 3), 6.0f);
}

TEST(RmsDeviations, DistanceRmsIgnoresRigidMotion)
{
  const Coords a = random_coords(30, 2);
  Coords moved = a;
  const auto r = rotation_z(1.1f);
  const float t[3] = {5, -3, 2};
  // A rotation plus a translation keeps every pair distance, so the distance RMS is near zero.
  trnsf1(moved.x.data(), moved.y.data(), moved.z.data(), moved.n(), r, t);
  EXPECT_NEAR(drmsq1(a.x.data(), a.y.data(), a.z.data(), moved.x.data(), moved.y.data(), moved.z.data(), a.n()), 0.0f,
              1e-4f);

  // One atom moved by 1 along the line to a far atom changes one distance by 1.
  const Coords line{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
  // Atom 2 moves from x = 10 to 11. Distance 1-2 goes from 10 to 11, 1-3 stays 10, and 2-3 goes
  // from sqrt(200) to sqrt(121 + 100). d23 is about 0.724.
  const Coords stretched{{0, 0, 0}, {11, 0, 0}, {0, 10, 0}};
  const float d1 =
      drmsq1(line.x.data(), line.y.data(), line.z.data(), stretched.x.data(), stretched.y.data(), stretched.z.data(), 3);
  EXPECT_GT(d1, 0.0f);
  // Pair distances change by 1 (atoms 1-2), 0 (1-3) and sqrt(221) - sqrt(200) (2-3).
  const float d23 = std::sqrt(221.0f) - std::sqrt(200.0f);
  int count = -1;
  // The cutoff applies to the change in each distance, inclusive. At 0.5 only the unchanged pair
  // passes, giving 0 with count 1. At 0.8 d23 joins. At 1.0 the change of exactly 1 joins.
  EXPECT_EQ(drmsq3(line.x.data(), line.y.data(), line.z.data(), stretched.x.data(), stretched.y.data(),
                   stretched.z.data(), 3, 0.5f, count),
            0.0f);
  EXPECT_EQ(count, 1);
  EXPECT_NEAR(drmsq3(line.x.data(), line.y.data(), line.z.data(), stretched.x.data(), stretched.y.data(),
                     stretched.z.data(), 3, 0.8f, count),
              std::sqrt(d23 * d23 / 2.0f), 1e-5f);
  EXPECT_EQ(count, 2);
  EXPECT_NEAR(drmsq3(line.x.data(), line.y.data(), line.z.data(), stretched.x.data(), stretched.y.data(),
                     stretched.z.data(), 3, 1.0f, count),
              std::sqrt((1.0f + d23 * d23) / 3.0f), 1e-5f);
  EXPECT_EQ(count, 3);
}

TEST(RmsDeviations, DistanceRmsNeedsTwoAtoms)
{
  test::LogCapture log;
  const float x[1] = {0}, y[1] = {0}, z[1] = {0};
  // A single atom has no pairs, so -1 comes back with a warning, and drmsq3 leaves count as it was
  // (17).
  EXPECT_EQ(drmsq1(x, y, z, x, y, z, 1), -1.0f);
  EXPECT_TRUE(log.contains("drmsq1__W> n<2")) << log.text();
  int count = 17;
  EXPECT_EQ(drmsq3(x, y, z, x, y, z, 1, 1.0f, count), -1.0f);
  EXPECT_EQ(count, 17);
  EXPECT_TRUE(log.contains("drmsq3__W> n<2")) << log.text();
}

TEST(RmsDeviations, Rms2vecSkipsMissingAndUndefinedPairs)
{
  const float a[4] = {10, 20, 30, 40};
  const float b[4] = {13, 9999.0f, 34, -999.0f};
  // The indices are 1-based pairs into a and b, and 0 marks a missing atom. b[3] = -999 is never
  // referenced, because no index reaches it.
  const int ia[4] = {1, 2, 0, 3};
  const int ib[4] = {1, 2, 3, 3};
  int count = -1;
  // Pair 1: 13 - 10 = 3; pair 2: b undefined; pair 3: index 0; pair 4: 34 - 30 = 4.
  EXPECT_FLOAT_EQ(rms2vec(a, b, ia, ib, count, diff, 100.0f), std::sqrt(12.5f));
  EXPECT_EQ(count, 2);
  EXPECT_FLOAT_EQ(rms2vec(a, b, ia, ib, count, diff, 3.5f), 3.0f);
  EXPECT_EQ(count, 1);
  // One pair has a zero index and the other meets the 9999 marker, so nothing is counted and the
  // result is 0.
  const int skip_a[2] = {0, 2};
  const int skip_b[2] = {1, 2};
  EXPECT_EQ(rms2vec(a, b, skip_a, skip_b, count, diff, 100.0f), 0.0f);
  EXPECT_EQ(count, 0);
  // With diffdeg the result is an angular RMS: 170 against -170 differ by 20.
  const float angles_a[1] = {-170}, angles_b[1] = {170};
  const int one[1] = {1};
  // The difference function is passed in. diffdeg wraps the raw 340 to 20, so the RMS of one pair
  // is 20.
  EXPECT_FLOAT_EQ(rms2vec(angles_a, angles_b, one, one, count, diffdeg, 180.0f), 20.0f);

  const float v[5] = {3, -999.0f, 4, 50, 9999.9f};
  // The markers -999 and 9999.9 are skipped, and 50 lies beyond the cutoff 10, so only 3 and 4
  // remain: sqrt(12.5) with count 2.
  EXPECT_FLOAT_EQ(rms4vec(v, 5, count, 10.0f), std::sqrt(12.5f));
  EXPECT_EQ(count, 2);
}

TEST(Centroids, CentreAndAverage)
{
  // The points are (1,2,3), (3,4,5) and (5,0,1), so the centroid is (3, 2, 3).
  Coords c{{1, 2, 3}, {3, 4, 5}, {5, 0, 1}};
  float centre[3];
  aver3(c.x.data(), c.y.data(), c.z.data(), 3, centre);
  EXPECT_FLOAT_EQ(centre[0], 3.0f);
  EXPECT_FLOAT_EQ(centre[1], 2.0f);
  EXPECT_FLOAT_EQ(centre[2], 3.0f);

  float cx, cy, cz;
  // Averaging atoms 1 and 3 gives x (1+5)/2 = 3, y (2+0)/2 = 1 and z (3+1)/2 = 2. An empty list
  // gives zeros.
  aver4(c.x.data(), c.y.data(), c.z.data(), std::array{1, 3}, cx, cy, cz);
  EXPECT_FLOAT_EQ(cx, 3.0f);
  EXPECT_FLOAT_EQ(cy, 1.0f);
  EXPECT_FLOAT_EQ(cz, 2.0f);
  aver4(c.x.data(), c.y.data(), c.z.data(), std::span<const int>{}, cx, cy, cz);
  EXPECT_EQ(cx, 0.0f);
  EXPECT_EQ(cy, 0.0f);
  EXPECT_EQ(cz, 0.0f);

  std::vector<float> xc(3, 7.0f), yc(3, 7.0f), zc(3, 7.0f);
  // centr4 writes centred copies and leaves the input: x minus 3 gives -2, 0, 2.
  centr4(c.x.data(), c.y.data(), c.z.data(), xc.data(), yc.data(), zc.data(), 3, centre);
  EXPECT_EQ(xc, (std::vector<float>{-2, 0, 2}));
  EXPECT_EQ(c.x, (std::vector<float>{1, 3, 5}));

  // Presetting the centre to 9 and the outputs to 7 shows that the n = 0 call writes a zero centre
  // and touches no output.
  centre[0] = centre[1] = centre[2] = 9.0f;
  std::fill(xc.begin(), xc.end(), 7.0f);
  centr4(c.x.data(), c.y.data(), c.z.data(), xc.data(), yc.data(), zc.data(), 0, centre);
  EXPECT_EQ(centre[0], 0.0f);
  EXPECT_EQ(xc, (std::vector<float>{7, 7, 7}));

  centr3(c.x.data(), c.y.data(), c.z.data(), 3, centre);
  // centr3 centres in place: y values 2, 4, 0 minus their mean 2 give 0, 2, -2.
  EXPECT_EQ(c.y, (std::vector<float>{0, 2, -2}));
  float empty_centre;
  centr1(c.z.data(), 0, empty_centre);
  // A zero count gives 0 from both centr1 and aver1 rather than a division by zero.
  EXPECT_EQ(empty_centre, 0.0f);
  EXPECT_EQ(aver1(c.z.data(), 0), 0.0f);
}

TEST(Transforms, AllTransformsAgreeWithThePlainFormula)
{
  const Coords a = random_coords(37, 3);
  const std::array<float, 9> r = {0.36f, 0.48f, -0.8f, -0.8f, 0.6f, 0.0f, 0.48f, 0.64f, 0.6f};
  const std::array<float, 3> t = {1.5f, -2.0f, 0.25f};
  const auto expected = [&](int i, int row) {
    // Row 'row' of the column-major matrix applied to point i, plus that component of t.
    return r[row] * a.x[i] + r[row + 3] * a.y[i] + r[row + 6] * a.z[i] + t[row];
  };

  // Four routes to the same transform: in place, into separate outputs, on packed xyz triples, and
  // rotation followed by translation.
  Coords in_place = a;
  trnsf1(in_place.x.data(), in_place.y.data(), in_place.z.data(), a.n(), r, t);
  Coords out = a;
  trnsf3(a.x.data(), a.y.data(), a.z.data(), out.x.data(), out.y.data(), out.z.data(), a.n(), r, t);
  std::vector<float> packed;
  // Packed layout interleaves each point's x, y and z.
  for (int i = 0; i < a.n(); ++i) packed.insert(packed.end(), {a.x[i], a.y[i], a.z[i]});
  trnsf2(packed.data(), a.n(), r, t);
  Coords rotated = a;
  rotat1(rotated.x.data(), rotated.y.data(), rotated.z.data(), a.n(), r);
  trans1(rotated.x.data(), rotated.y.data(), rotated.z.data(), a.n(), t[0], t[1], t[2]);

  for (int i = 0; i < a.n(); ++i) {
    for (const Coords* c : {&in_place, &out, &rotated}) {
      EXPECT_NEAR(c->x[i], expected(i, 0), 1e-4f);
      EXPECT_NEAR(c->y[i], expected(i, 1), 1e-4f);
      EXPECT_NEAR(c->z[i], expected(i, 2), 1e-4f);
    }
    // The packed route must match the in-place one to float equality, not just within tolerance.
    EXPECT_FLOAT_EQ(packed[3 * i], in_place.x[i]);
    EXPECT_FLOAT_EQ(packed[3 * i + 1], in_place.y[i]);
    EXPECT_FLOAT_EQ(packed[3 * i + 2], in_place.z[i]);
  }
}

TEST(Transforms, ListedAtomsOnly)
{
  Coords c{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const std::array<int, 2> atoms = {1, 3};
  // Only atoms 1 and 3 (1-based) move by (1, 2, 3): x becomes 2, 0, 1 and y becomes 2, 1, 2.
  trans3(c.x.data(), c.y.data(), c.z.data(), 1, 2, 3, atoms);
  EXPECT_EQ(c.x, (std::vector<float>{2, 0, 1}));
  EXPECT_EQ(c.y, (std::vector<float>{2, 1, 2}));
  const auto r = rotation_z(std::numbers::pi_v<float> / 2);
  // Atom 2 at (0, 1, 0) turns a quarter about z to (-1, 0, 0), while atom 1 keeps x = 2.
  rotate_selection(c.x.data(), c.y.data(), c.z.data(), std::array{2}, r);
  EXPECT_NEAR(c.x[1], -1.0f, 1e-6f);
  EXPECT_NEAR(c.y[1], 0.0f, 1e-6f);
  EXPECT_EQ(c.x[0], 2.0f);
}

TEST(Transforms, UndefinedAtomsStayInPlace)
{
  // Atom 1 has an x of -999 and atom 3 an x of 9999. Both must stay entirely in place, while atom
  // 2 moves: its z becomes 3 + 1 = 4, since the rotation is about z.
  Coords c{{-999.0f, 5, 6}, {1, 2, 3}, {9999.0f, 7, 8}};
  const auto r = rotation_z(0.3f);
  const float t[3] = {1, 1, 1};
  trnsf1_undf(c.x.data(), c.y.data(), c.z.data(), c.n(), r, t);
  EXPECT_EQ(c.x[0], -999.0f);
  EXPECT_EQ(c.y[0], 5.0f);
  EXPECT_EQ(c.z[0], 6.0f);
  EXPECT_EQ(c.x[2], 9999.0f);
  EXPECT_EQ(c.z[1], 4.0f);
  EXPECT_NE(c.x[1], 1.0f);
}

TEST(Transforms, IdentityCopies)
{
  const Coords a = random_coords(5, 4);
  Coords out = random_coords(5, 5);
  const std::array<float, 9> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const std::array<float, 3> zero = {0, 0, 0};
  // With an identity matrix and zero shift the output must equal the input exactly, overwriting
  // the different random values.
  trnsf3(a.x.data(), a.y.data(), a.z.data(), out.x.data(), out.y.data(), out.z.data(), 5, identity, zero);
  EXPECT_EQ(out.x, a.x);
  EXPECT_EQ(out.y, a.y);
  EXPECT_EQ(out.z, a.z);
}

TEST(Transforms, Scrot3RotatesCounterClockwiseAboutNormalisedAxis)
{
  Coords c{{1, 0, 0}, {0, 0, 5}, {2, 0, 0}};
  float ax = 0, ay = 0, az = 2;
  // The axis (0, 0, 2) is normalised in place to (0, 0, 1). A quarter turn takes (1, 0, 0) to (0,
  // 1, 0). The point on the axis stays put, and unlisted atom 3 is untouched.
  scrot3(c.x.data(), c.y.data(), c.z.data(), ax, ay, az, std::numbers::pi_v<float> / 2, std::array{1, 2});
  EXPECT_NEAR(c.x[0], 0.0f, 1e-6f);
  EXPECT_NEAR(c.y[0], 1.0f, 1e-6f);
  EXPECT_NEAR(c.z[0], 0.0f, 1e-6f);
  EXPECT_EQ(c.z[1], 5.0f);  // on the axis
  EXPECT_EQ(c.x[2], 2.0f);  // not listed
  EXPECT_EQ(ax, 0.0f);
  EXPECT_EQ(ay, 0.0f);
  EXPECT_EQ(az, 1.0f);
}

TEST(Exchange, SwapCCutsAndPads)
{
  FixedText<4> four("ABCD");
  FixedText<2> two("xy");
  // Swapping fixed-width texts cuts "ABCD" to "AB" and pads "xy" with spaces to four characters.
  swap_c(four, two);
  EXPECT_EQ(four.padded(), "xy  ");
  EXPECT_EQ(two.padded(), "AB");
  int i = 1, j = 2;
  swap_i(i, j);
  EXPECT_EQ(i, 2);
}

// ------------------------------------------------------------ linear algebra

// Column-major n x n matrix from rows.
std::vector<float> from_rows(std::initializer_list<std::initializer_list<float>> rows)
{
  // Element (i, j) goes to i + n * j. Every row is assumed to hold n values.
  const int n = static_cast<int>(rows.size());
  std::vector<float> a(static_cast<std::size_t>(n) * n);
  int i = 0;
  for (const auto& row : rows) {
    int j = 0;
    for (float v : row) a[i + n * j++] = v;
    ++i;
  }
  return a;
}

TEST(MatrixInverse, RegularMatrices)
{
  std::vector<float> identity = from_rows({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  // The identity inverts to itself, with error flag 0.
  EXPECT_EQ(flag_of([&] { minv2(identity.data(), 3, 3); }), 0);
  EXPECT_EQ(identity, from_rows({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
  std::vector<float> diagonal = from_rows({{2, 0}, {0, 4}});
  minv2(diagonal.data(), 2, 2);
  EXPECT_EQ(diagonal, from_rows({{0.5f, 0}, {0, 0.25f}}));

  // A general matrix times its inverse is the identity.
  const std::vector<float> a = from_rows({{4, -2, 1}, {3, 6, -4}, {2, 1, 8}});
  std::vector<float> inv = a;
  minv2(inv.data(), 3, 3);
  std::vector<float> product(9);
  mmult(a.data(), inv.data(), product.data(), 3, 3, 3, 3, 3, 3, 3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(product[i + 3 * j], i == j ? 1.0f : 0.0f, 1e-6f);
}

TEST(MatrixInverse, LeadingDimensionLargerThanOrder)
{
  // 2 x 2 block inside a 3-row array; the third row is never touched.
  std::vector<float> a = {2, 0, 99, 0, 4, 99};
  minv2(a.data(), 2, 3);
  EXPECT_EQ(a, (std::vector<float>{0.5f, 0, 99, 0, 0.25f, 99}));
}

TEST(MatrixInverse, ZeroRowIsReportedAndLeavesMatrix)
{
  test::load_messages();
  test::LogCapture log;
  // The all-zero second row makes the decomposition fail with flag 1 and a value error, and the
  // matrix is left as it was.
  const std::vector<float> singular = from_rows({{1, 2}, {0, 0}});
  std::vector<float> a = singular;
  EXPECT_EQ(flag_of([&] { minv2(a.data(), 2, 2); }), 1);
  EXPECT_EQ(a, singular);
  EXPECT_TRUE(log.contains("ludcmp__253E>")) << log.text();
  EXPECT_EQ(test::current_error().code, TRV_VALUE_ERROR);

  int indx[2];
  float d = -1.0f;
  // ludcmp alone fails the same way, sets d to 1, and leaves the matrix unchanged.
  EXPECT_EQ(flag_of([&] { ludcmp(a.data(), 2, 2, indx, d); }), 1);
  EXPECT_EQ(d, 1.0f);
  EXPECT_EQ(a, singular);
}

TEST(MatrixInverse, SingularWithoutZeroRowIsNotDetected)
{
  test::load_messages();
  test::LogCapture log;
  // This rank-one matrix has no zero row, so no failure is reported and the result holds entries
  // above 1e6.
  std::vector<float> a = from_rows({{1, 2}, {2, 4}});
  EXPECT_EQ(flag_of([&] { minv2(a.data(), 2, 2); }), 0);
  EXPECT_TRUE(log.records().empty()) << log.text();
  float largest = 0.0f;
  for (float v : a) largest = std::max(largest, std::fabs(v));
  EXPECT_GT(largest, 1e6f);
}

TEST(MatrixInverse, OrderBelowOneIsAnError)
{
  test::load_messages();
  test::LogCapture log;
  float a[1] = {3};
  int indx[1] = {5};
  float d = 0;
  // Orders 0 and -1 both give flag 1, and the array stays untouched.
  EXPECT_EQ(flag_of([&] { minv2(a, 0, 1); }), 1);
  EXPECT_EQ(flag_of([&] { ludcmp(a, -1, 1, indx, d); }), 1);
  EXPECT_EQ(a[0], 3.0f);
  EXPECT_EQ(test::current_error().code, TRV_VALUE_ERROR);
}

TEST(LuDecomposition, LaterRowWinsOnEqualScaledPivots)
{
  // Both rows have scale 1/2 and scaled first-column measure 1.
  std::vector<float> a = from_rows({{2, 1}, {2, 1.5f}});
  int indx[2];
  float d;
  ludcmp(a.data(), 2, 2, indx, d);
  EXPECT_EQ(indx[0], 1);
  EXPECT_EQ(d, -1.0f);
  // Rows exchanged: U = [[2, 1.5], [0, -0.5]], L(2,1) = 1.
  EXPECT_EQ(a, from_rows({{2, 1.5f}, {1, -0.5f}}));

  // Here 2+1 = 3 and 2+1.5 = 3.5. lubksb applies the recorded interchange and overwrites b with
  // the solution.
  float b[2] = {3, 3.5f};  // solution (1, 1) of the original system
  lubksb(a.data(), 2, 2, indx, b);
  EXPECT_FLOAT_EQ(b[0], 1.0f);
  EXPECT_FLOAT_EQ(b[1], 1.0f);
}

TEST(MatrixProducts, ProductTransposeCopyIdentity)
{
  // The column-major 2 x 3 matrix transposes to 3 x 2.
  const std::vector<float> a = {1, 4, 2, 5, 3, 6};  // [[1, 2, 3], [4, 5, 6]]
  std::vector<float> t(6);
  mtrans(a.data(), t.data(), 2, 3, 2, 3);
  EXPECT_EQ(t, (std::vector<float>{1, 2, 3, 4, 5, 6}));  // [[1, 4], [2, 5], [3, 6]]

  std::vector<float> c(4);
  // A times its transpose: 1+4+9 = 14, 4+10+18 = 32, 16+25+36 = 77.
  mmult(a.data(), t.data(), c.data(), 2, 3, 3, 2, 2, 3, 2);
  EXPECT_EQ(c, (std::vector<float>{14, 32, 32, 77}));

  std::vector<float> copy(6, 0.0f);
  mcopy(a.data(), copy.data(), 2, 3, 2, 2);
  EXPECT_EQ(copy, a);
  std::vector<float> id(4, 5.0f);
  // Every element is overwritten, so the preset 5s all disappear.
  mid(id.data(), 2, 2);
  EXPECT_EQ(id, (std::vector<float>{1, 0, 0, 1}));
}

TEST(MatrixProducts, IncompatibleSizesAreReported)
{
  test::load_messages();
  test::LogCapture log;
  const std::vector<float> a(6, 1.0f), b(4, 1.0f);
  std::vector<float> c(6, -3.0f);
  // A 2 x 3 matrix cannot multiply a 2 x 2 one, because 3 is not 2. Flag 1 comes back, c stays at
  // -3, and the message names both sizes.
  EXPECT_EQ(flag_of([&] { mmult(a.data(), b.data(), c.data(), 2, 3, 2, 2, 2, 2, 2); }), 1);
  EXPECT_EQ(c, std::vector<float>(6, -3.0f));
  EXPECT_THAT(log.text(), testing::ContainsRegex("mmult___254E>.* 3 columns, the second +2 rows"));
}

TEST(Eigen, DiagonalMatrixNeedsNoRotation)
{
  const std::vector<float> diag = from_rows({{1, 0, 0}, {0, 3, 0}, {0, 0, 2}});
  std::vector<float> a = diag, v(9);
  float d[3];
  // Eigenvalues come out in decreasing order: 3, 2, 1. The eigenvector columns are e2, e3 and e1,
  // and the input is restored. jacobi on an already diagonal matrix makes no rotations.
  meigns(a.data(), d, v.data(), 3, 3);
  EXPECT_EQ(d[0], 3.0f);
  EXPECT_EQ(d[1], 2.0f);
  EXPECT_EQ(d[2], 1.0f);
  EXPECT_EQ(v, from_rows({{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}));
  EXPECT_EQ(a, diag);
  int nrot = -1;
  jacobi(a.data(), 3, 3, d, v.data(), nrot);
  EXPECT_EQ(nrot, 0);
}

TEST(Eigen, EqualEigenvaluesKeepTheLaterFirst)
{
  std::vector<float> a = from_rows({{2, 0, 0}, {0, 1, 0}, {0, 0, 2}});
  std::vector<float> v(9);
  float d[3];
  // The two eigenvalues of 2 belong to e1 and e3, and e3 comes first.
  meigns(a.data(), d, v.data(), 3, 3);
  EXPECT_EQ(d[0], 2.0f);
  EXPECT_EQ(d[1], 2.0f);
  EXPECT_EQ(v, from_rows({{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}));  // columns e3, e1, e2
}

TEST(Eigen, OneByOne)
{
  float a[1] = {-4.5f}, d[1], v[1] = {0};
  // The single element is the eigenvalue, and its eigenvector is 1.
  meigns(a, d, v, 1, 1);
  EXPECT_EQ(d[0], -4.5f);
  EXPECT_EQ(v[0], 1.0f);
}

TEST(Eigen, MeignLeavesRotationOrderAndRestoresInput)
{
  const std::vector<float> sym = from_rows({{2, 1}, {1, 2}});
  std::vector<float> a = sym, v(4);
  float d[2];
  // [[2,1],[1,2]] has eigenvalues 1 and 3. meign leaves them in rotation order and restores a.
  meign(a.data(), d, v.data(), 2, 2);
  EXPECT_EQ(a, sym);
  EXPECT_NEAR(d[0], 1.0f, 1e-6f);  // unsorted: the rotation leaves 1 first
  EXPECT_NEAR(d[1], 3.0f, 1e-6f);
}

// Eigenvalues of a symmetric matrix, in double precision and by a method of
// its own: the roots of the characteristic polynomial (Faddeev-LeVerrier
// coefficients), bracketed by sampling between Gershgorin bounds and refined
// by bisection. Decreasing order.
std::vector<double> reference_eigenvalues(const std::vector<double>& a, int n)
{
  // The polynomial is monic, coeff[n] = 1, and the recurrence starts from M_0 = 0.
  std::vector<double> coeff(n + 1);  // coeff[k] multiplies lambda^k
  coeff[n] = 1.0;
  std::vector<double> m(static_cast<std::size_t>(n) * n, 0.0), am(m.size());
  for (int k = 1; k <= n; ++k) {
    // M_k = A M_{k-1} + c_{n-k+1} I ; c_{n-k} = -trace(A M_k) / k
    std::vector<double> next(m.size(), 0.0);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        double s = 0.0;
        for (int l = 0; l < n; ++l) s += a[i + n * l] * m[l + n * j];
        next[i + n * j] = s + (i == j ? coeff[n - k + 1] : 0.0);
      }
    m = next;
    double trace = 0.0;
    for (int i = 0; i < n; ++i)
      for (int l = 0; l < n; ++l) trace += a[i + n * l] * m[l + n * i];
    coeff[n - k] = -trace / k;
  }
  const auto p = [&](double x) {
    double s = 0.0;
    // Horner evaluation from the highest power down.
    for (int k = n; k >= 0; --k) s = s * x + coeff[k];
    return s;
  };
  // Every eigenvalue lies in some row's Gershgorin disc. Starting lo and hi at 0 merely widens the
  // interval.
  double lo = 0.0, hi = 0.0;
  for (int i = 0; i < n; ++i) {
    double radius = 0.0;
    for (int j = 0; j < n; ++j)
      if (j != i) radius += std::fabs(a[i + n * j]);
    lo = std::min(lo, a[i + n * i] - radius);
    hi = std::max(hi, a[i + n * i] + radius);
  }
  std::vector<double> roots;
  const int samples = 200000;
  // The first sample sits just below lo and the last just above hi, so roots at the bounds are
  // bracketed. Two roots closer than one sample step would be missed, which the size assertion
  // below catches.
  double x0 = lo - 1e-9, p0 = p(x0);
  for (int s = 1; s <= samples; ++s) {
    const double x1 = lo + (hi - lo) * s / samples + 1e-9, p1 = p(x1);
    if ((p0 < 0) != (p1 < 0)) {
      double l = x0, h = x1;
      for (int it = 0; it < 200; ++it) {
        const double mid = 0.5 * (l + h);
        // Keep the half whose left end has the same sign as p0. Two hundred halvings reach double
        // resolution.
        if ((p(mid) < 0) == (p0 < 0)) l = mid;
        else h = mid;
      }
      roots.push_back(0.5 * (l + h));
    }
    x0 = x1;
    p0 = p1;
  }
  // Reverse iterators sort in decreasing order, matching meigns.
  std::sort(roots.rbegin(), roots.rend());
  return roots;
}

TEST(Eigen, RandomSymmetricMatricesAgreeWithIndependentSolver)
{
  const unsigned seed = 20240611;
  // The fixed seed is printed with any failure so a failing trial can be rerun.
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(-5.0f, 5.0f);
  for (int n : {3, 4}) {
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<float> a(static_cast<std::size_t>(n) * n);
      for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j) a[i + n * j] = a[j + n * i] = u(gen);
      const std::vector<double> ad(a.begin(), a.end());
      const std::vector<double> ref = reference_eigenvalues(ad, n);
      ASSERT_EQ(static_cast<int>(ref.size()), n);

      std::vector<float> work = a, v(a.size());
      std::vector<float> d(n);
      meigns(work.data(), d.data(), v.data(), n, n);
      EXPECT_EQ(work, a);
      for (int k = 0; k < n; ++k) {
        // The tolerance is relative, with an absolute floor for eigenvalues near zero.
        EXPECT_NEAR(d[k], ref[k], 2e-5 * (1.0 + std::fabs(ref[k]))) << "n " << n << " trial " << trial;
        // A v = d v, and the columns are orthonormal.
        for (int i = 0; i < n; ++i) {
          double av = 0.0;
          for (int j = 0; j < n; ++j) av += ad[i + n * j] * v[j + n * k];
          EXPECT_NEAR(av, d[k] * v[i + n * k], 5e-5);
        }
        for (int l = 0; l < n; ++l) {
          double dot = 0.0;
          // double{} promotes one factor so the dot product sums in double.
          for (int i = 0; i < n; ++i) dot += double{v[i + n * k]} * v[i + n * l];
          EXPECT_NEAR(dot, k == l ? 1.0 : 0.0, 1e-5);
        }
      }
    }
  }
}

void decompose_nan_matrix()
{
  test::load_messages();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN off-diagonal elements keep the rotations from converging, so meigns must end the process
  // with exit code 1.
  float a[4] = {1, nan, nan, 1};
  float d[2], v[4];
  meigns(a, d, v, 2, 2);
}

TEST(Eigen, NoConvergenceEndsTheProcess)
{
  EXPECT_EXIT(decompose_nan_matrix(), testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace trv::algebra_routines
