// Hot atoms: narrows an atom selection to the atoms of its violated
// restraints and their neighbourhood.
//
//   std::vector<int> atoms = {...};  // room for every atom of the model
//   int count = n;
//   pick_hot_atoms_module::pick_hot_atoms(mdl, atoms, count, ed, cut, 4.0f, scale, group_energies, libs);
#pragma once

#include "objects/memory_energy_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"

#include <span>
#include <vector>

namespace trv::pick_hot_atoms_module {

// Evaluates the objective function over the selection of atoms(0..count-1)
// (no gradient) and logs the settings block. An atom of the selection is
// hot when it belongs to a picked restraint (the model's `indcsr` order;
// restraints made during the evaluation are not examined) whose relative
// violation exceeds its group's `viol_report_cut` in magnitude, strictly.
// The new selection is the hot atoms and the selected atoms strictly closer
// than `radius` to one of them, ascending and each once; it replaces
// atoms(0..count-1) and `count` (atoms grows when it is too short). Logs
// the initial, hot and neighbourhood counts and the segment listing.
//
// Fails with 582 (no atoms), 596 (an atom outside the model) or the
// messages of the evaluation; the caller's list and count are then as
// they were. `viol_report_cut` and `schedule_scale` hold one value per
// physical restraint group, `group_energies` is scratch of that length.
void pick_hot_atoms(model& mdl, std::vector<int>& atoms, int& count, energy_data& ed,
                    std::span<const float> viol_report_cut, float radius, std::span<const float> schedule_scale,
                    std::span<float> group_energies, libraries& libs);

}  // namespace trv::pick_hot_atoms_module
