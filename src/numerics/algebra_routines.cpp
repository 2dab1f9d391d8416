// Coordinate geometry, RMS deviations, centroids, transforms and the dense
// linear algebra of algebra_routines (the scalar tests and angle arithmetic
// are inline in the header).
//
// Loops over atoms work on the separate x, y, z arrays, with restrict-qualified
// pointers where a set is changed in place (the arrays of one set never
// overlap), so that they vectorise. All sums are accumulated in single
// precision and in atom order.
#include "numerics/algebra_routines.hpp"

#include "runtime/assert_routines.hpp"
#include "runtime/exits.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"

#include <tarvesse/log.h>

#include <algorithm>
#include <cstdint>
#include <vector>

// GCC's default cost model at -O2 vectorises only loops whose trip count is a
// known multiple of the vector length; the atom loops here have any length.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("vect-cost-model=cheap")
#endif

namespace trv::algebra_routines {
namespace {

constexpr float tenm8 = 1e-8f;
constexpr float tiny_pivot = 1e-20f;
constexpr int max_sweeps = 100;

// Element (i, j), 0-based, of a matrix stored column by column.
inline float& at(float* a, int lda, int i, int j) { return a[i + static_cast<std::ptrdiff_t>(j) * lda]; }
// Read-only overload of the same indexing, for the const input matrices of mmult, mtrans, mcopy
// and lubksb.
inline float at(const float* a, int lda, int i, int j) { return a[i + static_cast<std::ptrdiff_t>(j) * lda]; }

// Element (i, j), 0-based, of a 3 x 3 rotation matrix.
inline float rm(mat3 r, int i, int j) { return r[i + 3 * j]; }

// Component i (0-based) of R p.
inline float rotated(mat3 r, int i, float px, float py, float pz)
{
  // Dot product of row i of the column-major R with the point, so rotated(r, 0, ...) = r[0] px +
  // r[3] py + r[6] pz.
  return rm(r, i, 0) * px + rm(r, i, 1) * py + rm(r, i, 2) * pz;
}

// Guards the empty case: a count of 0 gives 0 instead of sqrt(0 / 0) = NaN, so the cutoff-filtered
// RMS routines return 0 when nothing passes the filter.
inline float root_mean(float sum, int count) { return count > 0 ? std::sqrt(sum / static_cast<float>(count)) : 0.0f; }

// Shared guard of ludcmp and minv2: it logs and throws before any memory is sized from n.
void require_order(int n, const char* routine)
{
  if (n < 1) {
    trv_logerror(routine, TRV_VALUE_ERROR, "Matrix order must be at least 1; got %d", n);
    fail();
  }
}

// Scale factor 1 / (largest magnitude) of every row; a zero row writes
// message 253 and fails before the matrix is touched.
void row_scales(const float* a, int n, int lda, std::vector<float>& scale)
{
  // scale must hold one entry per row before ludcmp indexes it by row. For example, the row (2,
  // -5, 1) gets the scale 1/5 = 0.2.
  scale.resize(n);
  for (int i = 0; i < n; ++i) {
    float big = 0.0f;
    for (int j = 0; j < n; ++j) big = std::max(big, std::fabs(at(a, lda, i, j)));
    // The check runs over every row before ludcmp writes anything, so a matrix with a zero row is
    // left exactly as it was passed.
    if (big == 0.0f) io_routines::wrtmsg_fail(253, "ludcmp");
    scale[i] = 1.0f / big;
  }
}

// One Jacobi rotation step on the pair (g, h).
inline void rotate(float& g, float& h, float s, float tau)
{
  // Both old values are read before either is written, because each new value needs the other's
  // old one.
  const float gg = g, hh = h;
  // Since s * tau = 1 - c, this equals c g - s h, but it is written as a small correction to g to
  // limit rounding.
  g = gg - s * (hh + gg * tau);
  h = hh + s * (gg - hh * tau);
}

// Change in the distance between atoms i and j (0-based) from set 1 to set 2.
inline float distance_change(const float* x1, const float* y1, const float* z1, const float* x2, const float* y2,
                             const float* z2, int i, int j)
{
  // Set 1 minus set 2. Callers square it or take its magnitude, so the sign has no effect on them.
  return dist1(x1[i], y1[i], z1[i], x1[j], y1[j], z1[j]) - dist1(x2[i], y2[i], z2[i], x2[j], y2[j], z2[j]);
}

// Copies the lower triangle onto the upper one.
void restore_upper(float* a, int n, int lda)
{
  // jacobi writes only the strict upper triangle and leaves the diagonal alone, so this copy gives
  // a symmetric input back unchanged.
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) at(a, lda, i, j) = at(a, lda, j, i);
}

}  // namespace

