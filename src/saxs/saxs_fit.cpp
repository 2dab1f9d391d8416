// The roll-off fitting layer (see saxs_fit.hpp).
#include "saxs/saxs_fit.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace trv::saxs_fit {

namespace {

thread_local double fit_rho_solv = static_cast<double>(0.334f);
thread_local bool fit_converged_flag = true;

// The linear part of the fit for a fixed roll-off: c (and o) of least
// squares with weights v over the model m; false when it is singular.
struct fit_linear {
  double c = 0.0;
  double o = 0.0;
};

bool fit_solve_linear(const std::vector<double>& v, const std::vector<double>& m, const std::vector<double>& e,
                      bool with_offset, fit_linear& out)
{
  double sv = 0.0, sm = 0.0, se = 0.0, smm = 0.0, sme = 0.0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    sv += v[i];
    sm += v[i] * m[i];
    se += v[i] * e[i];
    smm += v[i] * m[i] * m[i];
    sme += v[i] * m[i] * e[i];
  }
  if (!with_offset) {
    if (smm == 0.0) return false;
    out.c = sme / smm;
    out.o = 0.0;
    return true;
  }
  // c m - o = e in least squares: [smm -sm; -sm sv] (c, o) = (sme, -se).
  const double det = smm * sv - sm * sm;
  if (det == 0.0) return false;
  out.c = (sme * sv - sm * se) / det;
  out.o = (sm * sme - smm * se) / det;
  return true;
}

struct fit_problem {
  std::vector<double> w, v, e, ci, s2;  // weight, weight^2, E, C(s) I(s), s^2 over the band
  bool with_offset = false;
};

// Residuals r = w (E + o - c R C I) at roll-off (a, b) with the linear
// part solved; the sum of squares, or infinity when singular.
double fit_cost(const fit_problem& p, double a, double b, fit_linear& lin, std::vector<double>& m,
                std::vector<double>& r)
{
  const std::size_t n = p.w.size();
  m.resize(n);
  r.resize(n);
  for (std::size_t i = 0; i < n; ++i) m[i] = p.ci[i] * (1.0 - b * std::exp(-a * p.s2[i]));
  if (!fit_solve_linear(p.v, m, p.e, p.with_offset, lin)) return std::numeric_limits<double>::infinity();
  double cost = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    r[i] = p.w[i] * (p.e[i] + lin.o - lin.c * m[i]);
    cost += r[i] * r[i];
  }
  return cost;
}

void fit_clamp(double& a, double& b)
{
  a = std::max(a, 0.0);
  b = std::clamp(b, 0.0, 1.0 - 1e-12);
}

struct fit_outcome {
  double a = 0.0, b = 0.0, cost = 0.0;
  fit_linear lin;
  bool converged = false;
};

// Levenberg-Marquardt on (a, b) from one start.
fit_outcome fit_from(const fit_problem& p, double a, double b)
{
  fit_clamp(a, b);
  const std::size_t n = p.w.size();
  fit_outcome out;
  fit_linear& lin = out.lin;
  std::vector<double> m, r, m_try, r_try;
  double cost = fit_cost(p, a, b, lin, m, r);
  bool settled = !std::isfinite(cost) || cost == 0.0;
  double lambda = 1e-3;
  std::vector<double> ja(n), jb(n);
  for (int iter = 0; iter < 500 && std::isfinite(cost) && cost > 0.0; ++iter) {
    // Jacobian of the residuals in a and b at the current linear part,
    // projected off the columns of the linear unknowns.
    for (std::size_t i = 0; i < n; ++i) {
      const double ex = std::exp(-a * p.s2[i]);
      ja[i] = -p.w[i] * lin.c * p.ci[i] * b * p.s2[i] * ex;
      jb[i] = p.w[i] * lin.c * p.ci[i] * ex;
    }
    for (std::vector<double>* col : {&ja, &jb}) {
      // Least-squares fit of the column by w m (and w for the offset).
      double g11 = 0.0, g12 = 0.0, g22 = 0.0, h1 = 0.0, h2 = 0.0;
      for (std::size_t i = 0; i < n; ++i) {
        const double u1 = p.w[i] * m[i], u2 = p.w[i];
        g11 += u1 * u1;
        g12 += u1 * u2;
        g22 += u2 * u2;
        h1 += u1 * (*col)[i];
        h2 += u2 * (*col)[i];
      }
      double k1 = 0.0, k2 = 0.0;
      if (p.with_offset) {
        const double det = g11 * g22 - g12 * g12;
        if (det != 0.0) {
          k1 = (h1 * g22 - h2 * g12) / det;
          k2 = (g11 * h2 - g12 * h1) / det;
        }
      } else if (g11 != 0.0) {
        k1 = h1 / g11;
      }
      for (std::size_t i = 0; i < n; ++i) (*col)[i] -= k1 * p.w[i] * m[i] + k2 * p.w[i];
    }
    double aa = 0.0, ab = 0.0, bb = 0.0, ga = 0.0, gb = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      aa += ja[i] * ja[i];
      ab += ja[i] * jb[i];
      bb += jb[i] * jb[i];
      ga += ja[i] * r[i];
      gb += jb[i] * r[i];
    }
    bool improved = false;
    for (int tries = 0; tries < 30 && !improved; ++tries) {
      const double m11 = aa * (1.0 + lambda) + 1e-300, m22 = bb * (1.0 + lambda) + 1e-300;
      const double det = m11 * m22 - ab * ab;
      if (det == 0.0 || !std::isfinite(det)) {
        lambda *= 10.0;
        continue;
      }
      double a_try = a - (m22 * ga - ab * gb) / det;
      double b_try = b - (m11 * gb - ab * ga) / det;
      fit_clamp(a_try, b_try);
      fit_linear lin_try;
      const double c_try = fit_cost(p, a_try, b_try, lin_try, m_try, r_try);
      if (c_try < cost) {
        const bool tiny = cost - c_try <= 1e-15 * cost && std::fabs(a_try - a) <= 1e-14 * std::fabs(a) &&
                          std::fabs(b_try - b) <= 1e-14 * std::fabs(b);
        a = a_try;
        b = b_try;
        lin = lin_try;
        m.swap(m_try);
        r.swap(r_try);
        cost = c_try;
        lambda = std::max(lambda / 10.0, 1e-12);
        improved = true;
        if (tiny || cost == 0.0) {
          settled = true;
          iter = 1 << 20;
        }
      } else {
        lambda *= 10.0;
      }
    }
    if (!improved) {
      settled = true;  // no step lowers the cost: a minimum to rounding
      break;
    }
  }
  out.a = a;
  out.b = b;
  out.cost = cost;
  // At the top of b only the product c b a is determined and c runs off.
  out.converged = settled && std::isfinite(cost) && std::isfinite(lin.c) && b < 1.0 - 1e-9;
  return out;
}

}  // namespace

