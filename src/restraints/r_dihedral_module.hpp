// Homology-derived dihedral restraints: one multi-Gaussian restraint per
// model residue on one dihedral type (phi, psi, omega or chi1 to chi5),
// its components the dihedral library's classes of the residue's type,
// weighted by the MDT densities of the templates aligned to the residue.
//
// The MDT table and feature library must have been set up for the kind
// (mdt_routines::mdtrsr): the templates are read, their classes computed
// and the identities of the entries filled.
#pragma once

#include "objects/memory_alignment.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_mdt_library.hpp"
#include "objects/memory_model.hpp"
#include "objects/memory_trv_mdt.hpp"
#include "objects/selections.hpp"
#include "restraints/spline_restraints_module.hpp"

namespace trv::r_dihedral_module {

struct settings {
  int dihedral_type = 0;          // 2 phi, 3 psi, 4 omega, 5-9 chi1-chi5
  int group = 0;                  // physical group of the new restraints
  bool local = false;             // template weights from local similarity
  float component_weight_ratio = 0.0f;
  bool make_splines = false;      // two or more components become a spline
  int min_selected_atoms = 0;     // a dihedral needs all, or at least this many, atoms selected
  bool skip_templates = false;    // restraints from the library's class weights alone
  spline_restraints_module::grid_settings grid;
};

// For each residue 1..nres of the model in order: a residue without the
// dihedral, or with too few of its atoms selected, is passed over. The
// templates (entries 1..nseq - 1; the last entry is the target) that have
// a residue at the residue's position contribute their density, identity
// and local similarity; the restraint is appended, reduced by rmbasis (a
// restraint left without components goes and the next residue follows),
// its means checked (limit 40), turned into a spline on request when it
// has two or more components, and checked against the model's atoms.
// Fails after the first failing step's message; restraints made before
// stay in the set.
void r_dihedral(const settings& set, model& mdl, const energy_selection& sel, const alignment& aln,
                const trv_mdt& mdt, const mdt_library& lib, const energy_data& ed, const libraries& libs);

}  // namespace trv::r_dihedral_module