// ------------------------------------------------------------------ division

float divide(float x, int& ierr)
{
  // The returned divisor is the same whatever the outcome; ierr and the message only report that a
  // substitute was used.
  if (std::fabs(x) < tiny_divisor) {
    io_routines::wrtmsg(213, "divide", {.R = {x}});
    ierr = 1;
  } else {
    ierr = 0;
  }
  return divide3(x);
}

// ------------------------------------------ distances, vectors and angles

void norml1(float& x, float& y, float& z)
{
  const float size = std::sqrt(x * x + y * y + z * z);
  // The negated >= also catches a NaN length, since every comparison with NaN is false.
  if (!(std::fabs(size) >= tenm8)) assert_routines::assert_fail("ABS(size) >= tenm8", "algebra_routines", __LINE__);
  x /= size;
  y /= size;
  z /= size;
}

float angle2(vec3 a, vec3 b)
{
  // The lengths are not checked, so a zero-length vector makes c NaN, and std::clamp passes NaN
  // through.
  const float c = scalr2(a, b) / (vsize2(a) * vsize2(b));
  return std::acos(std::clamp(c, -1.0f, 1.0f));
}

float angle_3pts(const float* x, const float* y, const float* z, std::span<const int, 3> i)
{
  // The indices are 1-based, and atom i[1] is the vertex.
  const int a = i[0] - 1, b = i[1] - 1, c = i[2] - 1;
  const float u[3] = {x[a] - x[b], y[a] - y[b], z[a] - z[b]};
  const float v[3] = {x[c] - x[b], y[c] - y[b], z[c] - z[b]};
  const float d = vsize2(u) * vsize2(v);
  // Either bond of zero length gives a cosine of 0, so acos gives pi/2 and the result is 90
  // degrees.
  const float cosine = std::fabs(d) < tiny_divisor ? 0.0f : scalr2(u, v) / d;
  return degrees(std::acos(std::clamp(cosine, -1.0f, 1.0f)));
}

// ------------------------------------------------------------ RMS deviations

float rmsq1(const float* a, const float* b, int n)
{
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) {
    const float d = b[i] - a[i];
    sum += d * d;
  }
  // Divides by n, so n = 0 returns 0 through root_mean instead of NaN.
  return root_mean(sum, n);
}

// The restrict qualifiers promise that the six arrays don't overlap, which lets the loop
// vectorise.
float rmsq3(const float* __restrict x1, const float* __restrict y1, const float* __restrict z1,
            const float* __restrict x2, const float* __restrict y2, const float* __restrict z2, int n)
{
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) {
    const float dx = x2[i] - x1[i], dy = y2[i] - y1[i], dz = z2[i] - z1[i];
    sum += dx * dx + dy * dy + dz * dz;
  }
  return root_mean(sum, n);
}

float rmsq4(const float* x1, const float* y1, const float* z1, const float* x2, const float* y2, const float* z2, int n,
            float cutoff, int& count)
{
  // Comparing squared distances avoids one sqrt per atom. For example, with cutoff 2 an atom moved
  // by 1.9 (d2 = 3.61) is kept and one moved by 2.1 is not.
  const float cut2 = cutoff * cutoff;
  float sum = 0.0f;
  count = 0;
  for (int i = 0; i < n; ++i) {
    const float d2 = dist1sq(x1[i], y1[i], z1[i], x2[i], y2[i], z2[i]);
    if (d2 <= cut2) {
      sum += d2;
      ++count;
    }
  }
  return root_mean(sum, count);
}

float rmsq5(const float* v, int n)
{
  if (n < 1) return 0.0f;
  // Two passes: the mean is found first, then the squared deviations from it are summed.
  const float mean = aver1(v, n);
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) sum += (v[i] - mean) * (v[i] - mean);
  return root_mean(sum, n);
}

