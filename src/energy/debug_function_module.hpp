// Numerical check of the objective function's derivatives: every variable
// of the optimizer state (x, y, z of the moving free atoms, six values per
// selected rigid body) gets a derivative by Ridders' extrapolation of
// central differences, which is compared with the analytic derivative.
//
//   const float cutoffs[3] = {0.01f, 0.01f, 1.0f};  // absolute, relative, factor
//   int failed = 0;
//   debug_function_module::debug_function(mdl, atoms, ed, cutoffs, false, scale, group_scratch, failed, libs);
//
// Cost: up to 100 evaluations of the whole objective function per state
// variable (two per extrapolation column, at most 50 columns), and with
// the detailed check, per picked restraint, up to 100 evaluations per
// state variable plus one with derivatives. Every number is single
// precision, as the optimizers see it.
#pragma once

#include "objects/memory_energy_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "objects/selections.hpp"
#include "optimize/objective_seam.hpp"

#include <span>

namespace trv::debug_function_module {

// What one evaluation of the objective function as a function of the
// state needs.
struct evaluation_context {
  objective_seam::objective& objective;
  model& mdl;
  const optimize_selection& sel;
};

// The relative difference |a - b| / max(|a|, |b|); -999.0 when both
// magnitudes lie below 1e-15.
float frcerr(float a, float b);

// True when the analytic value a and the numerical value n differ beyond
// both cut-offs (strictly) and their relative difference is defined.
bool derivatives_differ(float a, float n, float absolute_cut, float relative_cut);

// Ridders' derivative of F by state entry k (1-based) from the initial
// step h (divided by 1.4 per column, at most 50 columns); `err` receives
// the error estimate. Entry k is put back exactly on every path; a failed
// evaluation throws trv::Failure.
float dfridr(int k, float h, float& err, evaluation_context& ctx, std::span<float> state);

// numgrad(k) = dfridr(k, 0.01) for every state entry, in order; stops at
// the first failure.
void ndobjfunc(evaluation_context& ctx, std::span<float> state, std::span<float> numgrad);

// The check of the objective function over the atoms `atoms` (1-based):
// note 621 with the cut-offs, then warning 618 for every state variable
// whose analytic and numerical derivatives differ by more than
// cutoffs[0] and, relatively, by more than cutoffs[1]; with `detailed`
// each 618 is followed by the per-restraint analysis (warning 624 for the
// variables of each picked restraint's atoms that differ beyond
// cutoffs[0] * cutoffs[2] and cutoffs[1], that restraint alone picked).
// Note 617 when nothing differs. `n_deviations` counts the 618 warnings,
// also when a later step fails.
//
// The pair list is built once at the entry coordinates and kept
// (DYNAMIC_PAIRS is off during the check and put back afterwards); the
// picked list, the state entries and, after a failure, the moving atoms
// are put back. Fails with 582 (no atoms), 596 (a selection atom or a
// restraint atom outside the model, before any evaluation), or the
// messages of the set-up and the evaluations.
void debug_function(model& mdl, std::span<const int> atoms, energy_data& ed, std::span<const float, 3> cutoffs,
                    bool detailed, std::span<const float> schedule_scale, std::span<float> group_energies,
                    int& n_deviations, libraries& libs);

}  // namespace trv::debug_function_module
