// Model scattering profiles: the Debye sum, the binned distance
// distribution and its transform (see saxs_routines.hpp).
#include "saxs/saxs_routines.hpp"

#include "numerics/algebra_routines.hpp"
#include "objects/memory_array.hpp"
#include "objects/memory_saxsdata.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace trv::saxs_routines {

namespace {

// Squared-distance floor 1e-7 and damping exponent 0.23, single precision.
constexpr double profile_distance_floor = static_cast<double>(1e-7f);
// Builds model profiles from coordinates and per-type form factors found through atmindx.
// saxs_computeis sums, for each s in the band, every selected atom's squared form factor plus 2 fa
// fb sinc(s d) for each unordered pair. saxs_computepr instead bins 2 fa fb by pair distance,
// using the form factors at the first s point, and saxs_pr2is turns that P(r) into I(s). Both
// profile routines first check with saxs_atoms_fit that every model atom has a type entry and
// every selected index lies in 1..natm, and both skip atoms of type 0. sinc and cos come from
// lookup tables when use_lookup is set and the argument falls inside them.
constexpr double profile_damping = static_cast<double>(0.23f);

double profile_distance(const double* x, const double* y, const double* z, int a, int b)
{
  const double dx = x[a - 1] - x[b - 1], dy = y[a - 1] - y[b - 1], dz = z[a - 1] - z[b - 1];
  // The floor keeps the result at least about 3.2e-4, even for coincident atoms.
  return std::sqrt(std::max(dx * dx + dy * dy + dz * dz, profile_distance_floor));
}

// Table index of x, or 0 when x lies outside the table.
int profile_table_index(const saxsdata& sx, const Array<double, 1>& table, double x)
{
  if (!sx.use_lookup || !table.allocated()) return 0;
  // Adding 1.5 and truncating rounds nlookup x to the nearest entry, shifted to 1-based indexing:
  // nlookup 100 and x 0.234 give 24.9, index 24, the entry for 0.23.
  const double m = sx.nlookup * x + 1.5;
  // The negated test also rejects NaN.
  if (!(m >= 1.0) || m >= static_cast<double>(table.ubound()) + 1.0) return 0;
  return static_cast<int>(m);
}

// Contiguous form-factor rows over the s points (type t at t * ns).
std::vector<double> profile_rows(const saxsdata& sx)
{
  const int rows = sx.formfactor.extent(1);
  const int ns = std::min<int>(sx.ns, sx.formfactor.extent(2));
  // Row 0 stays zero and type t starts at offset t * ns; s points beyond formfactor's second
  // extent stay 0.
  std::vector<double> out(static_cast<std::size_t>(rows + 1) * static_cast<std::size_t>(std::max(sx.ns, 0)), 0.0);
  for (int t = 1; t <= rows; ++t)
    for (int i = 1; i <= ns; ++i)
      out[static_cast<std::size_t>(t) * static_cast<std::size_t>(sx.ns) + static_cast<std::size_t>(i - 1)] =
          sx.formfactor(t, i);
  return out;
}

}  // namespace

double saxs_sinc(const saxsdata& sx, double x)
{
  const int m = profile_table_index(sx, sx.sinc_lookup, x);
  return m > 0 ? sx.sinc_lookup(m) : algebra_routines::sinc(x);
}

double saxs_cos(const saxsdata& sx, double x)
{
  const int m = profile_table_index(sx, sx.cos_lookup, x);
  return m > 0 ? sx.cos_lookup(m) : std::cos(x);
}

bool saxs_atoms_fit(const saxsdata& sx, int natm, int nsaxsatm, const int* isaxsatm)
{
  constexpr std::string_view routine = "saxs_profile";
  const int typed = sx.atmindx.allocated() ? sx.atmindx.ubound() : 0;
  if (typed < natm) {
    io_routines::wrtmsg(596, routine, {.I = {natm, typed}});
    return false;
  }
  for (int k = 0; k < nsaxsatm; ++k) {
    const int a = isaxsatm[k];
    if (a < 1 || a > natm) {
      io_routines::wrtmsg(596, routine, {.I = {a, natm}});
      return false;
    }
  }
  return true;
}

