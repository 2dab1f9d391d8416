// The objective-function command: F of a model over a list of atoms,
// without gradient or group report.
#pragma once

#include "objects/memory_energy_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"

#include <span>

namespace trv::objfunc_module {

// Builds the energy selection of `atoms`, runs the evaluation set-up and
// one evaluation with the schedule scale `scales` (nphycns entries), and
// releases the selection on every path. On success F is stored in the
// model's last_energy and in `f`; on a failure nothing is stored and the
// failure is passed on. A model without atoms is message 582.
void get_objfunc(model& mdl, std::span<const int> atoms, energy_data& ed, float& f, std::span<const float> scales,
                 libraries& libs);

}  // namespace trv::objfunc_module
