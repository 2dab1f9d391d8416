// Cubic splines: open and closed second derivatives (also against an
// independent solver), evaluation inside and outside the range, wrapping,
// tables the kernels cannot interpolate, and multi-dimensional splines
// (reductions, extrapolation, slopes, an independent reference).
#include "energy/e_spline_module.hpp"

#include "restraints/spline_restraints_module.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <vector>

namespace {

namespace es = trv::e_spline_module;

// A negative flag marks a closed (periodic) spline and a positive one an open spline;
// spline_is_closed below confirms -0.5 is closed and 0 is not.
constexpr float open_flag = 1.0f, closed_flag = -1.0f;
constexpr float pi = std::numbers::pi_v<float>;

// The 99 fill makes sure that every entry the test reads was written by mkspline.
std::vector<float> second_derivatives(float flag, float h, const std::vector<float>& y)
{
  std::vector<float> y2(y.size(), 99.0f);
  es::mkspline(flag, h, y, y2);
  return y2;
}

// The tolerance is relative when |want| exceeds 1 and absolute below that.
void expect_near_all(const std::vector<float>& got, const std::vector<float>& want, float tolerance)
{
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i], tolerance * std::max(1.0f, std::fabs(want[i]))) << "point " << i + 1;
}

TEST(OpenSpline, LineHasNoCurvatureAndContinuesOutsideItsRange)
{
  // Seven points of a + b x from x = -1 in steps of 0.5, so xup = 2.
  const float a = 0.75f, b = -2.5f, xlow = -1.0f, h = 0.5f;
  std::vector<float> y;
  for (int i = 0; i < 7; ++i) y.push_back(a + b * (xlow + static_cast<float>(i) * h));
  const float xup = xlow + 6 * h;
  const std::vector<float> y2 = second_derivatives(open_flag, h, y);
  // Second differences of a straight line vanish, so every curvature is zero and interpolation
  // reproduces the line.
  for (const float m : y2) EXPECT_NEAR(m, 0.0f, 1e-4f);
  // -1.6 and 2.7 lie outside [-1, 2]. Passing b as both end slopes makes the extrapolation
  // continue the same line.
  for (const float x : {-1.6f, -1.0f, -0.8f, 0.1f, 1.25f, 1.99f, 2.0f, 2.7f}) {
    EXPECT_NEAR(es::splint(open_flag, y, y2, x, xlow, xup, h, b, b), a + b * x, 1e-5f) << x;
    EXPECT_NEAR(es::dsplint(open_flag, y, y2, x, xlow, xup, h, b, b), b, 1e-4f) << x;
  }
  // Exactly at xup the last table value comes back unchanged, with no rounding.
  EXPECT_EQ(es::splint(open_flag, y, y2, xup, xlow, xup, h, b, b), y.back());
  // Outside the range the given slopes rule, whatever the table.
  EXPECT_FLOAT_EQ(es::splint(open_flag, y, y2, xup + 1.0f, xlow, xup, h, 0.0f, 3.0f), y.back() + 3.0f);
  // Below the range the derivative is the lower slope, 7, not the table's slope.
  EXPECT_FLOAT_EQ(es::dsplint(open_flag, y, y2, xlow - 1.0f, xlow, xup, h, 7.0f, 3.0f), 7.0f);
}

TEST(ClosedSpline, ConstantTableHasNoCurvature)
{
  for (const float m : second_derivatives(closed_flag, 0.3f, std::vector<float>(6, 2.5f))) EXPECT_EQ(m, 0.0f);
}

