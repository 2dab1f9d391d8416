// Scalar tests, angle arithmetic, coordinate geometry and small dense linear
// algebra in single precision.
//
// Undefined values: an integer is undefined when it is -999; a real when it
// equals -999.0, 9999.0 or 9999.9 exactly. Procedures that produce an
// undefined real return -999.0.
//
// Coordinate sets are three separate arrays x, y, z (so that loops over
// atoms vectorise); the procedures act on the first n atoms. Atom lists hold
// 1-based atom indices. Matrices are stored column by column, element (i, j)
// of a matrix with leading dimension ld at a[i + j * ld] (0-based i, j).
// Rotations move a point as r' = R r + t.
//
// Nothing here keeps state. Failures that a caller can repair (a singular
// matrix, incompatible sizes) write their numbered message and throw
// trv::Failure; failures inside the numerical core (no Jacobi convergence,
// normalising a null vector) end the process.
#pragma once

#include "runtime/fixed_text.hpp"

#include <cmath>
#include <cstddef>
#include <span>
#include <string>
#include <utility>

namespace trv::algebra_routines {

// ---------------------------------------------------------------- constants

inline constexpr int undefined_int = -999;
inline constexpr float undefined_real = -999.0f;
inline constexpr float rad2deg = 57.29578f;
inline constexpr float deg2rad = 0.017453292f;
inline constexpr float pi = 3.1415927f;
inline constexpr float two_pi = 6.2831855f;
inline constexpr float tiny_divisor = 1e-15f;

using vec3 = std::span<const float, 3>;
using mat3 = std::span<const float, 9>;  // column by column

// ------------------------------------------- undefined values and zero tests

constexpr bool undefined_i(int i) { return i == undefined_int; }
constexpr bool defined_i(int i) { return i != undefined_int; }
constexpr bool undefined_r(float x) { return x == -999.0f || x == 9999.0f || x == 9999.9f; }
constexpr bool defined_r(float x) { return !undefined_r(x); }
// The threshold is the single-precision value below 1.2e-6, so 1.2e-6 itself is not zero.
inline bool zero_r(float x) { return std::fabs(x) < 1.1999999e-6f; }
inline bool not_zero_r(float x) { return !zero_r(x); }
constexpr bool zero_i(int i) { return i == 0; }
constexpr bool not_zero_i(int i) { return i != 0; }
constexpr bool equal(float a, float b) { return a == b; }

// ----------------------------------------------------------- angle arithmetic

namespace detail {
// Wraps an angle into [-half, half] with both ends kept.
inline float wrap(float a, float full, float half)
{
  float r = std::fmod(a, full);
  if (r < -half) r += full;
  if (r > half) r -= full;
  return r;
}
// Difference a - b of two angles, wrapped by one correction either way.
inline float wrapped_difference(float a, float b, float full, float half)
{
  float d = std::fmod(a, full) - std::fmod(b, full);
  if (d < -half) d += full;
  if (d > half) d -= full;
  return d;
}
}  // namespace detail

// Radians to degrees and back, not wrapped.
inline float degrees2(float rad) { return undefined_r(rad) ? undefined_real : rad * rad2deg; }
inline float radians2(float deg) { return undefined_r(deg) ? undefined_real : deg * deg2rad; }
// One angle wrapped into [-180, 180] or [-pi, pi].
inline float angdeg(float deg) { return undefined_r(deg) ? undefined_real : detail::wrap(deg, 360.0f, 180.0f); }
inline float angrad(float rad) { return undefined_r(rad) ? undefined_real : detail::wrap(rad, two_pi, pi); }
// Conversion followed by wrapping.
inline float degrees(float rad) { return angdeg(degrees2(rad)); }
inline float radians(float deg) { return angrad(radians2(deg)); }

// Wrapped differences a - b; undefined when either angle is.
inline float diffdeg(float a, float b)
{
  return undefined_r(a) || undefined_r(b) ? undefined_real : detail::wrapped_difference(a, b, 360.0f, 180.0f);
}
inline float diffrad(float a, float b)
{
  return undefined_r(a) || undefined_r(b) ? undefined_real : detail::wrapped_difference(a, b, two_pi, pi);
}
// As diffrad, but every value counts as an angle.
inline float diffrad2(float a, float b) { return detail::wrapped_difference(a, b, two_pi, pi); }
// Plain difference a - b; undefined when either value is.
inline float diff(float a, float b) { return undefined_r(a) || undefined_r(b) ? undefined_real : a - b; }

// ------------------------------------------------------------------ division

// The divisor to use in place of x: x itself, or +-1e-15 (sign of x, + for
// zero) when |x| < 1e-15. No division is made.
inline float divide3(float x)
{
  const float m = std::fmax(std::fabs(x), tiny_divisor);
  return x < 0.0f ? -m : m;
}
// As divide3; a substituted divisor also writes message 213 and sets ierr to
// 1 (otherwise ierr is 0). Whether to go on is the caller's decision.
float divide(float x, int& ierr);
// a / b, or 0 when |b| < 1e-15.
inline float divide2(float a, float b) { return std::fabs(b) < tiny_divisor ? 0.0f : a / b; }
// sin(x) / x in double precision; exactly 1 when |x| < 1e-15.
inline double sinc(double x)
{
  return std::fabs(x) < static_cast<double>(tiny_divisor) ? 1.0 : std::sin(x) / x;
}

// ------------------------------------------ distances, vectors and angles

inline float dist1sq(float x1, float y1, float z1, float x2, float y2, float z2)
{
  const float dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
  return dx * dx + dy * dy + dz * dz;
}
inline float dist1(float x1, float y1, float z1, float x2, float y2, float z2)
{
  return std::sqrt(dist1sq(x1, y1, z1, x2, y2, z2));
}
inline float dist2(vec3 a, vec3 b) { return dist1(a[0], a[1], a[2], b[0], b[1], b[2]); }
inline float scalr2(vec3 a, vec3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline float vsize2(vec3 a) { return std::sqrt(scalr2(a, a)); }

// c = a x b.
inline void vectr1(float ax, float ay, float az, float bx, float by, float bz, float& cx, float& cy, float& cz)
{
  cx = ay * bz - az * by;
  cy = az * bx - ax * bz;
  cz = ax * by - ay * bx;
}
inline void vectr2(vec3 a, vec3 b, std::span<float, 3> c) { vectr1(a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]); }

// Divides the vector by its length in place; a vector shorter than 1e-8 (or
// not a number) is an internal fault and ends the process.
void norml1(float& x, float& y, float& z);

// Angle between a and b in radians. The cosine is clamped into [-1, 1] so
// that (anti)parallel vectors give 0 or pi rather than NaN.
float angle2(vec3 a, vec3 b);

// Angle in degrees, in [0, 180], at atom i[1] between its bonds to atoms
// i[0] and i[2] (1-based indices); 90 when either bond has zero length.
float angle_3pts(const float* x, const float* y, const float* z, std::span<const int, 3> i);

// True when both members of an aligned pair exist.
constexpr bool select(int i, int j) { return i > 0 && j > 0; }

// ------------------------------------------------------------ RMS deviations
// Differences are set 2 minus set 1; every RMS is 0 for an empty set.

float rmsq1(const float* a, const float* b, int n);
float rmsq3(const float* x1, const float* y1, const float* z1, const float* x2, const float* y2, const float* z2, int n);
// Over the atoms displaced by at most `cutoff` (inclusive); count = their number.
float rmsq4(const float* x1, const float* y1, const float* z1, const float* x2, const float* y2, const float* z2, int n,
            float cutoff, int& count);
// Population standard deviation of v.
float rmsq5(const float* v, int n);
// Largest displacement of one atom.
float rmsq6(const float* x1, const float* y1, const float* z1, const float* x2, const float* y2, const float* z2, int n);
// Distance RMS over all atom pairs; -1 and the warning "drmsq1__W> n<2" when n < 2.
float drmsq1(const float* x1, const float* y1, const float* z1, const float* x2, const float* y2, const float* z2, int n);
// As drmsq1 over the pairs whose distances differ by at most `cutoff`;
// count = their number (left unchanged when n < 2).
float drmsq3(const float* x1, const float* y1, const float* z1, const float* x2, const float* y2, const float* z2, int n,
             float cutoff, int& count);

// Difference function of rms2vec; receives the value from b first.
using difference_fn = float (*)(float, float);
// RMS of f(b[ib[k]], a[ia[k]]) over the pairs whose indices are both positive,
// whose values are both defined and whose difference is at most `cutoff` in
// magnitude; count = their number.
float rms2vec(const float* a, const float* b, std::span<const int> ia, std::span<const int> ib, int& count,
              difference_fn f, float cutoff);
// RMS of the defined values of magnitude at most `cutoff`; count = their number.
float rms4vec(const float* v, int n, int& count, float cutoff);

// ------------------------------------------------------ centroids and averages

// Mean of v, and v centred in place; c = 0 and v untouched when n < 1.
void centr1(float* v, int n, float& c);
// Centroid, and the coordinates centred in place; c = 0 when n < 1.
void centr3(float* x, float* y, float* z, int n, std::span<float, 3> c);
// Centroid, with the centred coordinates written to xc, yc, zc; c = 0 and
// the outputs untouched when n < 1.
void centr4(const float* x, const float* y, const float* z, float* xc, float* yc, float* zc, int n,
            std::span<float, 3> c);
// As centr3 with the centroid in three scalars.
void centr5(float* x, float* y, float* z, int n, float& cx, float& cy, float& cz);
// Mean of v; 0 when n < 1.
float aver1(const float* v, int n);
// Centroid without changing the coordinates; c = 0 when n < 1.
void aver3(const float* x, const float* y, const float* z, int n, std::span<float, 3> c);
// Centroid of the listed atoms; 0 for an empty list.
void aver4(const float* x, const float* y, const float* z, std::span<const int> atoms, float& cx, float& cy, float& cz);

// ------------------------------------------- translations, rotations, transforms

void trans1(float* x, float* y, float* z, int n, float dx, float dy, float dz);
void trans3(float* x, float* y, float* z, float dx, float dy, float dz, std::span<const int> atoms);
// r' = R r for the first n atoms.
void rotat1(float* x, float* y, float* z, int n, mat3 r);
void rotate_selection(float* x, float* y, float* z, std::span<const int> atoms, mat3 r);
// r' = R r + t for the first n atoms.
void trnsf1(float* x, float* y, float* z, int n, mat3 r, vec3 t);
// As trnsf1, leaving atoms whose x is undefined where they are.
void trnsf1_undf(float* x, float* y, float* z, int n, mat3 r, vec3 t);
// r' = R r + t on n packed (x, y, z) triples.
void trnsf2(float* xyz, int n, mat3 r, vec3 t);
// r' = R r + t written to xo, yo, zo.
void trnsf3(const float* x, const float* y, const float* z, float* xo, float* yo, float* zo, int n, mat3 r, vec3 t);
// Rotates the listed atoms by `angle` radians about the axis through the
// origin (counter-clockwise seen from the axis tip); the axis is normalised
// in place first.
void scrot3(float* x, float* y, float* z, float& ax, float& ay, float& az, float angle, std::span<const int> atoms);

// ------------------------------------------------------------------ exchange

inline void swap_i(int& a, int& b) { std::swap(a, b); }
inline void swap_r(float& a, float& b) { std::swap(a, b); }
inline void swap_l(bool& a, bool& b) { std::swap(a, b); }
// Each text keeps its own length: moved into a shorter one it is cut, into a
// longer one padded with blanks.
template <std::size_t N, std::size_t M>
void swap_c(FixedText<N>& a, FixedText<M>& b)
{
  const std::string old_a(a.padded());
  a.assign(b.padded());
  b.assign(old_a);
}

// ------------------------------------------------------------ linear algebra

// Replaces the n x n matrix a by its inverse. A matrix with a zero row writes
// message 253 and fails with a unchanged; other singular matrices are not
// detected (their zero pivots become 1e-20). n < 1 fails.
void minv2(float* a, int n, int lda);
// LU decomposition of the row-permuted matrix in place (Crout, implicit
// partial pivoting; on equal scaled pivots the later row wins). indx[j] is
// the 0-based row exchanged with row j at step j; d the permutation parity.
// Fails as minv2 does, with d = 1 and a unchanged.
void ludcmp(float* a, int n, int lda, int* indx, float& d);
// Solves a x = b in place of b with a and indx from ludcmp.
void lubksb(const float* a, int n, int lda, const int* indx, float* b);
// c = a b for a (l x m1) and b (m2 x n). m1 != m2 writes message 254 and
// fails with c untouched.
void mmult(const float* a, const float* b, float* c, int l, int m1, int m2, int n, int lda, int ldb, int ldc);
// b = transpose of the m x n matrix a.
void mtrans(const float* a, float* b, int m, int n, int lda, int ldb);
// a = the n x n identity.
void mid(float* a, int n, int lda);
// b = a over the m x n block.
void mcopy(const float* a, float* b, int m, int n, int lda, int ldb);
// Jacobi eigen-decomposition of the symmetric matrix a (only the diagonal
// and the upper triangle are read; the upper triangle is destroyed).
// Column k of v (leading dimension lda) is the eigenvector of d[k]; nrot
// counts the rotations. No convergence in 100 sweeps ends the process.
void jacobi(float* a, int n, int lda, float* d, float* v, int& nrot);
// Sorts d into decreasing order (later index first on ties), moving the
// columns of v with it.
void eigsrt(float* d, float* v, int n, int ldv);
// jacobi, then the upper triangle restored from the lower one, so a
// symmetric a comes back unchanged. Eigenvalues unsorted.
void meign(float* a, float* d, float* v, int n, int lda);
// meign followed by eigsrt.
void meigns(float* a, float* d, float* v, int n, int lda);

}  // namespace trv::algebra_routines
