// The SAXS restraint of the objective function and the chi gradients of
// single atoms (see saxs_routines.hpp).
#include "saxs/saxs_routines.hpp"

#include "modelio/selection_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "objects/memory_array.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/memory_model.hpp"
#include "objects/memory_rigid_body.hpp"
#include "objects/memory_saxsdata.hpp"
#include "objects/selections.hpp"
#include "optimize/rigid_body_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "saxs/saxs_fit.hpp"
#include "saxs/saxs_text.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace trv::saxs_routines {

namespace {

constexpr double restraint_energy_constant = static_cast<double>(0.198586f);
constexpr double restraint_distance_floor = static_cast<double>(1e-7f);
constexpr double restraint_damping = static_cast<double>(0.23f);
constexpr double restraint_bin_threshold = 1e-15;

// D(x) = sinc(x) - cos(x), from the tables when they hold x.
double restraint_difference(const saxsdata& sx, double x) { return saxs_sinc(sx, x) - saxs_cos(sx, x); }

// The per-s factor F(s) = C(s) R(s) over the band (index q = i - i_low).
std::vector<double> restraint_factors(const saxsdata& sx, int i_low, int i_hi)
{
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
  double norm = 0.0;
  for (int i = i_low; i <= i_hi; ++i) norm += (sx.w_s(i) * sx.sigma_exp(i)) * (sx.w_s(i) * sx.sigma_exp(i));
  return 4.0 * sx.scale / norm;
}

// Partners of atom i: every scattering atom but i (and, with `excluded`,
// but the atoms flagged there).
template <class Partner>
void restraint_partners(const saxsdata& sx, int i, int nsaxsatm, const int* isaxsatm,
                        const std::vector<char>* excluded, Partner&& partner)
{
  for (int k = 0; k < nsaxsatm; ++k) {
    const int j = isaxsatm[k];
    if (j == i || sx.atmindx(j) == 0) continue;
    if (excluded && (*excluded)[static_cast<std::size_t>(j)]) continue;
    partner(j);
  }
}

void restraint_reciprocal(const saxsdata& sx, int i, double& gx, double& gy, double& gz, const double* x,
                          const double* y, const double* z, int nsaxsatm, const int* isaxsatm, int i_low, int i_hi,
                          const double* deltai, const std::vector<char>* excluded)
{
  gx = gy = gz = 0.0;
  const int ti = sx.atmindx(i);
  if (i_hi < i_low || ti == 0) return;
  const std::vector<double> f = restraint_factors(sx, i_low, i_hi);
  const auto band = static_cast<std::size_t>(i_hi - i_low + 1);
  std::vector<double> h(band);
  for (std::size_t q = 0; q < band; ++q) {
    const int s_point = i_low + static_cast<int>(q);
    h[q] = f[q] * sx.formfactor(ti, s_point) * deltai[s_point - 1];
  }
  restraint_partners(sx, i, nsaxsatm, isaxsatm, excluded, [&](int j) {
    const int tj = sx.atmindx(j);
    const double dx = x[i - 1] - x[j - 1], dy = y[i - 1] - y[j - 1], dz = z[i - 1] - z[j - 1];
    const double d2 = std::max(dx * dx + dy * dy + dz * dz, restraint_distance_floor);
    const double d = std::sqrt(d2);
    double a = 0.0;
    for (std::size_t q = 0; q < band; ++q) {
      const int s_point = i_low + static_cast<int>(q);
      a += h[q] * sx.formfactor(tj, s_point) * restraint_difference(sx, sx.s(s_point) * d);
    }
    gx += dx * a / d2;
    gy += dy * a / d2;
    gz += dz * a / d2;
  });
  const double c = restraint_prefactor(sx, i_low, i_hi);
  gx *= c;
  gy *= c;
  gz *= c;
}

void restraint_real(const saxsdata& sx, int i, double& gx, double& gy, double& gz, const double* x, const double* y,
                    const double* z, int nsaxsatm, const int* isaxsatm, int i_low, int i_hi, const double* deltai,
                    const std::vector<char>* excluded)
{
  gx = gy = gz = 0.0;
  const int ti = sx.atmindx(i);
  if (i_hi < i_low || ti == 0 || sx.nr < 1) return;
  const auto nr = static_cast<std::size_t>(sx.nr);
  std::vector<double> vx(nr + 1, 0.0), vy(nr + 1, 0.0), vz(nr + 1, 0.0);
  restraint_partners(sx, i, nsaxsatm, isaxsatm, excluded, [&](int j) {
    const double dx = x[i - 1] - x[j - 1], dy = y[i - 1] - y[j - 1], dz = z[i - 1] - z[j - 1];
    const double d = std::sqrt(std::max(dx * dx + dy * dy + dz * dz, restraint_distance_floor));
    const double bin = d / sx.dr + 1.5;
    if (!(bin < static_cast<double>(sx.nr) + 1.0)) return;  // beyond the bins: reported by the profile
    const auto k = static_cast<std::size_t>(bin);
    const double fj = sx.formfactor(sx.atmindx(j), 1);
    vx[k] += dx * fj;
    vy[k] += dy * fj;
    vz[k] += dz * fj;
  });
  std::vector<std::size_t> marked;
  const double fi = sx.formfactor(ti, 1);
  for (std::size_t k = 2; k <= nr; ++k) {
    if (std::fabs(vx[k]) > restraint_bin_threshold || std::fabs(vy[k]) > restraint_bin_threshold ||
        std::fabs(vz[k]) > restraint_bin_threshold) {
      const double r = static_cast<double>(k - 1) * sx.dr;
      vx[k] *= fi / (r * r);
      vy[k] *= fi / (r * r);
      vz[k] *= fi / (r * r);
      marked.push_back(k);
    }
  }
  const std::vector<double> f = restraint_factors(sx, i_low, i_hi);
  for (int i_s = i_low; i_s <= i_hi; ++i_s) {
    const double s = sx.s(i_s);
    double bx = 0.0, by = 0.0, bz = 0.0;
    for (const std::size_t k : marked) {
      const double dk = restraint_difference(sx, s * (static_cast<double>(k - 1) * sx.dr));
      bx += vx[k] * dk;
      by += vy[k] * dk;
      bz += vz[k] * dk;
    }
    const double phi = deltai[i_s - 1] * f[static_cast<std::size_t>(i_s - i_low)] * std::exp(-restraint_damping * s * s);
    gx += phi * bx;
    gy += phi * by;
    gz += phi * bz;
  }
  const double c = restraint_prefactor(sx, i_low, i_hi);
  gx *= c;
  gy *= c;
  gz *= c;
}

std::vector<char> restraint_body_flags(int natm, const int* body, int body_natm)
{
  std::vector<char> flags(static_cast<std::size_t>(std::max(natm, 0)) + 1, 0);
  for (int k = 0; k < body_natm; ++k)
    if (body[k] >= 1 && body[k] <= natm) flags[static_cast<std::size_t>(body[k])] = 1;
  return flags;
}

// A contiguous copy of the scattering atoms (at most the entries held).
std::vector<int> restraint_atoms(const saxsdata& sx)
{
  const int n = sx.isaxsatm.allocated() ? std::min<int>(sx.nsaxsatm, sx.isaxsatm.extent()) : 0;
  return std::vector<int>(sx.isaxsatm.data(), sx.isaxsatm.data() + std::max(n, 0));
}

void restraint_unknown_space(const saxsdata& sx)
{
  log_routines::logout("\nsaxs_forces: unrecognized spaceflag: " + std::string(sx.spaceflag.padded()) +
                       " Bye, Bye... \n");
}

}  // namespace

