// The objective-function command (see objfunc_module.hpp).
#include "energy/objfunc_module.hpp"

#include "energy/objective_function_routines.hpp"
#include "modelio/selection_routines.hpp"
#include "objects/restr_common.hpp"
#include "objects/selections.hpp"
#include "residues/atom_residue_atoms.hpp"

#include <cstddef>
#include <vector>

namespace trv::objfunc_module {

// Builds the selection, runs the set-up and one evaluation, then writes the value to both the
// model and `f`. The selection is released by the guard below rather than by an explicit call.
void get_objfunc(model& mdl, std::span<const int> atoms, energy_data& ed, float& f, std::span<const float> scales,
                 libraries& libs)
{
  atom_residue_routines::require_model(mdl, "get_objfunc");
  energy_selection sel;
  // The destructor of this guard runs whenever the function leaves scope, whether by return or by
  // unwinding. The guard is declared before new_energy_selection so that every later step is
  // covered.
  struct release {
    energy_selection& sel;
    ~release() { selection_routines::free_energy_selection(sel); }
  } on_return{sel};
  selection_routines::new_energy_selection(mdl, atoms, sel);
  const int pair_routine = objective_function_routines::preppdf(mdl, sel, ed, libs, scales);
  // One entry per physical group, group g at index g - 1, as the evaluation expects even when
  // nothing is reported.
  std::vector<float> group_energies(static_cast<std::size_t>(restr_common::nphycns));
  float value = 0.0f;
  objective_function_routines::objfunc(false, false, group_energies, sel, ed, pair_routine, mdl, scales, libs,
                                       value);
  mdl.last_energy = value;
  f = value;
}

}  // namespace trv::objfunc_module
