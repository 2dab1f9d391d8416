// The SAXS restraint of the objective function and the chi gradients of
// single atoms (see saxs_routines.hpp).
#include "saxs/saxs_routines.hpp"

#include "modelio/rigid_body_routines.hpp"
#include "modelio/selection_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "objects/memory_array.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/memory_model.hpp"
#include "objects/memory_rigid_body.hpp"
#include "objects/memory_saxsdata.hpp"
#include "objects/selections.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "saxs/saxs_fit.hpp"
#include "saxs/saxs_text.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace trv::saxs_routines {

namespace {

// The constants are float literals widened to double, so each carries the float's rounded value
// rather than the decimal one. The energy constant scales chi * nsaxsatm * weight in saxs_score,
// and the same product multiplies the gradient, so energy and forces share one scale.
constexpr double restraint_energy_constant = static_cast<double>(0.198586f);
// The floor bounds the squared distance, not the distance, so coincident atoms get d = sqrt(floor)
// and the divisions by d2 stay finite.
constexpr double restraint_distance_floor = static_cast<double>(1e-7f);
// Used only by the real-space kernel, in exp(-0.23 s^2) on each s point's weight.
constexpr double restraint_damping = static_cast<double>(0.23f);
// A bin whose three summed components are all within this of zero is skipped, so empty bins cost
// no column of D values.
constexpr double restraint_bin_threshold = 1e-15;

// D(x) = sinc(x) - cos(x), from the tables when they hold x.
double restraint_difference(const saxsdata& sx, double x) { return saxs_sinc(sx, x) - saxs_cos(sx, x); }

// The per-s factor F(s) = C(s) R(s) over the band (index q = i - i_low).
std::vector<double> restraint_factors(const saxsdata& sx, int i_low, int i_hi)
{
  // The result is empty when i_hi < i_low. Without roll-off every factor is 1. With fit_par1 = 0
  // and fit_par2 = 0.5 the factor is 0.5 before the optional nitrogen factor.
  std::vector<double> f;
  for (int i = i_low; i <= i_hi; ++i) {
    const double s = sx.s(i);
    double value = 1.0;
    if (sx.use_rolloff) {
      value = 1.0 - sx.fit_par2 * std::exp(-sx.fit_par1 * s * s);
      if (sx.use_conv) value *= saxs_fit::nitrogen_factor(s, sx.rho_solv);
    }
    f.push_back(value);
  }
  return f;
}

// 4 c / N of the band.
double restraint_prefactor(const saxsdata& sx, int i_low, int i_hi)
{
  // N is the sum over the band of (w_s sigma_exp)^2. Both kernels call this only after they have
  // checked that the band is not empty.
  double norm = 0.0;
  for (int i = i_low; i <= i_hi; ++i) norm += (sx.w_s(i) * sx.sigma_exp(i)) * (sx.w_s(i) * sx.sigma_exp(i));
  return 4.0 * sx.scale / norm;
}

// What the reciprocal gradient of one data set needs, made once per
// evaluation: the band's s points and, per pair of form-factor rows (t, u),
// the weights F(s) deltai(s) (f_t(s) f_u(s)) over the band. The product
// f_t f_u is formed before the weight, so the weights of (t, u) and (u, t)
// are equal to the last bit and a pair's sum is the same from either atom.
struct restraint_reciprocal_kernel {
  // The defaults i_low = 1 and i_hi = 0 mark an empty band. A kernel built on one keeps empty
  // vectors and a zero prefactor.
  int i_low = 1, i_hi = 0;
  std::size_t band = 0;
  int rows = 0;
  // `weights` is one flat array of (rows + 1)^2 blocks of `band` values, addressed by offset(t,
  // u). Row and column 0 are never filled, so offset can take form-factor row numbers directly.
  std::vector<double> s, weights;
  double prefactor = 0.0;
  bool tables = false;
  // The smallest and largest s of the band let pair_sum test once per pair whether every table
  // index for distance d lies inside both tables.
  double s_least = 0.0, s_most = 0.0;
  double table_end = 0.0;

