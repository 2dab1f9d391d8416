// Phi/psi binormal restraints from templates: one restraint of form 9 per
// model residue on its phi and psi, one bivariate Gaussian per main-chain
// class of the residue's standard type, the class weights from the MDT
// densities of the templates aligned to the residue and a prior table of
// class weights.
//
// The MDT table and feature library must have been set up for the kind
// (mdt_routines::mdtrsr).
#pragma once

#include "objects/memory_alignment.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_mdt_library.hpp"
#include "objects/memory_model.hpp"
#include "objects/memory_trv_mdt.hpp"
#include "objects/selections.hpp"

namespace trv::r_phi_psi_binormal_module {

struct settings {
  int group = 0;                  // physical group of the new restraints
  bool local = false;             // template weights from local similarity
  float component_weight_ratio = 0.0f;
  int min_selected_atoms = 0;     // phi and psi need all 8, or at least this many, atoms selected
  bool skip_templates = false;    // restraints from the prior class weights alone
  // Prior class weights: 1 the library's per type, 2 by the type and the
  // previous residue's (cmpcsr_common::wmnch2), 3 by the type and the next
  // residue's (wmnch3); standard types, the first residue its own previous
  // and the last its own next.
  int weights = 1;
};

// For each residue 1..nres of the model in order: a residue without phi or
// psi, or with too few of their atoms selected, is passed over. Templates
// that have a residue at its position contribute their density over the
// main-chain classes, identity and local similarity; the restraint is
// appended, reduced by rmbasis (one left without components goes), its
// means checked (limit 40) and checked against the model's atoms. Weights
// outside 1..3 fail at the first residue that qualifies, before anything
// is appended: 235, or for 4 (the prior table by both neighbours, whose
// library format is not defined) 781 NotImplementedError. Fails after the
// first failing step's message; restraints made before stay in the set.
void r_phi_psi_binormal(const settings& set, model& mdl, const energy_selection& sel, const alignment& aln,
                        const trv_mdt& mdt, const mdt_library& lib, const energy_data& ed, const libraries& libs);

}  // namespace trv::r_phi_psi_binormal_module