float rmsq6(const float* x1, const float* y1, const float* z1, const float* x2, const float* y2, const float* z2, int n)
{
  float largest = 0.0f;
  // Starts from 0, so n < 1 returns 0.
  for (int i = 0; i < n; ++i) largest = std::max(largest, dist1(x1[i], y1[i], z1[i], x2[i], y2[i], z2[i]));
  return largest;
}

float drmsq1(const float* x1, const float* y1, const float* z1, const float* x2, const float* y2, const float* z2, int n)
{
  if (n < 2) {
    log_routines::logwarning("drmsq1__W> n<2");
    return -1.0f;
  }
  float sum = 0.0f;
  for (int i = 0; i < n - 1; ++i) {
    for (int j = i + 1; j < n; ++j) {
      const float d = distance_change(x1, y1, z1, x2, y2, z2, i, j);
      sum += d * d;
    }
  }
  // The pair count is formed in 64 bits because n * (n - 1) overflows int beyond about 46,000
  // atoms. For example, n = 3 gives 3 pairs.
  const std::int64_t pairs = std::int64_t{n} * (n - 1) / 2;
  return std::sqrt(sum / static_cast<float>(pairs));
}

float drmsq3(const float* x1, const float* y1, const float* z1, const float* x2, const float* y2, const float* z2, int n,
             float cutoff, int& count)
{
  if (n < 2) {
    log_routines::logwarning("drmsq3__W> n<2");
    return -1.0f;
  }
  float sum = 0.0f;
  count = 0;
  for (int i = 0; i < n - 1; ++i) {
    for (int j = i + 1; j < n; ++j) {
      const float d = distance_change(x1, y1, z1, x2, y2, z2, i, j);
      // The filter tests the change of one pair's distance, not an atom's displacement. Only the
      // pairs that pass enter the sum and the count.
      if (std::fabs(d) <= cutoff) {
        sum += d * d;
        ++count;
      }
    }
  }
  return root_mean(sum, count);
}

float rms2vec(const float* a, const float* b, std::span<const int> ia, std::span<const int> ib, int& count,
              difference_fn f, float cutoff)
{
  count = 0;
  float sum = 0.0f;
  for (std::size_t k = 0; k < ia.size(); ++k) {
    const int i = ia[k], j = ib[k];
    // Pairs with a non-positive index, or with an undefined value on either side, are skipped
    // before f is called. ib must have at least as many entries as ia.
    if (i <= 0 || j <= 0 || undefined_r(a[i - 1]) || undefined_r(b[j - 1])) continue;
    const float e = f(b[j - 1], a[i - 1]);
    if (std::fabs(e) <= cutoff) {
      sum += e * e;
      ++count;
    }
  }
  return root_mean(sum, count);
}

float rms4vec(const float* v, int n, int& count, float cutoff)
{
  count = 0;
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) {
    // A value is skipped when it is undefined or larger than the cutoff in magnitude.
    if (defined_r(v[i]) && std::fabs(v[i]) <= cutoff) {
      sum += v[i] * v[i];
      ++count;
    }
  }
  return root_mean(sum, count);
}

// ------------------------------------------------------ centroids and averages

float aver1(const float* v, int n)
{
  if (n < 1) return 0.0f;
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) sum += v[i];
  // For n < 1 the function has already returned 0, so this division is never by zero.
  return sum / static_cast<float>(n);
}

// One pass with three independent sums, each in atom order.
void aver3(const float* x, const float* y, const float* z, int n, std::span<float, 3> c)
{
  float sx = 0.0f, sy = 0.0f, sz = 0.0f;
  for (int i = 0; i < n; ++i) {
    sx += x[i];
    sy += y[i];
    sz += z[i];
  }
  // With n < 1 the sums are 0 and the divisor becomes 1, which gives a centroid of 0 without a
  // branch.
  const float count = static_cast<float>(std::max(n, 1));
  c[0] = sx / count;
  c[1] = sy / count;
  c[2] = sz / count;
}

void aver4(const float* x, const float* y, const float* z, std::span<const int> atoms, float& cx, float& cy, float& cz)
{
  float sx = 0.0f, sy = 0.0f, sz = 0.0f;
  for (int a : atoms) {
    sx += x[a - 1];
    sy += y[a - 1];
    sz += z[a - 1];
  }
  // The test comes after the loop; an empty list makes the loop do nothing, so the order does not
  // matter.
  if (atoms.empty()) {
    cx = cy = cz = 0.0f;
    return;
  }
  const float count = static_cast<float>(atoms.size());
  cx = sx / count;
  cy = sy / count;
  cz = sz / count;
}

