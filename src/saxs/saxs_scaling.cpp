// Band, scale factors and chi of SAXS profiles (see saxs_routines.hpp).
#include "saxs/saxs_routines.hpp"

#include "numerics/algebra_routines.hpp"
#include "objects/memory_array.hpp"
#include "objects/memory_saxsdata.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "saxs/saxs_fit.hpp"
#include "saxs/saxs_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace trv::saxs_routines {

namespace {

// Every refusal raised inside saxs_scale is reported under this name, including when saxs_chi
// reaches it.
constexpr std::string_view no_fit_routine = "saxs_scale";

// Message 990 with the reason, written through the failing writer; the function never returns, so
// the caller's later steps, and any change they would make to sx, never happen.
[[noreturn]] void scale_refuse(std::string_view routine, std::string_view why)
{
  io_routines::wrtmsg_fail(990, routine, {.S = {why}});
}

// A contiguous view of a record array for the fitting layer: the array's
// own storage, or a copy that is written back when the view ends.
class contiguous_doubles {
public:
  // A stride other than one double (the stride counts bytes) means the elements are not adjacent,
  // so the extent's values are copied from lbound on; an adjacent array is handed over as it is.
  explicit contiguous_doubles(Array<double, 1>& a) : array_(a)
  {
    if (a.dim[0].stride != static_cast<std::int64_t>(sizeof(double))) {
      copy_.resize(static_cast<std::size_t>(a.extent()));
      for (std::int32_t i = 0; i < a.extent(); ++i) copy_[static_cast<std::size_t>(i)] = a(a.lbound() + i);
      copied_ = true;
    }
  }
  // Writing the copy back is how the fitter's changes to intensity and the other arrays reach the
  // record.
  ~contiguous_doubles()
  {
    if (copied_)
      for (std::int32_t i = 0; i < array_.extent(); ++i) array_(array_.lbound() + i) = copy_[static_cast<std::size_t>(i)];
  }
  // Copying is disabled so that no two views write the same copy back.
  contiguous_doubles(const contiguous_doubles&) = delete;
  contiguous_doubles& operator=(const contiguous_doubles&) = delete;
  double* get() { return copied_ ? copy_.data() : array_.data(); }

private:
  Array<double, 1>& array_;
  std::vector<double> copy_;
  bool copied_ = false;
};

// Message 923 when the measured profile's grid is not the one the set-up's
// per-point tables (form factors, weights) were made for: the fit would pair
// values of different s. Points within a quarter step of the set-up's are
// taken as the same (files carry rounded s); no interpolation.
bool grid_matches(const saxsdata& sx, std::string_view routine)
{
  const std::vector<double> made = memory_saxsdata::table_grid(sx);
  if (made.empty()) return true;  // not set up by the set-up command
  const int n = static_cast<int>(made.size());
  const int ns = std::min<int>(sx.ns, sx.s.ubound());
  // step is the mean spacing of the set-up's grid; for example, 51 points from 0 to 0.5 give 0.01,
  // so a point matches within 0.0025 plus 1e-6 of its size.
  const double step = n > 1 ? std::fabs(made.back() - made.front()) / (n - 1) : 0.0;
  // Both the declared ns and the count clamped to the array's bound must equal the set-up's count,
  // so an array shorter than ns never matches.
  bool same = ns == n && sx.ns == n;
  for (int i = 1; same && i <= n; ++i)
    same = std::fabs(sx.s(i) - made[static_cast<std::size_t>(i - 1)]) <=
           0.25 * step + 1e-6 * std::fabs(made[static_cast<std::size_t>(i - 1)]);
  if (same) return true;
  // The measured ends are for the message only, and are 0 when the grid is empty.
  const double first = ns >= 1 ? sx.s(1) : 0.0, last = ns >= 1 ? sx.s(ns) : 0.0;
  io_routines::wrtmsg(923, routine, {.I = {sx.ns, n},
                                      .R = {static_cast<float>(first), static_cast<float>(last),
                                            static_cast<float>(made.front()), static_cast<float>(made.back())}});
  return false;
}

void scale_offset_lines()
{
  log_routines::logout("saxs_scale_mix: offset not implemented for mixtures");
  log_routines::logout("                choose offset=False in ini_saxs \n");
}

}  // namespace