  // `row` 0 makes the weights of every pair of rows, else those of (row, u).
  restraint_reciprocal_kernel(const saxsdata& sx, int low, int hi, const double* deltai, int row)
      : i_low(low), i_hi(hi)
  {
    if (i_hi < i_low) return;
    band = static_cast<std::size_t>(i_hi - i_low + 1);
    // Form-factor row numbers t run to `rows`, and the atoms' atmindx values select these rows.
    rows = sx.formfactor.extent(1);
    const std::vector<double> f = restraint_factors(sx, i_low, i_hi);
    std::vector<double> w(band);
    for (std::size_t q = 0; q < band; ++q) {
      const int s_point = i_low + static_cast<int>(q);
      s.push_back(sx.s(s_point));
      // deltai is indexed from 0 by s point - 1, while s points are 1-based.
      w[q] = f[q] * deltai[s_point - 1];
    }
    weights.assign(static_cast<std::size_t>(rows + 1) * static_cast<std::size_t>(rows + 1) * band, 0.0);
    // With a non-zero `row` only the blocks (row, u) are filled and the others stay zero. pair_sum
    // must then be called with t equal to that row, as restraint_pair_term does with atmindx(i).
    for (int t = row == 0 ? 1 : row; t <= (row == 0 ? rows : row); ++t)
      for (int u = 1; u <= rows; ++u) {
        double* out = weights.data() + offset(t, u);
        for (std::size_t q = 0; q < band; ++q) {
          const int s_point = i_low + static_cast<int>(q);
          out[q] = w[q] * (sx.formfactor(t, s_point) * sx.formfactor(u, s_point));
        }
      }
    prefactor = restraint_prefactor(sx, i_low, i_hi);
    // The band holds at least one point here, so the min and max iterators are valid.
    const auto [least, most] = std::minmax_element(s.begin(), s.end());
    s_least = *least;
    s_most = *most;
    tables = sx.use_lookup && sx.sinc_lookup.allocated() && sx.cos_lookup.allocated();
    // table_end is the smaller table's upper bound + 1. A 1-based index k = trunc(density x + 1.5)
    // then stays at or below that bound exactly when density x + 1.5 < table_end.
    if (tables) table_end = static_cast<double>(std::min(sx.sinc_lookup.ubound(), sx.cos_lookup.ubound())) + 1.0;
  }
  std::size_t offset(int t, int u) const
  {
    return (static_cast<std::size_t>(t) * static_cast<std::size_t>(rows + 1) + static_cast<std::size_t>(u)) * band;
  }
  // Sum over the band of the weights of rows (t, u) times D(s d).
  double pair_sum(const saxsdata& sx, int t, int u, double d) const
  {
    const double* w = weights.data() + offset(t, u);
    double a = 0.0;
    const double density = sx.nlookup;
    // The table branch runs only when both ends of the band map inside the tables. The indices
    // grow with s for d > 0, so checking the extremes covers every q.
    if (tables && density * (s_most * d) + 1.5 < table_end && density * (s_least * d) + 1.5 >= 1.0) {
      const double* sinc_table = sx.sinc_lookup.data();
      const double* cos_table = sx.cos_lookup.data();
      for (std::size_t q = 0; q < band; ++q) {
        // This rounds density * x to the nearest integer and adds 1, then subtracts 1 for 0-based
        // data(). For density 100 and x = 0.123: 12.3 + 1.5 = 13.8, giving index 13 and element
        // 12.
        const auto m = static_cast<std::size_t>(density * (s[q] * d) + 1.5) - 1;
        a += w[q] * (sinc_table[m] - cos_table[m]);
      }
    } else if (!sx.use_lookup) {
      // sinc(x) - cos(x) with one call for the sine and cosine (the same
      // values as the two functions give).
      constexpr double tiny = static_cast<double>(algebra_routines::tiny_divisor);
      for (std::size_t q = 0; q < band; ++q) {
        const double x = s[q] * d;
        double sine = 0.0, cosine = 0.0;
        ::sincos(x, &sine, &cosine);
        // Below the tiny divisor sinc is taken as its limit 1, so x = 0 gives D = 1 - cos(0) = 0
        // with no division.
        a += w[q] * ((std::fabs(x) < tiny ? 1.0 : sine / x) - cosine);
      }
    } else {
      // This branch runs when lookups are on but the tables are missing or d falls outside them.
      // restraint_difference then decides per point.
      for (std::size_t q = 0; q < band; ++q) a += w[q] * restraint_difference(sx, s[q] * d);
    }
    return a;
  }
};

// The pair term of atoms i and j: (x_i - x_j) a_ij / d_ij^2 added to g.
void restraint_pair_term(const saxsdata& sx, const restraint_reciprocal_kernel& k, int i, int j, const double* x,
                         const double* y, const double* z, double* g_i, double* g_j)
{
  // Atoms are numbered from 1 and the coordinate arrays from 0.
  const double dx = x[i - 1] - x[j - 1], dy = y[i - 1] - y[j - 1], dz = z[i - 1] - z[j - 1];
  const double d2 = std::max(dx * dx + dy * dy + dz * dz, restraint_distance_floor);
  const double a = k.pair_sum(sx, sx.atmindx(i), sx.atmindx(j), std::sqrt(d2));
  if (g_i != nullptr) {
    // Because d/dx_i sinc(s d) = -(sinc(s d) - cos(s d)) dx / d^2, this adds the pair's weighted
    // derivative with its sign turned. For atom j, dx changes sign.
    g_i[0] += dx * a / d2;
    g_i[1] += dy * a / d2;
    g_i[2] += dz * a / d2;
  }
  if (g_j != nullptr) {
    g_j[0] += -dx * a / d2;
    g_j[1] += -dy * a / d2;
    g_j[2] += -dz * a / d2;
  }
}

// Partners of atom i: every scattering atom but i (and, with `excluded`,
// but the atoms flagged there).
template <class Partner>
void restraint_partners(const saxsdata& sx, int i, int nsaxsatm, const int* isaxsatm,
                        const std::vector<char>* excluded, Partner&& partner)
{
  // Partners come from the scattering list in its order, so a listed duplicate is met twice. Atoms
  // with atmindx 0 have no form-factor row and are skipped.
  for (int k = 0; k < nsaxsatm; ++k) {
    const int j = isaxsatm[k];
    if (j == i || sx.atmindx(j) == 0) continue;
    if (excluded && (*excluded)[static_cast<std::size_t>(j)]) continue;
    partner(j);
  }
}

// The outputs are zeroed first, so an empty band or a non-scattering atom yields a zero gradient.
// Only g_i is accumulated, and the prefactor 4c/N is applied once at the end.
void restraint_reciprocal(const saxsdata& sx, const restraint_reciprocal_kernel& k, int i, double& gx, double& gy,
                          double& gz, const double* x, const double* y, const double* z, int nsaxsatm,
                          const int* isaxsatm, const std::vector<char>* excluded)
{
  gx = gy = gz = 0.0;
  if (k.i_hi < k.i_low || sx.atmindx(i) == 0) return;
  double g[3] = {0.0, 0.0, 0.0};
  restraint_partners(sx, i, nsaxsatm, isaxsatm, excluded,
                     [&](int j) { restraint_pair_term(sx, k, i, j, x, y, z, g, nullptr); });
  gx = g[0] * k.prefactor;
  gy = g[1] * k.prefactor;
  gz = g[2] * k.prefactor;
}

// What the real-space gradient of one data set needs: per s point of the
// band deltai(s) F(s) exp(-0.23 s^2), and D(s r_k) at the bin centres r_k,
// each bin's column made when an atom first needs it.
struct restraint_real_kernel {
  int i_low = 1, i_hi = 0;
  std::size_t band = 0;
  // phi[q] = deltai(s) F(s) exp(-0.23 s^2) for band point q.
  std::vector<double> phi;
  std::vector<double> columns;  // D(s_q r_k) at k * band + q
  // made[k] is set once column k is filled. The kernel is therefore mutable, and sharing one
  // across atoms, as saxs_chi_gradients does, builds each column at most once per evaluation.
  std::vector<char> made;
  double prefactor = 0.0;