void set_solvent_density(double rho_solv) { fit_rho_solv = rho_solv; }
void set_fit_converged(bool converged) { fit_converged_flag = converged; }
bool fit_converged() { return fit_converged_flag; }
double solvent_density() { return fit_rho_solv; }

double nitrogen_factor(double s, double rho_solv)
{
  constexpr double divisor = static_cast<double>(39.47842f);
  const double u = s * s / divisor;
  const double fn = static_cast<double>(12.2126f) * std::exp(-static_cast<double>(0.0057f) * u) +
                    static_cast<double>(3.1322f) * std::exp(-static_cast<double>(9.8933f) * u) +
                    static_cast<double>(2.0125f) * std::exp(-static_cast<double>(28.9975f) * u) +
                    static_cast<double>(1.1663f) * std::exp(-static_cast<double>(0.5826f) * u) -
                    static_cast<double>(11.529f);
  const double k = 1.0 / (static_cast<double>(6.9946f) - static_cast<double>(2.49f) * rho_solv);
  return k * fn - static_cast<double>(2.49f) * rho_solv * std::exp(-static_cast<double>(0.1461918f) * s * s);
}

fit_function& fitter()
{
  static fit_function f = &rolloff_fit;
  return f;
}

void rolloff_fit(double* intensity, double* int_exp, double* w_s, double* /*sigma_exp*/, double* s,
                 std::int32_t* ns, std::int32_t* i_low, std::int32_t* i_hi, double* scale, double* rolloff_a,
                 double* rolloff_b, double* offset, std::int32_t* use_offset, std::int32_t* use_conv)
{
  const bool with_offset = (*use_offset & 1) != 0;
  const bool conv = (*use_conv & 1) != 0;
  const double rho = fit_rho_solv;
  const int lo = std::max(*i_low, 1);
  const int hi = std::min(*i_hi, *ns);
  fit_problem p;
  p.with_offset = with_offset;
  for (int i = lo; i <= hi; ++i) {
    const double w = w_s[i - 1];
    const double c_s = conv ? nitrogen_factor(s[i - 1], rho) : 1.0;
    p.w.push_back(w);
    p.v.push_back(w * w);
    p.e.push_back(int_exp[i - 1]);
    p.ci.push_back(c_s * intensity[i - 1]);
    p.s2.push_back(s[i - 1] * s[i - 1]);
  }
  double a = *rolloff_a;
  double b = *rolloff_b;
  if (b == 0.0) b = 1e-3;
  fit_clamp(a, b);
  fit_outcome best = fit_from(p, a, b);
  if (a == 0.0 || !best.converged) {
    // At a = 0 the roll-off is flat in s and b cannot be told from the
    // scale: also start from roll-offs spread over the band's s^2.
    double s2_max = 0.0;
    for (double s2 : p.s2) s2_max = std::max(s2_max, s2);
    if (s2_max > 0.0)
      for (double k : {0.5, 2.0, 8.0})
        for (double b0 : {0.1, 0.5}) {
          const fit_outcome o = fit_from(p, k / s2_max, b0);
          if (o.converged && (!best.converged || o.cost < best.cost)) best = o;
        }
  }
  fit_converged_flag = best.converged;
  if (!best.converged) return;  // no fit: the arguments stay as they came
  const fit_linear& lin = best.lin;
  a = best.a;
  b = best.b;
  *scale = lin.c;
  *rolloff_a = a;
  *rolloff_b = b;
  if (with_offset) *offset = lin.o;
  for (int i = 1; i <= *ns; ++i) {
    const double c_s = conv ? nitrogen_factor(s[i - 1], rho) : 1.0;
    intensity[i - 1] = lin.c * (1.0 - b * std::exp(-a * s[i - 1] * s[i - 1])) * c_s * intensity[i - 1];
  }
}

}  // namespace trv::saxs_fit