// i_hi is the first point strictly above s_hi, capped at ns. For s = 0.1, 0.2, 0.3, 0.4 and s_hi =
// 0.25, i_hi is 3 (s = 0.3). A grid never passing s_hi gives ns. i_low is the first point at or
// above s_low, else 1, so i_low > i_hi can come back and is refused by the fits.
void saxs_bandpass2i(const saxsdata& sx, int& i_low, int& i_hi)
{
  const int last = std::min<int>(sx.maxns, sx.s.ubound());
  i_hi = 0;
  for (int i = 1; i <= last; ++i) {
    if (sx.s(i) > sx.s_hi) {
      i_hi = i;
      break;
    }
  }
  if (i_hi == 0 || i_hi > sx.ns) i_hi = sx.ns;
  i_low = 1;
  for (int i = 1; i <= last; ++i) {
    if (sx.s(i) >= sx.s_low) {
      i_low = i;
      break;
    }
  }
}

double saxs_scale(saxsdata& sx, std::span<const double> v, double v_sum, int i_low, int i_hi)
{
  if (!grid_matches(sx, no_fit_routine)) fail();
  if (i_hi < i_low) scale_refuse(no_fit_routine, " the band of s points is empty");
  double s_i = 0.0, s_e = 0.0, s_ie = 0.0, s_ii = 0.0;
  for (int i = i_low; i <= i_hi; ++i) {
    const double w = v[static_cast<std::size_t>(i - 1)];
    const double inten = sx.intensity(i);
    const double e = sx.int_exp(i);
    s_i += w * inten;
    s_e += w * e;
    s_ie += w * inten * e;
    s_ii += w * inten * inten;
  }
  if (s_ii == 0.0) scale_refuse(no_fit_routine, " the model profile is zero over the band");
  double c = 0.0;
  // The fitter writes sx.offset through its pointer, so the value on entry is kept to be restored
  // when the fit fails.
  const double offset_in = sx.offset;
  if (sx.use_offset) {
    const double denominator = v_sum - s_i * s_i / s_ii;
    if (denominator == 0.0) scale_refuse(no_fit_routine, " the offset is undetermined over the band");
    const double o = ((s_ie / s_ii) * s_i - s_e) / denominator;
    sx.offset = o;
    c = (s_ie + s_i * o) / s_ii;
  } else {
    c = s_ie / s_ii;
  }
  // With roll-off, the fitter gets c by address and the function returns c as the fitter leaves
  // it. The intensity is not multiplied here.
  if (sx.use_rolloff) {
    saxs_fit::set_solvent_density(sx.rho_solv);
    // The fitter takes raw pointers, so each array goes through a view whose copy, if one was
    // made, is written back when this block ends.
    contiguous_doubles intensity(sx.intensity), int_exp(sx.int_exp), w_s(sx.w_s), sigma(sx.sigma_exp), s(sx.s);
    // The fitter takes addresses of 32-bit integers, so the counts and the bits of the two
    // switches are copied into locals.
    std::int32_t ns = sx.ns, lo = i_low, hi = i_hi;
    std::int32_t use_offset = sx.use_offset.bits, use_conv = sx.use_conv.bits;
    // The flag is set before the call, so only the fitter's own report can clear it.
    saxs_fit::set_fit_converged(true);
    saxs_fit::fitter()(intensity.get(), int_exp.get(), w_s.get(), sigma.get(), s.get(), &ns, &lo, &hi, &c,
                       &sx.fit_par1, &sx.fit_par2, &sx.offset, &use_offset, &use_conv);
    if (!saxs_fit::fit_converged()) {
      sx.offset = offset_in;
      scale_refuse(no_fit_routine, " the roll-off fit does not converge");
    }
    return c;
  }
  // The whole profile 1..ns is scaled, not only the band, so later readers of intensity see it on
  // the measured scale.
  for (int i = 1; i <= sx.ns; ++i) sx.intensity(i) *= c;
  return c;
}