TEST(ClosedSpline, SecondDerivativesSolveTheCyclicSystemInEveryRow)
{
  // n = 2 is included: there the previous and next points of row i are the same point.
  for (const int n : {2, 3, 8, 13}) {
    const float h = 2.0f * pi / static_cast<float>(n);
    std::vector<float> y;
    for (int i = 0; i < n; ++i) y.push_back(std::cos(h * static_cast<float>(i)));
    const std::vector<float> m = second_derivatives(closed_flag, h, y);
    for (int i = 0; i < n; ++i) {
      // Indices wrap modulo n, matching the periodic system.
      const auto at = [&](const std::vector<float>& v, int k) { return v[static_cast<std::size_t>((k + n) % n)]; };
      // Right-hand side 6 (y[i+1] - 2 y[i] + y[i-1]) / h², checked against m[i-1] + 4 m[i] +
      // m[i+1] for every row.
      const float r = ((at(y, i + 1) - at(y, i)) / h - (at(y, i) - at(y, i - 1)) / h) * 6.0f / h;
      EXPECT_NEAR(at(m, i - 1) + 4.0f * at(m, i) + at(m, i + 1), r, 1e-4f * std::max(1.0f, std::fabs(r)))
          << "n " << n << ", row " << i + 1;
    }
  }
}

// Second derivatives of SciPy's CubicSpline (natural and periodic ends) on
// the same tables, printed by tools/spline_reference.py.
TEST(Splines, SecondDerivativesAgreeWithAnIndependentSolver)
{
  // The first and last open values are zero to within rounding: natural ends.
  expect_near_all(second_derivatives(open_flag, 0.5f, {0.0f, 1.0f, 0.5f, 2.0f, -1.0f, 0.25f}),
                  {-1.77635684e-15f, -15.645933f, 26.5837321f, -42.6889952f, 36.1722488f, 0.0f}, 2e-5f);
  expect_near_all(second_derivatives(closed_flag, 0.4f, {1.0f, 3.0f, 2.0f, -1.0f, 0.5f}),
                  {28.9772727f, -28.9772727f, -25.5681818f, 56.25f, -30.6818182f}, 2e-5f);
}

TEST(ClosedSpline, LastIntervalRunsFromTheLastPointToTheFirst)
{
  const std::vector<float> y = {1.0f, 3.0f, 2.0f, -1.0f, 0.5f};
  // Five closed points at spacing 0.4 span [0, 2]. The fifth interval, [1.6, 2.0], joins y[4] back
  // to y[0].
  const float h = 0.4f, xlow = 0.0f, xup = 2.0f;
  const std::vector<float> m = second_derivatives(closed_flag, h, y);
  const float mid = es::splint(closed_flag, y, m, xup - 0.5f * h, xlow, xup, h, 0.0f, 0.0f);
  // At the midpoint both cubic weights are 0.5, and 0.5³ - 0.5 = -0.375 gives the curvature term
  // that multiplies (m[4] + m[0]) h² / 6.
  EXPECT_NEAR(mid, 0.5f * (y[4] + y[0]) - 0.375f * (m[4] + m[0]) * h * h / 6.0f, 1e-5f);
  // The spline closes: its value at xup is y[0], and its slope there matches the slope at xlow.
  EXPECT_FLOAT_EQ(es::splint(closed_flag, y, m, xup, xlow, xup, h, 0.0f, 0.0f), y[0]);
  EXPECT_NEAR(es::dsplint(closed_flag, y, m, xup, xlow, xup, h, 0.0f, 0.0f),
              es::dsplint(closed_flag, y, m, xlow, xlow, xup, h, 0.0f, 0.0f), 1e-4f);
}

