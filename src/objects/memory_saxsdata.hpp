// A small-angle scattering set-up: the grid of scattering vectors s with
// their weights, computed and experimental intensities and pair-distance
// distributions P(r), form factors per atom type, sinc and cosine lookup
// tables, the fit results and the text settings that choose the mode.
//
// A new record has every s-indexed array of one element, P(r) of 5000,
// the experimental P(r) arrays of 300 and lookup tables of 100; the SAXS
// set-up command sets the real sizes. Reals are 64-bit; the defaults 0.1
// and 0.334 are the 64-bit widenings of their 32-bit forms.
#pragma once

#include "objects/array.hpp"
#include "runtime/fixed_text.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

namespace trv {

struct saxsdata {
  std::int32_t ns = 0;                      // s points in use
  std::int32_t maxns = 1;                   // size of the s-indexed arrays
  std::int32_t natomtyp = 1;                // form-factor atom types
  std::int32_t reserved_count = 1;          // kept as created
  double s_max = 1.0;
  double s_min = 0.0;
  double ds = 0.0;                          // (s_max - s_min) / (ns - 1)
  double s_low = 0.0;                       // fitting band (high-pass end)
  double s_hi = 0.0;                        // fitting band (low-pass end)
  double s_hybrid = 0.0;                    // switch point of "hybrid" weighting
  double norm = 1.0;                        // set when experimental intensities are read
  double scale = 1.0;                       // fitted scale
  double offset = 0.0;                      // fitted additive offset
  double fit_par1 = 0.0;                    // roll-off fit parameters
  double fit_par2 = 0.0;
  double chi = 0.0;
  double rho_solv = static_cast<double>(0.334f);  // solvent electron density
  double dr = static_cast<double>(0.1f);    // r step of the computed P(r)
  double dr_exp = 1.0;                      // r step of the experimental P(r)
  std::int32_t nr_exp = 300;                // size of the experimental P(r) arrays
  std::int32_t nlookup = 100;               // lookup-table entries per unit of s r
  double lookup_step = static_cast<double>(0.1f);
  Array<std::int32_t, 1> atmindx;           // form-factor row of each model atom (0: none)
  Array<double, 1> s;                       // (maxns)
  Array<double, 1> w_s;                     // (maxns)
  Array<double, 1> intensity;               // (maxns)
  Array<double, 1> p_r;                     // (nr)
  Array<double, 2> formfactor;              // (natomtyp, maxns)
  Array<std::int32_t, 1> isaxsatm;          // (nsaxsatm) scattering atoms, 1-based, caller's order
  std::int32_t nsaxsatm = 1;
  std::int32_t nr = 5000;                   // size of p_r
  Array<double, 1> int_exp;                 // (maxns)
  Array<double, 1> sigma_exp;               // (maxns)
  Array<double, 1> p_r_exp;                 // (nr_exp)
  Array<double, 1> r_exp;                   // (nr_exp)
  Array<double, 1> p_r_sig;                 // (nr_exp)
  Array<double, 1> p_r_resamp;              // (nr_exp)
  logical use_lookup = true;
  logical use_offset;
  logical use_rolloff;
  logical use_conv;
  logical mixflag;
  logical pr_smooth;
  Array<double, 1> sinc_lookup;             // sinc((i - 1) lookup_step)
  Array<double, 1> cos_lookup;              // cos((i - 1) lookup_step)
  saxsdata* prev = nullptr;
  saxsdata* next = nullptr;
  FixedText<600> reserved_text = std::string_view("reciprocal");  // kept as created
  FixedText<600> spaceflag = std::string_view("reciprocal");      // "reciprocal" or "real"
  FixedText<600> represtyp;                                       // "CA", "allh" or "heav"
  FixedText<600> wswitch = std::string_view("unity");             // "unity", "sq" or "hybrid"
  FixedText<600> formfactor_file;
};
static_assert(std::is_standard_layout_v<saxsdata>);
static_assert(offsetof(saxsdata, s_max) == 16 && offsetof(saxsdata, atmindx) == 152);
static_assert(offsetof(saxsdata, use_lookup) == 1120 && offsetof(saxsdata, reserved_text) == 1304);

namespace memory_saxsdata {

// A new set-up with its arrays sized, on the live list; refuses to run
// before start-up.
void new_saxsdata(saxsdata*& out);
// Unlinks, releases what dealloc_saxsdata releases and the record.
void free_saxsdata(saxsdata* sx);
// The creation values (the live-list links stay), then alloc_saxsdata.
void init_saxsdata(saxsdata& sx);
// Sizes every array but atmindx to its size member, keeping contents.
void alloc_saxsdata(saxsdata& sx);
// Releases the fifteen arrays (and forgets the table grid); scalars and
// texts stay.
void dealloc_saxsdata(saxsdata& sx);
// The s grid (points 1..ns) that the set-up's per-point tables (form
// factors, weights) were made for. A measured file replaces the record's
// grid, so the set-up command records it here, beside the record (whose
// public layout has no room for it); init and dealloc forget it. Empty
// when the record was not set up by that command.
void set_table_grid(const saxsdata& sx);
std::vector<double> table_grid(const saxsdata& sx);
// Bytes of all live records from `head` on (164 each plus the arrays); row
// at level 2 or more.
std::int64_t mem1saxsdata(const saxsdata* head, std::string_view row, int level);

}  // namespace memory_saxsdata
}  // namespace trv
