// The distance-distribution command and P(r) resampling (see
// saxs_pr_module.hpp and saxs_routines.hpp).
#include "saxs/saxs_pr_module.hpp"

#include "objects/memory_array.hpp"
#include "objects/memory_model.hpp"
#include "objects/memory_saxsdata.hpp"
#include "runtime/failure.hpp"
#include "runtime/format_fields.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/string_routines.hpp"
#include "runtime/trv_file.hpp"
#include "saxs/saxs_coordinates.hpp"
#include "saxs/saxs_routines.hpp"
#include "saxs/saxs_text.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace trv {

namespace saxs_routines {

// Brings the model's fine P(r) bins (spacing dr) onto the measured grid. saxs_pr computes p_r,
// then either copies it bin for bin or calls saxs_resample_pr. That routine adds each fine bin k >
// 1 into the current output bin until (k - 1) dr passes the bin's upper edge r_out(j) + h/2, then
// opens the next bin, and may finally hand the result to saxs_1dconvolve. The convolution spreads
// every element above a small threshold over a truncated, normalised Gaussian kernel, writing into
// a scratch vector that then replaces the input. pr_has_grid decides whether the measured r grid
// can serve as r_out or whether a uniform grid is built first.
void saxs_resample_pr(const saxsdata& sx, double h, int n, double* out, const double* r_out, int& ierr)
{
  ierr = 0;
  if (h < sx.dr) {
    saxs_text::log_free({"sample_dr is smaller than dr in ini_saxs!\n"});
    ierr = 1;
    return;
  }
  // Trace with dr 0.5, h 2 and r_out 0, 2, 4: at k 2, r = 0.5 exceeds the edge 0, so out[1] opens
  // with edge 3; r 1.0 through 3.0 add into it; at r 3.5, out[2] opens with edge 5. out[0] and
  // p_r(1) are never touched here.
  int j = 1;
  double edge = 0.0;
  for (int k = 2; k <= sx.nr; ++k) {
    const double r = (k - 1) * sx.dr;
    if (r <= edge) {
      out[j - 1] += sx.p_r(k);
    } else {
      ++j;
      // Once n output bins are filled, the remaining fine bins are dropped and the function
      // returns at once.
      if (j > n) return;
      out[j - 1] = sx.p_r(k);
      edge = r_out[j - 1] + h / 2.0;
    }
  }
  if (!sx.pr_smooth) {
    log_routines::logout("no smoothing");
    return;
  }
  log_routines::logout("smoothing");
  saxs_1dconvolve(out, n, sx.dr_exp, static_cast<double>(6.2831854820251465) / sx.s_max);
}

void saxs_1dconvolve(double* a, int n, double dx, double w)
{
  constexpr std::string_view routine = "saxs_1dconvolve";
  log_routines::logout("saxs_1dconcolve");
  // Converts the full width at half maximum w into the Gaussian sigma.
  const double sigma = w / static_cast<double>(2.35482f);
  // Offsets beyond n - 1 never meet an element: cap before converting.
  const double reach = std::min(4.0 * sigma / dx, static_cast<double>(std::max(n - 1, 0)));
  // E.g. w 1 and dx 0.5: sigma is about 0.425 and 4 sigma / dx about 3.4, so c = 3 and the kernel
  // has 7 taps covering offsets -1.5 to 1.5.
  const int c = static_cast<int>(std::round(reach));
  const int nk = 2 * c + 1;
  Array<double, 1> kernel;
  memory_array::alloc1real8(kernel, 1, nk, false, routine, "kernel");
  constexpr double root_two_pi = 2.5066283095076436;
  for (int j = 1; j <= nk; ++j) {
    const double u = (j - c - 1) * dx;
    kernel(j) = std::exp(-(u * u) / (2.0 * sigma * sigma)) / (sigma * root_two_pi);
  }
  std::vector<double> t(static_cast<std::size_t>(std::max(n, 0)), 0.0);
  const double threshold = static_cast<double>(1.2e-7f);
  // The loop starts at element 2 and skips values not above about 1.2e-7, NaN included, so element
  // 1 only receives spread from its neighbours.
  for (int i = 2; i <= n; ++i) {
    if (!(a[i - 1] > threshold)) continue;
    for (int m = std::max(1, i - c); m <= std::min(n, i + c); ++m) t[static_cast<std::size_t>(m - 1)] += a[i - 1] * kernel(m - i + c + 1);
  }
  std::copy(t.begin(), t.end(), a);
}

}  // namespace saxs_routines

