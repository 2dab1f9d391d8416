// Cubic splines and the spline form (see e_spline_module.hpp).
#include "energy/e_spline_module.hpp"

#include "runtime/assert_routines.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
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

stencil::stencil(float flag, std::size_t n, float x, float xlow, float xup, float h, float slope_low, float slope_up)
    : h_(h)
{
  if (!usable(n, h)) {
    rule_ = n >= 1 ? rule::first : rule::none;
    return;
  }
  const bool closed = spline_is_closed(flag);
  if (closed) {
    x = spline_range_coerce(x, xlow, xup);
  } else if (x < xlow) {
    rule_ = rule::below;
    offset_ = (x - xlow) * slope_low;
    return;
  } else if (x > xup) {
    rule_ = rule::above;
    klo_ = n;
    offset_ = (x - xup) * slope_up;
    return;
  }
  const interval c = locate(closed, n, x, xlow, h);
  klo_ = c.klo;
  khi_ = c.khi;
  a_ = c.a;
  b_ = c.b;
}

float stencil::apply(const float* y, const float* y2, std::size_t stride) const
{
  switch (rule_) {
  case rule::none: return 0.0f;
  case rule::first: return y[0];
  case rule::below: return y[0] + offset_;
  case rule::above: return y[(klo_ - 1) * stride] + offset_;
  case rule::inside: break;
  }
  const std::size_t lo = (klo_ - 1) * stride, hi = (khi_ - 1) * stride;
  return a_ * y[lo] + b_ * y[hi] + (a_ * (a_ * a_ - 1.0f) * y2[lo] + b_ * (b_ * b_ - 1.0f) * y2[hi]) * (h_ * h_) / 6.0f;
}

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
  form_support::scratch room(n);
  const std::span<float> u = room.take(n);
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
  form_support::scratch room(3 * n);
  const std::span<float> g = room.take(n), s = room.take(n), rr = room.take(n);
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
  const stencil at(flag, y.size(), x, xlow, xup, h, slope_low, slope_up);
  TRV_ASSERT(y2.size() >= y.size(), "e_spline");
  return at.apply(y.data(), y2.data(), 1);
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
  TRV_ASSERT(xrange > 0., "e_spline");  // the grid checks refuse a closed spline without a period
  if (x < xlow) x += xrange;
  if (x > xup) x -= xrange;
  if (x >= xlow && x <= xup) return x;
  // More than one period away (a closed spline on a feature its range does
  // not cover): whole periods, in double precision. For a value that is no
  // finite number, locate() keeps x inside the table.
  if (!std::isfinite(x)) return x;
  const double from_low = static_cast<double>(x) - xlow, period = xrange;
  const double wrapped = xlow + (from_low - std::floor(from_low / period) * period);
  return std::clamp(static_cast<float>(wrapped), xlow, xup);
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

// ---- Multi-dimensional splines ------------------------------------------------------

std::size_t spline_xsection(const float* table, std::span<const grid_dimension> dims,
                            std::span<const std::size_t> strides, std::span<const bool> active, std::size_t k,
                            float x, const float* stored_y2, float* out, std::span<float> line,
                            std::span<float> line_y2)
{
  const grid_dimension& dk = dims[k];
  const stencil at(dk.flag, dk.n, x, dk.xlow, dk.xup, dk.h, dk.slope_low, dk.slope_up);
  std::size_t nlines = 1;
  for (std::size_t j = 0; j < dims.size(); ++j)
    if (j != k && active[j]) nlines *= dims[j].n;
  TRV_ASSERT(stored_y2 != nullptr || (line.size() >= dk.n && line_y2.size() >= dk.n), "e_spline");
  const std::size_t sk = strides[k];
  for (std::size_t l = 0; l < nlines; ++l) {
    // The line's first point: line l's grid indices, lowest dimension fastest.
    std::size_t base = 0, rest = l;
    for (std::size_t j = 0; j < dims.size(); ++j) {
      if (j == k || !active[j]) continue;
      base += (rest % dims[j].n) * strides[j];
      rest /= dims[j].n;
    }
    if (stored_y2 != nullptr) {
      out[l] = at.apply(table + base, stored_y2 + base, sk);
    } else {
      for (std::size_t i = 0; i < dk.n; ++i) line[i] = table[base + i * sk];
      if (at.reads_y2()) mkspline(dk.flag, dk.h, line.first(dk.n), line_y2.first(dk.n));
      out[l] = at.apply(line.data(), line_y2.data(), 1);
    }
  }
  return nlines;
}

namespace {

// The working room of multi-dimensional evaluations on one thread; it only
// grows. Nothing an evaluation calls evaluates another spline, so one set
// per thread serves every call.
struct nd_room {
  std::vector<grid_dimension> dims;
  std::vector<std::size_t> strides, work_strides;
  std::unique_ptr<bool[]> active;
  std::size_t active_size = 0;
  std::vector<float> table_a, table_b, line, line_y2;

