// The objective function and the form dispatch it evaluates restraints
// through. The objective function is three procedures, declared below the
// dispatch: preppdf, the set-up of an evaluation series
// (objective_function_setup.cpp); objfunc, F and its gradient over an energy
// selection, and opt_objfunc, the optimisers' entry to it
// (objective_function.cpp). The terms objfunc sums are in objective_terms.hpp;
// objfunc_module.hpp is only the command that evaluates F once.
//
// The form dispatch: sends one restraint to the form its integer block
// names (word 1): 1 lower bound, 2 upper bound, 3 harmonic, 4
// multi-Gaussian, 5 Lennard-Jones, 6 Coulomb, 7 cosine, 8 factor, 9
// binormal, 10 cubic spline; any other code goes to the user-defined forms,
// which serve codes from 50 up and refuse the rest (IndexError "Functional
// form %d out of range", ierr set). The block, the parameters and the atom
// list are trusted; the dispatch writes no message of its own.
//
// Every form multiplies its energy and gradient by `scale`. The coordinate
// entry computes the feature values from x, y, z, adds the gradient to the
// caller's arrays when `deriv` is set (never clearing them), and follows the
// contract of form_support::evaluate on failures.
#pragma once

#include "energy/form_support.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "objects/selections.hpp"

#include <span>

namespace trv::objective_function_routines {

// The energy of a restraint whose feature values are known. ierr is
// cleared first; the caller's values are left unchanged.
float featpdf(float scale, std::span<const float> values, std::span<const int> block, std::span<const float> params,
              const energy_data& ed, int& ierr);

// The energy of the restraint on `atoms` from the coordinates, and its
// gradient when `deriv` is set.
float featpdf2(bool deriv, float scale, std::span<const int> block, std::span<const int> atoms,
               std::span<const float> params, const energy_data& ed, const form_support::coordinates& xyz,
               const form_support::gradient& grad, int& ierr);

// The set-up of an evaluation series of `mdl` over `sel` with the schedule
// scale `scales` (one per physical group): checks the selection (449;
// no atoms: 450, fails), the restraints (453, 454) and the switch
// combination (455-458); rebuilds the exclusion hash; derives the Coulomb
// prefactor, the radii, the Lennard-Jones tables and the switching
// constants (205 and a moved window end for a window under 1e-6; a
// positive well depth fails with 275); switches DYNAMIC_PAIRS on when a
// switched-on pair term or plug-in cutoff needs it; computes an unset
// CONTACT_SHELL; clears the counters; chooses the pair routine; empties the
// pair list (the accumulated shift 8.5e37 with dynamic pairs, so the first
// evaluation rebuilds it, else 0); checks and places the pseudo atoms and
// prepares an attached density map. Returns the pair routine.
//
// Atom types: with the soft sphere on (DYNAMIC_SPHERE, group-5 scale > 0)
// every selected real atom needs a type in 1..natmtyp (203, fails; an atom
// of the undefined type is passed over, a radius below 1e-4 warns with
// 204); and once the routine is chosen, with the soft sphere or
// Lennard-Jones (DYNAMIC_LENNARD, group-6 scale > 0) on, so does every
// atom that routine can pair (all real atoms, or the selected ones for
// routine 4), because the pair terms read the per-type tables for both
// atoms of a pair.
//
// CONTACT_SHELL, a widened window and DYNAMIC_PAIRS are written back into
// `ed` and stay for later set-ups. A failure leaves what was stored before
// it.
int preppdf(model& mdl, const energy_selection& sel, energy_data& ed, const libraries& libs,
            std::span<const float> scales);

}  // namespace trv::objective_function_routines

namespace trv::objective_function_routines {

// The objective function F of `mdl` at its coordinates x, y, z over the
// selection `sel`, after preppdf (which gave `pair_routine`) with the same
// model, selection, energy data and scales: the picked static restraints,
// the non-bonded pairs and class terms, the per-atom class term, the
// symmetry, density, SAXS and plug-in terms, each scaled by its group's
// entry of `scales` (nphycns entries).
//
// With `deriv` the gradient is written to the model's dvx, dvy, dvz: it is
// cleared at the selected atoms only (contributions reaching other atoms
// accumulate there) and the pseudo atoms' gradient is handed on to their
// defining atoms at the end. With `report`, group_energies (nphycns
// entries, group g at index g - 1) is cleared and receives each group's
// energy; the density slot (37) holds the negative score.
//
// F is written to `f` as it is summed. On a failure the message is written
// and trv::fail() throws with the partial F in `f` (-999.0 for coordinates
// that are not finite, 9, and for a failed pair-list update); later terms
// are not evaluated. Plug-in terms see the accumulated shift that decided
// this evaluation's pair-list update; afterwards it is the value after
// the update.
void objfunc(bool deriv, bool report, std::span<float> group_energies, const energy_selection& sel,
             energy_data& ed, int pair_routine, model& mdl, std::span<const float> scales, libraries& libs,
             float& f);

// The optimiser's entry: when the restraints' pair-list rebuild count
// (pairs_update) differs from the optimiser's copy `update_count`, another
// evaluation rebuilt the list with its own settings, so the optimiser's
// residue-span range (span_low, span_high) is restored, the list emptied,
// the accumulated shift set to force a rebuild (with dynamic pairs) and
// the exclusion table rebuilt, as preppdf does. Then objfunc. The copy is
// updated on every return, failures included.
void opt_objfunc(bool deriv, bool report, std::span<float> group_energies, const energy_selection& sel,
                 energy_data& ed, int pair_routine, model& mdl, std::span<const float> scales, libraries& libs,
                 int span_low, int span_high, int& update_count, float& f);

// Rebuilds the model's excluded-pair table from its topology, explicit
// exclusions and the exclusion switches of `ed` (a step of preppdf).
void rebuild_exclusions(model& mdl, const energy_data& ed);

}  // namespace trv::objective_function_routines
