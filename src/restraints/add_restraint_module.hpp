// Adding one excluded pair, pseudo atom or restraint to a model, given as a
// list of real values and a list of atom specifications ("NAME:RESIDUE").
#pragma once

#include "objects/memory_coordinates.hpp"
#include "objects/memory_pseudo_atoms.hpp"
#include "objects/memory_restraints.hpp"
#include "objects/memory_sequence.hpp"

#include <span>
#include <string_view>

namespace trv::add_restraint_module {

// By the values (integers among them rounded to the nearest, halves away
// from zero):
// - values(1) rounds to 0: the excluded pair of atoms 1 and 2, exactly two
//   given (message 399 otherwise; 445 naming "1" or "2" when one is not
//   found);
// - three values (atom, kind, number of defining atoms): a pseudo atom
//   defined by all the atoms given, whose number must equal values(3) and
//   be at least 1 (message 399); the definition must pass
//   pseudo_atoms_routines::check_definition (kind, count, real atoms);
// - otherwise a restraint, picked at once: values(1..7) are its integer
//   block (form, modality, feature type, group, natm, npar, nfeat) and
//   values(8..7 + npar) its parameters. The counts must agree (message
//   399): at least 7 values and exactly npar + 7, natm equal to the atoms
//   given, nfeat 1 (binormal, form 9: nfeat 2 and 8 atoms). The block must
//   pass check_routines::chk_rsr_type (a spline with its derivative values)
//   and chk_rsr_feature_atoms.
// An atom not found gives message 442 with the specifications. On every
// failure ierr = 1 and nothing is changed; ierr = 0 otherwise.
void add_restraint(restraints& rsr, std::span<const std::string_view> atom_texts, std::span<const float> values,
                   pseudo_atoms& psd, const coordinates& cd, const sequence& seq, int& ierr);

// Room for one more pseudo atom with `ndef` defining atoms: each capacity
// that is too small grows to max(need, capacity + 20), contents kept.
void grow_pseudo_atoms(pseudo_atoms& psd, int ndef);

}  // namespace trv::add_restraint_module