  restraint_real_kernel(const saxsdata& sx, int low, int hi, const double* deltai) : i_low(low), i_hi(hi)
  {
    // An empty band or no bins leaves the kernel empty. restraint_real checks the same conditions
    // before it touches the kernel.
    if (i_hi < i_low || sx.nr < 1) return;
    band = static_cast<std::size_t>(i_hi - i_low + 1);
    const std::vector<double> f = restraint_factors(sx, i_low, i_hi);
    for (int i_s = i_low; i_s <= i_hi; ++i_s) {
      const double s = sx.s(i_s);
      phi.push_back(deltai[i_s - 1] * f[static_cast<std::size_t>(i_s - i_low)] * std::exp(-restraint_damping * s * s));
    }
    columns.assign((static_cast<std::size_t>(sx.nr) + 1) * band, 0.0);
    made.assign(static_cast<std::size_t>(sx.nr) + 1, 0);
    prefactor = restraint_prefactor(sx, i_low, i_hi);
  }
  const double* column(const saxsdata& sx, std::size_t k)
  {
    double* out = columns.data() + k * band;
    if (!made[k]) {
      // Bin k is centred at r = (k - 1) dr. With dr = 0.5, k = 3 gives r = 1.0. Callers ask only
      // for k >= 2, so k - 1 does not wrap.
      const double r = static_cast<double>(k - 1) * sx.dr;
      for (std::size_t q = 0; q < band; ++q) out[q] = restraint_difference(sx, sx.s(i_low + static_cast<int>(q)) * r);
      made[k] = 1;
    }
    return out;
  }
};

void restraint_real(const saxsdata& sx, restraint_real_kernel& k, int i, double& gx, double& gy, double& gz,
                    const double* x, const double* y, const double* z, int nsaxsatm, const int* isaxsatm,
                    const std::vector<char>* excluded)
{
  gx = gy = gz = 0.0;
  const int ti = sx.atmindx(i);
  if (k.i_hi < k.i_low || ti == 0 || sx.nr < 1) return;
  const auto nr = static_cast<std::size_t>(sx.nr);
  // The vectors are indexed by bin 0..nr, and index 0 is never written.
  std::vector<double> vx(nr + 1, 0.0), vy(nr + 1, 0.0), vz(nr + 1, 0.0);
  restraint_partners(sx, i, nsaxsatm, isaxsatm, excluded, [&](int j) {
    const double dx = x[i - 1] - x[j - 1], dy = y[i - 1] - y[j - 1], dz = z[i - 1] - z[j - 1];
    const double d = std::sqrt(std::max(dx * dx + dy * dy + dz * dz, restraint_distance_floor));
    // Truncating d/dr + 1.5 picks the nearest bin centre. For d = 1.2 and dr = 0.5: 2.4 + 1.5 =
    // 3.9, so bin 3 with centre 1.0.
    const double bin = d / sx.dr + 1.5;
    // The negated test also drops a NaN bin value.
    if (!(bin < static_cast<double>(sx.nr) + 1.0)) return;  // beyond the bins: reported by the profile
    const auto b = static_cast<std::size_t>(bin);
    // The partner's weight is its form factor at s point 1, the same for every s.
    const double fj = sx.formfactor(sx.atmindx(j), 1);
    vx[b] += dx * fj;
    vy[b] += dy * fj;
    vz[b] += dz * fj;
  });
  std::vector<std::size_t> marked;
  std::vector<const double*> d_of;
  const double fi = sx.formfactor(ti, 1);
  // Bin 1 has r = 0, so partners closer than dr/2 add nothing and the division by r^2 never meets
  // zero.
  for (std::size_t b = 2; b <= nr; ++b) {
    if (std::fabs(vx[b]) > restraint_bin_threshold || std::fabs(vy[b]) > restraint_bin_threshold ||
        std::fabs(vz[b]) > restraint_bin_threshold) {
      const double r = static_cast<double>(b - 1) * sx.dr;
      // The displacement sum is divided by the bin centre's r^2, not by each partner's own
      // distance.
      vx[b] *= fi / (r * r);
      vy[b] *= fi / (r * r);
      vz[b] *= fi / (r * r);
      marked.push_back(b);
      d_of.push_back(k.column(sx, b));
    }
  }
  // The result is prefactor * sum over q of phi[q] * sum over marked bins of v_b D(s_q r_b). The
  // bins are gathered first so each column is read once per q.
  for (std::size_t q = 0; q < k.band; ++q) {
    double bx = 0.0, by = 0.0, bz = 0.0;
    for (std::size_t m = 0; m < marked.size(); ++m) {
      const std::size_t b = marked[m];
      const double dk = d_of[m][q];
      bx += vx[b] * dk;
      by += vy[b] * dk;
      bz += vz[b] * dk;
    }
    gx += k.phi[q] * bx;
    gy += k.phi[q] * by;
    gz += k.phi[q] * bz;
  }
  gx *= k.prefactor;
  gy *= k.prefactor;
  gz *= k.prefactor;
}

std::vector<char> restraint_body_flags(int natm, const int* body, int body_natm)
{
  // The flags are indexed by atom number 1..natm. Body entries outside that range are ignored.
  std::vector<char> flags(static_cast<std::size_t>(std::max(natm, 0)) + 1, 0);
  for (int k = 0; k < body_natm; ++k)
    if (body[k] >= 1 && body[k] <= natm) flags[static_cast<std::size_t>(body[k])] = 1;
  return flags;
}

// A contiguous copy of the scattering atoms (at most the entries held).
std::vector<int> restraint_atoms(const saxsdata& sx)
{
  // An unallocated list gives no atoms. Otherwise the copy is cut to the entries actually held.
  const int n = sx.isaxsatm.allocated() ? std::min<int>(sx.nsaxsatm, sx.isaxsatm.extent()) : 0;
  return std::vector<int>(sx.isaxsatm.data(), sx.isaxsatm.data() + std::max(n, 0));
}

void restraint_unknown_space(const saxsdata& sx)
{
  // This only logs. Each caller sets its own error flag.
  log_routines::logout("\nsaxs_forces: unrecognized spaceflag: " + std::string(sx.spaceflag.padded()) +
                       " Bye, Bye... \n");
}

// An atom that receives the gradient and the rigid body it moves with
// (null: a free atom, which keeps every partner but itself).
struct restraint_receiver {
  int atom;
  // Two receivers with the same body pointer belong to one group in restraint_reciprocal_pairs, so
  // pairs between them are skipped.
  const rigid_body* body;
};

// The reciprocal sums of the receivers that scatter, visiting each pair of
// scattering atoms once: the pair term goes to both atoms when both
// receive, with the sign turned for the second, and every atom meets its
// partners in the order of the scattering atoms, so each sum equals the
// per-atom one to the last bit. g[3 r..3 r + 2] gets receiver r's
// gradient (times 4c/N) and done[r] is set; receivers that do not scatter
// are left to the per-atom form. Returns false, doing nothing, when an
// atom is listed twice (as a scatterer or as a receiver), so that the
// per-atom form keeps its repeated partners and repeated terms, or lies
// outside 1..natm.
bool restraint_reciprocal_pairs(const saxsdata& sx, const restraint_reciprocal_kernel& k,
                                const std::vector<restraint_receiver>& receivers, const std::vector<int>& atoms,
                                int natm, const double* x, const double* y, const double* z, std::span<double> g,
                                std::vector<char>& done)
{
  const std::size_t n = atoms.size();
  // position[a] is atom a's slot in `atoms`, or -1. The checks return before g or done is written,
  // so a false result leaves both untouched.
  std::vector<int> position(static_cast<std::size_t>(std::max(natm, 0)) + 1, -1);
  for (std::size_t p = 0; p < n; ++p) {
    const int a = atoms[p];
    if (a < 1 || a > natm || position[static_cast<std::size_t>(a)] >= 0) return false;
    position[static_cast<std::size_t>(a)] = static_cast<int>(p);
  }
  // Group of each scattering atom: -1 receives nothing, 0 free, else its body.
  std::vector<int> group(n, -1), receiver_of(n, -1);
  std::vector<char> received(static_cast<std::size_t>(std::max(natm, 0)) + 1, 0);
  std::vector<const rigid_body*> bodies;
  for (std::size_t r = 0; r < receivers.size(); ++r) {
    const int a = receivers[r].atom;
    if (a < 1 || a > natm || received[static_cast<std::size_t>(a)]) return false;
    received[static_cast<std::size_t>(a)] = 1;
    const int p = position[static_cast<std::size_t>(a)];
    // A receiver that is not in the scattering list keeps done = 0 and is handled by the per-atom
    // form.
    if (p < 0) continue;
    int id = 0;
    if (receivers[r].body != nullptr) {
      const auto it = std::find(bodies.begin(), bodies.end(), receivers[r].body);
      id = static_cast<int>(it - bodies.begin()) + 1;
      if (it == bodies.end()) bodies.push_back(receivers[r].body);
    }
    group[static_cast<std::size_t>(p)] = id;
    receiver_of[static_cast<std::size_t>(p)] = static_cast<int>(r);
  }
  std::vector<double> px(n), py(n), pz(n), acc(3 * n, 0.0);
  std::vector<int> type(n);
  for (std::size_t p = 0; p < n; ++p) {
    const int a = atoms[p];
    px[p] = x[a - 1];
    py[p] = y[a - 1];
    pz[p] = z[a - 1];
    type[p] = sx.atmindx(a);
  }
  if (k.i_hi >= k.i_low) {
    for (std::size_t p = 0; p < n; ++p) {
      if (type[p] == 0) continue;
      const int gp = group[p];
      double* accp = gp >= 0 ? acc.data() + 3 * p : nullptr;
      for (std::size_t q = p + 1; q < n; ++q) {
        const int gq = group[q];
        // Pairs are skipped when neither atom receives or both move with one body. This matches
        // the per-atom form, where a body's atoms leave out their own body and a free atom leaves
        // out only itself.
        if (type[q] == 0 || (gp < 0 && gq < 0) || (gp > 0 && gp == gq)) continue;
        const double dx = px[p] - px[q], dy = py[p] - py[q], dz = pz[p] - pz[q];
        const double d2 = std::max(dx * dx + dy * dy + dz * dz, restraint_distance_floor);
        // The kernel was built for every row pair, so the (t, u) weights exist for any two types.
        const double a = k.pair_sum(sx, type[p], type[q], std::sqrt(d2));
        if (accp != nullptr) {
          accp[0] += dx * a / d2;
          accp[1] += dy * a / d2;
          accp[2] += dz * a / d2;
        }
        if (gq >= 0) {
          double* accq = acc.data() + 3 * q;
          accq[0] += -dx * a / d2;
          accq[1] += -dy * a / d2;
          accq[2] += -dz * a / d2;
        }
      }
    }
  }
  for (std::size_t p = 0; p < n; ++p) {
    const int r = receiver_of[p];
    if (r < 0) continue;
    const auto out = static_cast<std::size_t>(r);
    // An empty band writes zeros but still marks the receiver done.
    for (std::size_t c = 0; c < 3; ++c) g[3 * out + c] = k.i_hi < k.i_low ? 0.0 : acc[3 * p + c] * k.prefactor;
    done[out] = 1;
  }
  return true;
}

}  // namespace

