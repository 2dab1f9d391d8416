// Commands that exported functions call but that the library does not hold
// yet: the numerical derivative check, hot-atom picking, the random
// compact region and the colouring of a model by an alignment.
//
// Each stub takes what its command will take and fails at once with a
// NotImplementedError logged under the command's name, changing nothing,
// so its caller ends as after a failed command. The module that brings a
// command replaces its stub here and at its one call.
#pragma once

#include "objects/memory_alignment.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "objects/random_state.hpp"
#include "objects/selections.hpp"
#include "runtime/fixed_text.hpp"

#include <span>
#include <string_view>
#include <vector>

namespace trv::pending_commands {

// debug_function_module::debug_function: analytic against numerical
// derivatives; cutoffs are absolute, relative and the factor of the first.
void debug_function(model& mdl, std::span<const int> atoms, energy_data& edat, std::span<const float, 3> cutoffs,
                    bool detailed, std::span<const float> schedule_scale, std::span<float> group_energies,
                    int& nfailed, libraries& libs);

// pick_hot_atoms_module::pick_hot_atoms: rewrites atoms(0..count - 1) with
// the atoms of violated restraints and their neighbours within `radius`.
void pick_hot_atoms(model& mdl, std::vector<int>& atoms, int& count, energy_data& edat,
                    std::span<const float> viol_report_cut, float radius, std::span<const float> schedule_scale,
                    std::span<float> group_energies, libraries& libs);

// make_region_module::make_region: result 1.0 on a random compact patch of
// `size` atoms whose value exceeds `threshold`, 0.0 elsewhere.
void make_region(std::span<float> result, std::span<const float> x, std::span<const float> y,
                 std::span<const float> z, std::span<const float> values, float threshold, int size,
                 random_state& state);

// color_aln_model_module::color_aln_model: each atom's value is the
// alignment status of its residue.
void color_aln_model(const alignment& aln, const model& mdl, std::span<float> biso);

}  // namespace trv::pending_commands
