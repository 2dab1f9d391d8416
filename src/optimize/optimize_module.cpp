// The optimisation drivers, their shared set-up and clean-up, and the
// report block.
#include "optimize/optimize_module.hpp"

#include "modelio/selection_routines.hpp"
#include "objects/restr_common.hpp"
#include "optimize/cg_routines.hpp"
#include "runtime/format_fields.hpp"
#include "optimize/md_routines.hpp"
#include "optimize/quasi_newton_routines.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/top_trv_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"

#include <algorithm>
#include <string>

namespace trv::optimize_module {

namespace {

namespace ff = format_fields;

// A label of 50 characters, then ": ".
std::string label(std::string_view text)
{
  // Short text is padded with blanks to 50 characters: "COVALENT_CYS" (12 characters) gets 38
  // blanks, then ": ", which makes 52 characters. Text longer than 50 is kept whole and ": "
  // follows it at once.
  std::string s(text);
  s.resize(std::max<std::size_t>(s.size(), 50), ' ');
  return s + ": ";
}

void line(std::string_view text) { log_routines::logout(text); }

// Indexed by pair routine minus one, so routine 2 prints "2, NATM x NATM cell sorting"; `report`
// checks the range 1..6 before it indexes.
constexpr const char* pair_routines[6] = {
    "1, NATM x NATM double loop",          "2, NATM x NATM cell sorting",
    "3, 1 x NATM_SEL single loop",         "4, NATM_SEL x NATM_SEL double loop",
    "5, NATM_SEL x NATM double loop",      "6, nothing (NATMS=1 & NONBONDED_SEL_ATOMS>1)"};

// The count is the number of names; the scales span may be the longer schedule column, and the
// report reads only its first `count` values.
group_factors groups_of(const run_frame& frame)
{
  return {frame.group_names, frame.scales, static_cast<int>(frame.group_names.size())};
}

// The engines' trace lines go to the model's trace file.
engine_support::trace_writer trace_file_writer(model& mdl)
{
  // The lambda holds the model by reference, so the writer must not outlive `mdl`. The line's
  // second column is written as the count field.
  return [&mdl](const engine_support::trace_line& l) {
    cg_routines::wrdeb(mdl, l.final,
                       {.step = l.step, .count = l.column2, .objective = l.value, .mean_shift = l.mean_shift,
                        .max_shift = l.max_shift, .general = l.gsq, .kinetic = l.kinetic,
                        .temperature = l.temperature, .total = l.total},
                       l.interval);
  };
}

// The per-atom arrays of a dynamics run, released on every way out.
struct md_run_arrays {
  md_optimizer& md;
  // The constructor allocates the per-atom arrays for `natm` atoms, and the destructor releases
  // them when the scope ends, also when the engine throws.
  md_run_arrays(md_optimizer& record, int natm) : md(record)
  {
    md_routines::prepare_run_arrays(md, natm, "md_optimize");
  }
  // Copying is deleted so the arrays are released exactly once.
  md_run_arrays(const md_run_arrays&) = delete;
  md_run_arrays& operator=(const md_run_arrays&) = delete;
  ~md_run_arrays() { md_routines::release_run_arrays(md); }
};

}  // namespace

// ---- The run-function frame -------------------------------------------------

run_frame gather_run_frame(const model& mdl)
{
  // A negative physical-group count is treated as zero groups.
  const auto groups = static_cast<std::size_t>(std::max(restr_common::nphycns, 0));
  run_frame frame;
  // The names are clamped to the length of the name table, so a group count larger than the table
  // cannot read past its end.
  frame.group_names = restr_common::csrnam.elements().first(std::min(groups, restr_common::csrnam.elements().size()));
  // The scales span points into column `istep` of `scaln` and covers `extent(1)` values. If
  // `scaln` is not allocated, the span stays empty.
  if (mdl.scaln.allocated())
    frame.scales = {&mdl.scaln(mdl.scaln.lbound(1), mdl.istep), static_cast<std::size_t>(mdl.scaln.extent(1))};
  return frame;
}

// ---- Set-up and clean-up ------------------------------------------------------

run_setup::~run_setup()
{
  // Runs on every way out of a driver, including a throw from set-up or from the engine, so the
  // selections never outlive the run record.
  selection_routines::free_energy_selection(esel);
  selection_routines::free_optimize_selection(osel);
}

bool run_setup::report_wanted() const { return !optvar_routines::have_opt(output, "NO_REPORT"); }

void setup_optimization(model& mdl, std::span<const int> atoms, std::string_view output,
                        std::span<const int, 2> range, energy_data& ed, libraries& libs,
                        std::span<const float> scales, run_setup& run)
{
  // The steps run in a fixed order: the model is checked before anything in it is changed, and the
  // selections are built before the binding that refers to them.
  atom_residue_routines::require_model(mdl, "setup_optimization");
  top_trv_routines::set_rsr_range(mdl.rsr, range[0], range[1]);
  optvar_routines::read_optvar("NO_REPORT REPORT", output, run.output, "OUTPUT", true, false);
  selection_routines::new_energy_selection(mdl, atoms, run.esel);
  selection_routines::new_optimize_selection(mdl, atoms, run.osel);
  // One zero per physical group (none if the count is negative). The vector is filled before the
  // binding is made because the binding keeps a span over its storage, so it must not be resized
  // while `objective` exists.
  run.group_scratch.assign(static_cast<std::size_t>(std::max(restr_common::nphycns, 0)), 0.0f);
  // The binding refers to `run.esel` and `run.group_scratch`. `objective` is declared last in
  // `run_setup`, so it is destroyed before the members it refers to.
  run.objective.emplace(mdl, run.esel, ed, libs, scales, run.group_scratch);
  int ierr = 0;
  run.objective->prepare(ierr);
  // A failed preparation has already written its message, and `fail` throws. The destructor of
  // `run` then frees the selections built so far.
  if (ierr != 0) fail();
}

void cleanup_optimization(model& mdl, run_setup& run, const optimizer& opt)
{
  selection_routines::free_energy_selection(run.esel);
  selection_routines::free_optimize_selection(run.osel);
  mdl.last_energy = opt.run_status.energy;
}

// ---- Drivers -----------------------------------------------------------------

int cg_optimize(model& mdl, energy_data& ed, std::span<const int> atoms, std::string_view output,
                std::span<const int, 2> range, const cg_options& options, const run_frame& frame, libraries& libs,
                cg_optimizer& cg)
{
  run_setup run;
  setup_optimization(mdl, atoms, output, range, ed, libs, frame.scales, run);
  // Starts as "converged", so a run with no selected atoms still reports a plain exit status.
  int status = cg_routines::converged;
  // With no selected atoms the engine is skipped, but the report and the clean-up still run.
  if (run.esel.natm_sel >= 1) {
    float f = 0.0f;
    const int code = cg_routines::conmin(status, f, ed, options.max_iterations, mdl, run.osel, *run.objective,
                                         options.trace_interval, options.min_atom_shift, cg);
    // An early return skips the report and the clean-up, so `last_energy` keeps its old value; the
    // destructor of `run` still frees the selections.
    if (code != 0) return code;
  }
  if (run.report_wanted()) {
    const optimizer_run_status& rs = cg.opt.run_status;
    report(mdl, run.esel, run.pair_routine(), ed, rs.energy,
           {.groups = groups_of(frame),
            .min_atom_shift = options.min_atom_shift,
            .initial_energy = rs.initial_energy,
            .exit_status = status,
            .method = 1,
            .final_max_shift = rs.max_shift,
            .max_iterations = options.max_iterations});
  }
  cleanup_optimization(mdl, run, cg.opt);
  return 0;
}

int qn_optimize(model& mdl, energy_data& ed, std::span<const int> atoms, std::string_view output,
                std::span<const int, 2> range, const qn_options& options, const run_frame& frame, libraries& libs,
                qn_optimizer& qn)
{
  int ierr = 0;
  // The shift is checked before set-up, so a refused value leaves the model's span range and
  // selections untouched.
  quasi_newton_routines::check_max_atom_shift(options.max_atom_shift, "qn_optimize", ierr);
  if (ierr != 0) fail();
  run_setup run;
  setup_optimization(mdl, atoms, output, range, ed, libs, frame.scales, run);
  if (run.esel.natm_sel >= 1) {
    float f = 0.0f;
    // Gives the engine the objective, the model, the optimize selection and the energy data as one
    // argument.
    engine_support::run_binding binding{*run.objective, mdl, run.osel, ed};
    quasi_newton_routines::quasi_newton_min(f, options.max_iterations, options.min_atom_shift,
                                            options.max_atom_shift, binding, qn, ierr);
    // A non-zero flag returns at once, as in `cg_optimize`: no report and no update of
    // `last_energy`.
    if (ierr != 0) return ierr;
  }
  if (run.report_wanted()) {
    const optimizer_run_status& rs = qn.opt.run_status;
    // No exit status is passed, so the report leaves out that line.
    report(mdl, run.esel, run.pair_routine(), ed, rs.energy,
           {.groups = groups_of(frame),
            .min_atom_shift = options.min_atom_shift,
            .initial_energy = rs.initial_energy,
            .method = 4,
            .final_max_shift = rs.max_shift,
            .max_iterations = options.max_iterations});
  }
  cleanup_optimization(mdl, run, qn.opt);
  return 0;
}

int md_optimize(model& mdl, energy_data& ed, std::span<const int> atoms, std::string_view output,
                std::span<const int, 2> range, const md_options& options, const run_frame& frame, libraries& libs,
                md_optimizer& md)
{
  int ierr = 0;
  // The settings are checked before set-up, so a refusal changes nothing.
  md_routines::check_md_settings(options.temperature, md.friction, options.cap_atom_shift, md.guide_time, ierr);
  if (ierr != 0) fail();
  run_setup run;
  setup_optimization(mdl, atoms, output, range, ed, libs, frame.scales, run);
  {
    const md_run_arrays arrays(md, mdl.cd.natm);
    if (run.esel.natm_sel >= 1) {
      // The temperature is stored in the record's work area, not in `settings`.
      md.md_work.temperature = options.temperature;
      const md_routines::md_settings settings{.equilibrate = options.equilibrate,
                                              .md_return = options.md_return,
                                              .init_velocities = options.init_velocities,
                                              .time_step = options.md_time_step,
                                              .cap_atom_shift = options.cap_atom_shift,
                                              .max_iterations = options.max_iterations};
      engine_support::run_binding binding{*run.objective, mdl, run.osel, ed};
      md_routines::md(settings, libs.ranstate, md, binding, trace_file_writer(mdl), options.trace_interval, ierr);
    }
    // After an engine failure the report is skipped, but unlike the minimisers the clean-up still
    // runs and records the energy.
    if (ierr == 0 && run.report_wanted()) {
      const optimizer_run_status& rs = md.opt.run_status;
      report(mdl, run.esel, run.pair_routine(), ed, rs.energy,
             {.groups = groups_of(frame),
              .method = 3,
              .final_max_shift = rs.max_shift,
              .max_iterations = options.max_iterations,
              .temperature = options.temperature,
              .rand_seed = libs.ranstate.ranseed,
              .md_time_step = options.md_time_step,
              .statistics = &md,
              .model_returned = options.md_return,
              .cap_atom_shift = options.cap_atom_shift,
              .equilibrate = options.equilibrate,
              .init_velocities = options.init_velocities});
    }
  }
  cleanup_optimization(mdl, run, md.opt);
  return ierr;
}

// ---- Report ------------------------------------------------------------------

void report(const model& mdl, const energy_selection& esel, int pair_routine, const energy_data& ed, float energy,
            const report_options& o)
{
  const restraints& rsr = mdl.rsr;
  const int natm = mdl.cd.natm;
  line(label("Number of all residues in MODEL") + ff::integer(mdl.seq.nres, 8));
  line(label("Number of all, selected real atoms") + ff::integer(natm, 8) +
       ff::integer(esel.natm_sel - esel.npsd_sel, 8));
  line(label("Number of all, selected pseudo atoms") + ff::integer(mdl.cd.natmtot - natm, 8) +
       ff::integer(esel.npsd_sel, 8));
  line(label("Number of all static, selected restraints") + ff::integer(rsr.ncsr, 8) + ff::integer(rsr.npick, 8));
  line(label("COVALENT_CYS") + ff::logical(ed.covalent_cys, 8));
  line(label("NONBONDED_SEL_ATOMS") + ff::integer(ed.nonbonded_sel_atoms, 8));
  line(label("Number of non-bonded pairs (excluding 1-2,1-3,1-4)") + ff::integer(rsr.npairs, 8));
  // The range is checked before the table is indexed. Any lines already written stay in the log,
  // and the message call throws.
  if (pair_routine < 1 || pair_routine > 6) io_routines::wrtmsg_fail(569, "report", {.I = {pair_routine}});
  line(label("Dynamic pairs routine") + pair_routines[pair_routine - 1]);
  if (o.method) line(label("Optimization method (OPTIMIZATON_METHOD)") + ff::integer(*o.method, 8));
  line(label("Atomic shift for contacts update (UPDATE_DYNAMIC)") + ff::fixed(ed.update_dynamic, 8, 3));
  line(label("LENNARD_JONES_SWITCH") + ff::fixed(ed.lennard_jones_switch[0], 8, 3) +
       ff::fixed(ed.lennard_jones_switch[1], 8, 3));
  line(label("COULOMB_JONES_SWITCH") + ff::fixed(ed.coulomb_switch[0], 8, 3) + ff::fixed(ed.coulomb_switch[1], 8, 3));
  if (o.min_atom_shift) line(label("Atomic shift for convergence (MIN_ATOM_SHIFT)") + ff::fixed(*o.min_atom_shift, 8, 3));
  if (o.max_iterations) line(label("Maximal number of iterations (MAX_ITERATIONS)") + ff::integer(*o.max_iterations, 8));
  line(label("RESIDUE_SPAN_RANGE") + ff::integer(rsr.span_range[0], 8) + ff::integer(rsr.span_range[1], 8));
  line(label("NLOGN_USE") + ff::integer(ed.nlogn_use, 8));
  line(label("CONTACT_SHELL") + ff::fixed(ed.contact_shell, 8, 3));
  line(label("DYNAMIC_PAIRS,_SPHERE,_COULOMB,_LENNARD,_TARVESSE") + ff::logical(ed.dynamic_pairs, 8) +
       ff::logical(ed.dynamic_sphere, 8) + ff::logical(ed.dynamic_coulomb, 8) + ff::logical(ed.dynamic_lennard, 8) +
       ff::logical(ed.dynamic_tarvesse, 8));
  line(label("SPHERE_STDV") + ff::fixed(ed.sphere_stdv, 8, 3));
  line(label("RADII_FACTOR") + ff::fixed(ed.radii_factor, 8, 3));
  if (o.groups) {
    line("All restraint types and their scaling factors     :");
    // Groups are numbered from 1 in the output and `k` is the zero-based index, so group 1 prints
    // name 0 with scale 0. `scales` must hold at least `count` values.
    for (int g = 1; g <= o.groups->count; ++g) {
      const auto k = static_cast<std::size_t>(g - 1);
      line("  " + ff::integer(g, 2) + "     " + std::string(o.groups->names[k].padded()) + " : " +
           ff::fixed(o.groups->scales[k], 8, 4));
    }
  }
  if (o.initial_energy)
    line(label("Initial value of energy before optimization") + ff::fixed(*o.initial_energy, 16, 4));
  line(label("Current energy") + ff::fixed(energy, 16, 4));
  if (o.exit_status) line(label("Optimizer exit status") + ff::integer(*o.exit_status, 8));
  // The counters are printed in the order 0, 1, 3, 2, so updates come before non-updates even
  // though their slots are reversed.
  if (o.method) {
    line(label("Number of iterations") + ff::integer(ed.counters[0], 8) + "\n" +
         label("Number of calls to energy function") + ff::integer(ed.counters[1], 8) + "\n" +
         label("Number of updates of dynamic contacts") + ff::integer(ed.counters[3], 8) + "\n" +
         label("Number of non-updates of dynamic contacts") + ff::integer(ed.counters[2], 8));
    line(label("Final maximal atomic shift") + ff::fixed(o.final_max_shift, 8, 3));
  }
  if (o.temperature) line(label("TEMPERATURE") + ff::fixed(*o.temperature, 8, 3));
  if (o.equilibrate) line(label("EQUILIBRATE") + ff::integer(*o.equilibrate, 8));
  if (o.init_velocities) line(label("EQUILIBRATE") + ff::logical(*o.init_velocities, 8));
  if (o.rand_seed) line(label("Seed for the random number generator (RAND_SEED)") + ff::integer(*o.rand_seed, 8));
  if (o.md_time_step) line(label("Molecular dynamics time step (MD_TIME_STEP)") + ff::fixed(*o.md_time_step, 8, 3));
  if (o.cap_atom_shift) line(label("CAP_ATOM_SHIFT") + ff::fixed(*o.cap_atom_shift, 8, 3));
  // Only the dynamics driver sets `statistics`, so the minimisers' reports stop before these
  // lines.
  if (const md_optimizer* md = o.statistics) {
    line(label("Maximal energy, step") + ff::fixed(md->md_work.energy_max, 16, 4) + ff::integer(md->md_work.energy_max_step, 8));
    line(label("Minimal energy, step") + ff::fixed(md->md_work.energy_min, 16, 4) + ff::integer(md->md_work.energy_min_step, 8));
    line(label("Average energy, stand.dev.") + ff::fixed(md->md_work.energy_average, 16, 4) + ff::fixed(md->md_work.energy_sd, 16, 4));
    line(label("Average atomic shift along one axis") + ff::fixed(md->md_work.shift_axis_average, 8, 3));
  }
  // Trailing blanks of the returned model's name are trimmed before it is printed.
  if (o.model_returned) line(label("MODEL returned") + std::string(rtrim_blanks(*o.model_returned)));
  // Two blank lines end the block, which separates successive reports in the log.
  line("\n\n");
}

}  // namespace trv::optimize_module