double saxs_dist(double x1, double y1, double z1, double x2, double y2, double z2)
{
  // Coincident points give sqrt of the floor rather than 0.
  return std::sqrt(std::max(saxs_distsq(x1, y1, z1, x2, y2, z2), restraint_distance_floor));
}

double saxs_distsq(double x1, double y1, double z1, double x2, double y2, double z2)
{
  return (x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1) + (z2 - z1) * (z2 - z1);
}

// The atoms of `a` are flagged in `flags` (index atom - 1). The atoms of `b` that are flagged are
// then copied to `out` in b's order. `out` needs room for every kept atom. If flagging fails, ierr
// is 1 and nout is 0.
void selintersect(const model& mdl, std::span<const int> a, std::span<const int> b, std::span<int> out, int& nout,
                  std::span<logical> flags, int& ierr)
{
  ierr = 0;
  nout = 0;
  // Only the first min(out, b) entries are cleared. Entries past nout may keep their zeros.
  std::fill_n(out.begin(), std::min(out.size(), b.size()), 0);
  try {
    selection_routines::selection_set_picatm(mdl, a, flags);
  } catch (const Failure&) {
    ierr = 1;
    return;
  }
  for (const int atom : b)
    if (atom >= 1 && atom <= static_cast<int>(flags.size()) && flags[static_cast<std::size_t>(atom - 1)])
      out[static_cast<std::size_t>(nout++)] = atom;
}

