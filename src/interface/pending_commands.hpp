// Commands that exported functions call but that the library does not hold
// yet: the energy command, the per-residue restraint RMS profile, the
// numerical derivative check and hot-atom picking.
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
#include <vector>

namespace trv::pending_commands {

// The report settings of the energy command.
struct energy_report {
  std::span<const FixedText<40>> group_names;  // physical restraint groups, in group order
  std::span<const float> viol_report_cut, viol_report_cut2, schedule_scale;  // one value per group
  std::string_view output;        // words of the OUTPUT option
  std::string_view profile_file;  // per-residue profile file
  int smoothing_window = 0;       // residues
  bool plot = false;              // short-contact plot file
  bool normalise = false;         // profile normalised by the restraint count
  int max_features = 0;           // restr_common::maxresf
};

// energy_module::energy: F and each group's contribution over the
// selection, with the reports.
void energy(model& mdl, std::span<const int> atoms, energy_data& edat, const energy_report& report,
            std::span<float> group_energies, float& objective, libraries& libs);

// The restraint RMS profile of one physical restraint group.
struct rms_profile_settings {
  std::span<const float> schedule_scale;  // one value per group
  int group = 0;                          // the group evaluated
  bool energy_profile = false;            // profile of energies per atom
  bool violation_profile = false;         // profile of heavy relative violations
};

// energy_module::rms_profile: after the evaluation set-up over `sel`, the
// RMS of the minimal (rms1) and heavy (rms2) violations of the group's
// restraints, and their per-residue sums and contribution counts.
void rms_profile(const rms_profile_settings& settings, float& rms1, float& rms2, model& mdl, energy_data& edat,
                 const energy_selection& sel, std::span<float> profile, std::span<int> contributions,
                 libraries& libs);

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

}  // namespace trv::pending_commands
