// Orientation of a set of points on its principal axes of inertia, and the
// orthonormalisation of a rotation matrix.
#pragma once

#include <span>
#include <string>

namespace trv::orient_model_module {

// Moves the first n points into their principal frame: the centroid to
// the origin, x, y and z onto the axes of decreasing moment of inertia
// (unit masses, every point taking part whatever its value), right-handed.
// r (column by column: R11, R21, R31, R12, ...) and t give
// new = R (old + t); t is minus the centroid. Writes message 501 (the
// centroid) and the inertia, eigenvector and rotation blocks at note
// level. Points whose inertia is not finite (NaN, infinite, or squares that
// overflow) fail with 247 before anything changes.
void orient_model(std::span<float> x, std::span<float> y, std::span<float> z,
                  int n, std::span<float, 9> r, std::span<float, 3> t);

// Replaces r (column by column) by its symmetric orthonormalisation
// (R R^T)^(-1/2) R. When |det R - 1| > 1e-4 first writes the determinant
// block and the rows and columns whose squared lengths are off by more
// than 1e-4 at output level and the orthogonality error line at error
// level; no failure. A matrix that is not finite fails with 247.
void orthog(std::span<float, 9> r);

// A value in a 12-column G12.4 field: from 0.1 to below 10000 after
// rounding to four significant digits in fixed point in 8 columns and 4
// blanks (zero as "0.000"), otherwise 0.dddd with a two-digit exponent.
std::string g12_4(float value);

} // namespace trv::orient_model_module