void saxs_diffspec(const saxsdata& sx, int n, const Array<double, 2>& saxsintens, const Array<double, 1>& scalefacs,
                   int i_low, int i_hi, std::span<double> deltai, int& ierr)
{
  ierr = 0;
  // In this case ierr stays 0 and deltai is left untouched, so the caller has to test the same
  // flags, as saxs_score does.
  if (sx.mixflag && sx.use_offset) {
    log_routines::logout("saxs_diffspec: offset not implemented for mixflag");
    return;
  }
  for (int i = i_low; i <= i_hi; ++i) {
    const double w2 = sx.w_s(i) * sx.w_s(i);
    double residual = 0.0;
    if (sx.mixflag) {
      double model = 0.0;
      for (int l = 1; l <= n; ++l) model += scalefacs(l) * saxsintens(l, i);
      residual = sx.int_exp(i) - model;
    } else {
      residual = sx.int_exp(i) + (sx.use_offset ? sx.offset : 0.0) - sx.intensity(i);
    }
    // Example: w_s = 2, I_exp = 10, no offset, I = 9 gives deltai = 4 * 1 = 4.
    deltai[static_cast<std::size_t>(i - 1)] = w2 * residual;
  }
}

void saxs_chi_deriv(const saxsdata& sx, int i, double& gx, double& gy, double& gz, const double* x, const double* y,
                    const double* z, int /*natm*/, int nsaxsatm, const int* isaxsatm, int i_low, int i_hi,
                    const double* deltai, int& status)
{
  status = 0;
  gx = gy = gz = 0.0;
  if (sx.atmindx(i) == 0) return;
  // Only the atom's own form-factor row is built, since pair_sum is asked only for (atmindx(i),
  // u).
  const restraint_reciprocal_kernel k(sx, i_low, i_hi, deltai, sx.atmindx(i));
  restraint_reciprocal(sx, k, i, gx, gy, gz, x, y, z, nsaxsatm, isaxsatm, nullptr);
}

