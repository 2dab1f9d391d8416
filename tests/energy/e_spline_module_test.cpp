// One-dimensional cubic splines: open and closed second derivatives (also
// against an independent solver), evaluation inside and outside the range,
// wrapping, and tables the kernels cannot interpolate.
#include "energy/e_spline_module.hpp"

#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

namespace es = trv::e_spline_module;

constexpr float open_flag = 1.0f, closed_flag = -1.0f;
constexpr float pi = std::numbers::pi_v<float>;

std::vector<float> second_derivatives(float flag, float h, const std::vector<float>& y)
{
  std::vector<float> y2(y.size(), 99.0f);
  es::mkspline(flag, h, y, y2);
  return y2;
}

void expect_near_all(const std::vector<float>& got, const std::vector<float>& want, float tolerance)
{
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i], tolerance * std::max(1.0f, std::fabs(want[i]))) << "point " << i + 1;
}

TEST(OpenSpline, LineHasNoCurvatureAndContinuesOutsideItsRange)
{
  const float a = 0.75f, b = -2.5f, xlow = -1.0f, h = 0.5f;
  std::vector<float> y;
  for (int i = 0; i < 7; ++i) y.push_back(a + b * (xlow + static_cast<float>(i) * h));
  const float xup = xlow + 6 * h;
  const std::vector<float> y2 = second_derivatives(open_flag, h, y);
  for (const float m : y2) EXPECT_NEAR(m, 0.0f, 1e-4f);
  for (const float x : {-1.6f, -1.0f, -0.8f, 0.1f, 1.25f, 1.99f, 2.0f, 2.7f}) {
    EXPECT_NEAR(es::splint(open_flag, y, y2, x, xlow, xup, h, b, b), a + b * x, 1e-5f) << x;
    EXPECT_NEAR(es::dsplint(open_flag, y, y2, x, xlow, xup, h, b, b), b, 1e-4f) << x;
  }
  EXPECT_EQ(es::splint(open_flag, y, y2, xup, xlow, xup, h, b, b), y.back());
  // Outside the range the given slopes rule, whatever the table.
  EXPECT_FLOAT_EQ(es::splint(open_flag, y, y2, xup + 1.0f, xlow, xup, h, 0.0f, 3.0f), y.back() + 3.0f);
  EXPECT_FLOAT_EQ(es::dsplint(open_flag, y, y2, xlow - 1.0f, xlow, xup, h, 7.0f, 3.0f), 7.0f);
}

TEST(ClosedSpline, ConstantTableHasNoCurvature)
{
  for (const float m : second_derivatives(closed_flag, 0.3f, std::vector<float>(6, 2.5f))) EXPECT_EQ(m, 0.0f);
}

