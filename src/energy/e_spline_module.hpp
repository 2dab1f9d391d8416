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

// x brought into [xlow, xup] by one period xup - xlow either way (a closed
// spline's argument).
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

// ---- The spline form (form 10) ---------------------------------------------------
// A one-feature restraint's parameters are the spline block: closed flag,
// xlow, xup, h, slope at xlow, slope at xup, then y(1..n) and y2(1..n), n the
// restraint's modality; E = scale S(x). A restraint of two or more features
// (a multi-dimensional spline) is not evaluated yet: a NotImplementedError
// and ierr 1.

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
