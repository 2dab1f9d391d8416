// The fast RMSD command.
//
// Work arrays hold, per residue, model and slot (1 CA, 2 C, 3 N, 4 O), the
// main-chain coordinates in double precision: x, y, z centred on each
// model's centroid and xo, yo, zo as read. -999 marks an empty slot.
#include "numerics/fast_rmsd_module.hpp"

#include "objects/memory_array.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/string_routines.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

namespace trv::fast_rmsd_module {
namespace {

constexpr double empty_slot = -999.0;
constexpr int nslots = 4;
// 1/9, 1/54 and 2 pi as single-precision values.
constexpr double one_ninth = 0.1111111119389534;
constexpr double one_54th = 0.018518518656492233;
constexpr double two_pi = 6.2831854820251465;
// Stands in for an eigenvalue that rounding made 0 or negative.
constexpr double smallest_eigenvalue = 0.001;

// Slot of a main-chain atom name (upper-cased, compared as 4 characters
// without trimming); 0 for any other name.
int slot_of(const FixedText<4>& name)
{
  FixedText<4> u = name;
  string_routines::upper(u);
  const std::string_view s = u.padded();
  if (s == "CA  ") return 1;
  if (s == "C   ") return 2;
  if (s == "N   ") return 3;
  if (s == "O   ") return 4;
  return 0;
}

// The six work arrays, (residue, model, slot), freed with the object.
struct main_chain {
  Array<double, 3> x, y, z, xo, yo, zo;
  int nres;
  int nmodels;

