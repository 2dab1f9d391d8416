// The SAXS set-up command (see ini_saxs_module.hpp).
#include "saxs/ini_saxs_module.hpp"

#include "modelio/selection_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "objects/memory_array.hpp"
#include "objects/memory_model.hpp"
#include "objects/memory_saxsdata.hpp"
#include "runtime/failure.hpp"
#include "runtime/format_fields.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "saxs/saxs_routines.hpp"
#include "saxs/saxs_text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace trv::ini_saxs_module {

namespace {

namespace ff = format_fields;
using log_routines::logout;

// The routine name passed to every allocation, message and log call in this file.
constexpr std::string_view routine = "ini_saxs";

// Rows 1..n that the representation writes, beyond the type count; 0 for
// an unknown representation.
int ini_rows_needed(const FixedText<600>& represtyp)
{
  // ini_refusal compares these counts with natomtyp: for example "heav" with natomtyp 12 is
  // refused because 12 < 13, while "heav" with natomtyp 13 passes.
  if (represtyp == "allh") return 9;
  if (represtyp == "heav") return 13;
  if (represtyp == "CA") return 20;
  return 0;
}

// The reason set-up cannot run, or "" when it can.
std::string ini_refusal(int nsel, const saxs_settings& in)
{
  // Copying into FixedText makes the representation and space comparisons below behave as they do
  // on the stored record.
  const FixedText<600> represtyp(in.represtyp);
  const FixedText<600> spaceflag(in.spaceflag);
  // Only a negative count is refused; nsel 0 passes and later gives arrays sized 1 and no
  // scattering atoms.
  if (nsel < 0) return " " + std::to_string(nsel) + " scattering atoms";
  if (in.ns < 1) return " " + std::to_string(in.ns) + " s points";
  // An unknown representation gives need 0 and skips this test; ini_form_factors reports it later,
  // after the record has changed.
  if (const int need = ini_rows_needed(represtyp); need > 0 && in.natomtyp < need)
    return " natomtyp " + std::to_string(in.natomtyp) + " is below the " + std::to_string(need) + " rows of represtyp " +
           std::string(represtyp.view());
  // Writing !(dr > 0.0) also refuses a NaN bin width, which a plain dr <= 0.0 test would let
  // through.
  if (spaceflag == "real" && (in.nr < 1 || !(in.dr > 0.0)))
    return " the P(r) of nr " + std::to_string(in.nr) + " and dr " + saxs_text::free_number(in.dr) + " has no bins";
  // This is the same reach as in ini_tables; for example s_max 0.5, nr 100 and dr 1.0 give 25000
  // entries, far below the limit.
  if (in.use_lookup && in.s_max * 500.0 * in.nr * in.dr >= static_cast<double>(std::numeric_limits<std::int32_t>::max() - 1))
    return " the lookup tables would exceed 2^31 entries";
  return {};
}

void ini_tables(saxsdata& sx)
{
  // 500 is 1/lookup_step for the step of 0.002 that ini_saxs sets, so the table covers arguments
  // up to s_max * nr * dr.
  const double reach = sx.s_max * 500.0 * sx.nr * sx.dr;
  // Keeps at least one entry when reach rounds down to 0.
  const int n_tab = std::max(static_cast<int>(reach) + 1, 1);
  // Reads s_max, nr, dr and lookup_step, so ini_saxs must set these on sx before calling here.
  sx.use_lookup = true;
  memory_array::alloc1real8(sx.sinc_lookup, 1, n_tab, true, routine, "sinc_lookup");
  memory_array::alloc1real8(sx.cos_lookup, 1, n_tab, true, routine, "cos_lookup");
  logout("ini_saxs: use_lookup = True");
  logout("          using lookup tables for sinc and cos");
  // Entry 1 is the argument x = 0, where sinc and cos both equal 1, so it is set directly instead
  // of being computed.
  sx.sinc_lookup(1) = 1.0;
  sx.cos_lookup(1) = 1.0;
  for (int i = 2; i <= n_tab; ++i) {
    const double x = (i - 1) * sx.lookup_step;
    sx.sinc_lookup(i) = algebra_routines::sinc(x);
    sx.cos_lookup(i) = std::cos(x);
  }
}

// Only turns flags on; a false input leaves whatever value sx already held.
void ini_switches(saxsdata& sx, const saxs_settings& in)
{
  if (in.use_offset) {
    sx.use_offset = true;
    logout("ini_saxs: use_offset = True");
    logout("          allow for additive const in experimental data");
  }
  if (in.use_rolloff) {
    sx.use_rolloff = true;
    logout("ini_saxs: use_rolloff= True");
    logout("          allow for Gaussian rolloff - make sure you have ");
    logout("          libsaxs, which is NOT part of tarvesse ");
  }
  if (in.use_conv) {
    sx.use_conv = true;
    logout("ini_saxs: use_conv= True - convolute with nitrogen formfactor");
  }
  if (in.mixflag) {
    sx.mixflag = true;
    logout("ini_saxs: mixflag = True");
    logout("      more than one conformation simultaneously");
    logout("      make sure that set in FIRST saxsstructure");
  }
}

// Needs the s grid filled first, because saxs_freqweight reads sx.s(1..ns); ini_saxs fills it just
// before the call.
void ini_weights(saxsdata& sx, const saxs_settings& in)
{
  const FixedText<600> wswitch(in.wswitch);
  if (wswitch == "unity") {
    sx.wswitch = wswitch;
    sx.s_hybrid = 0.0;
    logout("ini_saxs: wswitch = <unity> ");
    logout("          using w(s) = 1 for all s");
  } else if (wswitch == "sq") {
    sx.wswitch = wswitch;
    sx.s_hybrid = 0.0;
    logout("ini_saxs: wswitch = <sq>");
    logout("          using w(s) = s^2\n");
  } else if (wswitch == "hybrid") {
    sx.wswitch = wswitch;
    sx.s_hybrid = in.s_hybrid;
    logout("ini_saxs: wswitch = <hybrid>");
    logout("          using w(s) = " + ff::fixed(sx.s_hybrid * sx.s_hybrid, 8, 5) + " for s < " +
           ff::fixed(sx.s_hybrid, 8, 5) + ", otherwise s^2");
  } else {
    sx.wswitch = std::string_view("unity");
    sx.s_hybrid = 0.0;
    logout("ini_saxs: unknown wswitch");
    logout("          using w(s) = 1");
  }
  // Passes the padded name; saxs_freqweight trims it before comparing.
  saxs_routines::saxs_freqweight(sx.w_s, sx.s, sx.wswitch.padded(), sx.s_hybrid, sx);
}

// Reads the form factors; 1 for an unknown representation or a file that
// could not be read.
int ini_form_factors(saxsdata& sx)
{
  // The reader is chosen before formfactor is allocated, so an unknown representation returns 1
  // without allocating.
  int (*reader)(saxsdata&) = nullptr;
  if (sx.represtyp == "CA") {
    logout("ini_saxs: represtyp = <CA>");
    logout("          reduced representation - make sure ");
    logout("          that only CA or CB atoms are used");
    reader = saxs_routines::saxs_formca;
  } else if (sx.represtyp == "allh") {
    logout("ini_saxs: represtyp = <allh>");
    logout("          All hydrogen mode");
    reader = saxs_routines::saxs_formallatm;
  } else if (sx.represtyp == "heav") {
    logout("ini_saxs: represtyp = <heav>");
    logout("          Heavy atom mode");
    reader = saxs_routines::saxs_formheavatm;
  } else {
    logout("ini_saxs: unrecognized restyp");
    logout("          choose <CA>, <allh>, or <heav>\n");
    logout("---- STOPPED in ini_saxs -------");
    return 1;
  }
  // Rows run 1..natomtyp+1 so that saxs_formca can zero row natomtyp+1. Columns run to maxns, but
  // the readers fill only 1..ns. The readers use sx.rho_solv and sx.s, so both must be set first.
  memory_array::alloc2real8(sx.formfactor, 1, sx.natomtyp + 1, 1, sx.maxns, true, routine, "formfactor");
  return reader(sx);
}

// An unknown flag falls back to "reciprocal" without setting ierr. Only "real" allocates p_r.
void ini_space(saxsdata& sx, std::string_view spaceflag)
{
  sx.spaceflag = spaceflag;
  if (sx.spaceflag == "reciprocal") {
    logout("ini_saxs: spaceflag=<reciprocal>");
    logout("          compute I(s) in reciprocal space");
  } else if (sx.spaceflag == "real") {
    logout("ini_saxs: spaceflag=<real>");
    logout("          compute I(s) in real space via P(r)");
    memory_array::alloc1real8(sx.p_r, 1, sx.nr, true, routine, "p_r");
    logout("          dr= " + ff::fixed(sx.dr, 8, 6) + ", nr= " + ff::integer(sx.nr, 8));
    // For example, dr 0.5 and nr 201 log a maximum diameter of 0.5 * 200 = 100.
    logout(ff::blanks(7) + "=> max Diameter = " + ff::fixed(sx.dr * (sx.nr - 1), 10, 4));
  } else {
    logout("ini_saxs: unrecognized spaceflag");
    logout("          choose <reciprocal> or <real> ");
    logout("          set to <reciprocal> ");
    sx.spaceflag = std::string_view("reciprocal");
  }
}

// atmindx is indexed by model atom number, not by selection position, and unpicked atoms keep
// their allocated values. The loop stops at natm or at the size of picked, whichever is smaller.
void ini_atom_types(saxsdata& sx, const model& mdl, const std::vector<logical>& picked)
{
  const int natm = mdl.cd.natm;
  memory_array::alloc1int(sx.atmindx, 1, std::max(natm, 1), true, routine, "atmindx");
  for (int a = 1; a <= natm && a <= static_cast<int>(picked.size()); ++a) {
    if (!picked[static_cast<std::size_t>(a - 1)]) continue;
    const FixedText<4>& name = mdl.cd.atmnam(a);
    const int residue = mdl.cd.iresatm(a);
    // A residue number outside 1..nres gives type 0: saxs_assignformfactorca maps 0 to 21, and in
    // the heavy-atom table ff_is never matches 0.
    const int type = residue >= 1 && residue <= mdl.seq.nres ? mdl.seq.irestyp(residue) : 0;
    // The all-atom representation looks only at the first character of the padded atom name.
    if (sx.represtyp == "CA") sx.atmindx(a) = saxs_routines::saxs_assignformfactorca(type);
    else if (sx.represtyp == "allh") sx.atmindx(a) = saxs_routines::saxs_assformfac_allat(name.padded()[0]);
    else sx.atmindx(a) = saxs_routines::saxs_assformfac_heavat(name.padded(), type);
  }
}

}  // namespace