void saxs_computeis(saxsdata& sx, const double* x, const double* y, const double* z, int natm, int nsaxsatm,
                    const int* isaxsatm, int& ierr)
{
  ierr = 0;
  if (!saxs_atoms_fit(sx, natm, nsaxsatm, isaxsatm)) {
    ierr = 1;
    return;
  }
  // Points outside the band end up as 0.
  for (int i = 1; i <= sx.maxns && i <= sx.intensity.ubound(); ++i) sx.intensity(i) = 0.0;
  int i_low = 1, i_hi = 0;
  saxs_bandpass2i(sx, i_low, i_hi);
  // An empty band leaves the whole profile zero.
  if (i_hi < i_low) return;
  const auto ns = static_cast<std::size_t>(sx.ns);
  const std::vector<double> rows = profile_rows(sx);
  const auto first = static_cast<std::size_t>(i_low - 1);
  const auto band = static_cast<std::size_t>(i_hi - i_low + 1);
  std::vector<double> acc(band, 0.0), s(band);
  for (std::size_t q = 0; q < band; ++q) s[q] = sx.s(i_low + static_cast<int>(q));
  // Since d > 0, the smallest and largest s bound every s d of a pair, so one test decides whether
  // the whole band can read the table directly.
  const auto [s_least, s_most] = std::minmax_element(s.begin(), s.end());
  const bool tables = sx.use_lookup && sx.sinc_lookup.allocated();
  const double* table = sx.sinc_lookup.data();
  const double table_end = tables ? static_cast<double>(sx.sinc_lookup.ubound()) + 1.0 : 0.0;
  const double density = sx.nlookup;
  for (int ka = 0; ka < nsaxsatm; ++ka) {
    const int a = isaxsatm[ka];
    const int ta = sx.atmindx(a);
    if (ta == 0) continue;
    const double* fa = rows.data() + static_cast<std::size_t>(ta) * ns + first;
    for (int kb = ka + 1; kb < nsaxsatm; ++kb) {
      const int b = isaxsatm[kb];
      const int tb = sx.atmindx(b);
      if (tb == 0) continue;
      const double* fb = rows.data() + static_cast<std::size_t>(tb) * ns + first;
      const double d = profile_distance(x, y, z, a, b);
      if (tables && density * (*s_most * d) + 1.5 < table_end && density * (*s_least * d) + 1.5 >= 1.0) {
        for (std::size_t q = 0; q < band; ++q)
          acc[q] += 2.0 * table[static_cast<int>(density * (s[q] * d) + 1.5) - 1] * fb[q] * fa[q];
      } else {
        for (std::size_t q = 0; q < band; ++q) acc[q] += 2.0 * saxs_sinc(sx, s[q] * d) * fb[q] * fa[q];
      }
    }
    // The self term is added once per atom; pair terms carry a factor of 2 because each unordered
    // pair is visited once.
    for (std::size_t q = 0; q < band; ++q) acc[q] += fa[q] * fa[q];
  }
  for (std::size_t q = 0; q < band; ++q) sx.intensity(i_low + static_cast<int>(q)) = acc[q];
}

void saxs_computepr(saxsdata& sx, const double* x, const double* y, const double* z, int natm, int nsaxsatm,
                    const int* isaxsatm, int& ierr)
{
  ierr = 0;
  if (!saxs_atoms_fit(sx, natm, nsaxsatm, isaxsatm)) {
    ierr = 1;
    return;
  }
  if (sx.p_r.ubound() < sx.nr) memory_array::alloc1real8(sx.p_r, 1, sx.nr, true, "saxs_computepr", "p_r");
  for (int k = 1; k <= sx.nr; ++k) sx.p_r(k) = 0.0;
  const int rows = sx.formfactor.extent(1);
  std::vector<double> f(static_cast<std::size_t>(rows + 1), 0.0);
  // P(r) uses only each type's form factor at the first s point.
  for (int t = 1; t <= rows; ++t) f[static_cast<std::size_t>(t)] = sx.formfactor(t, 1);
  for (int ka = 0; ka < nsaxsatm; ++ka) {
    const int a = isaxsatm[ka];
    const int ta = sx.atmindx(a);
    if (ta == 0) continue;
    const double fa = f[static_cast<std::size_t>(ta)];
    for (int kb = ka + 1; kb < nsaxsatm; ++kb) {
      const int b = isaxsatm[kb];
      const int tb = sx.atmindx(b);
      if (tb == 0) continue;
      // Rounded bin plus 1: dr 0.5 and d 1.2 give 3.9, so bin 3, which stands for r = 1.0.
      const double bin = profile_distance(x, y, z, a, b) / sx.dr + 1.5;
      // A pair farther apart than the grid reaches stops the whole binning with message 705,
      // leaving p_r partly filled.
      if (!(bin < static_cast<double>(sx.nr) + 1.0)) {
        io_routines::wrtmsg(705, "saxs_computepr", {.I = {sx.nr}});
        ierr = 1;
        return;
      }
      sx.p_r(static_cast<int>(bin)) += 2.0 * fa * f[static_cast<std::size_t>(tb)];
    }
    sx.p_r(1) += fa * fa;
  }
}

void saxs_pr2is(saxsdata& sx)
{
  for (int i = 1; i <= sx.ns; ++i) {
    const double s = sx.s(i);
    double sum = 0.0;
    for (int k = 1; k <= sx.nr; ++k) sum += sx.p_r(k) * saxs_sinc(sx, s * ((k - 1) * sx.dr));
    // Bin k stands for r = (k - 1) dr, so bin 1 adds the self terms at r = 0.
    sx.intensity(i) = std::exp(-profile_damping * s * s) * sum;
  }
}

float saxs_sqnormfunc(const Array<double, 1>& a, const Array<double, 1>& b, int i1, int i2)
{
  float sum = 0.0f;
  for (int i = i1; i <= i2; ++i) {
    const double p = a(i) * b(i);
    // Each partial sum is rounded to single precision, so the result matches a float accumulation.
    sum = static_cast<float>(static_cast<double>(sum) + p * p);
  }
  return sum;
}

}  // namespace trv::saxs_routines
