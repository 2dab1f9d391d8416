// Conjugate-gradients minimisation of the objective function over the
// state vector (optimize/state_routines): Beale restarts, Powell's restart
// test and a cubic-interpolation line search, in single precision. Also
// the trace-line writer that the dynamics engine shares, the shift test
// of the quasi-Newton minimiser and three small vector kernels.
//
// The engine reaches the objective function only through the seam
// (optimize/objective_seam); it keeps the optimizer's counters, energies
// and shifts and the energy data's iteration and call counters current,
// runs the optimizer's actions and leaves the final point in the model.
#pragma once

#include "objects/memory_cg_optimizer.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/memory_model.hpp"
#include "objects/selections.hpp"
#include "optimize/objective_seam.hpp"

#include <span>
#include <string>

namespace trv::cg_routines {

// Status of a finished run.
inline constexpr int converged = 0, evaluation_limit = 1, uphill_direction = 3;

// Minimises from the model's current coordinates over the atoms and
// bodies of `osel` (objective.prepare() must have run). `max_iterations`
// bounds the counted evaluations: the one that exceeds it ends the run.
// The run also ends when the gradient is small at a (re)start, when an
// accepted step moves no atom further than `min_atom_shift`, or when a new
// direction points uphill. A trace line goes to the model's trace file
// every `trace_interval` iterations (none when below 1).
//
// Returns 0, or the first non-zero result of an action, at once and with
// the model at the current state. `status` and `f` receive the end status
// and the final value. A failed evaluation throws trv::Failure, leaving
// its coordinates in the model and its value in `f` and the optimizer's
// energy. Work arrays that cannot be allocated end the process (215).
int conmin(int& status, float& f, energy_data& ed, int max_iterations, model& mdl, const optimize_selection& osel,
           objective_seam::objective& objective, int trace_interval, float min_atom_shift, cg_optimizer& cg);

// The nine values of a trace line.
struct trace_values {
  int step = 0;           // column 1
  int count = 0;          // column 2: evaluations (minimisation) or step (dynamics)
  float objective = 0;    // column 3
  float mean_shift = 0;   // column 4
  float max_shift = 0;    // column 5
  float general = 0;      // column 6, in the general form: gsq (minimisation)
  float kinetic = 0;      // column 7
  float temperature = 0;  // column 8
  float total = 0;        // column 9
};

// The line of widths 7, 7, 16, 8, 8, 16, 16, 9, 16 without trailing blanks.
std::string trace_line(const trace_values& v);

// Writes the trace line to the model's trace file when `interval` >= 1,
// the file is open and: not `final`, the step is a multiple of the
// interval; `final`, it is not.
void wrdeb(model& mdl, bool final, const trace_values& v, int interval);

// a <= b; false when either is not a number.
bool convergence(float a, float b);

// Sum over i of (a(i) - b(i)) c(i); 0 for empty spans.
float sprod3(std::span<const float> a, std::span<const float> b, std::span<const float> c);

// For each i: e = a(i) - b(i); b(i) = c(i) s2 + d(i) s3 + s1 e; `sum`
// receives the sum of e b(i) (the new b(i)); 0 for empty spans.
void vadd4(float s1, std::span<const float> a, std::span<float> b, std::span<const float> c,
           std::span<const float> d, float s2, float s3, float& sum);

// x bounded to [-1e9, 1e9]; not-a-number gives 1e9.
float alffun(float x);

}  // namespace trv::cg_routines
