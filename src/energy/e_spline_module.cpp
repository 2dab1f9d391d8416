// One-dimensional cubic splines (see e_spline_module.hpp).
#include "energy/e_spline_module.hpp"

#include "runtime/assert_routines.hpp"

#include <tarvesse/log.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace trv::e_spline_module {

namespace {

// A table the kernels can interpolate: at least 2 points and a positive
// spacing (false also for a spacing that is not a number).
bool usable(std::size_t n, float h) { return n >= 2 && h > 0.0f; }

// The interval of x: points klo and khi (1-based) and the weights A of
// y(klo) and B of y(khi), A + B = 1.
struct interval {
  std::size_t klo = 1, khi = 2;
  float a = 1.0f, b = 0.0f;
};

// x lies in the range of an open spline or has been brought into the range
// of a closed one; n >= 2 and h > 0.
interval locate(bool closed, std::size_t n, float x, float xlow, float h)
{
  // The cell number i = int((x - xlow) / h + 1), limited before the
  // conversion so that no value (NaN included) is out of the integers.
  const float t = (x - xlow) / h + 1.0f;
  const auto last = static_cast<float>(n);
  const std::size_t i = t >= 1.0f ? (t < last ? static_cast<std::size_t>(t) : n) : 1;
  interval c;
  if (closed && i >= n) {
    c.klo = n;  // from point n to point 1, one step further on
    c.khi = 1;
  } else {
    c.klo = std::clamp<std::size_t>(i, 1, n - 1);
    c.khi = c.klo + 1;
  }
  const float x_lo = xlow + static_cast<float>(c.klo - 1) * h;
  c.a = (x_lo + h - x) / h;
  c.b = (x - x_lo) / h;
  return c;
}

}  // namespace

void mkspline(float flag, float h, std::span<const float> y, std::span<float> y2)
{
  if (spline_is_closed(flag)) mkspline_closed(h, y, y2);
  else mkspline_open(h, y, y2);
}

void mkspline_open(float h, std::span<const float> y, std::span<float> y2)
{
  const std::size_t n = y.size();
  TRV_ASSERT(y2.size() >= n, "e_spline");
  std::fill_n(y2.begin(), n, 0.0f);
  if (!usable(n, h)) return;
  // 0-based: point i of the text is index i - 1.
  std::vector<float> u(n, 0.0f);
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const float p = 0.5f * y2[i - 1] + 2.0f;
    y2[i] = -0.5f / p;
    u[i] = (((y[i + 1] - y[i]) / h - (y[i] - y[i - 1]) / h) * 6.0f / (2.0f * h) - 0.5f * u[i - 1]) / p;
  }
  y2[n - 1] = 0.0f;
  for (std::size_t k = n - 1; k-- > 0;) y2[k] = y2[k] * y2[k + 1] + u[k];
}

void mkspline_closed(float h, std::span<const float> y, std::span<float> y2)
{
  const std::size_t n = y.size();
  TRV_ASSERT(y2.size() >= n, "e_spline");
  std::fill_n(y2.begin(), n, 0.0f);
  if (!usable(n, h)) return;
  // Right side of row i (0-based), y taken cyclically.
  const auto r = [&](std::size_t i) {
    const float next = y[(i + 1) % n], prev = y[(i + n - 1) % n];
    return ((next - y[i]) / h - (y[i] - prev) / h) * 6.0f / h;
  };
  // Elimination without pivoting: row i becomes M(i) + G(i) M(i+1) + S(i) M(n) = R(i);
  // the last row is reduced alongside (diagonal D, coefficient L of the
  // variable being eliminated, right side T).
  std::vector<float> g(n), s(n), rr(n);
  g[0] = 0.25f;
  s[0] = 0.25f;
  rr[0] = ((y[1] - y[0]) / h - (y[0] - y[n - 1]) / h) * 1.5f / h;
  float d = 4.0f, l = 1.0f, t = r(n - 1);
  for (std::size_t i = 1; i + 1 < n; ++i) {
    d -= s[i - 1] * l;
    t -= rr[i - 1] * l;
    l = -l * g[i - 1];
    g[i] = 1.0f / (4.0f - g[i - 1]);
    s[i] = -s[i - 1] * g[i];
    rr[i] = (r(i) - rr[i - 1]) * g[i];
  }
  // Row n - 1 couples to M(n) both as its right neighbour and as fill-in.
  l += 1.0f;
  d -= (g[n - 2] + s[n - 2]) * l;
  t -= rr[n - 2] * l;
  y2[n - 1] = t / d;
  for (std::size_t k = n - 1; k-- > 0;) y2[k] = rr[k] - g[k] * y2[k + 1] - s[k] * y2[n - 1];
}

float splint(float flag, std::span<const float> y, std::span<const float> y2, float x, float xlow, float xup,
             float h, float slope_low, float slope_up)
{
  const std::size_t n = y.size();
  if (!usable(n, h)) return n >= 1 ? y[0] : 0.0f;
  TRV_ASSERT(y2.size() >= n, "e_spline");
  const bool closed = spline_is_closed(flag);
  if (closed) {
    x = spline_range_coerce(x, xlow, xup);
  } else if (x < xlow) {
    return y[0] + (x - xlow) * slope_low;
  } else if (x > xup) {
    return y[n - 1] + (x - xup) * slope_up;
  }
  const interval c = locate(closed, n, x, xlow, h);
  const float ylo = y[c.klo - 1], yhi = y[c.khi - 1];
  return c.a * ylo + c.b * yhi +
         (c.a * (c.a * c.a - 1.0f) * y2[c.klo - 1] + c.b * (c.b * c.b - 1.0f) * y2[c.khi - 1]) * (h * h) / 6.0f;
}