void centr1(float* v, int n, float& c)
{
  // For n < 1, c is 0 and the loop does not run, so v is not touched.
  c = aver1(v, n);
  for (int i = 0; i < n; ++i) v[i] -= c;
}

void centr3(float* __restrict x, float* __restrict y, float* __restrict z, int n, std::span<float, 3> c)
{
  // The centroid is written to c before the shift, so c holds the old centre.
  aver3(x, y, z, n, c);
  // Copying to locals means the loop does not re-read c while it writes x, y and z.
  const float cx = c[0], cy = c[1], cz = c[2];
  for (int i = 0; i < n; ++i) {
    x[i] -= cx;
    y[i] -= cy;
    z[i] -= cz;
  }
}

void centr4(const float* x, const float* y, const float* z, float* xc, float* yc, float* zc, int n,
            std::span<float, 3> c)
{
  aver3(x, y, z, n, c);
  // One loop per axis, each a plain stream that vectorises.
  for (int i = 0; i < n; ++i) xc[i] = x[i] - c[0];
  for (int i = 0; i < n; ++i) yc[i] = y[i] - c[1];
  for (int i = 0; i < n; ++i) zc[i] = z[i] - c[2];
}

void centr5(float* x, float* y, float* z, int n, float& cx, float& cy, float& cz)
{
  // A local three-element array adapts centr3's span output to the three scalar outputs.
  float c[3];
  centr3(x, y, z, n, c);
  cx = c[0];
  cy = c[1];
  cz = c[2];
}

// ------------------------------------------- translations, rotations, transforms

void trans1(float* x, float* y, float* z, int n, float dx, float dy, float dz)
{
  // Each axis is shifted in its own loop; n < 1 leaves the arrays as they are.
  for (int i = 0; i < n; ++i) x[i] += dx;
  for (int i = 0; i < n; ++i) y[i] += dy;
  for (int i = 0; i < n; ++i) z[i] += dz;
}

void trans3(float* x, float* y, float* z, float dx, float dy, float dz, std::span<const int> atoms)
{
  // The indices are 1-based. An atom listed twice is moved twice.
  for (int a : atoms) {
    x[a - 1] += dx;
    y[a - 1] += dy;
    z[a - 1] += dz;
  }
}

void rotat1(float* x, float* y, float* z, int n, mat3 r)
{
  // A rotation is a transform with a zero translation.
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  trnsf1(x, y, z, n, r, zero);
}

void rotate_selection(float* x, float* y, float* z, std::span<const int> atoms, mat3 r)
{
  for (int a : atoms) {
    // The old coordinates are saved first so that all three new components come from the same
    // point.
    const float px = x[a - 1], py = y[a - 1], pz = z[a - 1];
    x[a - 1] = rotated(r, 0, px, py, pz);
    y[a - 1] = rotated(r, 1, px, py, pz);
    z[a - 1] = rotated(r, 2, px, py, pz);
  }
}

void trnsf1(float* __restrict x, float* __restrict y, float* __restrict z, int n, mat3 r, vec3 t)
{
  // The nine matrix elements are loaded once, outside the loop. Under restrict this lets the loop
  // vectorise.
  const float r11 = rm(r, 0, 0), r12 = rm(r, 0, 1), r13 = rm(r, 0, 2);
  const float r21 = rm(r, 1, 0), r22 = rm(r, 1, 1), r23 = rm(r, 1, 2);
  const float r31 = rm(r, 2, 0), r32 = rm(r, 2, 1), r33 = rm(r, 2, 2);
  const float t1 = t[0], t2 = t[1], t3 = t[2];
  for (int i = 0; i < n; ++i) {
    const float px = x[i], py = y[i], pz = z[i];
    x[i] = r11 * px + r12 * py + r13 * pz + t1;
    y[i] = r21 * px + r22 * py + r23 * pz + t2;
    z[i] = r31 * px + r32 * py + r33 * pz + t3;
  }
}

