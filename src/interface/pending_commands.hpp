// Commands that exported functions call but that the library does not hold
// yet: the numerical derivative check.
//
// Each stub takes what its command will take and fails at once with a
// NotImplementedError logged under the command's name, changing nothing,
// so its caller ends as after a failed command. The module that brings a
// command replaces its stub here and at its one call.
#pragma once

#include "objects/memory_energy_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "objects/selections.hpp"
#include "runtime/fixed_text.hpp"

#include <span>
#include <string_view>

namespace trv::pending_commands {

// debug_function_module::debug_function: analytic against numerical
// derivatives; cutoffs are absolute, relative and the factor of the first.
void debug_function(model& mdl, std::span<const int> atoms, energy_data& edat, std::span<const float, 3> cutoffs,
                    bool detailed, std::span<const float> schedule_scale, std::span<float> group_energies,
                    int& nfailed, libraries& libs);

}  // namespace trv::pending_commands
