// The distance-distribution command: the model's binned P(r) (real space
// only), brought onto the sampling of the measured P(r) (copied when the
// spacings agree within 0.001, else rebinned and optionally smoothed with
// a Gaussian of full width 2 pi / s_max) and written to a P(r) file unless
// the name is "None".
//
// A grid without points (nr_exp < 1) or smoothing without a positive
// s_max is refused (989) before p_r is computed. Without a measured P(r)
// grid (r_exp shorter than nr_exp or not increasing) the grid
// (i - 1) dr_exp is made first.
#pragma once

#include <string_view>

namespace trv {
struct model;
struct saxsdata;
}  // namespace trv

namespace trv::saxs_pr_module {

void saxs_pr(model& mdl, saxsdata& sx, std::string_view file, int& ierr);

}  // namespace trv::saxs_pr_module
