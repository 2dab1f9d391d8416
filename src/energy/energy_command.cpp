// The energy command (see energy_module.hpp).
#include "energy/energy_module.hpp"

#include "energy/objective_function_routines.hpp"
#include "modelio/selection_routines.hpp"
#include "optimize/optimize_module.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/optvar_routines.hpp"

#include <cmath>
#include <optional>

namespace trv::energy_module {
namespace {

// These are the words the OUTPUT option may contain. Each word below is tested separately, so any
// combination can be requested.
constexpr std::string_view output_words = "SHORT LONG VERY_LONG GRADIENT ENERGY_PROFILE VIOLATIONS_PROFILE NO_REPORT";

// Frees the command's selection on every way out.
struct selection_owner {
  energy_selection sel;
  ~selection_owner() { selection_routines::free_energy_selection(sel); }
};

}  // namespace

void energy(model& mdl, std::span<const int> atoms, energy_data& ed, const energy_report& report,
            std::span<float> group_energies, float& objective, libraries& libs)
{
  atom_residue_routines::require_model(mdl, "energy");
  optvar output;
  optvar_routines::read_optvar(output_words, report.output, output, "OUTPUT", true, false);
  const auto have = [&](std::string_view word) { return optvar_routines::have_opt(output, word); };

  selection_owner owned;
  energy_selection& sel = owned.sel;
  selection_routines::new_energy_selection(mdl, atoms, sel);
  // The pair routine chosen here is passed on to both the objective function and the report, so
  // the two use the same nonbonded setup.
  const int pair_routine = objective_function_routines::preppdf(mdl, sel, ed, libs, report.schedule_scale);
  float f = 0.0f;
  // If objfunc throws, the caller still receives whatever value f held before the error is
  // rethrown. In that case mdl.last_energy is not updated.
  try {
    objective_function_routines::objfunc(true, true, group_energies, sel, ed, pair_routine, mdl,
                                         report.schedule_scale, libs, f);
  } catch (...) {
    objective = f;
    throw;
  }
  objective = f;
  mdl.last_energy = f;

  const bool energy_profile = have("ENERGY_PROFILE"), violation_profile = have("VIOLATIONS_PROFILE");
  const bool no_report = have("NO_REPORT");
  log_routines::logout("\n\n>> ENERGY; Differences between the model's features and restraints:");
  optimize_module::report(mdl, sel, pair_routine, ed, objective);

  // A negative selected-atom count is clamped to zero, which gives an empty span.
  const std::span<const int> selected(sel.inds.data(), static_cast<std::size_t>(std::max(sel.natm_sel, 0)));
  // Violations are gathered whenever a profile is requested or reporting is not suppressed. With
  // NO_REPORT alone, neither the violations nor the profile are produced. The profile has one more
  // column per residue than there are groups.
  if (energy_profile || violation_profile || !no_report) {
    const int ngroups = static_cast<int>(group_energies.size());
    residue_profile profile(mdl.seq.maxres, ngroups + 1);
    const summary_settings settings{.group_names = report.group_names,
                                    .schedule_scale = report.schedule_scale,
                                    .viol_report_cut = report.viol_report_cut,
                                    .viol_report_cut2 = report.viol_report_cut2,
                                    .group_energies = group_energies,
                                    .sw = {.energy = energy_profile, .violation = violation_profile}};
    report_restraint_violations(mdl, ed, selected, settings, profile, libs);
    if (energy_profile || violation_profile)
      do_profile(energy_profile, report.normalise, mdl, ngroups, report.profile_file, report.smoothing_window,
                 objective, profile, libs);
  }
  // LONG and VERY_LONG are independent, so both listings are written when both words are given.
  // The first argument selects the more detailed listing.
  if (have("LONG")) wrt_restraints(false, report.viol_report_cut, report.group_names, mdl, ed, selected, libs);
  if (have("VERY_LONG")) wrt_restraints(true, report.viol_report_cut, report.group_names, mdl, ed, selected, libs);
  if (have("GRADIENT")) {
    // With GRADIENT, each atom's biso is overwritten by its gradient length. For example, a
    // gradient of (3, 4, 0) gives 5. Squared lengths at or below 1e-37 are stored as 0.
    for (int i = 1; i <= mdl.cd.natm; ++i) {
      const float s = mdl.dvx(i) * mdl.dvx(i) + mdl.dvy(i) * mdl.dvy(i) + mdl.dvz(i) * mdl.dvz(i);
      mdl.cd.biso(i) = s > 1.0e-37f ? std::sqrt(s) : 0.0f;
    }
  }
  // Nonbonded contacts are listed only when pairs are dynamic and reporting is not suppressed. The
  // plot additionally needs report.plot.
  if (ed.dynamic_pairs && !no_report) {
    nonbonded_contacts(mdl);
    if (report.plot) kplt_nonbonded_contacts(mdl);
  }
  log_routines::logout("\n<< end of ENERGY.");
}

}  // namespace trv::energy_module