// chi = sum of w^2 (E + o - c I)^2 over the sum of w^2 sigma^2 over the band. With w = sigma = 1
// at two points and residuals of 1, chi = 2/2 = 1. The errors are checked before scaling, so a
// refusal leaves scale and intensity as they were.
double saxs_chi(saxsdata& sx, int i_low, int i_hi)
{
  constexpr std::string_view routine = "saxs_chi";
  if (i_hi < i_low) scale_refuse(routine, " the band of s points is empty");
  // t is indexed by i - 1 up to i_hi, so entries below i_low stay 0 and are never read.
  std::vector<double> t(static_cast<std::size_t>(std::max(i_hi, 0)), 0.0);
  double w_sum = 0.0, norm = 0.0;
  for (int i = i_low; i <= i_hi; ++i) {
    const double w = sx.w_s(i);
    t[static_cast<std::size_t>(i - 1)] = w * w;
    w_sum += w * w;
    norm += (w * sx.sigma_exp(i)) * (w * sx.sigma_exp(i));
  }
  if (norm == 0.0) scale_refuse(routine, " the weighted errors are zero over the band");
  sx.scale = saxs_scale(sx, t, w_sum, i_low, i_hi);
  const double o = sx.use_offset ? sx.offset : 0.0;
  double sum = 0.0;
  // intensity has already been scaled, by saxs_scale or by the fitter, so the residual uses the
  // fitted profile.
  for (int i = i_low; i <= i_hi; ++i) {
    const double d = sx.int_exp(i) + o - sx.intensity(i);
    sum += t[static_cast<std::size_t>(i - 1)] * d * d;
  }
  return sum / norm;
}

// Normal equations A f = b with A(l,k) = sum of w S_k S_l and b_k = sum of w E S_k. Only the lower
// triangle is accumulated and is then mirrored.
void saxs_scale_mix(const saxsdata& first, Array<double, 2>& saxsintens, int n, Array<double, 1>& scalefacs,
                    std::span<const double> v, int i_low, int i_hi, int& ierr)
{
  constexpr std::string_view routine = "saxs_scale_mix";
  ierr = 0;
  if (first.use_offset) {
    scale_offset_lines();
    ierr = 1;
    return;
  }
  const auto un = static_cast<std::size_t>(n);
  std::vector<double> b(un, 0.0), a_mat(un * un, 0.0);
  auto a_at = [&](int l, int k) -> double& { return a_mat[static_cast<std::size_t>(l - 1) * un + static_cast<std::size_t>(k - 1)]; };
  for (int i = i_low; i <= i_hi; ++i) {
    const double w = v[static_cast<std::size_t>(i - 1)];
    for (int k = 1; k <= n; ++k) {
      b[static_cast<std::size_t>(k - 1)] += w * first.int_exp(i) * saxsintens(k, i);
      for (int l = k; l <= n; ++l) a_at(l, k) += w * saxsintens(k, i) * saxsintens(l, i);
    }
  }
  for (int k = 1; k <= n; ++k)
    for (int l = k + 1; l <= n; ++l) a_at(k, l) = a_at(l, k);
  // A is divided by A(1,1) before solving, and the solution is divided by it again. With n = 0 or
  // a zero first row, nothing is solved and nothing changes.
  const double a = n >= 1 ? a_at(1, 1) : 0.0;
  if (a == 0.0) {
    io_routines::wrtmsg(990, routine, {.S = {" the first profile is zero over the band"}});
    ierr = 1;
    return;
  }
  for (double& x : a_mat) x /= a;
  std::vector<double> factors(un, 0.0);
  // For two profiles, Cramer's rule gives the factors. A negative factor is set to 0 and the other
  // profile is fitted alone, b/A with the normalisation undone. c1 is checked first.
  if (n == 2) {
    const double det = a_at(1, 1) * a_at(2, 2) - a_at(1, 2) * a_at(1, 2);
    if (det == 0.0) {
      io_routines::wrtmsg(990, routine, {.S = {" the two profiles are proportional over the band"}});
      ierr = 1;
      return;
    }
    const double c1 = (a_at(2, 2) * b[0] - a_at(1, 2) * b[1]) / det / a;
    const double c2 = (a_at(1, 1) * b[1] - a_at(1, 2) * b[0]) / det / a;
    if (c1 < 0.0) factors = {0.0, b[1] / a_at(2, 2) / a};
    else if (c2 < 0.0) factors = {b[0] / a_at(1, 1) / a, 0.0};
    else factors = {c1, c2};
    saxs_text::log_free({"scalefacs(1)=", factors[0]});
    saxs_text::log_free({"scalefacs(2)=", factors[1]});
  } else {
    // Larger mixtures are inverted in single precision by minv2. A failure there gives ierr 1 and
    // leaves the rows and factors unchanged.
    std::vector<float> single(a_mat.begin(), a_mat.end());
    try {
      algebra_routines::minv2(single.data(), n, n);
    } catch (const Failure&) {
      ierr = 1;
      return;
    }
    for (int k = 1; k <= n; ++k) {
      double sum = 0.0;
      for (int l = 1; l <= n; ++l)
        sum += static_cast<double>(single[static_cast<std::size_t>(l - 1) * un + static_cast<std::size_t>(k - 1)]) *
               b[static_cast<std::size_t>(l - 1)];
      factors[static_cast<std::size_t>(k - 1)] = sum / a;
    }
  }
  // The factors are stored and applied over 1..ns of the first set, as saxs_scale does for one
  // profile.
  for (int k = 1; k <= n; ++k) {
    scalefacs(k) = factors[static_cast<std::size_t>(k - 1)];
    for (int i = 1; i <= first.ns; ++i) saxsintens(k, i) *= scalefacs(k);
  }
}