void trnsf1_undf(float* x, float* y, float* z, int n, mat3 r, vec3 t)
{
  for (int i = 0; i < n; ++i) {
    // Only x is tested; an atom with an undefined x keeps all three coordinates.
    if (undefined_r(x[i])) continue;
    const float px = x[i], py = y[i], pz = z[i];
    x[i] = rotated(r, 0, px, py, pz) + t[0];
    y[i] = rotated(r, 1, px, py, pz) + t[1];
    z[i] = rotated(r, 2, px, py, pz) + t[2];
  }
}

void trnsf2(float* xyz, int n, mat3 r, vec3 t)
{
  for (int i = 0; i < n; ++i) {
    // Atom i takes xyz[3i], xyz[3i + 1] and xyz[3i + 2].
    float* p = xyz + 3 * static_cast<std::ptrdiff_t>(i);
    const float px = p[0], py = p[1], pz = p[2];
    p[0] = rotated(r, 0, px, py, pz) + t[0];
    p[1] = rotated(r, 1, px, py, pz) + t[1];
    p[2] = rotated(r, 2, px, py, pz) + t[2];
  }
}

void trnsf3(const float* x, const float* y, const float* z, float* xo, float* yo, float* zo, int n, mat3 r, vec3 t)
{
  for (int i = 0; i < n; ++i) {
    const float px = x[i], py = y[i], pz = z[i];
    xo[i] = rotated(r, 0, px, py, pz) + t[0];
    yo[i] = rotated(r, 1, px, py, pz) + t[1];
    zo[i] = rotated(r, 2, px, py, pz) + t[2];
  }
}

void scrot3(float* x, float* y, float* z, float& ax, float& ay, float& az, float angle, std::span<const int> atoms)
{
  // The axis is normalised in place, so the caller's axis comes back with unit length, and a null
  // axis ends the process.
  norml1(ax, ay, az);
  // Rodrigues' formula, p' = p + sin(angle) (a x p) + (1 - cos(angle)) (a (a . p) - p). For
  // example, with axis z and angle pi/2, the point (1, 0, 0) moves to (0, 1, 0).
  const float s = std::sin(angle), c1 = 1.0f - std::cos(angle);
  for (int a : atoms) {
    const float px = x[a - 1], py = y[a - 1], pz = z[a - 1];
    float kx, ky, kz;
    vectr1(ax, ay, az, px, py, pz, kx, ky, kz);
    const float p = ax * px + ay * py + az * pz;
    x[a - 1] = px + s * kx + c1 * (p * ax - px);
    y[a - 1] = py + s * ky + c1 * (p * ay - py);
    z[a - 1] = pz + s * kz + c1 * (p * az - pz);
  }
}

// ------------------------------------------------------------ linear algebra

void ludcmp(float* a, int n, int lda, int* indx, float& d)
{
  require_order(n, "ludcmp");
  // d is set before any check that can fail, so a failed call leaves d = 1.
  d = 1.0f;
  std::vector<float> scale;
  row_scales(a, n, lda, scale);
  for (int j = 0; j < n; ++j) {
    // Crout order, one column at a time: rows above the diagonal get their U entries from the
    // columns already reduced.
    for (int i = 0; i < j; ++i) {
      float sum = at(a, lda, i, j);
      for (int k = 0; k < i; ++k) sum -= at(a, lda, i, k) * at(a, lda, k, j);
      at(a, lda, i, j) = sum;
    }
    float big = 0.0f;
    int imax = j;
    // Rows from the diagonal down get their partial sums. Each candidate is measured by its size
    // relative to its row's largest original element.
    for (int i = j; i < n; ++i) {
      float sum = at(a, lda, i, j);
      for (int k = 0; k < j; ++k) sum -= at(a, lda, i, k) * at(a, lda, k, j);
      at(a, lda, i, j) = sum;
      const float measure = scale[i] * std::fabs(sum);
      // With >=, a later row wins a tie, and a column of zeros picks row n-1.
      if (measure >= big) {
        big = measure;
        imax = i;
      }
    }
    if (imax != j) {
      // Whole rows are exchanged, including the L entries already computed, so the factors stay
      // consistent with the row order in indx.
      for (int k = 0; k < n; ++k) std::swap(at(a, lda, imax, k), at(a, lda, j, k));
      d = -d;
      // The scale of the row moved down goes with it; scale[j] is not read again.
      scale[imax] = scale[j];
    }
    indx[j] = imax;
    if (j < n - 1) {
      // A zero pivot is replaced by 1e-20 rather than reported, so singular matrices factor
      // without an error.
      if (at(a, lda, j, j) == 0.0f) at(a, lda, j, j) = tiny_pivot;
      const float pivot = at(a, lda, j, j);
      // Dividing by the pivot turns the sums below the diagonal into the L multipliers; L has an
      // implicit unit diagonal.
      for (int i = j + 1; i < n; ++i) at(a, lda, i, j) /= pivot;
    }
  }
  if (at(a, lda, n - 1, n - 1) == 0.0f) at(a, lda, n - 1, n - 1) = tiny_pivot;
}

