// The energy command's reports: per-group statistics of the restraint
// violations with their per-residue shares (`rms_profile`, also the
// exported per-group profile), the violation summary, the per-residue
// profile file and the short-contact reports.
//
// Contributions of physical restraint group g (1-based; the per-group
// vectors hold group g at index g - 1): the picked restraints of group g in
// picked order, then the plug-in terms of group g, then, by group, the
// per-atom class term (32, over the selected atoms), the soft-sphere (5),
// Coulomb (7) or Lennard-Jones (6) pairs and the class pairs (31) of the
// pair list as the last evaluation left it. For each contribution: the
// deviation from the minimally violated component ("viol"), the deviation
// from the best value ("VIOL"), the relative heavy violation r ("RVIOL")
// and the energy e scaled by the group's schedule scale. The group counts
// NUM contributions, NUMVI of them with |r| > cut and NUMVP with e > cut2
// (both strict); RMS_1 and RMS_2 are the root-mean-square deviations, in
// degrees when the last feature type seen is angular. Asking the plug-in
// terms resets that type to distance, so a group of angle restraints is
// reported in radians whenever any plug-in term is registered.
//
// Failures (a feature, violation measure, energy or plug-in term that
// fails) write their message and throw trv::Failure.
#pragma once

#include "objects/memory_energy_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "objects/selections.hpp"
#include "runtime/fixed_text.hpp"

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace trv::energy_module {

// Per-residue shares of every group: `rows` residues (the model's residue
// capacity) by groups + 1 columns, the last one the total. Column c
// (1-based) of each table is contiguous.
struct residue_profile {
  int rows = 0, columns = 0;
  std::vector<float> sums;
  std::vector<int> counts;

  residue_profile(int nrows, int ncolumns);
  std::span<float> sum_column(int c)
  {
    return {sums.data() + static_cast<std::size_t>(c - 1) * static_cast<std::size_t>(rows),
            static_cast<std::size_t>(rows)};
  }
  std::span<int> count_column(int c)
  {
    return {counts.data() + static_cast<std::size_t>(c - 1) * static_cast<std::size_t>(rows),
            static_cast<std::size_t>(rows)};
  }
  float& sum(int r, int c) { return sum_column(c)[static_cast<std::size_t>(r - 1)]; }
  int& count(int r, int c) { return count_column(c)[static_cast<std::size_t>(r - 1)]; }
};

// The two OUTPUT switches of the per-residue profile.
struct profile_switches {
  bool energy = false;     // energy shares: e / n per atom of the contribution
  bool violation = false;  // otherwise |r| per atom
};

// NUM, NUMVI, NUMVP, RMS_1 and RMS_2 of one group.
struct group_statistics {
  int num = 0, numvi = 0, numvp = 0;
  float rms1 = 0.0f, rms2 = 0.0f;
};

// The statistics of group `group` after an evaluation of `mdl` over the
// selection `selected`. The profile columns (at least nres entries, 0-based
// by residue) are zeroed over the model's residues and, when a switch is
// on, receive the shares. `scale` holds one entry per group.
group_statistics rms_profile(std::span<const float> scale, int group, float cut, float cut2, model& mdl,
                             energy_data& ed, std::span<const int> selected, std::span<float> sums,
                             std::span<int> counts, profile_switches sw, libraries& libs);

// Adds one contribution on `atoms` to the residue columns: e / n per atom
// with the energy switch, |r| per atom otherwise. Atoms outside the model's
// atoms, or in no residue, add nothing.
void update_profile(bool energy_profile, float relative_violation, float energy, std::span<float> sums,
                    std::span<int> counts, const model& mdl, std::span<const int> atoms);

// Report settings of the violation summary; every vector has one entry per
// group.
struct summary_settings {
  std::span<const FixedText<40>> group_names;
  std::span<const float> schedule_scale, viol_report_cut, viol_report_cut2, group_energies;
  profile_switches sw;
};

// The summary table of every group to the log (output level), filling
// columns 1..n of `profile`. A failing group ends it after the rows of the
// groups before it.
void report_restraint_violations(model& mdl, energy_data& ed, std::span<const int> selected,
                                 const summary_settings& settings, residue_profile& profile, libraries& libs);

// Completes the profile (TOTAL column, normalisation), writes the profile
// file `file_name` (leading and trailing blanks dropped) with its comment
// lines echoed to the log, smoothed over `window` residues, and sets the
// B factor of every atom to its residue's total. `objective` is F of the
// evaluation (checked against the energy total). A file that cannot be
// opened fails after the total column is made, leaving the B factors.
void do_profile(bool energy_profile, bool normalise, model& mdl, int ngroups, std::string_view file_name, int window,
                float objective, residue_profile& profile, const libraries& libs);

// The weighted average of x(max(i - h, 1) .. min(i + h, m)) around i
// (1-based) with weights 0.1 (h + 1 - |j - i|); 0 for an empty range.
float average(std::span<const float> x, int i, int h, int m);
// Replaces x(1..m) by its averages over half-width h.
void smth(std::span<float> x, int m, int h);

// Serious clashes and the histogram of non-excluded pair distances from
// 2.1 to 3.5 Angstrom, over every pair of real atoms, to the log.
void nonbonded_contacts(const model& mdl);
// The histogram of each atom's smallest distance to a later non-excluded
// atom, written to "dmin.kplt" in the working directory.
void kplt_nonbonded_contacts(const model& mdl);

// The listing of the violated restraints (|RVIOL| above the group's cut,
// violations_routines::violrsr): per group, its picked restraints in
// picked order, then those made on the fly from the selected atoms (group
// 32) or the pair list (groups 5, 7, 6, 31), each loop numbered from 1
// under its own header. `detailed`: a block of labelled lines per
// restraint; otherwise one line per feature. A failing restraint (an
// unregistered feature type or form; in the detailed form any user form,
// message 309) ends the listing after the lines written before it.
void wrt_restraints(bool detailed, std::span<const float> viol_report_cut, std::span<const FixedText<40>> group_names,
                    model& mdl, const energy_data& ed, std::span<const int> selected, const libraries& libs);

// The report settings of the energy command; every vector has one entry
// per physical restraint group.
struct energy_report {
  std::span<const FixedText<40>> group_names;
  std::span<const float> viol_report_cut, viol_report_cut2, schedule_scale;
  std::string_view output;        // words of "SHORT LONG VERY_LONG GRADIENT ENERGY_PROFILE VIOLATIONS_PROFILE NO_REPORT"
  std::string_view profile_file;  // per-residue profile file
  int smoothing_window = 0;       // residues
  bool plot = false;              // "dmin.kplt" after the short-contact report
  bool normalise = false;         // profile normalised by the restraint count
};

// Evaluates F with its derivatives over the selection `atoms` (F and each
// group's energy come back in `objective` and `group_energies`, also when
// the evaluation fails; the model records F only after a success), then
// the head line, the settings block and the reports asked for: the summary
// unless NO_REPORT (always with a profile word), the profile file
// (ENERGY_PROFILE, else VIOLATIONS_PROFILE), the short and detailed
// listings (LONG, VERY_LONG), gradient lengths in the B factors of the real
// atoms (GRADIENT; atoms outside the selection keep the gradient the model
// held) and, with dynamic pairs and without NO_REPORT, the short contacts
// and their plot file. Each failing step ends the command without the
// closing line; the selection and tables are released on every path.
void energy(model& mdl, std::span<const int> atoms, energy_data& ed, const energy_report& report,
            std::span<float> group_energies, float& objective, libraries& libs);

}  // namespace trv::energy_module
