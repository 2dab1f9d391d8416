// Restraints of the cubic-spline form (form 10): the precomputation that
// every spline restraint needs once its tabulated values are in place, that
// is its tables of second derivatives and, in one dimension, its end
// slopes.
//
// The real parameters of a spline of ndim dimensions with npts(k) points
// along dimension k (ntot points in all, dimension 1 varying fastest):
//
//   6 (k - 1) + 1 .. 6 k          header of dimension k: kind (negative:
//                                 closed), lower end, upper end, spacing,
//                                 slope at the lower end, slope at the upper end
//   6 ndim + 1 .. 6 ndim + ntot   the values at the grid points
//   6 ndim + k ntot + 1 ..        table k: at each grid point, the second
//                                 derivative of the spline through it along k
//
// that is 6 ndim + (ndim + 1) ntot parameters. The integer block gives the
// grid: field 2 npts(1), field 7 ndim (below 2: one dimension), field
// 3k + 2 npts(k) for k = 2 .. ndim. Callers place the header values 1 to 4
// and the grid values, and check the block and the counts (check_routines::
// chk_rsr_spline); a block or parameter list too short for its grid is an
// internal error. A closed one-dimensional spline must have its upper end
// above its lower end (see e_spline_module).
#pragma once

#include <span>

namespace trv::spline_restraints_module {

// Fills the second-derivative tables and, for one dimension, header values
// 5 and 6 (the spline's own slopes at both ends); sets field 6 of the block
// to params.size().
void tospl(std::span<float> params, std::span<int> block);

// The second-derivative tables of a spline of `ndim` dimensions, one
// natural or periodic spline per grid line; the header slopes are left as
// they are.
void precalc_ndspline(int ndim, std::span<float> params, std::span<const int> block);

}  // namespace trv::spline_restraints_module
