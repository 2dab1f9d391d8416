// The production binding of the objective seam (optimize/objective_seam):
// `prepare` runs the evaluation set-up of the energy layer and stores the
// pair routine it chooses; `evaluate` runs the objective function through
// its optimiser entry when the engine gives its recorded restraint
// integers, through the plain entry otherwise.
//
// The binding refers to the run's model, energy selection, energy data,
// libraries, scale factors and per-group scratch; the caller keeps them
// alive and unchanged in size for the binding's life.
#pragma once

#include "objects/memory_energy_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "objects/selections.hpp"
#include "optimize/objective_seam.hpp"

#include <span>

namespace trv::objective_binding {

class production final : public objective_seam::objective {
public:
  // `group_scratch` holds one value per physical restraint group; the
  // evaluations use it as their (unreported) per-group work array.
  production(model& mdl, const energy_selection& sel, energy_data& ed, libraries& libs,
             std::span<const float> scales, std::span<float> group_scratch);

  // The evaluation set-up; a failure has written its message and gives
  // ierr 1. Forgets the restraint integers of an earlier run.
  void prepare(int& ierr) override;

  // F at the model's coordinates. With `entry`, the optimiser entry runs on
  // the binding's own copy of the integers: the copy is taken from the
  // first entry of a run (and again whenever the engine hands different
  // values), and the objective function keeps its rebuild count current
  // across the run's evaluations. A failure has written its message and
  // gives ierr 1; F is then the partial value (-999.0 for coordinates that
  // are not finite).
  float evaluate(bool deriv, const objective_seam::optimiser_entry* entry, int& ierr) override;

  int change_count(const objective_seam::optimiser_entry& given) const override;

  // The pair routine chosen by the last successful prepare (0 before).
  int pair_routine() const { return pair_routine_; }
  // Evaluations without a prepare of their own (a run that goes on over
  // several bindings) use the pair routine its prepare chose.
  void resume(int pair_routine) { pair_routine_ = pair_routine; }

private:
  model& mdl_;
  const energy_selection& sel_;
  energy_data& ed_;
  libraries& libs_;
  std::span<const float> scales_;
  std::span<float> scratch_;
  int pair_routine_ = 0;
  bool have_copy_ = false;
  objective_seam::optimiser_entry given_{};  // the entry as the engine last handed it
  objective_seam::optimiser_entry copy_{};   // the copy the objective function updates
};

}  // namespace trv::objective_binding