float dsplint(float flag, std::span<const float> y, std::span<const float> y2, float x, float xlow, float xup,
              float h, float slope_low, float slope_up)
{
  const std::size_t n = y.size();
  if (!usable(n, h)) return 0.0f;
  TRV_ASSERT(y2.size() >= n, "e_spline");
  const bool closed = spline_is_closed(flag);
  if (closed) {
    x = spline_range_coerce(x, xlow, xup);
  } else if (x < xlow) {
    return slope_low;
  } else if (x > xup) {
    return slope_up;
  }
  const interval c = locate(closed, n, x, xlow, h);
  // 3A^2, 3B^2 and h/6 in single precision, the bracket and the sum in double.
  const float a3 = 3.0f * c.a * c.a, b3 = 3.0f * c.b * c.b, h6 = h / 6.0f;
  const float secant = (y[c.khi - 1] - y[c.klo - 1]) / h;
  const double bracket = static_cast<double>(b3 - 1.0f) * y2[c.khi - 1] - static_cast<double>(a3 - 1.0f) * y2[c.klo - 1];
  return static_cast<float>(static_cast<double>(secant) + static_cast<double>(h6) * bracket);
}

float spline_range_coerce(float x, float xlow, float xup)
{
  const float xrange = xup - xlow;
  TRV_ASSERT(xrange > 0., "e_spline");
  if (x < xlow) x += xrange;
  if (x > xup) x -= xrange;
  TRV_ASSERT(x >= xlow && x <= xup, "e_spline");
  return x;
}

float wrap_spline(float x, float flag, float xlow, float xup)
{
  if (!spline_is_closed(flag)) return x;
  if (x < xlow) return (x - xlow) + xup;
  if (x > xup) return (xlow + x) - xup;
  return x;
}

float wrap_splinediff(float d, float flag, float xlow, float xup)
{
  if (!spline_is_closed(flag)) return d;
  const float period = std::fabs(xup - xlow);
  if (d < -0.5f * period) return d + period;
  if (d > 0.5f * period) return d - period;
  return d;
}

// ---- The spline form ----------------------------------------------------------------

namespace {

// The one-dimensional spline of a restraint's parameters, n from its block.
struct spline_view {
  float flag, xlow, xup, h, slope_low, slope_up;
  std::span<const float> y, y2;

  spline_view(std::span<const float> params, std::span<const int> block)
      : flag(params[0]), xlow(params[1]), xup(params[2]), h(params[3]), slope_low(params[4]), slope_up(params[5])
  {
    const auto n = static_cast<std::size_t>(std::max(block[1], 0));
    y = params.subspan(6, n);
    y2 = params.subspan(6 + n, n);
  }
  float value(float x) const { return splint(flag, y, y2, x, xlow, xup, h, slope_low, slope_up); }
  float slope(float x) const { return dsplint(flag, y, y2, x, xlow, xup, h, slope_low, slope_up); }
};

// False, with the NotImplementedError logged and ierr 1, for a restraint
// of several features.
bool one_feature(std::span<const int> block, const char* routine, int& ierr)
{
  const int nfeat = form_support::feature_count(block);
  ierr = 0;
  if (nfeat == 1) return true;
  trv_logerror(routine, TRV_NOT_IMPLEMENTED_ERROR, "Spline restraints of %d features are not implemented", nfeat);
  ierr = 1;
  return false;
}

}  // namespace

float spline(float scale, std::span<const float> values, std::span<const float> params, std::span<const int> block,
             int& ierr)
{
  if (!one_feature(block, "spline", ierr)) return 0.0f;
  return scale * spline_view(params, block).value(values[0]);
}

float spline2(bool deriv, float scale, std::span<const int> atoms, std::span<const float> params,
              const form_support::coordinates& xyz, const form_support::gradient& grad, std::span<const int> block,
              int& ierr)
{
  if (!one_feature(block, "spline2", ierr)) return 0.0f;
  const spline_view s(params, block);
  return form_support::evaluate(deriv, atoms, block, xyz, grad, 0, ierr,
                                [&](std::span<float> v, std::span<float>, std::span<float> dedf) {
                                  if (deriv) dedf[0] = scale * s.slope(v[0]);
                                  return form_support::result{scale * s.value(v[0]), true};
                                });
}

void dspline(float scale, std::span<const float> values, std::span<const int> block, std::span<const int> atoms,
             std::span<const float> params, const form_support::coordinates& xyz, const form_support::gradient& grad,
             int& ierr)
{
  if (!one_feature(block, "dspline", ierr)) return;
  ierr = form_support::add_gradient(atoms, block, xyz, values, scale * spline_view(params, block).slope(values[0]), grad);
}

}  // namespace trv::e_spline_module