void ini_saxs(saxsdata& sx, model& mdl, const int* isel, int nsel, const saxs_settings& in, int& ierr)
{
  ierr = 0;
  // A refusal returns before any field of sx is written.
  if (const std::string why = ini_refusal(nsel, in); !why.empty()) {
    io_routines::wrtmsg(989, routine, {.S = {why}});
    ierr = 1;
    return;
  }
  // 1-2: the scattering atoms and their flags.
  sx.nsaxsatm = nsel;
  memory_array::alloc1int(sx.isaxsatm, 1, std::max(nsel, 1), true, routine, "isaxsatm");
  // A null isel is treated as an empty selection, even when nsel is positive.
  const std::span<const int> atoms(isel, static_cast<std::size_t>(isel ? nsel : 0));
  for (int k = 1; k <= static_cast<int>(atoms.size()); ++k) sx.isaxsatm(k) = atoms[static_cast<std::size_t>(k - 1)];
  // picked is sized by natmtot, while ini_atom_types walks atoms only up to natm.
  std::vector<logical> picked(static_cast<std::size_t>(std::max(mdl.cd.natmtot, 0)));
  // A failing selection sets ierr 1, but set-up continues, with picked left as the call left it.
  try {
    selection_routines::selection_set_picatm(mdl, atoms, picked);
  } catch (const Failure&) {
    ierr = 1;
  }
  // 3-6: grid ends and band.
  sx.lookup_step = 0.002;
  sx.nlookup = 500;
  // The profile arrays hold at least ns points, even when maxs is smaller.
  sx.maxns = std::max(in.maxs, in.ns);
  sx.s_min = in.s_min;
  sx.s_max = in.s_max;
  logout("\n");
  // A low-pass limit above s_max is cut to s_max.
  if (in.s_hi <= sx.s_max) {
    sx.s_hi = in.s_hi;
    logout(ff::blanks(7) + "ini_saxs: specified low-pass:  s_hi=" + ff::fixed(sx.s_hi, 6, 4));
  } else {
    saxs_text::log_free({"ini_saxs: specified low-pass > maxs! - set s_hi = maxs = ", sx.s_max});
    sx.s_hi = sx.s_max;
  }
  // A negative s_low, or one below s_min, is raised to s_min; for example s_low -0.1 with s_min
  // 0.01 becomes 0.01.
  if (in.s_low < sx.s_min || in.s_low < 0.0) {
    logout("ini_saxs: impossible choice of s_low - set s_low = s_min");
    logout(ff::blanks(7) + "      specified s_low=" + ff::fixed(in.s_low, 6, 4) + " s_min=" + ff::fixed(sx.s_min, 6, 4));
    logout(ff::blanks(7) + "      set s_low=" + ff::fixed(sx.s_min, 6, 4));
    sx.s_low = sx.s_min;
  } else {
    sx.s_low = in.s_low;
    logout("ini_saxs: specified hi-pass: s_low=" + ff::fixed(sx.s_low, 6, 4));
  }
  logout("############ sampling parameters #################");
  logout(" s_min = " + ff::fixed(sx.s_min, 6, 4) + ", s_max = " + ff::fixed(sx.s_max, 6, 4));
  logout(" s_low = " + ff::fixed(sx.s_low, 6, 4) + ", s_hi = " + ff::fixed(sx.s_hi, 6, 4));
  logout("#################################################");
  // 7-8: sizes and arrays.
  sx.ns = in.ns;
  sx.natomtyp = in.natomtyp;
  sx.dr = in.dr;
  sx.nr = in.nr;
  sx.dr_exp = in.dr_exp;
  sx.nr_exp = in.nr_exp;
  // Grid spacing: for example ns 11 over s from 0 to 0.5 gives ds 0.05.
  sx.ds = (sx.s_max - sx.s_min) / (sx.ns - 1);
  sx.represtyp = in.represtyp;
  sx.formfactor_file = in.formfactor_file;
  memory_array::alloc1real8(sx.intensity, 1, sx.maxns, true, routine, "intensity");
  memory_array::alloc1real8(sx.s, 1, sx.maxns, true, routine, "s");
  memory_array::alloc1real8(sx.w_s, 1, sx.maxns, true, routine, "w_s");
  // The measured profile follows the grid too, so that a fit before any
  // profile is read meets zeros rather than a shorter array.
  memory_array::alloc1real8(sx.int_exp, 1, sx.maxns, true, routine, "int_exp");
  memory_array::alloc1real8(sx.sigma_exp, 1, sx.maxns, true, routine, "sigma_exp");
  // 9-10: tables and switches.
  if (in.use_lookup) {
    ini_tables(sx);
  } else {
    sx.use_lookup = false;
    logout("ini_saxs: use_lookup = False");
    logout("          no lookup tables used");
  }
  ini_switches(sx, in);
  // Checked after the switches are copied, so sx keeps both flags set when this returns with ierr
  // 1.
  if (in.mixflag && in.use_offset) {
    logout("ini_saxs: use_offset AND mixflag does not work\n");
    ierr = 1;
    return;
  }
  // 11-13: grid, weights, solvent.
  sx.s(1) = sx.s_min;
  // Fills s(i) = s_min + (i-1) ds for i = 1..ns; entries above ns up to maxns are not written
  // here.
  for (int i = 2; i <= sx.ns; ++i) sx.s(i) = sx.s(i - 1) + sx.ds;
  memory_saxsdata::set_table_grid(sx);
  ini_weights(sx, in);
  sx.rho_solv = in.rho_solv;
  logout("ini_saxs: rho_solv = " + ff::fixed(sx.rho_solv, 8, 6));
  logout("          electron density of solvent in e/A^3\n");
  // 14: form factors.
  if (ini_form_factors(sx) != 0) {
    ierr = 1;
    return;
  }
  // 15-17: space, atom types, smoothing.
  ini_space(sx, in.spaceflag);
  // Uses sx.represtyp stored above to choose which type assignment each atom gets.
  ini_atom_types(sx, mdl, picked);
  sx.pr_smooth = in.smooth_pr;
  if (in.smooth_pr) logout("ini_saxs: smoothing of p_r according to s_max= " + ff::fixed(sx.s_max, 8, 6));
}

}  // namespace trv::ini_saxs_module
