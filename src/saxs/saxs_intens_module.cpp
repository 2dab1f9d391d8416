// The SAXS intensity and chi commands (see saxs_intens_module.hpp).
#include "saxs/saxs_intens_module.hpp"

#include "objects/memory_array.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/memory_model.hpp"
#include "objects/memory_saxsdata.hpp"
#include "runtime/failure.hpp"
#include "runtime/format_fields.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/trv_file.hpp"
#include "saxs/saxs_coordinates.hpp"
#include "saxs/saxs_routines.hpp"
#include "saxs/saxs_text.hpp"

#include <string>
#include <vector>

namespace trv {

namespace {

namespace ff = format_fields;

// Produces a data set's model SAXS profile from the model's coordinates, either through
// saxs_computepr and saxs_pr2is when spaceflag is "real" or through the direct saxs_computeis when
// it is "reciprocal", and builds two commands on it. saxs_intens may fit a scale over the band
// from saxs_bandpass2i with weights w_s squared, then writes s and the profile to a file, adding
// the measured intensity when fitting. saxs_chifun gathers the energy data's SAXS list and
// recomputes each profile unless transfer_is is set. It then computes chi per set, or jointly for
// a mixture whose sets share ns and maxns, and stores the scale factors back into the sets.
// Failures come back as ierr 1.
bool intens_known_space(const saxsdata& sx) { return sx.spaceflag == "reciprocal" || sx.spaceflag == "real"; }

void intens_unknown_space(const saxsdata& sx)
{
  const std::string text =
      "\nsaxs_intens: unrecognized spaceflag: " + std::string(sx.spaceflag.padded()) + "\n Bye, Bye... ";
  saxs_text::log_free({std::string_view(text)});
}

// The model profile of one data set from the model's coordinates; ierr 1
// after 596 or 705.
void intens_profile(saxsdata& sx, const model& mdl, int& ierr)
{
  const saxs_coordinates::double_coordinates& xyz = saxs_coordinates::of(mdl);
  // Copies the selected atom indices; a negative nsaxsatm gives an empty list rather than a
  // negative length.
  const std::vector<int> atoms(sx.isaxsatm.data(), sx.isaxsatm.data() + std::max(sx.nsaxsatm, 0));
  const int natm = mdl.cd.natm;
  // Both callers in this file check the flag first, so any other value reaching here is
  // "reciprocal" and takes the direct Debye sum.
  if (sx.spaceflag == "real") {
    saxs_routines::saxs_computepr(sx, xyz.x.data(), xyz.y.data(), xyz.z.data(), natm, sx.nsaxsatm, atoms.data(), ierr);
    // saxs_pr2is reads p_r, which is left partly binned when saxs_computepr stops with an error,
    // so the transform runs only on success.
    if (ierr == 0) saxs_routines::saxs_pr2is(sx);
  } else {
    saxs_routines::saxs_computeis(sx, xyz.x.data(), xyz.y.data(), xyz.z.data(), natm, sx.nsaxsatm, atoms.data(), ierr);
  }
}

}  // namespace

namespace saxs_intens_module {

void saxs_intens(model& mdl, saxsdata& sx, std::string_view file, bool fit, int& ierr)
{
  ierr = 0;
  if (!intens_known_space(sx)) {
    intens_unknown_space(sx);
    ierr = 1;
    return;
  }
  intens_profile(sx, mdl, ierr);
  if (ierr != 0) return;
  if (fit) {
    int i_low = 1, i_hi = 0;
    saxs_routines::saxs_bandpass2i(sx, i_low, i_hi);
    // Sized to i_hi so the 1-based index i maps to i - 1, and weights below i_low stay 0; e.g.
    // w_s(i) = 0.5 gives v = 0.25.
    std::vector<double> v(static_cast<std::size_t>(std::max(i_hi, 0)), 0.0);
    double v_sum = 0.0;
    for (int i = i_low; i <= i_hi; ++i) {
      v[static_cast<std::size_t>(i - 1)] = sx.w_s(i) * sx.w_s(i);
      v_sum += v[static_cast<std::size_t>(i - 1)];
    }
    // flag_of turns a failure inside the scale fit into a nonzero flag, and the command returns
    // before any file is opened.
    if (flag_of([&] { sx.scale = saxs_routines::saxs_scale(sx, v, v_sum, i_low, i_hi); }) != 0) {
      ierr = 1;
      return;
    }
  }
  trv_file* fh = nullptr;
  try {
    fh = openf_(file, "w");
  } catch (const Failure&) {
    ierr = 1;
    return;
  }
  try {
    io_routines::writelinef(fh, "#" + ff::blanks(1) + ff::text("nmesh=", 7) + ff::integer(sx.ns, 7) +
                                    ff::text("meshdens=", 10) + ff::fixed(sx.ds, 14, 7));
    for (int i = 1; i <= sx.ns; ++i) {
      if (!fit) {
        io_routines::writelinef(fh, ff::fixed(sx.s(i), 22, 5) + ff::fixed(sx.intensity(i), 22, 5));
      } else {
        // With use_offset the measured column carries the fitted offset; e.g. int_exp 10 with
        // offset -0.4 is written as 9.6.
        const double measured = sx.use_offset ? sx.int_exp(i) + sx.offset : sx.int_exp(i);
        io_routines::writelinef(fh, ff::fixed(sx.s(i), 7, 4) + ff::blanks(2) + ff::fixed(sx.intensity(i), 22, 5) +
                                        ff::blanks(2) + ff::fixed(measured, 22, 5));
      }
    }
  } catch (const Failure&) {
    ierr = 1;
  }
  // Reached after a write failure too, so an opened handle is always closed, with ierr passed to
  // the close.
  closef_(fh, ierr);
}

}  // namespace saxs_intens_module

namespace saxs_chifun_module {

void saxs_chifun(energy_data& ed, model& mdl, bool transfer_is, int& ierr)
{
  constexpr std::string_view routine = "saxs_chifun";
  ierr = 0;
  std::vector<saxsdata*> sets;
  // Copies the linked list into a vector so the sets can be indexed by position k - 1 below.
  for (const saxsdata_pt* node = ed.saxs_list; node != nullptr; node = node->next) sets.push_back(node->saxs);
  if (sets.empty()) {
    io_routines::wrtmsg(989, routine, {.S = {" the SAXS list of the energy data is empty"}});
    ierr = 1;
    return;
  }
  saxsdata& first = *sets.front();
  // Only the first set's mixflag decides between the joint path and the per-set path.
  const bool mixture = first.mixflag;
  if (mixture) {
    for (const saxsdata* sx : sets) {
      if (sx->ns != first.ns || sx->maxns != first.maxns) {
        io_routines::wrtmsg(989, routine, {.S = {" the data sets of a mixture differ in ns or maxs"}});
        ierr = 1;
        return;
      }
    }
  }
  const int n = static_cast<int>(sets.size());
  Array<double, 2> saxsintens;
  Array<double, 1> scalefacs;
  // One row per set and one column per s point; the extent is at least 1 even when maxns is 0.
  memory_array::alloc2real8(saxsintens, 1, n, 1, std::max<int>(first.maxns, 1), false, routine, "saxsintens");
  memory_array::alloc1real8(scalefacs, 1, n, false, routine, "scalefacs");
  if (!transfer_is) {
    for (saxsdata* sx : sets) {
      // An unrecognised flag stops the command at once, even though earlier sets' profiles were
      // already recomputed.
      if (!intens_known_space(*sx)) {
        intens_unknown_space(*sx);
        ierr = 1;
        return;
      }
      int status = 0;
      intens_profile(*sx, mdl, status);
      // A failed profile marks ierr, but the remaining sets are still computed.
      if (status != 0) ierr = 1;
    }
  } else {
    log_routines::logout("transfer_is = True - do not calculate I(s) again");
  }
  if (mixture) {
    for (int k = 1; k <= n; ++k)
      for (int i = 1; i <= first.maxns; ++i) saxsintens(k, i) = sets[static_cast<std::size_t>(k - 1)]->intensity(i);
    int i_low = 1, i_hi = 0;
    // The fit band and the starting chi come from the first set, which stands for the whole
    // mixture.
    saxs_routines::saxs_bandpass2i(first, i_low, i_hi);
    double chi = first.chi;
    int fit_status = 0;
    saxs_routines::saxs_chi_mix(chi, first, i_low, i_hi, n, saxsintens, scalefacs, fit_status);
    if (fit_status != 0) ierr = 1;
    // A refused fit changes nothing; with use_offset the unfitted factors
    // (zeros) and the chi of the unscaled rows are stored.
    if (fit_status == 0 || first.use_offset) {
      for (int k = 1; k <= n; ++k) sets[static_cast<std::size_t>(k - 1)]->scale = scalefacs(k);
      first.chi = chi;
    }
  } else {
    for (saxsdata* sx : sets) {
      int i_low = 1, i_hi = 0;
      saxs_routines::saxs_bandpass2i(*sx, i_low, i_hi);
      double chi = 0.0;
      // Each set keeps its own band; a failed chi leaves that set's chi unchanged, and the loop
      // moves on to the next set.
      if (flag_of([&] { chi = saxs_routines::saxs_chi(*sx, i_low, i_hi); }) != 0) {
        ierr = 1;
        continue;
      }
      sx->chi = chi;
    }
  }
}

}  // namespace saxs_chifun_module

}  // namespace trv
