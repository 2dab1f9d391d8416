// One-dimensional cubic splines on a regular grid, the kernels of the
// spline restraint form (form 10): the second derivatives of an open
// (natural) or closed (periodic) spline, its value and slope at any
// argument, and the wrapping of arguments and differences of closed
// splines.
//
// A spline is given by its closed flag (negative: periodic), the range
// [xlow, xup], the spacing h and the n values y(1..n) at xlow + (i - 1) h
// (the spans' first n elements, n = y.size()). An open spline covers its
// range with its n points and is extended linearly outside it with the two
// end slopes; a closed one has period P = xup - xlow = n h, point 1 being
// the right neighbour of point n. Everything is single precision; nothing
// keeps state.
//
//   std::vector<float> y2(y.size());
//   e_spline_module::mkspline(flag, h, y, y2);
//   float e = e_spline_module::splint(flag, y, y2, x, xlow, xup, h, slope_low, slope_up);
//
// A table of fewer than 2 points or with a spacing that is not positive
// (which the readers keep out) gets second derivatives 0, the value y(1)
// (0 for an empty table) and the slope 0: the kernels never read outside a
// table nor divide by such a spacing. A closed spline evaluated with
// xup <= xlow, or with an argument more than one period outside its range
// (or not a number), ends the process through an assertion: internal
// callers never pass one.
#pragma once

#include "energy/form_support.hpp"
#include "modelio/check_routines.hpp"

#include <cstddef>
#include <span>