void saxs_chi_deriv_rig(const saxsdata& sx, int i, double& gx, double& gy, double& gz, const double* x,
                        const double* y, const double* z, int natm, const int* body, int body_natm, int nsaxsatm,
                        const int* isaxsatm, int i_low, int i_hi, const double* deltai, int& status)
{
  status = 0;
  gx = gy = gz = 0.0;
  if (sx.atmindx(i) == 0) return;
  const restraint_reciprocal_kernel k(sx, i_low, i_hi, deltai, sx.atmindx(i));
  // The body's atoms, this atom among them, are left out as partners.
  const std::vector<char> excluded = restraint_body_flags(natm, body, body_natm);
  restraint_reciprocal(sx, k, i, gx, gy, gz, x, y, z, nsaxsatm, isaxsatm, &excluded);
}

void saxs_chi_real_deriv(const saxsdata& sx, int i, double& gx, double& gy, double& gz, const double* x,
                         const double* y, const double* z, int /*natm*/, int nsaxsatm, const int* isaxsatm, int i_low,
                         int i_hi, const double* deltai, int& status)
{
  status = 0;
  // Each call builds a fresh kernel, so its D columns are computed again on every call.
  restraint_real_kernel k(sx, i_low, i_hi, deltai);
  restraint_real(sx, k, i, gx, gy, gz, x, y, z, nsaxsatm, isaxsatm, nullptr);
}

void saxs_chi_real_deriv_rig(const saxsdata& sx, int i, double& gx, double& gy, double& gz, const double* x,
                             const double* y, const double* z, int natm, const int* body, int body_natm, int nsaxsatm,
                             const int* isaxsatm, int i_low, int i_hi, const double* deltai, int& status)
{
  status = 0;
  restraint_real_kernel k(sx, i_low, i_hi, deltai);
  const std::vector<char> excluded = restraint_body_flags(natm, body, body_natm);
  restraint_real(sx, k, i, gx, gy, gz, x, y, z, nsaxsatm, isaxsatm, &excluded);
}

// Receiver r writes g[3r..3r + 2], so g must hold three values per receiver. A receiver with no
// entry in `bodies` is free. The reciprocal form runs the pair pass first and leaves only what
// that pass did not do to the per-atom form. The real form runs every receiver per atom on one
// shared kernel.
void saxs_chi_gradients(const saxsdata& sx, std::span<const int> atoms_in, std::span<const rigid_body* const> bodies,
                        const double* x, const double* y, const double* z, int natm, int nsaxsatm, const int* isaxsatm,
                        int i_low, int i_hi, const double* deltai, std::span<double> g)
{
  std::vector<restraint_receiver> receivers;
  for (std::size_t r = 0; r < atoms_in.size(); ++r)
    receivers.push_back({atoms_in[r], r < bodies.size() ? bodies[r] : nullptr});
  const std::vector<int> atoms(isaxsatm, isaxsatm + std::max(nsaxsatm, 0));
  // Any spaceflag other than "real" is treated here as reciprocal. saxs_score rejects unknown
  // flags before calling this.
  const bool real = sx.spaceflag == "real";
  std::fill(g.begin(), g.end(), 0.0);
  std::vector<char> done(receivers.size(), 0);
  std::optional<restraint_reciprocal_kernel> reciprocal;
  std::optional<restraint_real_kernel> real_kernel;
  if (real) {
    real_kernel.emplace(sx, i_low, i_hi, deltai);
  } else {
    reciprocal.emplace(sx, i_low, i_hi, deltai, 0);
    restraint_reciprocal_pairs(sx, *reciprocal, receivers, atoms, natm, x, y, z, g, done);
  }
  const rigid_body* flagged = nullptr;
  std::vector<char> excluded;
  for (std::size_t r = 0; r < receivers.size(); ++r) {
    if (done[r]) continue;
    const restraint_receiver& who = receivers[r];
    // The exclusion flags are rebuilt only when the body changes from the previous receiver.
    // Receivers of one body listed together reuse them.
    if (who.body != nullptr && who.body != flagged) {
      excluded = restraint_body_flags(natm, who.body->indatm.data(), who.body->natm);
      flagged = who.body;
    }
    const std::vector<char>* left_out = who.body != nullptr ? &excluded : nullptr;
    if (real)
      restraint_real(sx, *real_kernel, who.atom, g[3 * r], g[3 * r + 1], g[3 * r + 2], x, y, z, nsaxsatm, isaxsatm,
                     left_out);
    else
      restraint_reciprocal(sx, *reciprocal, who.atom, g[3 * r], g[3 * r + 1], g[3 * r + 2], x, y, z, nsaxsatm,
                           isaxsatm, left_out);
  }
}