TEST(ClosedSpline, ArgumentBelowTheRangeIsTakenOnePeriodLater)
{
  const int n = 8;
  // Eight points over [-π, π), so h = π / 4. The 0.2 i term keeps the table from being a pure
  // periodic function.
  const float h = 2.0f * pi / n, xlow = -pi, xup = pi;
  std::vector<float> y;
  for (int i = 0; i < n; ++i) y.push_back(std::sin(3.0f * (xlow + h * static_cast<float>(i))) + 0.2f * i);
  const std::vector<float> m = second_derivatives(closed_flag, h, y);
  // moved is x shifted by exactly one period, 2π, into the range.
  const float x = xlow - 0.1f, moved = xlow - 0.1f + 2.0f * pi;
  EXPECT_FLOAT_EQ(es::spline_range_coerce(x, xlow, xup), moved);
  EXPECT_FLOAT_EQ(es::splint(closed_flag, y, m, x, xlow, xup, h, 0.0f, 0.0f),
                  es::splint(closed_flag, y, m, moved, xlow, xup, h, 0.0f, 0.0f));
  EXPECT_FLOAT_EQ(es::dsplint(closed_flag, y, m, x, xlow, xup, h, 0.0f, 0.0f),
                  es::dsplint(closed_flag, y, m, moved, xlow, xup, h, 0.0f, 0.0f));

  // Several periods away (a closed spline on a feature its range does not
  // cover): whole periods, never outside the range.
  for (const float far : {x - 6.0f * pi, x + 10.0f * pi, 3.0e6f}) {
    SCOPED_TRACE(far);
    const float in = es::spline_range_coerce(far, xlow, xup);
    EXPECT_GE(in, xlow);
    EXPECT_LE(in, xup);
    // The tolerance grows with |far| because a float near 3e6 resolves only steps of 0.25.
    EXPECT_NEAR(std::remainder(static_cast<double>(far) - in, 2.0 * pi), 0.0, 1e-5 * std::max(1.0f, std::fabs(far)));
  }
  EXPECT_NEAR(es::splint(closed_flag, y, m, x - 6.0f * pi, xlow, xup, h, 0.0f, 0.0f),
              es::splint(closed_flag, y, m, moved, xlow, xup, h, 0.0f, 0.0f), 1e-4f);
  // A range [0, 1] evaluated at 3: one period more than the single step.
  EXPECT_FLOAT_EQ(es::spline_range_coerce(3.0f, 0.0f, 1.0f), 0.0f);
  // A NaN argument is passed through as NaN, not folded into the range.
  EXPECT_TRUE(std::isnan(es::spline_range_coerce(std::nanf(""), xlow, xup)));
}

TEST(Splines, WrappingOfArgumentsAndDifferences)
{
  // Differences outside [-π, π] are shifted by 2π on a closed spline: 1.5π becomes -0.5π. A
  // difference of exactly π is kept. An open flag leaves the difference as it is.
  EXPECT_FLOAT_EQ(es::wrap_splinediff(1.5f * pi, closed_flag, -pi, pi), -0.5f * pi);
  EXPECT_FLOAT_EQ(es::wrap_splinediff(-1.5f * pi, closed_flag, -pi, pi), 0.5f * pi);
  EXPECT_EQ(es::wrap_splinediff(pi, closed_flag, -pi, pi), pi);
  EXPECT_EQ(es::wrap_splinediff(1.5f * pi, open_flag, -pi, pi), 1.5f * pi);
  // -4 lies below -π, so it moves up one period to about 2.28; 4 moves down by the same amount.
  EXPECT_FLOAT_EQ(es::wrap_spline(-4.0f, closed_flag, -pi, pi), -4.0f + 2.0f * pi);
  EXPECT_FLOAT_EQ(es::wrap_spline(4.0f, closed_flag, -pi, pi), 4.0f - 2.0f * pi);
  EXPECT_EQ(es::wrap_spline(4.0f, open_flag, -pi, pi), 4.0f);
  EXPECT_TRUE(es::spline_is_closed(-0.5f));
  EXPECT_FALSE(es::spline_is_closed(0.0f));
}

TEST(Splines, DerivedDataSizeOfABlock)
{
  // A block whose first entry is 3 needs no derived data. For the type-10 blocks the size is the
  // number of dimensions times the product of their point counts: 1 × 12 = 12, 2 × 3 × 4 = 24 and
  // 3 × 2 × 3 × 4 = 72.
  EXPECT_EQ(es::get_spline_space_deriv(std::vector<int>{3, 1, 1, 1, 2, 2, 1}), 0);
  EXPECT_EQ(es::get_spline_space_deriv(std::vector<int>{10, 12, 1, 1, 2, 18, 1}), 12);
  EXPECT_EQ(es::get_spline_space_deriv(std::vector<int>{10, 3, 1, 1, 4, 0, 2, 4, 1, 0}), 24);
  EXPECT_EQ(es::get_spline_space_deriv(std::vector<int>{10, 2, 1, 1, 4, 0, 3, 3, 1, 0, 4, 1, 0}), 72);
}