namespace trv::e_spline_module {

// True when the closed flag (the first header value) is negative.
inline bool spline_is_closed(float flag) { return flag < 0.0f; }

// Second derivatives y2(1..n) of the spline through y: closed when the flag
// is negative, otherwise open and natural. y2 holds at least n values.
void mkspline(float flag, float h, std::span<const float> y, std::span<float> y2);
// The natural spline: y2(1) = y2(n) = 0.
void mkspline_open(float h, std::span<const float> y, std::span<float> y2);
// The periodic spline: M(i-1) + 4 M(i) + M(i+1) = 6 (y(i+1) - 2 y(i) + y(i-1)) / h^2
// for every i, indices taken cyclically.
void mkspline_closed(float h, std::span<const float> y, std::span<float> y2);

// The value S(x) and the slope S'(x) of the spline; below xlow and above
// xup an open spline continues as a line with the given end slope.
float splint(float flag, std::span<const float> y, std::span<const float> y2, float x, float xlow, float xup,
             float h, float slope_low, float slope_up);
float dsplint(float flag, std::span<const float> y, std::span<const float> y2, float x, float xlow, float xup,
              float h, float slope_low, float slope_up);

// The interpolation rule of one argument on one spline header and table
// length: which one or two points and second derivatives the value reads
// and with which weights. Every line of a multi-dimensional table along the
// same dimension shares it, so it is worked out once per cross-section.
// apply(y, y2, stride) is splint's value for the line whose point i is
// y[(i - 1) stride] (and y2 likewise).
class stencil {
public:
  stencil(float flag, std::size_t n, float x, float xlow, float xup, float h, float slope_low, float slope_up);
  float apply(const float* y, const float* y2, std::size_t stride) const;
  // False when the value reads no second derivative (outside an open
  // spline's range, a table that cannot be interpolated).
  bool reads_y2() const { return rule_ == rule::inside; }

private:
  enum class rule { none, first, below, above, inside };
  rule rule_ = rule::inside;
  std::size_t klo_ = 1, khi_ = 2;
  float a_ = 1.0f, b_ = 0.0f, h_ = 1.0f, offset_ = 0.0f;
};

// x brought into [xlow, xup] by one period xup - xlow either way (a closed
// spline's argument), or by as many whole periods as it takes when one is
// not enough; x not finite is returned as it stands. The period must be
// positive (assertion).
float spline_range_coerce(float x, float xlow, float xup);
// x for an open spline; for a closed one, x moved by one period into the
// range when it lies outside.
float wrap_spline(float x, float flag, float xlow, float xup);
// A difference d for an open spline; for a closed one, d brought into
// [-P/2, P/2] by one period P = |xup - xlow|.
float wrap_splinediff(float d, float flag, float xlow, float xup);

// The number of second-derivative values a restraint's spline needs (0
// unless its form is 10): the check routines' count, shared so that the
// readers and the precomputation agree.
using check_routines::get_spline_space_deriv;

// ---- Multi-dimensional splines ----------------------------------------------------
// A spline restraint of D >= 2 features (block word 7) is a tensor-product
// spline on a regular grid, one dimension per feature: n_1 points along
// dimension 1 (block word 2), n_d along dimension d (the first word of
// feature d's triple, block word 3d + 2). Its parameters (see
// spline_restraints_module.hpp): D headers of 6 values laid out as the
// one-dimensional header, the T = n_1 ... n_D grid values (dimension 1
// fastest), then D tables of T second derivatives, table d along
// dimension d. Each dimension is open or closed by its own flag.
//
// The value reduces the table one dimension at a time, along 2, 3, ..., D:
// every grid line along the dimension is evaluated at that feature value
// (the first reduction with the stored second derivatives, later ones with
// second derivatives computed from the reduced values), which leaves one
// line along dimension 1, evaluated at x_1. dS/dx_d is the slope of the
// line along d left by reducing every other dimension in increasing order
// in the same way. The stored parameters are only read; the working tables
// are per-thread scratch that grows to the largest spline met, so an
// evaluation allocates nothing once it has grown.

// One dimension of a grid: its header and point count.
struct grid_dimension {
  std::size_t n = 0;
  float flag = 1.0f, xlow = 0.0f, xup = 0.0f, h = 0.0f, slope_low = 0.0f, slope_up = 0.0f;
};

// Reduces dimension k (0-based) of a table at x: the table's dimensions
// are those of `dims` whose `active` entry is true, point (i_j) at
// table[sum of i_j strides[j]] (0-based indices); the result, over the
// other active dimensions, is written compactly to `out` (the lowest
// dimension fastest). With `stored_y2` the second derivatives of the lines
// are read there at the same offsets as their values; otherwise they are
// computed in `line`/`line_y2` (each max n_j long). Returns the number of
// lines evaluated.
std::size_t spline_xsection(const float* table, std::span<const grid_dimension> dims,
                            std::span<const std::size_t> strides, std::span<const bool> active, std::size_t k,
                            float x, const float* stored_y2, float* out, std::span<float> line,
                            std::span<float> line_y2);

// The value S of the multi-dimensional spline restraint (block, params) at
// the D feature values; with `slopes` (D entries) also dS/dx_d. The block
// and parameter count are trusted (the readers check them); a parameter
// list shorter than 6D + (D + 1) T is an internal error.
float splint_nd(std::span<const float> values, std::span<const int> block, std::span<const float> params,
                std::span<float> slopes = {});

// ---- The spline form (form 10) ---------------------------------------------------
// A one-feature restraint's parameters are the spline block: closed flag,
// xlow, xup, h, slope at xlow, slope at xup, then y(1..n) and y2(1..n), n the
// restraint's modality; E = scale S(x). A restraint of several features is
// the multi-dimensional spline above, E = scale S(x_1, ..., x_D), its
// gradient on each feature's atoms.

float spline(float scale, std::span<const float> values, std::span<const float> params, std::span<const int> block,
             int& ierr);
float spline2(bool deriv, float scale, std::span<const int> atoms, std::span<const float> params,
              const form_support::coordinates& xyz, const form_support::gradient& grad, std::span<const int> block,
              int& ierr);
// Adds the gradient of a one-feature spline restraint at `values`.
void dspline(float scale, std::span<const float> values, std::span<const int> block, std::span<const int> atoms,
             std::span<const float> params, const form_support::coordinates& xyz, const form_support::gradient& grad,
             int& ierr);

}  // namespace trv::e_spline_module