TEST(ClosedSpline, SecondDerivativesSolveTheCyclicSystemInEveryRow)
{
  for (const int n : {2, 3, 8, 13}) {
    const float h = 2.0f * pi / static_cast<float>(n);
    std::vector<float> y;
    for (int i = 0; i < n; ++i) y.push_back(std::cos(h * static_cast<float>(i)));
    const std::vector<float> m = second_derivatives(closed_flag, h, y);
    for (int i = 0; i < n; ++i) {
      const auto at = [&](const std::vector<float>& v, int k) { return v[static_cast<std::size_t>((k + n) % n)]; };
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
  expect_near_all(second_derivatives(open_flag, 0.5f, {0.0f, 1.0f, 0.5f, 2.0f, -1.0f, 0.25f}),
                  {-1.77635684e-15f, -15.645933f, 26.5837321f, -42.6889952f, 36.1722488f, 0.0f}, 2e-5f);
  expect_near_all(second_derivatives(closed_flag, 0.4f, {1.0f, 3.0f, 2.0f, -1.0f, 0.5f}),
                  {28.9772727f, -28.9772727f, -25.5681818f, 56.25f, -30.6818182f}, 2e-5f);
}

TEST(ClosedSpline, LastIntervalRunsFromTheLastPointToTheFirst)
{
  const std::vector<float> y = {1.0f, 3.0f, 2.0f, -1.0f, 0.5f};
  const float h = 0.4f, xlow = 0.0f, xup = 2.0f;
  const std::vector<float> m = second_derivatives(closed_flag, h, y);
  const float mid = es::splint(closed_flag, y, m, xup - 0.5f * h, xlow, xup, h, 0.0f, 0.0f);
  EXPECT_NEAR(mid, 0.5f * (y[4] + y[0]) - 0.375f * (m[4] + m[0]) * h * h / 6.0f, 1e-5f);
  EXPECT_FLOAT_EQ(es::splint(closed_flag, y, m, xup, xlow, xup, h, 0.0f, 0.0f), y[0]);
  EXPECT_NEAR(es::dsplint(closed_flag, y, m, xup, xlow, xup, h, 0.0f, 0.0f),
              es::dsplint(closed_flag, y, m, xlow, xlow, xup, h, 0.0f, 0.0f), 1e-4f);
}

TEST(ClosedSpline, ArgumentBelowTheRangeIsTakenOnePeriodLater)
{
  const int n = 8;
  const float h = 2.0f * pi / n, xlow = -pi, xup = pi;
  std::vector<float> y;
  for (int i = 0; i < n; ++i) y.push_back(std::sin(3.0f * (xlow + h * static_cast<float>(i))) + 0.2f * i);
  const std::vector<float> m = second_derivatives(closed_flag, h, y);
  const float x = xlow - 0.1f, moved = xlow - 0.1f + 2.0f * pi;
  EXPECT_FLOAT_EQ(es::spline_range_coerce(x, xlow, xup), moved);
  EXPECT_FLOAT_EQ(es::splint(closed_flag, y, m, x, xlow, xup, h, 0.0f, 0.0f),
                  es::splint(closed_flag, y, m, moved, xlow, xup, h, 0.0f, 0.0f));
  EXPECT_FLOAT_EQ(es::dsplint(closed_flag, y, m, x, xlow, xup, h, 0.0f, 0.0f),
                  es::dsplint(closed_flag, y, m, moved, xlow, xup, h, 0.0f, 0.0f));
}

TEST(Splines, WrappingOfArgumentsAndDifferences)
{
  EXPECT_FLOAT_EQ(es::wrap_splinediff(1.5f * pi, closed_flag, -pi, pi), -0.5f * pi);
  EXPECT_FLOAT_EQ(es::wrap_splinediff(-1.5f * pi, closed_flag, -pi, pi), 0.5f * pi);
  EXPECT_EQ(es::wrap_splinediff(pi, closed_flag, -pi, pi), pi);
  EXPECT_EQ(es::wrap_splinediff(1.5f * pi, open_flag, -pi, pi), 1.5f * pi);
  EXPECT_FLOAT_EQ(es::wrap_spline(-4.0f, closed_flag, -pi, pi), -4.0f + 2.0f * pi);
  EXPECT_FLOAT_EQ(es::wrap_spline(4.0f, closed_flag, -pi, pi), 4.0f - 2.0f * pi);
  EXPECT_EQ(es::wrap_spline(4.0f, open_flag, -pi, pi), 4.0f);
  EXPECT_TRUE(es::spline_is_closed(-0.5f));
  EXPECT_FALSE(es::spline_is_closed(0.0f));
}

TEST(Splines, DerivedDataSizeOfABlock)
{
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
    for (const table& t : {table{{4.0f}, 1.0f}, table{{4.0f, 5.0f, 7.0f}, 0.0f}, table{{4.0f, 5.0f}, -1.0f},
                           table{{4.0f, 5.0f}, NAN}}) {
      const std::vector<float> y2 = second_derivatives(flag, t.h, t.y);
      for (const float m : y2) EXPECT_EQ(m, 0.0f);
      EXPECT_EQ(es::splint(flag, t.y, y2, 0.5f, 0.0f, 1.0f, t.h, 1.0f, 1.0f), 4.0f);
      EXPECT_EQ(es::dsplint(flag, t.y, y2, 0.5f, 0.0f, 1.0f, t.h, 1.0f, 1.0f), 0.0f);
    }
    EXPECT_EQ(es::splint(flag, {}, {}, 0.5f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f), 0.0f);
  }
}

TEST(SplineDeathTest, ClosedSplineWithoutARangeEndsTheProcess)
{
  const std::vector<float> y = {1.0f, 2.0f, 3.0f}, y2(3, 0.0f);
  EXPECT_EXIT(
      {
        trv::test::log_to_stderr();
        es::dsplint(closed_flag, y, y2, 0.0f, 1.0f, 1.0f, 0.5f, 0.0f, 0.0f);
      },
      testing::ExitedWithCode(1), "FATAL error: assertion xrange > 0. failed in e_spline");
}

}  // namespace