void lubksb(const float* a, int n, int lda, const int* indx, float* b)
{
  int first = -1;  // first non-zero element of b met so far
  for (int i = 0; i < n; ++i) {
    // The row exchanges recorded in indx are undone in the order ludcmp made them, while b is
    // reduced.
    const int ip = indx[i];
    float sum = b[ip];
    b[ip] = b[i];
    if (first >= 0) {
      // Forward substitution with the unit-diagonal L. It starts at the first non-zero entry,
      // since the leading zeros add nothing.
      for (int j = first; j < i; ++j) sum -= at(a, lda, i, j) * b[j];
    } else if (sum != 0.0f) {
      first = i;
    }
    b[i] = sum;
  }
  // Back substitution with U, from the last row up.
  for (int i = n - 1; i >= 0; --i) {
    float sum = b[i];
    for (int j = i + 1; j < n; ++j) sum -= at(a, lda, i, j) * b[j];
    b[i] = sum / at(a, lda, i, i);
  }
}

void minv2(float* a, int n, int lda)
{
  require_order(n, "minv2");
  std::vector<int> indx(n);
  float d;
  ludcmp(a, n, lda, indx.data(), d);
  // The inverse is built in separate storage with leading dimension n, because a holds the LU
  // factors until every column is solved.
  std::vector<float> y(static_cast<std::size_t>(n) * n, 0.0f);
  for (int j = 0; j < n; ++j) {
    float* column = y.data() + static_cast<std::ptrdiff_t>(j) * n;
    column[j] = 1.0f;
    // Solving A x = e_j gives column j of the inverse.
    lubksb(a, n, lda, indx.data(), column);
  }
  // Copied back with a's own leading dimension, so any padding rows of a are left alone.
  mcopy(y.data(), a, n, n, n, lda);
}

void mmult(const float* a, const float* b, float* c, int l, int m1, int m2, int n, int lda, int ldb, int ldc)
{
  // The check comes before anything is written, so c is left as it was.
  if (m1 != m2) io_routines::wrtmsg_fail(254, "mmult", {.I = {m1, m2}});
  for (int j = 0; j < n; ++j) {
    // Column j of c is cleared and then built from columns of a, so c must not share storage with
    // a or b.
    for (int i = 0; i < l; ++i) at(c, ldc, i, j) = 0.0f;
    for (int k = 0; k < m1; ++k) {
      const float bkj = at(b, ldb, k, j);
      for (int i = 0; i < l; ++i) at(c, ldc, i, j) += at(a, lda, i, k) * bkj;
    }
  }
}

void mtrans(const float* a, float* b, int m, int n, int lda, int ldb)
{
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) at(b, ldb, j, i) = at(a, lda, i, j);
}

void mid(float* a, int n, int lda)
{
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) at(a, lda, i, j) = i == j ? 1.0f : 0.0f;
}

void mcopy(const float* a, float* b, int m, int n, int lda, int ldb)
{
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) at(b, ldb, i, j) = at(a, lda, i, j);
}

