// The restraint-making command: one call makes one kind of restraint for a
// model, chosen by the option "RESTRAINT_TYPE", through its generator, and
// picks every restraint it made after the restraints picked before.
//
// Kinds (the 1-based position of the word in restraint_types):
//   1-8   PHI ... CHI5_DIHEDRAL   template dihedral restraints
//   9     PHI-PSI_BINORMAL        template phi/psi binormal restraints
//   10    DISTANCE                template distance restraints
//   11-15 STEREO BOND ANGLE IMPROPER DIHEDRAL: stereochemistry; any text
//         holding one of these as a whole word (any case) is kind 11 with
//         the kinds it names, so "bond angle" makes bonds and angles
//   16-19 MRFP_*                  nothing (the counts are reported)
//   20-25 SPHERE SPHERE14 LJ LJ14 COULOMB COULOMB14: static non-bonded
//   26    ONE_ATOM                one-atom restraints of the atom classes
// The dihedral kinds 1 to 8 and the phi/psi binormal kind 9 take line k of
// the MDT list (table and bin file) for kind k; before the MDT set-up, and
// before the distance kind's generator, the model must have as many
// residues as the alignment's last entry, the target (340 otherwise, with
// differing residue types only reported). The omega kind first unpicks
// the restraints on the omega quadruples and afterwards reports the new
// restraints that favour a cis peptide. The distance kind needs two
// alignment entries (477 otherwise) and rebuilds the model's exclusion hash
// under the exclusion switches of the energy data before its generator
// runs.
//
// Restraints made before a generator failed stay in the set, unpicked by
// this command; messages 422 and 423 follow only success.
#pragma once

#include "objects/memory_alignment.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_mdt_library.hpp"
#include "objects/memory_model.hpp"
#include "objects/memory_trv_mdt.hpp"
#include "objects/selections.hpp"
#include "restraints/r_stereo_module.hpp"

#include <array>
#include <string>
#include <string_view>

namespace trv::make_restraints_module {

// The words of "RESTRAINT_TYPE", in kind order.
inline constexpr std::string_view restraint_types =
    "PHI_DIHEDRAL PSI_DIHEDRAL OMEGA_DIHEDRAL CHI1_DIHEDRAL CHI2_DIHEDRAL CHI3_DIHEDRAL CHI4_DIHEDRAL "
    "CHI5_DIHEDRAL PHI-PSI_BINORMAL DISTANCE STEREO BOND ANGLE IMPROPER DIHEDRAL MRFP_STEREO MRFP_BOND "
    "MRFP_ANGLE MRFP_DIHEDRAL SPHERE SPHERE14 LJ LJ14 COULOMB COULOMB14 ONE_ATOM";
inline constexpr int kind_stereo = 11, kind_one_atom = 26;

// The settings of one call, in the order of the exported call.
struct settings {
  std::string restraint_type;
  int min_selected_atoms = 0;          // an internal coordinate needs all, or at least this many, atoms selected
  int distance_group = 0;
  std::string basis_pdf_weight = "LOCAL";  // "LOCAL" or "GLOBAL"
  int distance_sd_mode = 0;
  float distance_cutoff = 0.0f;
  float component_weight_ratio = 0.0f;
  bool make_splines = false;
  bool signed_span = false;            // residue spans as res(second) - res(first)
  bool inter_chain = false;            // non-bonded pairs across chains too
  bool skip_templates = false;
  float spline_step = 0.0f;
  int spline_min_grid = 0;
  float spline_spread = 0.0f;
  int binormal_weights = 0;
  int accessibility_option = 0;
  std::array<float, 2> distance_sd_table_1{};  // base terms of the distance deviations
  std::array<float, 3> distance_sd_table_2{};  // side-chain terms
  int accessibility_type = 0;
  float neighbour_cutoff = 0.0f;
  float exclusion_cutoff = 0.0f;
};

// What the caller found present: a model topology, a residue topology read
// into the libraries, parameters read into them.
struct presence {
  bool model_topology = false, topology_read = false, parameters_read = false;
};

// The atom selection of every kind, and the two atom sets of the distance
// kind.
struct selections {
  const energy_selection& atoms;
  const energy_selection& set1;
  const energy_selection& set2;
};

// Message 417, the options, the checks and the generator of the kind, then
// the picking and messages 422 (restraints before and after) and 423
// (picked before and after). Fails with the option parser's message for a
// word outside its list, 235 for a kind outside 1..26, 584 or 477 for too
// small an alignment, 419, 420, 421 for stereochemistry without residue
// topology, parameters or model topology, 679 for one-atom restraints
// without group restraints, and the generators' messages.
void make_restraints(presence have, alignment& aln, energy_data& ed, selections sel, model& mdl, io_data& io,
                     const settings& set, libraries& libs, trv_mdt& mdt, mdt_library& mdt_lib);

// The kind that `restraint_type` selects (the option parser's failure for
// a word outside the list), and the stereochemical kinds it names.
int restraint_kind(std::string_view restraint_type, r_stereo_module::switches& stereo);

// Unpicks the picked restraints whose atoms are exactly O(i), C(i),
// N(i + 1), CA(i + 1), in any order, for every residue i but the last;
// they stay in the set. Writes 425 with their number.
void omgdel(model& mdl);

// Message 424 for every restraint after the first `before` that favours a
// cis peptide: a Gaussian (form 3) dihedral of mean 0, or a two-Gaussian
// (form 4) dihedral whose heavier component has mean 0.
void omgchk(int before, const model& mdl, const libraries& libs);

}  // namespace trv::make_restraints_module