  main_chain(int n, int m) : nres(n), nmodels(m)
  {
    memory_array::alloc3real8(x, 1, n, 1, m, 1, nslots, false, "fast_rmsd", "x");
    memory_array::alloc3real8(y, 1, n, 1, m, 1, nslots, false, "fast_rmsd", "y");
    memory_array::alloc3real8(z, 1, n, 1, m, 1, nslots, false, "fast_rmsd", "z");
    memory_array::alloc3real8(xo, 1, n, 1, m, 1, nslots, false, "fast_rmsd", "xo");
    memory_array::alloc3real8(yo, 1, n, 1, m, 1, nslots, false, "fast_rmsd", "yo");
    memory_array::alloc3real8(zo, 1, n, 1, m, 1, nslots, false, "fast_rmsd", "zo");
    std::fill_n(x.data(), x.count(), empty_slot);
    std::fill_n(y.data(), y.count(), empty_slot);
    std::fill_n(z.data(), z.count(), empty_slot);
  }
  // 0-based offset of (residue 1, model k, slot s).
  std::size_t at(int k, int s) const
  {
    return static_cast<std::size_t>(nres) * (static_cast<std::size_t>(k - 1) + static_cast<std::size_t>(nmodels) * (s - 1));
  }
};

void gather(const model& m, int k, main_chain& w)
{
  const coordinates& cd = m.cd;
  for (int i = 1; i <= cd.natm; ++i) {
    const int s = slot_of(cd.atmnam(i));
    const int r = cd.iresatm(i);
    if (s == 0 || r < 1 || r > w.nres) continue;
    const std::size_t p = w.at(k, s) + static_cast<std::size_t>(r - 1);
    const float px = cd.x(i), py = cd.y(i), pz = cd.z(i);
    if (std::isfinite(px) && std::isfinite(py) && std::isfinite(pz)) {
      w.x.data()[p] = px;
      w.y.data()[p] = py;
      w.z.data()[p] = pz;
    } else {
      w.x.data()[p] = empty_slot;  // a later namesake replaces an earlier one, even when unusable
    }
  }
}

// Fails with 696 at the first residue of model k with an empty slot;
// otherwise keeps the coordinates in xo, yo, zo and centres x, y, z.
void check_and_centre(int k, main_chain& w)
{
  const std::size_t n = static_cast<std::size_t>(w.nres);
  for (int r = 1; r <= w.nres; ++r) {
    for (int s = 1; s <= nslots; ++s) {
      const std::size_t p = w.at(k, s) + static_cast<std::size_t>(r - 1);
      if (w.x.data()[p] == empty_slot || w.y.data()[p] == empty_slot || w.z.data()[p] == empty_slot)
        io_routines::wrtmsg_fail(696, "fast_rmsd", {.I = {r, k}});
    }
  }
  for (Array<double, 3>* a : {&w.x, &w.y, &w.z}) {
    Array<double, 3>& original = a == &w.x ? w.xo : a == &w.y ? w.yo : w.zo;
    double sum = 0.0;
    for (int s = 1; s <= nslots; ++s)
      for (std::size_t i = 0; i < n; ++i) sum += a->data()[w.at(k, s) + i];
    const double centre = sum / static_cast<double>(w.nres) * 0.25;
    for (int s = 1; s <= nslots; ++s) {
      for (std::size_t i = 0; i < n; ++i) {
        double& v = a->data()[w.at(k, s) + i];
        original.data()[w.at(k, s) + i] = v;
        v -= centre;
      }
    }
  }
}

// Sum of the square roots of the eigenvalues of the symmetric S.
double root_sum(const double (&s)[3][3])
{
  const double p = -(s[0][0] + s[1][1] + s[2][2]);
  const double q = s[0][0] * s[1][1] + s[0][0] * s[2][2] + s[1][1] * s[2][2] - s[0][1] * s[0][1] -
                   s[0][2] * s[0][2] - s[1][2] * s[1][2];
  const double det = s[0][0] * (s[1][1] * s[2][2] - s[1][2] * s[2][1]) -
                     s[0][1] * (s[1][0] * s[2][2] - s[1][2] * s[2][0]) +
                     s[0][2] * (s[1][0] * s[2][1] - s[1][1] * s[2][0]);
  const double r = -det;
  const double big_q = (p * p - 3.0 * q) * one_ninth;
  const double big_a = (2.0 * p * p * p + 27.0 * r - 9.0 * p * q) * one_54th;
  double lambda[3];
  if (big_q <= 0.0) {
    lambda[0] = lambda[1] = lambda[2] = -p / 3.0;  // three equal roots
  } else {
    const double theta = std::acos(std::clamp(big_a / std::sqrt(big_q * big_q * big_q), -1.0, 1.0));
    const double scale = -2.0 * std::sqrt(big_q);
    lambda[0] = scale * std::cos(theta / 3.0) - p / 3.0;
    lambda[1] = scale * std::cos((theta + two_pi) / 3.0) - p / 3.0;
    lambda[2] = scale * std::cos((theta - two_pi) / 3.0) - p / 3.0;
  }
  double sum = 0.0;
  for (double l : lambda) sum += std::sqrt(l <= 0.0 ? smallest_eigenvalue : l);
  return sum;
}

// Deviation of model j from model 1 after superposition; `plain` receives
// the deviation where they stand.
float deviation(const main_chain& w, int j, double scale, double& plain)
{
  const std::size_t n = static_cast<std::size_t>(w.nres);
  double e_raw = 0.0, e0 = 0.0, m[3][3] = {};
  for (int s = 1; s <= nslots; ++s) {
    const std::size_t o1 = w.at(1, s), oj = w.at(j, s);
    for (std::size_t i = 0; i < n; ++i) {
      const double dx = w.xo.data()[o1 + i] - w.xo.data()[oj + i];
      const double dy = w.yo.data()[o1 + i] - w.yo.data()[oj + i];
      const double dz = w.zo.data()[o1 + i] - w.zo.data()[oj + i];
      e_raw += dx * dx + dy * dy + dz * dz;
      const double a[3] = {w.x.data()[o1 + i], w.y.data()[o1 + i], w.z.data()[o1 + i]};
      const double b[3] = {w.x.data()[oj + i], w.y.data()[oj + i], w.z.data()[oj + i]};
      e0 += a[0] * a[0] + a[1] * a[1] + a[2] * a[2] + b[0] * b[0] + b[1] * b[1] + b[2] * b[2];
      for (int u = 0; u < 3; ++u)
        for (int v = 0; v < 3; ++v) m[u][v] += a[u] * b[v];
    }
  }
  for (auto& row : m)
    for (double& v : row) v /= scale;
  double s[3][3];
  for (int u = 0; u < 3; ++u)
    for (int v = 0; v < 3; ++v) s[u][v] = m[u][0] * m[v][0] + m[u][1] * m[v][1] + m[u][2] * m[v][2];
  float e = static_cast<float>(e0 - 2.0 * scale * root_sum(s));
  if (e < 0.0f) e = 0.0f;  // rounding below the exact minimum of 0
  const double per_atom = 0.25 / static_cast<double>(w.nres);
  plain = std::sqrt(e_raw * per_atom);
  return static_cast<float>(std::sqrt(static_cast<double>(e) * per_atom));
}

}  // namespace

void fast_rmsd(std::span<const model* const> models, float& result)
{
  if (models.empty()) return;
  int nres = 0;
  for (const model* m : models) nres = std::max(nres, m->seq.nres);
  for (const model* m : models)
    if (m->seq.nres != nres) io_routines::wrtmsg_fail(697, "fast_rmsd");
  if (nres == 0) io_routines::wrtmsg_fail(582, "fast_rmsd");

  const int nmodels = static_cast<int>(models.size());
  main_chain w(nres, nmodels);
  for (int k = 1; k <= nmodels; ++k) gather(*models[static_cast<std::size_t>(k - 1)], k, w);
  for (int k = 1; k <= nmodels; ++k) check_and_centre(k, w);

  const double scale = static_cast<double>(10.0f * static_cast<float>(nres));
  for (int j = 2; j <= nmodels; ++j) {
    double plain = 0.0;
    result = deviation(w, j, scale, plain);
    log_routines::logout(string_routines::r_str(result, 10, 4) + string_routines::r_str(static_cast<float>(plain), 10, 4));
  }
}

}  // namespace trv::fast_rmsd_module