// Tables the readers keep out: the kernels stay inside them and divide by
// no spacing.
TEST(Splines, TablesThatCannotBeInterpolatedGiveTheFirstValueAndNoSlope)
{
  struct table {
    std::vector<float> y;
    float h;
  };
  for (const float flag : {open_flag, closed_flag}) {
    // Degenerate tables: one point, zero spacing, negative spacing and NaN spacing. Each gives
    // zero curvature, its first value and a zero slope.
    for (const table& t : {table{{4.0f}, 1.0f}, table{{4.0f, 5.0f, 7.0f}, 0.0f}, table{{4.0f, 5.0f}, -1.0f},
                           table{{4.0f, 5.0f}, NAN}}) {
      const std::vector<float> y2 = second_derivatives(flag, t.h, t.y);
      for (const float m : y2) EXPECT_EQ(m, 0.0f);
      EXPECT_EQ(es::splint(flag, t.y, y2, 0.5f, 0.0f, 1.0f, t.h, 1.0f, 1.0f), 4.0f);
      EXPECT_EQ(es::dsplint(flag, t.y, y2, 0.5f, 0.0f, 1.0f, t.h, 1.0f, 1.0f), 0.0f);
    }
    // An empty table evaluates to 0.
    EXPECT_EQ(es::splint(flag, {}, {}, 0.5f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f), 0.0f);
  }
}

TEST(SplineDeathTest, ClosedSplineWithoutARangeEndsTheProcess)
{
  const std::vector<float> y = {1.0f, 2.0f, 3.0f}, y2(3, 0.0f);
  // Logging goes to stderr inside the child so that EXPECT_EXIT can match the assertion text. xlow
  // = xup = 1 leaves a closed spline with an empty range.
  EXPECT_EXIT(
      {
        trv::test::log_to_stderr();
        es::dsplint(closed_flag, y, y2, 0.0f, 1.0f, 1.0f, 0.5f, 0.0f, 0.0f);
      },
      testing::ExitedWithCode(1), "FATAL error: assertion xrange > 0. failed in e_spline");
}

// ---- Multi-dimensional splines ---------------------------------------------------------

// A spline over a grid: the restraint's block (distance features) and its
// parameters, the second-derivative tables precomputed.
struct grid_spline {
  // Grid shape, the type-10 block that describes it, and the parameter array that splint_nd reads:
  // six settings per dimension, then the values, then the precomputed tables.
  std::vector<es::grid_dimension> dims;
  std::vector<int> block;
  std::vector<float> params;

  float at(std::vector<float> x, std::vector<float>* slopes = nullptr) const
  {
    // The -99 fill means any slope the evaluation leaves unwritten shows up in the comparisons; an
    // empty span asks for no slopes.
    if (slopes) slopes->assign(dims.size(), -99.0f);
    return es::splint_nd(x, block, params, slopes ? std::span<float>(*slopes) : std::span<float>{});
  }
};

// One dimension: n points from xlow with spacing h (the range of a closed
// one is n h, of an open one (n - 1) h) and the slopes outside it.
es::grid_dimension dimension(std::size_t n, float flag, float xlow, float h, float slope_low = 0.0f,
                             float slope_up = 0.0f)
{
  // A closed dimension wraps from its last point back to xlow, so it spans n steps. For example,
  // dimension(5, closed, -π, 0.4π) ends at π, while an open one of 5 points spans 4 steps.
  const float steps = static_cast<float>(flag < 0.0f ? n : n - 1);
  return {n, flag, xlow, xlow + steps * h, h, slope_low, slope_up};
}

