// Picking restraints: rebuilding a restraint set's picked list from the
// restraints that are strong enough for their physical group, span a
// residue separation inside the set's span range and have enough atoms in
// the energy selection. Restraints picked before stay picked.
#pragma once

#include "objects/array.hpp"
#include "objects/memory_restraints.hpp"

#include <span>

namespace trv::pick_restraints_module {

// What a pick keeps. filter holds one strength cut-off per physical group
// (group g at index g - 1); an undefined value (algebra_routines::
// undefined_r) switches the strength test off for its group, and a group
// outside 1..filter.size() has no cut-off. residue_of_atom holds the
// residue of each of the natm_model atoms. A restraint with some atoms
// outside the selection needs at least min_selected selected atoms.
struct pick_criteria {
  std::span<const float> filter;
  std::span<const int> residue_of_atom;
  int natm_model = 0;
  int min_selected = 0;
};

// Rebuilds rsr's picked list in increasing restraint order, each restraint
// once: the restraints picked before and every restraint that passes
// csrsel, with the residue span range rsr.span_range. `selected` holds one
// entry per model atom, nselected of them true. Writes message 612 (the
// selected-atom count, the picked count) and 613 when nothing is picked.
// With no atom selected, message 449 (and 450 and a failure when the model
// has no atoms). An atom index outside the model fails (message 299 or 596)
// with the picked list rebuilt up to that restraint.
void pick_restraints(int nselected, std::span<const logical> selected, restraints& rsr, const pick_criteria& crit);

// The strength test of a restraint of `form` and `modality` with its
// parameters: harmonic and bounds (forms 1-3) by their standard deviation
// below the cut-off, multi-Gaussians (4) by any deviation below it, cosines
// (7) by a force constant above it; other forms, an undefined cut-off and
// missing parameters pass.
bool is_restraint_strong_enough(int form, int modality, std::span<const float> params, float cutoff);

// The residue span test: a one-atom restraint is in range, one without
// atoms out; otherwise some pair of atoms must lie first..last residues
// apart. An atom outside 1..natm_model is message 299 and a failure.
bool csrrng(std::span<const int> atoms, std::span<const int> residue_of_atom, int natm_model, int first, int last);

// Strength, span and selection tests of restraint i of rsr, in sequence.
bool csrsel(const restraints& rsr, int i, std::span<const logical> selected, const pick_criteria& crit);

}  // namespace trv::pick_restraints_module
