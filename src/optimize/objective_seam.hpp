// The one interface through which every optimisation engine reaches the
// objective function: `prepare` before an evaluation series and `evaluate`
// at the model's current coordinates.
//
// A binding holds the model, selections, restraints, energy data and the
// other arguments of the objective function for a run. The production
// binding calls the evaluation set-up and the objective function; tests
// bind analytic functions of the coordinates, so every engine can be tried
// on functions with known minima.
#pragma once

namespace trv::objective_seam {

// The restraint integers that an engine records at the start of its run
// and hands to the optimiser entry of the objective function: the
// residue-span range and the restraints' change count.
struct optimiser_entry {
  int span_low = 0;
  int span_high = 0;
  int change_count = 0;
};

class objective {
public:
  virtual ~objective() = default;
  // Before an evaluation series: the pair-routine number stored, the
  // energy data's counters cleared, the accumulated shift set. ierr is 0 on
  // success.
  virtual void prepare(int& ierr) = 0;
  // The value at the model's current coordinates x, y, z; with `deriv` the
  // gradient is written into the model's dvx, dvy, dvz. `entry` is given by
  // the minimisers (the optimiser entry) and null for the plain entry.
  // ierr is 0 on success; the value is returned also on failure (-999.0
  // for coordinates that are not finite).
  virtual float evaluate(bool deriv, const optimiser_entry* entry, int& ierr) = 0;
  // The change count the objective function now holds for a run that last
  // handed `given` to the optimiser entry (each rebuild of the pair list
  // raises it). A binding that keeps no count gives it back unchanged.
  virtual int change_count(const optimiser_entry& given) const { return given.change_count; }
};

}  // namespace trv::objective_seam