grid_spline make_grid(std::vector<es::grid_dimension> dims, const std::function<float(const std::vector<float>&)>& f)
{
  grid_spline g{std::move(dims), {}, {}};
  const int ndim = static_cast<int>(g.dims.size());
  std::size_t total = 1;
  for (const es::grid_dimension& d : g.dims) {
    // Each dimension's six settings are written in the same order as the grid_dimension fields.
    g.params.insert(g.params.end(), {d.flag, d.xlow, d.xup, d.h, d.slope_low, d.slope_up});
    total *= d.n;
  }
  std::vector<float> x(g.dims.size());
  for (std::size_t p = 0; p < total; ++p) {
    // p is decoded in mixed radix with dimension 0 varying fastest. For a 9 × 5 grid, p = 20 gives
    // point 2 along the first dimension and point 2 along the second.
    std::size_t rest = p;
    for (std::size_t d = 0; d < g.dims.size(); ++d) {
      x[d] = g.dims[d].xlow + static_cast<float>(rest % g.dims[d].n) * g.dims[d].h;
      rest /= g.dims[d].n;
    }
    g.params.push_back(f(x));
  }
  // One table of total slots per dimension is added, filled with -7; precalc_ndspline is expected
  // to overwrite them. For 9 × 5 points the array holds 12 + 45 + 90 = 147 floats.
  g.params.resize(g.params.size() + g.dims.size() * total, -7.0f);
  // The header stores the first dimension's point count, 2 × ndim settings, the parameter count
  // and ndim; each further dimension appends its point count followed by 1 and 2.
  g.block = {10, static_cast<int>(g.dims[0].n), 1, 1, 2 * ndim, static_cast<int>(g.params.size()), ndim};
  for (std::size_t d = 1; d < g.dims.size(); ++d) g.block.insert(g.block.end(), {static_cast<int>(g.dims[d].n), 1, 2});
  trv::spline_restraints_module::precalc_ndspline(ndim, g.params, g.block);
  return g;
}

// The one-dimensional spline through y over dimension d.
float spline_1d(const es::grid_dimension& d, const std::vector<float>& y, float x)
{
  std::vector<float> y2(y.size());
  es::mkspline(d.flag, d.h, y, y2);
  return es::splint(d.flag, y, y2, x, d.xlow, d.xup, d.h, d.slope_low, d.slope_up);
}

TEST(MultiSpline, TableConstantAlongDimensionTwoIsTheOneDimensionalSpline)
{
  const auto f1 = [](float x) { return std::sin(1.3f * x) + 0.25f * x * x; };
  const grid_spline g = make_grid({dimension(9, open_flag, -1.0f, 0.5f), dimension(5, closed_flag, -pi, 0.4f * pi)},
                                  [&](const std::vector<float>& x) { return f1(x[0]); });
  std::vector<float> column;
  for (int i = 0; i < 9; ++i) column.push_back(f1(-1.0f + 0.5f * static_cast<float>(i)));
  for (const float x1 : {-0.9f, 0.2f, 1.75f, 2.9f}) {
    for (const float x2 : {-3.0f, -0.5f, 1.0f, 3.1f}) {
      std::vector<float> slopes;
      // Along the constant dimension the value must not change, so it equals the one-dimensional
      // spline through the column, and its slope is zero.
      EXPECT_NEAR(g.at({x1, x2}, &slopes), spline_1d(g.dims[0], column, x1), 1e-5f) << x1 << " " << x2;
      EXPECT_NEAR(slopes[1], 0.0f, 1e-5f);
    }
  }
}

TEST(MultiSpline, ProductOfLinesIsBilinear)
{
  const auto f = [](const std::vector<float>& x) { return (1.0f + 2.0f * x[0]) * (0.5f - 0.75f * x[1]); };
  const grid_spline g = make_grid({dimension(6, open_flag, 0.0f, 0.4f), dimension(4, open_flag, -1.0f, 1.0f)}, f);
  // Index 12 + 24 skips the two 6-float headers and the 6 × 4 values. A product of lines has no
  // curvature along either axis, so every derived entry is zero.
  for (std::size_t i = 12 + 24; i < g.params.size(); ++i) EXPECT_NEAR(g.params[i], 0.0f, 1e-4f) << "derivative " << i;
  // The point {2, 2} is the upper corner of both ranges, [0, 2] and [-1, 2].
  for (const auto& x : std::vector<std::vector<float>>{{0.1f, -0.9f}, {1.3f, 0.45f}, {2.0f, 2.0f}, {0.77f, 1.5f}}) {
    std::vector<float> slopes;
    EXPECT_NEAR(g.at(x, &slopes), f(x), 1e-5f);
    EXPECT_NEAR(slopes[0], 2.0f * (0.5f - 0.75f * x[1]), 1e-4f);
    EXPECT_NEAR(slopes[1], -0.75f * (1.0f + 2.0f * x[0]), 1e-4f);
  }
}

