// Spline precomputation of spline restraints: one dimension (open, closed,
// two points, the feature-count switch) and grids of two and three
// dimensions (against an independent solver).
#include "restraints/spline_restraints_module.hpp"

#include "energy/e_spline_module.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

namespace sr = trv::spline_restraints_module;

// A one-dimensional restraint: header (kind, lower end, upper end, spacing,
// slopes 0), the values, room for the second derivatives.
std::vector<float> one_dimension(float kind, float lower, float h, const std::vector<float>& y, bool closed_range = false)
{
  const auto n = static_cast<float>(y.size());
  std::vector<float> p = {kind, lower, lower + (closed_range ? n : n - 1) * h, h, 0.0f, 0.0f};
  p.insert(p.end(), y.begin(), y.end());
  p.resize(p.size() + y.size(), -7.0f);
  return p;
}

std::vector<int> block_1d(int n, int features) { return {10, n, 1, 1, 2, 0, features}; }

TEST(SplinePrecomputation, LineGetsNoCurvatureAndItsSlopeAtBothEnds)
{
  for (const int features : {0, 1}) {
    std::vector<float> y;
    for (int i = 0; i < 5; ++i) y.push_back(1.5f - 0.8f * static_cast<float>(i) * 0.25f);
    std::vector<float> p = one_dimension(1.0f, 2.0f, 0.25f, y);
    std::vector<int> block = block_1d(5, features);
    sr::tospl(p, block);
    for (int i = 11; i < 16; ++i) EXPECT_NEAR(p[static_cast<std::size_t>(i)], 0.0f, 1e-4f);
    EXPECT_NEAR(p[4], -0.8f, 1e-5f);
    EXPECT_NEAR(p[5], -0.8f, 1e-5f);
    EXPECT_EQ(block[5], 16) << "features " << features;
  }
}

TEST(SplinePrecomputation, TwoPointsGiveTheirSecant)
{
  std::vector<float> p = one_dimension(1.0f, 0.0f, 0.5f, {2.0f, 3.5f});
  std::vector<int> block = block_1d(2, 1);
  sr::tospl(p, block);
  EXPECT_EQ(p[8], 0.0f);
  EXPECT_EQ(p[9], 0.0f);
  EXPECT_FLOAT_EQ(p[4], 3.0f);
  EXPECT_FLOAT_EQ(p[5], 3.0f);
  EXPECT_EQ(block[5], 10);
}

TEST(SplinePrecomputation, ClosedTableGetsPeriodicSecondDerivatives)
{
  const std::vector<float> y = {1.0f, 3.0f, 2.0f, -1.0f, 0.5f};
  std::vector<float> p = one_dimension(-1.0f, 0.0f, 0.4f, y, true);
  std::vector<int> block = block_1d(5, 1);
  sr::tospl(p, block);
  // tools/spline_reference.py (SciPy, periodic ends).
  const float want[] = {28.9772727f, -28.9772727f, -25.5681818f, 56.25f, -30.6818182f};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(p[static_cast<std::size_t>(11 + i)], want[i], 1e-3f);
  std::vector<float> y2(p.begin() + 11, p.end());
  EXPECT_FLOAT_EQ(p[4], trv::e_spline_module::dsplint(-1.0f, y, y2, 0.0f, 0.0f, 2.0f, 0.4f, 0.0f, 0.0f));
  EXPECT_EQ(block[5], 16);
}

TEST(SplinePrecomputation, OpenGridOfThreeByFourFillsBothTables)
{
  // Headers: dimension 1 three points (h 0.5), dimension 2 four points (h 1);
  // slopes set by the caller.
  std::vector<float> p = {1.0f, 0.0f, 1.0f, 0.5f, 11.0f, 12.0f, 1.0f, -1.0f, 2.0f, 1.0f, 13.0f, 14.0f};
  std::vector<float> values;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 3; ++i) values.push_back(static_cast<float>((i * i * (j + 1)) % 5) - 0.5f * static_cast<float>(j * j));
  p.insert(p.end(), values.begin(), values.end());
  p.resize(48, -7.0f);
  std::vector<int> block = {10, 3, 1, 1, 2, 0, 2, 4, 1, 0};
  sr::tospl(p, block);

  for (int k = 0; k < 12; ++k) EXPECT_EQ(p[static_cast<std::size_t>(12 + k)], values[static_cast<std::size_t>(k)]);
  for (int j = 0; j < 4; ++j) {
    std::vector<float> row(values.begin() + 3 * j, values.begin() + 3 * j + 3), want(3);
    trv::e_spline_module::mkspline_open(0.5f, row, want);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p[static_cast<std::size_t>(24 + 3 * j + i)], want[static_cast<std::size_t>(i)]);
  }
  for (int i = 0; i < 3; ++i) {
    std::vector<float> column, want(4);
    for (int j = 0; j < 4; ++j) column.push_back(values[static_cast<std::size_t>(i + 3 * j)]);
    trv::e_spline_module::mkspline_open(1.0f, column, want);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(p[static_cast<std::size_t>(36 + i + 3 * j)], want[static_cast<std::size_t>(j)]);
  }
  EXPECT_EQ(p[4], 11.0f);
  EXPECT_EQ(p[5], 12.0f);
  EXPECT_EQ(p[10], 13.0f);
  EXPECT_EQ(p[11], 14.0f);
  EXPECT_EQ(block[5], 48);
}

// The grid of tools/spline_reference.py: 2 x 3 x 4 points, dimension 1 open
// (h 1), dimension 2 closed (h 0.5), dimension 3 open (h 2); each table
// compared with SciPy's CubicSpline along every grid line.
TEST(SplinePrecomputation, ThreeDimensionalGridAgreesWithAnIndependentSolver)
{
  std::vector<float> p = {1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f,  -1.0f, 0.0f, 1.5f, 0.5f, 0.0f, 0.0f,
                          1.0f, 0.0f, 6.0f, 2.0f, 0.0f, 0.0f};
  const std::vector<float> values = {1, 2, 0, 0, 1, 2, 1.125f, 1.875f, 0.25f, 0, 1.375f, 2.125f,
                                     2, 4, 2, 3, 4, 6, 4.375f, 10.625f, 6.75f, 12, 11.125f, 17.375f};
  const std::vector<std::vector<float>> tables = {
      std::vector<float>(24, 0.0f),
      {-8, -16, 16, 32, -8, -16, -5, -13, 16, 32, -11, -19, 16, 8, 16, 32, -32, -40, 73, 65, 16, 32, -89, -97},
      {0, 0, 0, 0, 0, 0, 0.15f, 0.45f, 0.3f, 0.6f, 0.45f, 0.75f, 0.525f, 1.575f, 1.05f, 2.1f, 1.575f, 2.625f,
       0, 0, 0, 0, 0, 0}};
  p.insert(p.end(), values.begin(), values.end());
  p.resize(18 + 4 * 24, -7.0f);
  std::vector<int> block = {10, 2, 1, 1, 2, 0, 3, 3, 1, 0, 4, 1, 0};
  sr::tospl(p, block);
  for (std::size_t k = 0; k < 3; ++k)
    for (std::size_t g = 0; g < 24; ++g)
      EXPECT_NEAR(p[18 + (k + 1) * 24 + g], tables[k][g], 1e-4f * std::max(1.0f, std::fabs(tables[k][g])))
          << "table " << k + 1 << ", point " << g + 1;
  EXPECT_EQ(block[5], 114);
}

}  // namespace