double saxs_dist(double x1, double y1, double z1, double x2, double y2, double z2)
{
  return std::sqrt(std::max(saxs_distsq(x1, y1, z1, x2, y2, z2), restraint_distance_floor));
}

double saxs_distsq(double x1, double y1, double z1, double x2, double y2, double z2)
{
  return (x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1) + (z2 - z1) * (z2 - z1);
}

void selintersect(const model& mdl, std::span<const int> a, std::span<const int> b, std::span<int> out, int& nout,
                  std::span<logical> flags, int& ierr)
{
  ierr = 0;
  nout = 0;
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
    deltai[static_cast<std::size_t>(i - 1)] = w2 * residual;
  }
}

void saxs_chi_deriv(const saxsdata& sx, int i, double& gx, double& gy, double& gz, const double* x, const double* y,
                    const double* z, int /*natm*/, int nsaxsatm, const int* isaxsatm, int i_low, int i_hi,
                    const double* deltai, int& status)
{
  status = 0;
  restraint_reciprocal(sx, i, gx, gy, gz, x, y, z, nsaxsatm, isaxsatm, i_low, i_hi, deltai, nullptr);
}

void saxs_chi_deriv_rig(const saxsdata& sx, int i, double& gx, double& gy, double& gz, const double* x,
                        const double* y, const double* z, int natm, const int* body, int body_natm, int nsaxsatm,
                        const int* isaxsatm, int i_low, int i_hi, const double* deltai, int& status)
{
  status = 0;
  const std::vector<char> excluded = restraint_body_flags(natm, body, body_natm);
  restraint_reciprocal(sx, i, gx, gy, gz, x, y, z, nsaxsatm, isaxsatm, i_low, i_hi, deltai, &excluded);
}