TEST(MultiSpline, OpenDimensionsExtrapolateAndClosedOnesWrap)
{
  // Dimension 1 closed over [-pi, pi), dimension 2 open over [1, 4] with
  // end slopes -0.5 and 2.
  const auto f = [](const std::vector<float>& x) { return std::cos(x[0]) * x[1] + 0.3f * x[1] * x[1]; };
  const grid_spline g =
      make_grid({dimension(12, closed_flag, -pi, pi / 6.0f), dimension(7, open_flag, 1.0f, 0.5f, -0.5f, 2.0f)}, f);
  // Line j of the closed first dimension: 12 values starting after the 12-float header.
  const auto column = [&](std::size_t j) {
    std::vector<float> y;
    for (std::size_t i = 0; i < 12; ++i) y.push_back(g.params[12 + j * 12 + i]);
    return y;
  };
  // Above dimension 2: each line continues from its last point with slope 2.
  for (const float x1 : {-2.0f, 0.4f, 3.0f}) {
    std::vector<float> line = column(6);
    // 5.5 lies 1.5 above xup = 4, so each value rises by 1.5 × 2 = 3.
    for (float& v : line) v += (5.5f - 4.0f) * 2.0f;
    EXPECT_NEAR(g.at({x1, 5.5f}), spline_1d(g.dims[0], line, x1), 1e-5f);
    line = column(0);
    // 0.25 lies 0.75 below xlow = 1, so each value changes by -0.75 × -0.5 = +0.375.
    for (float& v : line) v += (0.25f - 1.0f) * -0.5f;
    std::vector<float> slopes;
    EXPECT_NEAR(g.at({x1, 0.25f}, &slopes), spline_1d(g.dims[0], line, x1), 1e-5f);
    EXPECT_NEAR(slopes[1], -0.5f, 1e-5f);
  }
  // A closed first dimension: x1 less than a period outside is wrapped.
  for (const float x1 : {-3.5f, 3.6f}) {
    // -3.5 and 3.6 fall just outside [-π, π], so each is moved one period, 2π, inward.
    const float inside = x1 < 0.0f ? x1 + 2.0f * pi : x1 - 2.0f * pi;
    std::vector<float> s_out, s_in;
    EXPECT_FLOAT_EQ(g.at({x1, 2.2f}, &s_out), g.at({inside, 2.2f}, &s_in));
    EXPECT_FLOAT_EQ(s_out[0], s_in[0]);
    EXPECT_FLOAT_EQ(s_out[1], s_in[1]);
  }
}

TEST(MultiSpline, ThreeDimensionsReduceLineByLine)
{
  const auto f = [](const std::vector<float>& x) {
    return (2.0f - x[0]) * (1.0f + 0.5f * x[1]) * (0.25f + x[2]) + 3.0f * x[1];
  };
  const grid_spline g = make_grid(
      {dimension(4, open_flag, 0.0f, 1.0f), dimension(3, open_flag, -1.0f, 1.0f), dimension(5, open_flag, 0.0f, 0.5f)}, f);
  for (const auto& x : std::vector<std::vector<float>>{{0.3f, -0.6f, 0.2f}, {2.9f, 0.7f, 1.9f}, {1.5f, 1.0f, 0.0f}}) {
    std::vector<float> slopes;
    EXPECT_NEAR(g.at(x, &slopes), f(x), 2e-5f);
    // f is linear in x[2], so the slope along dimension 3 is its exact coefficient.
    EXPECT_NEAR(slopes[2], (2.0f - x[0]) * (1.0f + 0.5f * x[1]), 2e-4f);
  }
  // The first reduction (along 2) evaluates n1 n3 lines, the second (along 3) n1.
  const std::vector<std::size_t> strides = {1, 4, 12};
  bool active[3] = {true, true, true};
  std::vector<float> after2(20), after3(4), line(5), line_y2(5);
  // values skips the three 6-float headers. values + 2 × 60 passes over the 60 values and the
  // first derived table, reaching the table for the dimension being reduced.
  const float* values = g.params.data() + 18;
  // Reducing dimension 2 at 0.2 leaves 4 × 5 = 20 values.
  EXPECT_EQ(es::spline_xsection(values, g.dims, strides, active, 1, 0.2f, values + 2 * 60, after2.data(), line,
                                line_y2),
            20u);
  active[1] = false;
  const std::vector<std::size_t> reduced = {1, 0, 4};
  // With dimension 2 inactive its stride is 0. No precomputed table is passed, and reducing
  // dimension 3 at 1.3 leaves the 4 values along dimension 1.
  EXPECT_EQ(es::spline_xsection(after2.data(), g.dims, reduced, active, 2, 1.3f, nullptr, after3.data(), line, line_y2),
            4u);
  // f is linear in both reduced features, so each remaining value equals f exactly at x = 0, 1, 2,
  // 3.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(after3[static_cast<std::size_t>(i)], f({static_cast<float>(i), 0.2f, 1.3f}), 2e-5f);
}