void jacobi(float* a, int n, int lda, float* d, float* v, int& nrot)
{
  mid(v, n, lda);
  std::vector<float> b(n), z(n, 0.0f);
  // b keeps the diagonal as it was at the start of the sweep, and z gathers this sweep's changes,
  // so d is refreshed from b + z and does not build up rounding.
  for (int p = 0; p < n; ++p) b[p] = d[p] = at(a, lda, p, p);
  nrot = 0;
  for (int sweep = 1; sweep <= max_sweeps; ++sweep) {
    float sm = 0.0f;
    for (int p = 0; p < n - 1; ++p)
      for (int q = p + 1; q < n; ++q) sm += std::fabs(at(a, lda, p, q));
    // The loop stops once the off-diagonal sum is exactly zero. For n = 1 that sum is always 0, so
    // the loop returns at once.
    if (sm == 0.0f) return;
    // In the first three sweeps only elements above 0.2 * sm / n^2 are rotated. For example, n = 3
    // with sm = 1.5 gives a threshold of about 0.033. Later sweeps rotate any non-zero element.
    const float tresh = sweep < 4 ? 0.2f * sm / static_cast<float>(n * n) : 0.0f;
    for (int p = 0; p < n - 1; ++p) {
      for (int q = p + 1; q < n; ++q) {
        float& apq = at(a, lda, p, q);
        const float g = 100.0f * std::fabs(apq);
        // After four sweeps, an element too small to change either diagonal value even when scaled
        // by 100 is set to zero without a rotation.
        if (sweep > 4 && std::fabs(d[p]) + g == std::fabs(d[p]) && std::fabs(d[q]) + g == std::fabs(d[q])) {
          apq = 0.0f;
        } else if (std::fabs(apq) > tresh) {
          float h = d[q] - d[p];
          float t;
          // When apq is negligible next to h, t = apq / h avoids forming theta squared, which
          // could overflow.
          if (std::fabs(h) + g == std::fabs(h)) {
            t = apq / h;
          } else {
            const float theta = 0.5f * h / apq;
            // t is the smaller root of t^2 + 2 theta t - 1 = 0. For example, apq = 1 with d[p] =
            // d[q] = 0 gives theta = 0, t = 1 and new diagonal values -1 and 1.
            t = 1.0f / (std::fabs(theta) + std::sqrt(theta * theta + 1.0f));
            if (theta < 0.0f) t = -t;
          }
          const float c = 1.0f / std::sqrt(t * t + 1.0f);
          const float s = t * c;
          const float tau = s / (1.0f + c);
          h = t * apq;
          z[p] -= h;
          z[q] += h;
          d[p] -= h;
          d[q] += h;
          apq = 0.0f;
          // The three ranges keep every index pair in the upper triangle (row < column), so only
          // that triangle is read or written.
          for (int j = 0; j < p; ++j) rotate(at(a, lda, j, p), at(a, lda, j, q), s, tau);
          for (int j = p + 1; j < q; ++j) rotate(at(a, lda, p, j), at(a, lda, j, q), s, tau);
          for (int j = q + 1; j < n; ++j) rotate(at(a, lda, p, j), at(a, lda, q, j), s, tau);
          // v accumulates the rotations, so its columns turn into the eigenvectors; v shares a's
          // leading dimension.
          for (int j = 0; j < n; ++j) rotate(at(v, lda, j, p), at(v, lda, j, q), s, tau);
          ++nrot;
        }
      }
    }
    for (int p = 0; p < n; ++p) {
      b[p] += z[p];
      d[p] = b[p];
      z[p] = 0.0f;
    }
  }
  // Reached only when 100 sweeps have not zeroed the off-diagonal sum.
  io_routines::wrtmsg(212, "jacobi", {.I = {max_sweeps}});
  finish_abort("");
}

void eigsrt(float* d, float* v, int n, int ldv)
{
  for (int i = 0; i < n - 1; ++i) {
    int k = i;
    float p = d[i];
    for (int j = i + 1; j < n; ++j) {
      // A selection sort; with >=, the later of two equal values is picked. For example, d = {1,
      // 3, 3} becomes {3, 3, 1}, with columns 0 and 2 of v exchanged.
      if (d[j] >= p) {
        k = j;
        p = d[j];
      }
    }
    if (k != i) {
      d[k] = d[i];
      d[i] = p;
      for (int j = 0; j < n; ++j) std::swap(at(v, ldv, j, i), at(v, ldv, j, k));
    }
  }
}

void meign(float* a, float* d, float* v, int n, int lda)
{
  int nrot;
  // The rotation count is not passed on to the caller.
  jacobi(a, n, lda, d, v, nrot);
  // The lower triangle still holds the input, so copying it upward brings a symmetric a back
  // unchanged.
  restore_upper(a, n, lda);
}

void meigns(float* a, float* d, float* v, int n, int lda)
{
  meign(a, d, v, n, lda);
  // Sorting after the decomposition keeps each eigenvalue with its eigenvector column.
  eigsrt(d, v, n, lda);
}

}  // namespace trv::algebra_routines
