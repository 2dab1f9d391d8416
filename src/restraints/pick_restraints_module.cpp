// Picking restraints (see pick_restraints_module.hpp).
#include "restraints/pick_restraints_module.hpp"

#include "modelio/check_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "restraints/restraint_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"

#include <cstddef>
#include <vector>

namespace trv::pick_restraints_module {

namespace rr = restraint_routines;

namespace {

constexpr int form_multi_gaussian = 4, form_cosine = 7;

}  // namespace

bool is_restraint_strong_enough(int form, int modality, std::span<const float> params, float cutoff)
{
  // An undefined cut-off passes every form before any parameter is read.
  if (algebra_routines::undefined_r(cutoff)) return true;
  const auto param = [&](int k) { return params[static_cast<std::size_t>(k - 1)]; };
  const int npar = static_cast<int>(params.size());
  switch (form) {
  case 1:
  case 2:
  case 3:
    // Forms 1 to 3 pass when parameter 2 is below the cut-off; with fewer than two parameters they
    // pass.
    return npar < 2 || param(2) < cutoff;
  case form_multi_gaussian: {
    // Parameters 2m+1..3m are the deviations; e.g. modality 2 tests parameters 5 and 6, and too
    // few parameters pass.
    if (modality < 1 || npar < 3 * modality) return true;
    for (int k = 2 * modality + 1; k <= 3 * modality; ++k) {
      if (param(k) < cutoff) return true;
    }
    return false;
  }
  case form_cosine:
    // Unlike the other forms, cosines pass when parameter 2 exceeds the cut-off.
    return npar < 2 || cutoff < param(2);
  default:
    return true;
  }
}

bool csrrng(std::span<const int> atoms, std::span<const int> residue_of_atom, int natm_model, int first, int last)
{
  // Tested before the atom bounds, so a lone out-of-range atom passes without failing.
  if (atoms.size() == 1) return true;
  if (atoms.empty()) return false;
  for (const int a : atoms) {
    if (a < 1 || a > natm_model) io_routines::wrtmsg_fail(299, "csrrng", {.I = {a, natm_model}});
  }
  const auto res = [&](int a) { return residue_of_atom[static_cast<std::size_t>(a - 1)]; };
  // Every pair is tried; three atoms test (1,2), (1,3) and (2,3) until one lies in range.
  for (std::size_t p = 0; p + 1 < atoms.size(); ++p) {
    for (std::size_t q = p + 1; q < atoms.size(); ++q) {
      if (rr::covalent_dist_pept_sign(res(atoms[p]), res(atoms[q]), false, first, last)) return true;
    }
  }
  return false;
}

bool csrsel(const restraints& rsr, int i, std::span<const logical> selected, const pick_criteria& crit)
{
  const int* block = &rsr.itcsr(rsr.ispec(i));
  const int form = block[rr::word_form - 1], modality = block[rr::word_modality - 1];
  const int group = block[rr::word_group - 1], natm = block[rr::word_natm - 1], npar = block[rr::word_npar - 1];
  // Non-positive counts give empty spans, so pcsr and indatm are not indexed.
  const std::span<const float> params(npar > 0 ? &rsr.pcsr(rsr.ipcsr(i)) : nullptr,
                                      static_cast<std::size_t>(npar > 0 ? npar : 0));
  const std::span<const int> atoms(natm > 0 ? &rsr.indatm(rsr.iatm(i)) : nullptr,
                                   static_cast<std::size_t>(natm > 0 ? natm : 0));

  // A group without a cut-off (outside the vector) is not filtered.
  const bool has_cutoff = group >= 1 && group <= static_cast<int>(crit.filter.size());
  if (has_cutoff &&
      !is_restraint_strong_enough(form, modality, params, crit.filter[static_cast<std::size_t>(group - 1)])) {
    return false;
  }
  if (!csrrng(atoms, crit.residue_of_atom, crit.natm_model, rsr.span_range[0], rsr.span_range[1])) return false;
  const int s = rr::nselat(atoms, selected, crit.natm_model);
  // A restraint passes when all its atoms are selected, or when at least min_selected are.
  return s == natm || s >= crit.min_selected;
}

void pick_restraints(int nselected, std::span<const logical> selected, restraints& rsr, const pick_criteria& crit)
{
  if (check_routines::chk_model(nselected, crit.natm_model, "pick_restraints") != 0) fail();

  // Flags indexed by restraint number 1..ncsr; out-of-range or repeated entries of the old list
  // are dropped or merged.
  std::vector<char> was_picked(static_cast<std::size_t>(rsr.ncsr) + 1, 0);
  for (int k = 1; k <= rsr.npick; ++k) {
    const int r = rsr.indcsr(k);
    if (r >= 1 && r <= rsr.ncsr) was_picked[static_cast<std::size_t>(r)] = 1;
  }
  // The new list is never longer than the restraints scanned so far, so it
  // is rebuilt in place.
  rsr.npick = 0;
  for (int i = 1; i <= rsr.ncsr; ++i) {
    // Previously picked restraints skip csrsel and stay picked whatever their strength, span or
    // selection.
    if (was_picked[static_cast<std::size_t>(i)] || csrsel(rsr, i, selected, crit)) rsr.indcsr(++rsr.npick) = i;
  }

  io_routines::wrtmsg(612, "pick_restraints", {.I = {nselected, rsr.npick}});
  if (rsr.npick == 0) io_routines::wrtmsg(613, "pick_restraints");
}

}  // namespace trv::pick_restraints_module