TEST(MultiSpline, SlopesAreTheDerivativesAndTheParametersStayAsTheyAre)
{
  const auto f = [](const std::vector<float>& x) { return std::sin(x[0]) * std::exp(-0.3f * x[1]) + 0.2f * x[0] * x[1]; };
  const grid_spline g =
      make_grid({dimension(10, closed_flag, -pi, 0.2f * pi), dimension(8, open_flag, 0.0f, 0.5f, -1.0f, 1.0f)}, f);
  const std::vector<float> stored = g.params;
  const float h = 1e-2f;
  for (const auto& x : std::vector<std::vector<float>>{{-2.0f, 0.7f}, {0.3f, 2.1f}, {2.5f, 3.0f}}) {
    std::vector<float> slopes;
    const float value = g.at(x, &slopes);
    // Asking for slopes must leave the value bit-for-bit identical.
    EXPECT_EQ(value, g.at(x));  // the slopes do not change the value
    for (std::size_t d = 0; d < 2; ++d) {
      std::vector<float> up = x, down = x;
      up[d] += h, down[d] -= h;
      // Central differences with h = 0.01 check each slope within 2e-3.
      EXPECT_NEAR(slopes[d], (g.at(up) - g.at(down)) / (2.0f * h), 2e-3f) << "feature " << d + 1;
    }
  }
  // The evaluations must not write into the parameter array; it is compared byte for byte.
  EXPECT_EQ(std::memcmp(stored.data(), g.params.data(), stored.size() * sizeof(float)), 0);
}

// A dimension of one point is a constant along it; a dimension without
// points leaves no table. Nothing is read outside the table either way.
TEST(MultiSpline, DimensionsOfFewerThanTwoPoints)
{
  const auto f = [](const std::vector<float>& x) { return 1.0f + x[0] * x[0]; };
  // The second dimension has a single point, so the table is constant along it whatever x2 is.
  const grid_spline one = make_grid({dimension(5, open_flag, 0.0f, 0.5f), dimension(1, closed_flag, 0.0f, 1.0f)}, f);
  const std::vector<float> column = {1.0f, 1.25f, 2.0f, 3.25f, 5.0f};
  std::vector<float> slopes;
  for (const float x2 : {-0.5f, 0.3f, 1.5f}) {
    EXPECT_FLOAT_EQ(one.at({1.3f, x2}, &slopes), spline_1d(one.dims[0], column, 1.3f));
    EXPECT_EQ(slopes[1], 0.0f);
  }
  grid_spline none = one;
  // block[7] is the point count of the second dimension in the type-10 header.
  none.dims[1].n = 0;
  none.block[7] = 0;
  // Only the two 6-float headers remain, so evaluation gives 0 and zero slopes.
  none.params.resize(12);
  EXPECT_EQ(none.at({1.3f, 0.3f}, &slopes), 0.0f);
  EXPECT_EQ(slopes, std::vector<float>(2, 0.0f));
}