  // Reads the grid of (block, params); returns T.
  std::size_t read(std::span<const int> block, std::span<const float> params, std::size_t ndim)
  {
    TRV_ASSERT(params.size() >= 6 * ndim, "e_spline");
    dims.resize(ndim);
    strides.resize(ndim);
    work_strides.resize(ndim);
    if (active_size < ndim) {
      active = std::make_unique<bool[]>(ndim);
      active_size = ndim;
    }
    std::size_t total = 1, longest = 0;
    for (std::size_t d = 0; d < ndim; ++d) {
      grid_dimension& g = dims[d];
      g.n = static_cast<std::size_t>(std::max(block[d == 0 ? 1 : 3 * d + 4], 0));
      const float* header = params.data() + 6 * d;
      g.flag = header[0];
      g.xlow = header[1];
      g.xup = header[2];
      g.h = header[3];
      g.slope_low = header[4];
      g.slope_up = header[5];
      strides[d] = total;
      total *= g.n;
      TRV_ASSERT(total <= params.size(), "e_spline");  // no product can overflow
      longest = std::max(longest, g.n);
    }
    TRV_ASSERT(6 * ndim + (ndim + 1) * total <= params.size(), "e_spline");
    grow(table_a, total);
    grow(table_b, total);
    grow(line, longest);
    grow(line_y2, longest);
    return total;
  }

  static void grow(std::vector<float>& v, std::size_t n)
  {
    if (v.size() < n) v.resize(n);
  }

  // Reduces every dimension but `keep`, in increasing order, at `values`;
  // the first reduction reads the stored second derivatives. Returns the
  // line along `keep` that remains (stride 1).
  const float* reduce_except(std::size_t keep, std::span<const float> values, std::span<const float> params,
                             std::size_t total)
  {
    const std::size_t ndim = dims.size();
    const std::span<const bool> present(active.get(), ndim);
    std::fill_n(active.get(), ndim, true);
    const float* in = params.data() + 6 * ndim;
    const std::vector<std::size_t>* in_strides = &strides;
    bool first = true, to_a = true;
    for (std::size_t k = 0; k < ndim; ++k) {
      if (k == keep) continue;
      float* out = to_a ? table_a.data() : table_b.data();
      to_a = !to_a;
      const float* stored = first ? params.data() + 6 * ndim + (k + 1) * total : nullptr;
      spline_xsection(in, dims, *in_strides, present, k, values[k], stored, out, line, line_y2);
      active[k] = false;
      first = false;
      std::size_t s = 1;
      for (std::size_t j = 0; j < ndim; ++j) {
        if (!active[j]) continue;
        work_strides[j] = s;
        s *= dims[j].n;
      }
      in = out;
      in_strides = &work_strides;
    }
    return in;
  }

  // The value and, with `slope`, the slope at x of the line along
  // dimension d that reduce_except left.
  float finish(const float* y, std::size_t d, float x, float* slope)
  {
    const grid_dimension& g = dims[d];
    const std::span<const float> ys(y, g.n);
    const std::span<float> y2 = std::span<float>(line_y2).first(g.n);
    mkspline(g.flag, g.h, ys, y2);
    if (slope) *slope = dsplint(g.flag, ys, y2, x, g.xlow, g.xup, g.h, g.slope_low, g.slope_up);
    return splint(g.flag, ys, y2, x, g.xlow, g.xup, g.h, g.slope_low, g.slope_up);
  }
};

nd_room& room_of_thread()
{
  thread_local nd_room room;
  return room;
}

}  // namespace

float splint_nd(std::span<const float> values, std::span<const int> block, std::span<const float> params,
                std::span<float> slopes)
{
  const auto ndim = static_cast<std::size_t>(form_support::feature_count(block));
  TRV_ASSERT(values.size() >= ndim && (slopes.empty() || slopes.size() >= ndim), "e_spline");
  nd_room& room = room_of_thread();
  const std::size_t total = room.read(block, params, ndim);
  std::fill(slopes.begin(), slopes.end(), 0.0f);
  if (total == 0) return 0.0f;  // a dimension without points: no table
  // Dimension 1 last: the value and, from the same line, dS/dx_1.
  const float value = room.finish(room.reduce_except(0, values, params, total), 0, values[0],
                                  slopes.empty() ? nullptr : &slopes[0]);
  for (std::size_t d = 1; d < slopes.size() && d < ndim; ++d)
    room.finish(room.reduce_except(d, values, params, total), d, values[d], &slopes[d]);
  return value;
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

bool several_features(std::span<const int> block) { return form_support::feature_count(block) > 1; }

}  // namespace

float spline(float scale, std::span<const float> values, std::span<const float> params, std::span<const int> block,
             int& ierr)
{
  ierr = 0;
  if (several_features(block)) return scale * splint_nd(values, block, params);
  return scale * spline_view(params, block).value(values[0]);
}

float spline2(bool deriv, float scale, std::span<const int> atoms, std::span<const float> params,
              const form_support::coordinates& xyz, const form_support::gradient& grad, std::span<const int> block,
              int& ierr)
{
  if (several_features(block)) {
    return form_support::evaluate(deriv, atoms, block, xyz, grad, 0, ierr,
                                  [&](std::span<float> v, std::span<float>, std::span<float> dedf) {
                                    const float s = splint_nd(v, block, params, deriv ? dedf : std::span<float>{});
                                    if (deriv)
                                      for (float& g : dedf) g *= scale;
                                    return form_support::result{scale * s, deriv};
                                  });
  }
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
  if (several_features(block)) {
    const auto nfeat = static_cast<std::size_t>(form_support::feature_count(block));
    form_support::scratch room(nfeat);
    const std::span<float> dedf = room.take(nfeat);
    splint_nd(values, block, params, dedf);
    for (float& g : dedf) g *= scale;
    ierr = form_support::add_gradient(atoms, block, xyz, values, dedf, grad);
    return;
  }
  ierr = form_support::add_gradient(atoms, block, xyz, values, scale * spline_view(params, block).slope(values[0]), grad);
}

}  // namespace trv::e_spline_module