namespace saxs_pr_module {

namespace {

namespace ff = format_fields;

// True when r_exp holds a grid of nr_exp increasing points.
bool pr_has_grid(const saxsdata& sx)
{
  // The grid must start at index 1, cover nr_exp points and rise strictly; otherwise a uniform one
  // replaces it.
  if (!sx.r_exp.allocated() || sx.r_exp.lbound() != 1 || sx.r_exp.ubound() < sx.nr_exp) return false;
  for (int i = 2; i <= sx.nr_exp; ++i)
    if (!(sx.r_exp(i) > sx.r_exp(i - 1))) return false;
  return true;
}

}  // namespace

void saxs_pr(model& mdl, saxsdata& sx, std::string_view file, int& ierr)
{
  constexpr std::string_view routine = "saxs_pr";
  ierr = 0;
  if (sx.spaceflag == "reciprocal") {
    // The substr keeps the first 39 characters, which drops the trailing newline; this case
    // returns with ierr 0 and computes nothing.
    log_routines::logout(std::string("change spaceflag to <real> in ini_saxs!\n").substr(0, 39));
    return;
  }
  if (sx.spaceflag != "real") {
    const std::string text =
        "\nsaxs_intens: unrecognized spaceflag: " + std::string(sx.spaceflag.padded()) + "\n Bye, Bye... ";
    saxs_text::log_free({std::string_view(text)});
    ierr = 1;
    return;
  }
  const bool equal = std::fabs(sx.dr - sx.dr_exp) <= static_cast<double>(0.001f);
  if (sx.nr_exp < 1) {
    io_routines::wrtmsg(989, routine, {.S = {" the P(r) grid has no point (nr_exp below 1)"}});
    ierr = 1;
    return;
  }
  // Smoothing happens only on the rebinning path, so a missing s_max matters only when the
  // spacings differ.
  if (!equal && sx.pr_smooth && !(sx.s_max > 0.0)) {
    io_routines::wrtmsg(989, routine, {.S = {" smoothing needs a positive s_max"}});
    ierr = 1;
    return;
  }
  const saxs_coordinates::double_coordinates& xyz = saxs_coordinates::of(mdl);
  // Never reads past the allocated index array, even when nsaxsatm is larger.
  const int held = sx.isaxsatm.allocated() ? std::min<int>(sx.nsaxsatm, sx.isaxsatm.extent()) : 0;
  const std::vector<int> atoms(sx.isaxsatm.data(), sx.isaxsatm.data() + std::max(held, 0));
  saxs_routines::saxs_computepr(sx, xyz.x.data(), xyz.y.data(), xyz.z.data(), mdl.cd.natm,
                                static_cast<int>(atoms.size()), atoms.data(), ierr);
  if (ierr != 0) return;
  memory_array::alloc1real8(sx.p_r_resamp, 1, sx.nr_exp, true, routine, "p_r_resamp");
  if (equal) {
    sx.p_r_resamp(1) = 0.0;
    // Bin 1, which holds the self terms, is set to 0, and measured points beyond the model's nr
    // bins get 0.
    for (int k = 2; k <= sx.nr_exp; ++k) sx.p_r_resamp(k) = k <= sx.nr ? sx.p_r(k) : 0.0;
  } else {
    if (!pr_has_grid(sx)) {
      log_routines::logout("saxs_pr: no experimental p_r read -");
      log_routines::logout(" allocating p_r_exp and r_exp");
      memory_array::alloc1real8(sx.p_r_exp, 1, sx.nr_exp, true, routine, "p_r_exp");
      memory_array::alloc1real8(sx.r_exp, 1, sx.nr_exp, true, routine, "r_exp");
      for (int i = 1; i <= sx.nr_exp; ++i) sx.r_exp(i) = (i - 1) * sx.dr_exp;
    }
    saxs_routines::saxs_resample_pr(sx, sx.dr_exp, sx.nr_exp, sx.p_r_resamp.data(), sx.r_exp.data(), ierr);
    if (ierr != 0) return;
  }
  // p_r_resamp is still computed when the name is "None" after trailing blanks are trimmed; only
  // the file is skipped.
  if (rtrim_blanks(file) == "None") return;
  trv_file* fh = nullptr;
  try {
    fh = openf_(file, "w");
  } catch (const Failure&) {
    ierr = 1;
    return;
  }
  try {
    io_routines::writelinef(fh, "#" + ff::blanks(1) + ff::text("r_max=", 6) +
                                    ff::fixed(sx.dr_exp * (sx.nr_exp - 1), 14, 3) + ff::text(" sample_dr=", 11) +
                                    ff::fixed(sx.dr_exp, 8, 5));
    for (int i = 1; i <= sx.nr_exp; ++i)
      io_routines::writelinef(fh, ff::fixed((i - 1) * sx.dr_exp, 22, 5) + ff::blanks(2) +
                                      ff::fixed(sx.p_r_resamp(i), 22, 5));
  } catch (const Failure&) {
    ierr = 1;
  }
  closef_(fh, ierr);
}

}  // namespace saxs_pr_module

}  // namespace trv