// The seeded 3 x 4 x 5 table of tools/spline_reference.py: values and slopes
// of SciPy's CubicSpline (natural or periodic) applied line by line,
// dimension 2 reduced first, then 3, dimension 1 last (for a slope the
// dimension differentiated last).
TEST(MultiSpline, AgreesWithAnIndependentSolver)
{
  // Sixty values fill the 3 × 4 × 5 grid in make_grid's order, first dimension fastest.
  const std::vector<float> table = {
      -1.54604614f, 1.89793241f,  0.914938509f, -0.594128788f, 0.830420554f, 1.19841838f,  0.582247436f,
      -0.34160158f, 0.824124038f, -1.01340246f, -0.97603029f,  -1.90395463f, -1.60509622f, -0.798254251f,
      0.56342274f,  -0.71116823f, -1.2580235f,  1.66877425f,   -0.916316807f, -0.905808449f, 1.81765068f,
      -1.49154174f, 0.989059389f, -1.97904813f, 1.42716241f,   0.783824801f, 0.212102816f, 1.74094319f,
      0.0504941195f, -1.28955173f, 0.147463173f, -0.826160729f, -1.95759177f, 1.53520286f,  0.625642598f,
      1.7690239f,   0.97978121f,  -0.931158245f, -0.552548468f, 0.105615541f, 0.18753989f,  -0.96531868f,
      -1.30145466f, -0.557158947f, -1.43927097f, -0.443685383f, -0.112446666f, 1.87530768f, -1.41773021f,
      0.0570188873f, 0.110607319f, -0.779029965f, -1.36130095f, 0.387646109f, -1.5850848f,  0.271864355f,
      -0.454774469f, -1.66111183f, 0.247996703f, 0.592286706f};
  struct reference {
    std::vector<float> x;
    float value;
    std::vector<float> slopes;
  };
  struct layout {
    const char* name;
    std::vector<es::grid_dimension> dims;
    std::vector<reference> points;
  };
  const std::vector<layout> layouts = {
      {"mixed",
       {dimension(3, open_flag, 0.0f, 0.5f), dimension(4, closed_flag, 0.0f, 0.25f), dimension(5, open_flag, 1.0f, 0.4f)},
       {{{0.3f, 0.6f, 1.7f}, -0.0692308104f, {-1.00248622f, 7.17325442f, 0.30505883f}},
        {{0.95f, -0.2f, 2.5f}, 0.805690328f, {1.47261109f, -2.88197318f, -2.05567178f}},
        {{0.05f, 1.1f, 1.05f}, -1.09477429f, {6.76397416f, 2.33895644f, -3.66578144f}},
        {{0.5f, 0.875f, 2.2f}, -0.584988629f, {0.580401746f, -4.85675992f, -1.80916571f}}}},
      {"closed ends",
       {dimension(3, closed_flag, -1.5f, 1.0f), dimension(4, open_flag, 0.5f, 0.5f), dimension(5, closed_flag, 0.0f, 0.3f)},
       {{{0.2f, 0.7f, 0.45f}, 0.0376594432f, {1.14676296f, -1.40647615f, -4.08266423f}},
        {{-2.0f, 1.9f, 1.6f}, -1.30533164f, {0.717060704f, -8.9515916f, -4.73201443f}},
        {{1.4f, 1.25f, -0.2f}, -0.536925945f, {-0.804269601f, -0.641706198f, 5.846139f}},
        {{-0.3f, 1.0f, 0.05f}, 1.09838945f, {1.7225456f, -2.36436621f, -3.05338202f}}}}};
  for (const layout& l : layouts) {
    std::size_t next = 0;
    // The generator ignores the grid point and hands out the table in order. next restarts at 0
    // for each layout, so both layouts share the same values.
    const grid_spline g = make_grid(l.dims, [&](const std::vector<float>&) { return table[next++]; });
    for (const reference& r : l.points) {
      SCOPED_TRACE(std::string(l.name) + " at " + std::to_string(r.x[0]) + " " + std::to_string(r.x[1]) + " " +
                   std::to_string(r.x[2]));
      std::vector<float> slopes;
      // The value and slope tolerances are relative, with a floor of 1 on the scale.
      EXPECT_NEAR(g.at(r.x, &slopes), r.value, 2e-5f * (1.0f + std::fabs(r.value)));
      for (std::size_t d = 0; d < 3; ++d) EXPECT_NEAR(slopes[d], r.slopes[d], 1e-4f * (1.0f + std::fabs(r.slopes[d])));
    }
  }
}

}  // namespace
