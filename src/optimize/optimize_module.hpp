// The optimisation drivers: one call of a minimiser or of dynamics made
// into a complete run. The shared set-up checks the model, stores the
// residue-span range, parses OUTPUT, builds the energy and optimize
// selections and prepares the objective function; the engine runs through
// the production binding of the objective seam; the report block goes to
// the log unless OUTPUT holds NO_REPORT; the clean-up frees the selections
// and records the final value in the model.
//
// The run functions of the exported optimizer family gather the per-group
// arrays with `gather_run_frame`. The energy command and hot-atom picking
// write the report with no optional part.
#pragma once

#include "objects/memory_cg_optimizer.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_md_optimizer.hpp"
#include "objects/memory_qn_optimizer.hpp"
#include "objects/memory_model.hpp"
#include "objects/selections.hpp"
#include "optimize/objective_binding.hpp"
#include "runtime/fixed_text.hpp"
#include "runtime/optvar_routines.hpp"

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace trv::optimize_module {

// ---- The run-function frame -------------------------------------------------

// What a run function hands to its driver besides the options: the names
// of the physical restraint groups and the scale factors of the model's
// current schedule step (the whole column; its first names.size() values
// are those of the physical groups). The step must lie in 1..nstep.
struct run_frame {
  std::span<const FixedText<40>> group_names;
  std::span<const float> scales;
};
run_frame gather_run_frame(const model& mdl);

// ---- Set-up and clean-up ------------------------------------------------------

// What set-up builds for one run. The selections are freed when the record
// goes out of scope, so a failing run leaves nothing behind.
struct run_setup {
  energy_selection esel;
  optimize_selection osel;
  optvar output;
  std::vector<float> group_scratch;
  std::optional<objective_binding::production> objective;

  run_setup() = default;
  run_setup(const run_setup&) = delete;
  run_setup& operator=(const run_setup&) = delete;
  ~run_setup();

  // The pair routine chosen by the preparation (0 before it).
  int pair_routine() const { return objective ? objective->pair_routine() : 0; }
  // OUTPUT did not choose NO_REPORT.
  bool report_wanted() const;
};

// In order, each failure throwing trv::Failure after its message: the model
// must hold atoms (582, tag "setup_optimization"); the residue-span range
// (low, high) is stored in the model's restraints; OUTPUT is parsed against
// "NO_REPORT REPORT" (one word at least); the energy and optimize
// selections of `atoms` are built; the objective function is prepared with
// `scales` (one value per physical group at least).
void setup_optimization(model& mdl, std::span<const int> atoms, std::string_view output,
                        std::span<const int, 2> range, energy_data& ed, libraries& libs,
                        std::span<const float> scales, run_setup& run);

// Frees both selections and records the optimizer's energy as the model's
// last energy.
void cleanup_optimization(model& mdl, run_setup& run, const optimizer& opt);

// ---- Drivers -----------------------------------------------------------------

// The options of a conjugate-gradients run.
struct cg_options {
  int max_iterations = 0;
  int trace_interval = 0;
  float min_atom_shift = 0.0f;
};

// Set-up, conjugate gradients over the selection when the energy selection
// holds an atom, the report (method 1) unless OUTPUT chose NO_REPORT, and
// the clean-up. Returns 0, or an action's non-zero result at once (no
// report, the model's last energy not updated). Failures throw.
int cg_optimize(model& mdl, energy_data& ed, std::span<const int> atoms, std::string_view output,
                std::span<const int, 2> range, const cg_options& options, const run_frame& frame, libraries& libs,
                cg_optimizer& cg);

// The options of a quasi-Newton run.
struct qn_options {
  int max_iterations = 0;
  float min_atom_shift = 0.0f;
  float max_atom_shift = 0.0f;
};

// A negative max_atom_shift is refused before anything changes (message
// 951, tag "qn_optimize"). Then set-up, quasi-Newton minimisation when the
// energy selection holds an atom, the report (method 4, no exit status)
// unless OUTPUT chose NO_REPORT, and the clean-up. Returns 0, or the
// engine's non-zero flag at once (no report, the model's last energy not
// updated): 1 after the engine's message, or an action's result unchanged.
// Failures before the engine throw.
int qn_optimize(model& mdl, energy_data& ed, std::span<const int> atoms, std::string_view output,
                std::span<const int, 2> range, const qn_options& options, const run_frame& frame, libraries& libs,
                qn_optimizer& qn);

// The options of a dynamics run; guide factor, guide time and friction are
// those stored in the md_optimizer.
struct md_options {
  int equilibrate = 0;
  std::string_view md_return;
  bool init_velocities = false;
  float temperature = 0.0f;
  float md_time_step = 0.0f;
  float cap_atom_shift = 0.0f;
  int max_iterations = 0;
  int trace_interval = 0;
};

// A negative or NaN temperature, friction or cap_atom_shift and a NaN
// guide time are refused before anything changes (message 951). Then
// set-up; the record's per-atom run arrays; dynamics when the energy
// selection holds an atom (trace lines to the model's trace file); the
// report (method 3) unless the engine failed or OUTPUT chose NO_REPORT;
// and, whatever the engine did, the arrays and selections freed and the
// optimizer's energy recorded in the model. Returns 0 or the engine's
// non-zero flag (1 after its message, or an action's result unchanged).
// Failures before the engine throw.
int md_optimize(model& mdl, energy_data& ed, std::span<const int> atoms, std::string_view output,
                std::span<const int, 2> range, const md_options& options, const run_frame& frame, libraries& libs,
                md_optimizer& md);

// ---- Report ------------------------------------------------------------------

// The scale factor of each physical restraint group with its name.
struct group_factors {
  std::span<const FixedText<40>> names;
  std::span<const float> scales;
  int count = 0;
};

// The optional parts of the report; the energy command gives none.
struct report_options {
  std::optional<group_factors> groups{};
  std::optional<float> min_atom_shift{};
  std::optional<float> initial_energy{};
  std::optional<int> exit_status{};
  std::optional<int> method{};       // with it, `final_max_shift` is printed
  float final_max_shift = 0.0f;
  std::optional<int> max_iterations{};
  std::optional<float> temperature{};
  std::optional<int> rand_seed{};
  std::optional<float> md_time_step{};
  const md_optimizer* statistics = nullptr;
  std::optional<std::string_view> model_returned{};
  std::optional<float> cap_atom_shift{};
  std::optional<int> equilibrate{};
  std::optional<bool> init_velocities{};  // the second EQUILIBRATE line
};

// Writes the report block to the log at output level: sizes, non-bonded
// settings, the run's options, the group scale factors, energies and
// counters, and the dynamics parameters and statistics. A pair routine
// outside 1..6 stops it after the pair count with message 569 and throws.
void report(const model& mdl, const energy_selection& esel, int pair_routine, const energy_data& ed, float energy,
            const report_options& options = {});

}  // namespace trv::optimize_module
