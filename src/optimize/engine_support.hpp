// What the optimisation engines share besides the state vector: the binding
// of one run (objective, model, optimize selection, energy data), the
// restraint integers recorded at the start of a run, the two energy-data
// counters the engines keep, and the values of one trace line with the
// rule that decides whether it is written.
//
// The engines hand every trace line to a writer of the caller (the drivers
// bind the model's trace file); the engine never decides itself whether a
// line is due, so one writer serves every engine.
#pragma once

#include "objects/memory_energy_data.hpp"
#include "objects/memory_model.hpp"
#include "objects/selections.hpp"
#include "optimize/objective_seam.hpp"

#include <functional>

namespace trv::engine_support {

// The arguments shared by every evaluation of one run.
struct run_binding {
  objective_seam::objective& objective;
  model& mdl;
  const optimize_selection& sel;
  energy_data& edat;
};

// The residue-span range and change count of the restraints, as an engine
// records them once at the start of its run.
inline objective_seam::optimiser_entry restraint_entry(const restraints& rsr)
{
  return {rsr.span_range[0], rsr.span_range[1], rsr.pairs_update};
}

// The energy data's iteration (or step) counter and its call counter, which
// the optimization report prints.
inline void set_iterations(energy_data& edat, int value) { edat.counters[0] = value; }
inline void set_calls(energy_data& edat, int value) { edat.counters[1] = value; }

// One trace line. Columns: step, column2 (evaluations or step), value,
// mean_shift, max_shift, gsq, kinetic, temperature, total.
struct trace_line {
  bool final = false;
  int step = 0;
  int column2 = 0;
  float value = 0.0f;
  float mean_shift = 0.0f;
  float max_shift = 0.0f;
  float gsq = 0.0f;
  float kinetic = 0.0f;
  float temperature = 0.0f;
  float total = 0.0f;
  int interval = 0;

  // Written when the interval is at least 1 and, without the final flag,
  // the step is a multiple of it; with the final flag, when it is not.
  bool due() const { return interval >= 1 && ((step % interval == 0) != final); }
};

// Receives every trace line of a run (due or not).
using trace_writer = std::function<void(const trace_line&)>;

}  // namespace trv::engine_support
