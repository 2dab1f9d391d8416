// The energy terms that the objective function sums: the stored (static)
// restraints of a model, the non-bonded terms of one pair of the dynamic
// pair list and the per-atom class term, and the windows through which
// other commands read one stored restraint.
//
// Every term goes through the form dispatch (objective_function_routines.hpp)
// and, like it, reports a failure in `ierr` after the message has been
// written (by the term itself or by the feature routine or user form): the
// evaluation loops test the flag after each term and stop there. Energies
// are multiplied by the schedule scale of the term's physical group
// (`scale`, group g at index g - 1); with `report` set, each energy is added
// to its group's entry of `group_energies` (group g at index g - 1) instead
// of being summed. Nothing here clears the gradient arrays or allocates.
//
// Fixed non-bonded terms (single-feature distance restraints made on the
// spot, group in brackets): soft-sphere lower bound [5] with mean
// R(t_i) + R(t_j) (svdwcnt by atom type) and sd `sphere_stdv`;
// Lennard-Jones [6] with aij/bij of the type pair; Coulomb [7] with the two
// partial charges. Class terms come from the model's group restraints: the
// restraint of the ordered class pair (iarsr2) on the pair [31], and that of
// an atom's class (iarsr) on the atom alone [32], whatever group their
// blocks name. A group scale of 0 skips the fixed terms before any distance
// is computed; the class terms are evaluated and add 0.
#pragma once

#include "energy/form_support.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/memory_group_restraints.hpp"
#include "objects/memory_restraints.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace trv::objective_function_routines {

// ---- Stored restraints -----------------------------------------------------------------

// The integer block of restraint i (block start s = rsr.ispec(i)): up to the
// next restraint's block, the last one up to the used end of the pool.
std::span<const int> get_restraint_block(const restraints& rsr, int i, int s);
// The parameters of restraint i (block start s): its window of pcsr, or,
// for a spline (form 10) with the single parameter k, the values of the
// stored array trunc(k). Count: the block's 6th integer or the array's.
std::span<const float> get_restraint_param(const restraints& rsr, int i, int s);
// The atoms of restraint i (block start s): its window of indatm, as many
// as the block's 5th integer.
std::span<const int> get_restraint_atoms(const restraints& rsr, int i, int s);

// The least number of parameters a restraint of `form` and `modality` reads:
// 2 for the bounds, harmonic, Lennard-Jones, Coulomb and cosine forms, 1 for
// the factor form, 3n for n Gaussians, 6n for n binormal components; 0 for
// splines (their reader checks them) and user-defined forms.
std::int64_t least_parameters(int form, int modality);

// The static energy: every picked restraint, in picked order (twice when
// picked twice), through the coordinate entry of its form with the scale of
// its group, the gradient added to all its atoms when `deriv` is set. With
// `report` the return value is the sum of the group entries 1..nphycns.
// Refused before its form is called, with ierr 1: a picked entry outside
// 1..ncsr (565), a group outside 1..nphycns or an atom outside the model's
// atoms and pseudo atoms (546), fewer parameters than the form reads (547).
// scale and group_energies hold at least nphycns entries.
float featpdf_static(bool deriv, bool report, std::span<float> group_energies, const energy_data& ed,
                     std::span<const float> scale, const form_support::coordinates& xyz,
                     const form_support::gradient& grad, const restraints& rsr, int& ierr);

// ---- Non-bonded pairs and class terms -------------------------------------------------------

// Refuses group restraints that the class terms cannot evaluate: each
// restraint of a class pair (when `pairs`) or of a single class (when
// `atoms`) must have one feature of a type that takes its atoms (distance
// or smallest distance for pairs, types 7 to 11 for one atom; user
// features as given), a form other than the binormal, and at least the
// parameters its form reads, the second derivatives of a spline included.
// A spline without them is message 312, any other misfit 548 (naming the
// restraint and its classes); both under `routine`, then trv::fail().
void check_group_restraints(const group_restraints& gr, bool pairs, bool atoms, std::string_view routine);
// The same test of class restraint r (1..ngrsr) for a term on `natoms`
// atoms.
void check_class_restraint(const group_restraints& gr, int r, int natoms, std::string_view routine);

// Tables of the fixed non-bonded terms, prepared by the evaluation set-up:
// soft-sphere radius per atom type, and the Lennard-Jones coefficients by
// type pair (leading dimension ntypes).
struct pair_tables {
  std::span<const float> svdwcnt;
  std::span<const float> aij;
  std::span<const float> bij;
  int ntypes = 0;
};

// The pair tables held by `ed` (empty where unallocated).
pair_tables tables_of(const energy_data& ed);

// All non-bonded terms of the pair (i, j) whose switches are on: soft
// sphere, Coulomb, Lennard-Jones, then the class pair when `gr` is given.
// On a failing term the energies before it are returned (and reported).
float featpdf_non_bonded(bool deriv, int i, int j, bool report, std::span<float> group_energies,
                         const energy_data& ed, std::span<const float> scale, const form_support::coordinates& xyz,
                         const form_support::gradient& grad, const pair_tables& tables, const group_restraints* gr,
                         int& ierr);
// The per-atom class term of atom i when its switch (`reserved_switch`) is on.
float featpdf_dynamic_solvent(bool deriv, int i, bool report, std::span<float> group_energies, const energy_data& ed,
                              const group_restraints& gr, std::span<const float> scale,
                              const form_support::coordinates& xyz, const form_support::gradient& grad, int& ierr);

// Single terms for the per-residue profiles: each is its step of
// featpdf_non_bonded (or of the per-atom term) without its switch test and
// without reporting, keeping the radius and scale tests.
float vdwdyn(bool deriv, int i, int j, std::span<const float> svdwcnt, std::span<const float> scale,
             const energy_data& ed, const form_support::coordinates& xyz, const form_support::gradient& grad,
             int& ierr);
float couldyn(bool deriv, int i, int j, std::span<const float> scale, const energy_data& ed,
              const form_support::coordinates& xyz, const form_support::gradient& grad, int& ierr);
float lnrddyn(bool deriv, int i, int j, std::span<const float> aij, std::span<const float> bij,
              std::span<const float> scale, const energy_data& ed, const form_support::coordinates& xyz,
              const form_support::gradient& grad, int ntypes, int& ierr);
float anydyn(bool deriv, int i, int j, const group_restraints& gr, std::span<const float> scale, const energy_data& ed,
             const form_support::coordinates& xyz, const form_support::gradient& grad, int& ierr);
float soldyn(bool deriv, int i, const group_restraints& gr, std::span<const float> scale, const energy_data& ed,
             const form_support::coordinates& xyz, const form_support::gradient& grad, int& ierr);

}  // namespace trv::objective_function_routines
