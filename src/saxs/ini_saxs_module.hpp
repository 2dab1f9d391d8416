// The SAXS set-up command: fixes the s grid and its band, the frequency
// weights, the scattering atoms and their form-factor rows (read from the
// form-factor file for one of the representations "CA", "allh", "heav"),
// the sinc and cosine tables and the switches of a `saxsdata`.
//
// Requests that cannot be set up (a negative atom count, no s point, fewer
// form-factor rows than the representation writes, a "real" P(r) without
// bins or with a bin width that is not positive) are refused with message
// 989 and ierr 1 before the record changes. A form-factor file that cannot
// be read completes steps up to the form factors and gives ierr 1.
#pragma once

#include <string_view>

namespace trv {
struct model;
struct saxsdata;
}  // namespace trv

namespace trv::ini_saxs_module {

struct saxs_settings {
  double s_min = 0.0;
  double s_max = 0.0;
  int maxs = 0;
  int ns = 0;
  int natomtyp = 0;
  std::string_view represtyp;
  std::string_view formfactor_file;
  std::string_view wswitch;
  double s_hybrid = 0.0;
  double s_low = 0.0;
  double s_hi = 0.0;
  std::string_view spaceflag;
  double rho_solv = 0.0;
  bool use_lookup = false;
  int nr = 0;
  double dr = 0.0;
  int nr_exp = 0;
  double dr_exp = 0.0;
  bool use_offset = false;
  bool use_rolloff = false;
  bool use_conv = false;
  bool mixflag = false;
  bool smooth_pr = false;
};

// isel holds nsel 1-based model atom numbers.
void ini_saxs(saxsdata& sx, model& mdl, const int* isel, int nsel, const saxs_settings& in, int& ierr);

}  // namespace trv::ini_saxs_module