void saxs_chi_real_deriv(const saxsdata& sx, int i, double& gx, double& gy, double& gz, const double* x,
                         const double* y, const double* z, int /*natm*/, int nsaxsatm, const int* isaxsatm, int i_low,
                         int i_hi, const double* deltai, int& status)
{
  status = 0;
  restraint_real(sx, i, gx, gy, gz, x, y, z, nsaxsatm, isaxsatm, i_low, i_hi, deltai, nullptr);
}

void saxs_chi_real_deriv_rig(const saxsdata& sx, int i, double& gx, double& gy, double& gz, const double* x,
                             const double* y, const double* z, int natm, const int* body, int body_natm, int nsaxsatm,
                             const int* isaxsatm, int i_low, int i_hi, const double* deltai, int& status)
{
  status = 0;
  const std::vector<char> excluded = restraint_body_flags(natm, body, body_natm);
  restraint_real(sx, i, gx, gy, gz, x, y, z, nsaxsatm, isaxsatm, i_low, i_hi, deltai, &excluded);
}

float saxs_score(energy_data& ed, bool deriv, model& mdl, const double* x, const double* y, const double* z,
                 const form_support::gradient& grad, double weight, int n_real, const energy_selection& sel,
                 int& ierr)
{
  constexpr std::string_view routine = "saxs_score";
  ierr = 0;
  if (weight == 0.0) return 0.0f;
  std::vector<saxsdata*> sets;
  for (const saxsdata_pt* node = ed.saxs_list; node != nullptr; node = node->next) sets.push_back(node->saxs);
  if (sets.empty()) return 0.0f;
  saxsdata& first = *sets.front();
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
      if (status != 0) ierr = 1;  // the histogram as it stands makes the profile
      saxs_pr2is(sx);
    }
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
      if (flag_of([&] { chi = saxs_chi(sx, i_low, i_hi); }) != 0) {
        ierr = 1;
        continue;
      }
      sx.chi = chi;
      energy += chi * sx.nsaxsatm * weight * restraint_energy_constant;
      contributes[static_cast<std::size_t>(k - 1)] = 1;
    }
  } else {
    int i_low = 1, i_hi = 0;
    saxs_bandpass2i(first, i_low, i_hi);
    double chi = std::nan("");
    int fit_status = 0;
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
    std::vector<double> gx(grad.dx, grad.dx + count), gy(grad.dy, grad.dy + count), gz(grad.dz, grad.dz + count);
    const double p = weight * restraint_energy_constant;
    const std::span<const int> selected(sel.inds.data(), static_cast<std::size_t>(std::max(sel.natm_sel, 0)));
    std::vector<int> receive(selected.size() + 1);
    std::vector<logical> flags(static_cast<std::size_t>(std::max(mdl.cd.natmtot, 0)));
    Array<double, 1> ones;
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
      int i_low = first_low, i_hi = first_hi;
      if (!mixture) saxs_bandpass2i(sx, i_low, i_hi);
      std::vector<double> deltai(static_cast<std::size_t>(std::max<int>(sx.maxns, i_hi)), 0.0);
      saxs_diffspec(sx, n, saxsintens, ones, i_low, i_hi, deltai, status);
      if (sx.mixflag && sx.use_offset) continue;  // no residual: no gradient
      const double prefactor = p * sx.nsaxsatm;
      const bool real = sx.spaceflag == "real";
      auto add_free = [&](int i) {
        if (i < 1 || i > n_real || sx.atmindx(i) == 0) return;
        double ax = 0.0, ay = 0.0, az = 0.0;
        int own = 0;
        if (real)
          saxs_chi_real_deriv(sx, i, ax, ay, az, x, y, z, n_real, static_cast<int>(atoms.size()), atoms.data(), i_low, i_hi,
                              deltai.data(), own);
        else
          saxs_chi_deriv(sx, i, ax, ay, az, x, y, z, n_real, static_cast<int>(atoms.size()), atoms.data(), i_low, i_hi, deltai.data(),
                         own);
        gx[static_cast<std::size_t>(i - 1)] += prefactor * ax;
        gy[static_cast<std::size_t>(i - 1)] += prefactor * ay;
        gz[static_cast<std::size_t>(i - 1)] += prefactor * az;
      };
      if (mdl.rigid_bodies == nullptr) {
        for (int r = 0; r < nreceive; ++r) add_free(receive[static_cast<std::size_t>(r)]);
        continue;
      }
      Array<std::int32_t, 1> free_atoms;
      memory_array::alloc1int(free_atoms, 1, std::max(mdl.cd.natmtot, 1), false, routine, "free_atoms");
      int nfree = 0, nselected = 0;
      if (flag_of([&] {
            rigid_body_routines::select_rigid_bodies(std::span<const int>(receive.data(), static_cast<std::size_t>(nreceive)),
                                                     mdl.cd.natm, mdl.cd.natmtot, mdl.rigid_bodies, free_atoms, nfree,
                                                     nselected);
          }) != 0)
        ierr = 1;
      for (int r = 1; r <= nfree; ++r) add_free(free_atoms(r));
      for (const rigid_body* body = mdl.rigid_bodies; body != nullptr; body = body->next) {
        if (!body->selected) continue;
        const int* members = body->indatm.data();
        for (int m = 1; m <= body->natm; ++m) {
          const int i = body->indatm(m);
          if (i < 1 || i > n_real || sx.atmindx(i) == 0) continue;
          double ax = 0.0, ay = 0.0, az = 0.0;
          int own = 0;
          if (real)
            saxs_chi_real_deriv_rig(sx, i, ax, ay, az, x, y, z, n_real, members, body->natm, sx.nsaxsatm,
                                    atoms.data(), i_low, i_hi, deltai.data(), own);
          else
            saxs_chi_deriv_rig(sx, i, ax, ay, az, x, y, z, n_real, members, body->natm, static_cast<int>(atoms.size()), atoms.data(),
                               i_low, i_hi, deltai.data(), own);
          gx[static_cast<std::size_t>(i - 1)] += prefactor * ax;
          gy[static_cast<std::size_t>(i - 1)] += prefactor * ay;
          gz[static_cast<std::size_t>(i - 1)] += prefactor * az;
        }
      }
    }
    for (std::size_t a = 0; a < count; ++a) {
      grad.dx[a] = static_cast<float>(gx[a]);
      grad.dy[a] = static_cast<float>(gy[a]);
      grad.dz[a] = static_cast<float>(gz[a]);
    }
  }
  return static_cast<float>(energy);
}

}  // namespace trv::saxs_routines
