// Quasi-Newton minimisation over the optimizer state vector: a dense
// inverse-Hessian approximation updated by the BFGS formula, and the
// backtracking line search along its direction.
//
// The minimiser works on the scaled objective s F (s maps the start value
// to 10) in single precision. Evaluations go through the objective seam at
// the state (optimize/state_routines); the accumulated atomic shift of the
// energy data grows by every shift measurement, so the objective function
// rebuilds its pair list in time.
#pragma once

#include "objects/memory_qn_optimizer.hpp"
#include "optimize/engine_support.hpp"

#include <span>

namespace trv::quasi_newton_routines {

// A(j, i) += (u(j) a) v(i) for the n x n matrix A stored by columns
// (element (j, i) at a[(i-1) n + j-1]); nothing when n < 1.
void add_outer_product(float* a, float scale, const float* u, const float* v, int n);

// Refuses a negative largest atomic shift (the step cap could never be
// met) with message 951 (tag `routine`) and ierr 1; ierr 0 otherwise.
void check_max_atom_shift(float max_atom_shift, const char* routine, int& ierr);

// Backtracking line search from x0 (scaled value f0, scaled gradient g)
// along d, which the step cap (max_atom_shift) may halve in place. x and f
// receive the point found: the first trial with sufficient decrease, else
// the lowest point seen once the step fraction falls below its smallest
// value, else the trial whose evaluation failed (ierr set). Every trial is
// counted in qn's n_evaluations and the energy data's call counter; qn's
// shifts are those of the last measurement. All spans have the run's
// state length. The model holds the last trial's coordinates.
void lnsrch(std::span<const float> x0, float f0, std::span<const float> g, std::span<float> d, std::span<float> x,
            float& f, float max_atom_shift, qn_optimizer& qn, engine_support::run_binding& run,
            const objective_seam::optimiser_entry& entry, float scale, int& ierr);

// Minimises from the model's coordinates (free atoms and selected bodies
// of run.sel) for at most max_iterations iterations; the run ends when a
// step's largest atomic shift is not above min_atom_shift or the relative
// gradient falls below 1e-6. f receives the value of the final evaluation
// (at the model's final coordinates). ierr: the failing evaluation's flag,
// an action's non-zero result (the run then stops with no final
// evaluation), or 1 with nothing changed: message 951 for a negative
// max_atom_shift, 215 (code 2) for a state longer than 46340, whose inverse
// Hessian no array can hold. The n x n inverse Hessian takes 4 n^2 bytes;
// only a failure to obtain them ends the process (message 215).
void quasi_newton_min(float& f, int max_iterations, float min_atom_shift, float max_atom_shift,
                      engine_support::run_binding& run, qn_optimizer& qn, int& ierr);

}  // namespace trv::quasi_newton_routines