void saxs_chi_mix(double& chi, const saxsdata& first, int i_low, int i_hi, int n, Array<double, 2>& saxsintens,
                  Array<double, 1>& scalefacs, int& ierr)
{
  constexpr std::string_view routine = "saxs_chi_mix";
  ierr = 0;
  if (!grid_matches(first, routine)) {
    ierr = 1;
    return;
  }
  if (i_hi < i_low) {
    io_routines::wrtmsg(990, routine, {.S = {" the band of s points is empty"}});
    ierr = 1;
    return;
  }
  // The weights are the squares of the first set's w_s, as in saxs_chi, and the norm uses the
  // first set's errors.
  std::vector<double> t(static_cast<std::size_t>(i_hi), 0.0);
  double norm = 0.0;
  for (int i = i_low; i <= i_hi; ++i) {
    const double w = first.w_s(i);
    t[static_cast<std::size_t>(i - 1)] = w * w;
    norm += (w * first.sigma_exp(i)) * (w * first.sigma_exp(i));
  }
  if (norm == 0.0) {
    io_routines::wrtmsg(990, routine, {.S = {" the weighted errors are zero over the band"}});
    ierr = 1;
    return;
  }
  if (first.use_offset) {
    scale_offset_lines();
    ierr = 1;
  } else {
    saxs_scale_mix(first, saxsintens, n, scalefacs, t, i_low, i_hi, ierr);
    if (ierr != 0) return;
  }
  // The model is the sum of the scaled rows, so chi has the same form as in saxs_chi, without an
  // offset.
  double sum = 0.0;
  for (int i = i_low; i <= i_hi; ++i) {
    double model = 0.0;
    for (int k = 1; k <= n; ++k) model += saxsintens(k, i);
    const double d = first.int_exp(i) - model;
    sum += t[static_cast<std::size_t>(i - 1)] * d * d;
  }
  chi = sum / norm;
}

}  // namespace trv::saxs_routines