float saxs_score(energy_data& ed, bool deriv, model& mdl, const double* x, const double* y, const double* z,
                 const gradient_arrays& grad, double weight, int n_real, const energy_selection& sel,
                 int& ierr)
{
  constexpr std::string_view routine = "saxs_score";
  ierr = 0;
  // A zero weight returns at once, with no profiles computed and no gradient added.
  if (weight == 0.0) return 0.0f;
  std::vector<saxsdata*> sets;
  for (const saxsdata_pt* node = ed.saxs_list; node != nullptr; node = node->next) sets.push_back(node->saxs);
  if (sets.empty()) return 0.0f;
  saxsdata& first = *sets.front();
  // The first set's mixflag decides mixture mode for the whole list. In that mode every mixing set
  // must match the first in ns and maxns.
  const bool mixture = first.mixflag;
  if (mixture) {
    for (const saxsdata* sx : sets) {
      if (sx->mixflag && (sx->ns != first.ns || sx->maxns != first.maxns)) {
        io_routines::wrtmsg(989, routine, {.S = {" the data sets of a mixture differ in ns or maxs"}});
        ierr = 1;
        return 0.0f;
      }
    }
  }
  const int n = static_cast<int>(sets.size());
  Array<double, 2> saxsintens;
  Array<double, 1> scalefacs;
  memory_array::alloc2real8(saxsintens, 1, n, 1, std::max<int>(first.maxns, 1), false, routine, "saxsintens");
  memory_array::alloc1real8(scalefacs, 1, n, false, routine, "scalefacs");

  // Energy: profiles, fits and chi.
  for (int k = 1; k <= n; ++k) {
    saxsdata& sx = *sets[static_cast<std::size_t>(k - 1)];
    // One unknown space aborts the whole term with energy 0, even if earlier sets are already
    // computed.
    if (sx.spaceflag != "reciprocal" && sx.spaceflag != "real") {
      restraint_unknown_space(sx);
      ierr = 1;
      return 0.0f;
    }
    const std::vector<int> atoms = restraint_atoms(sx);
    int status = 0;
    if (sx.spaceflag == "reciprocal") {
      saxs_computeis(sx, x, y, z, n_real, static_cast<int>(atoms.size()), atoms.data(), status);
      if (status != 0) {
        ierr = 1;
        return 0.0f;
      }
    } else if (sx.spaceflag == "real") {
      if (!saxs_atoms_fit(sx, n_real, static_cast<int>(atoms.size()), atoms.data())) {
        ierr = 1;
        return 0.0f;
      }
      saxs_computepr(sx, x, y, z, n_real, static_cast<int>(atoms.size()), atoms.data(), status);
      // A histogram failure sets ierr, but the profile is still transformed and scored.
      if (status != 0) ierr = 1;  // the histogram as it stands makes the profile
      saxs_pr2is(sx);
    }
    // Row k of saxsintens takes set k's model intensity, up to the first set's maxns.
    if (mixture && sx.mixflag)
      for (int i = 1; i <= first.maxns && i <= sx.intensity.ubound(); ++i) saxsintens(k, i) = sx.intensity(i);
  }
  double energy = 0.0;
  std::vector<char> contributes(static_cast<std::size_t>(n), 0);
  if (!mixture) {
    for (int k = 1; k <= n; ++k) {
      saxsdata& sx = *sets[static_cast<std::size_t>(k - 1)];
      int i_low = 1, i_hi = 0;
      saxs_bandpass2i(sx, i_low, i_hi);
      double chi = 0.0;
      // A set whose chi fails sets ierr and is left out of both the energy and the gradient. The
      // other sets still count.
      if (flag_of([&] { chi = saxs_chi(sx, i_low, i_hi); }) != 0) {
        ierr = 1;
        continue;
      }
      sx.chi = chi;
      // For chi = 2, nsaxsatm = 100 and weight = 0.5, the energy gains 100 times the constant.
      energy += chi * sx.nsaxsatm * weight * restraint_energy_constant;
      contributes[static_cast<std::size_t>(k - 1)] = 1;
    }
  } else {
    int i_low = 1, i_hi = 0;
    saxs_bandpass2i(first, i_low, i_hi);
    double chi = std::nan("");
    int fit_status = 0;
    // One chi is fitted over the first set's band. Only a non-NaN result copies the scales and
    // fitted intensities back and adds energy, which uses the first set's nsaxsatm.
    saxs_chi_mix(chi, first, i_low, i_hi, n, saxsintens, scalefacs, fit_status);
    if (fit_status != 0) ierr = 1;
    if (!std::isnan(chi)) {
      for (int k = 1; k <= n; ++k) {
        saxsdata& sx = *sets[static_cast<std::size_t>(k - 1)];
        sx.scale = scalefacs(k);
        for (int i = 1; i <= first.maxns && i <= sx.intensity.ubound(); ++i) sx.intensity(i) = saxsintens(k, i);
        contributes[static_cast<std::size_t>(k - 1)] = 1;
      }
      first.chi = chi;
      energy += chi * first.nsaxsatm * weight * restraint_energy_constant;
    }
  }

  if (deriv) {
    const auto count = static_cast<std::size_t>(std::max(n_real, 0));
    // The existing gradient is copied into double accumulators and written back as float, so terms
    // added earlier are kept.
    std::vector<double> gx(grad.dx, grad.dx + count), gy(grad.dy, grad.dy + count), gz(grad.dz, grad.dz + count);
    const double p = weight * restraint_energy_constant;
    const std::span<const int> selected(sel.inds.data(), static_cast<std::size_t>(std::max(sel.natm_sel, 0)));
    std::vector<int> receive(selected.size() + 1);
    std::vector<logical> flags(static_cast<std::size_t>(std::max(mdl.cd.natmtot, 0)));
    Array<double, 1> ones;
    // saxs_diffspec gets unit scale factors, so a mixture residual sums the rows of saxsintens as
    // they stand.
    memory_array::alloc1real8(ones, 1, n, false, routine, "scalefacs");
    for (int l = 1; l <= n; ++l) ones(l) = 1.0;
    int first_low = 1, first_hi = 0;
    saxs_bandpass2i(first, first_low, first_hi);
    for (int k = 1; k <= n; ++k) {
      saxsdata& sx = *sets[static_cast<std::size_t>(k - 1)];
      if (!contributes[static_cast<std::size_t>(k - 1)]) continue;
      const std::vector<int> atoms = restraint_atoms(sx);
      int nreceive = 0, status = 0;
      selintersect(mdl, atoms, selected, receive, nreceive, flags, status);
      if (status != 0) {
        ierr = 1;
        continue;
      }
      // Every mixing set uses the first set's band. Otherwise each set uses its own band.
      int i_low = first_low, i_hi = first_hi;
      if (!mixture) saxs_bandpass2i(sx, i_low, i_hi);
      // The buffer holds at least i_hi entries, so deltai[i - 1] stays in range for every band
      // point.
      std::vector<double> deltai(static_cast<std::size_t>(std::max<int>(sx.maxns, i_hi)), 0.0);
      saxs_diffspec(sx, n, saxsintens, ones, i_low, i_hi, deltai, status);
      if (sx.mixflag && sx.use_offset) continue;  // no residual: no gradient
      // This factor times g, which already carries 4c/N, gives the gradient of the energy term.
      const double prefactor = p * sx.nsaxsatm;
      // The receivers: the selected scattering atoms, or with rigid bodies
      // the free ones and every atom of a selected body.
      std::vector<restraint_receiver> receivers;
      auto receives = [&](int i, const rigid_body* body) {
        // Only atoms 1..n_real with a form-factor row receive, so later gx[atom - 1] stays inside
        // the copied range.
        if (i >= 1 && i <= n_real && sx.atmindx(i) != 0) receivers.push_back({i, body});
      };
      if (mdl.rigid_bodies == nullptr) {
        for (int r = 0; r < nreceive; ++r) receives(receive[static_cast<std::size_t>(r)], nullptr);
      } else {
        Array<std::int32_t, 1> free_atoms;
        memory_array::alloc1int(free_atoms, 1, std::max(mdl.cd.natmtot, 1), false, routine, "free_atoms");
        int nfree = 0, nselected = 0;
        // If rigid-body selection fails, ierr is set and whatever it produced in nfree and the
        // body flags is still used.
        if (flag_of([&] {
              rigid_body_routines::select_rigid_bodies(
                  std::span<const int>(receive.data(), static_cast<std::size_t>(nreceive)), mdl.cd.natm,
                  mdl.cd.natmtot, mdl.rigid_bodies, free_atoms, nfree, nselected);
            }) != 0)
          ierr = 1;
        for (int r = 1; r <= nfree; ++r) receives(free_atoms(r), nullptr);
        // Each atom of a selected body receives with that body, so its own body's atoms are left
        // out as partners.
        for (const rigid_body* body = mdl.rigid_bodies; body != nullptr; body = body->next)
          if (body->selected)
            for (int m = 1; m <= body->natm; ++m) receives(body->indatm(m), body);
      }
      std::vector<int> who(receivers.size());
      std::vector<const rigid_body*> body_of(receivers.size());
      for (std::size_t r = 0; r < receivers.size(); ++r) who[r] = receivers[r].atom, body_of[r] = receivers[r].body;
      std::vector<double> g(3 * receivers.size(), 0.0);
      saxs_chi_gradients(sx, who, body_of, x, y, z, n_real, static_cast<int>(atoms.size()), atoms.data(), i_low, i_hi,
                         deltai.data(), g);
      for (std::size_t r = 0; r < receivers.size(); ++r) {
        const auto a = static_cast<std::size_t>(receivers[r].atom - 1);
        gx[a] += prefactor * g[3 * r];
        gy[a] += prefactor * g[3 * r + 1];
        gz[a] += prefactor * g[3 * r + 2];
      }
    }
    for (std::size_t a = 0; a < count; ++a) {
      // The sums are narrowed to float only here, after every set has been added.
      grad.dx[a] = static_cast<float>(gx[a]);
      grad.dy[a] = static_cast<float>(gy[a]);
      grad.dz[a] = static_cast<float>(gz[a]);
    }
  }
  return static_cast<float>(energy);
}

}  // namespace trv::saxs_routines
