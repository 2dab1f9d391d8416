// The exported optimizer family (<tarvesse/optimizer.h>): the one-call
// optimizer objects, the periodic actions of any optimizer and the runs.
// No handle is checked (a null or stale one is the caller's error).
//
// A run function gathers the per-group arrays of the model's current
// schedule step, calls its driver and hands back the optimizer's energy
// whatever happened; an action's non-zero result becomes the error flag
// unchanged.
#include <tarvesse/optimizer.h>

#include "interface/c_arguments.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "optimize/optimize_module.hpp"
#include "optimize/optimizer_routines.hpp"
#include "runtime/failure.hpp"

using namespace trv;

namespace {

template <class Record>
Record& record_of(void* handle)
{
  return *static_cast<Record*>(handle);
}

void* handle_of(std::int64_t address) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(address)); }

// The frame of a run function: runs `driver` (which returns 0 or an
// action's result), then copies the optimizer's energy to `energy`, also
// when the driver failed, and stores an action's result in `ierr`.
template <class Driver>
void run_function(const trv::optimizer& opt, float* energy, int* ierr, Driver&& driver)
{
  int code = 0;
  try {
    code = driver();
  } catch (...) {
    *energy = opt.run_status.energy;
    throw;
  }
  *energy = opt.run_status.energy;
  if (code != 0 && ierr) *ierr = code;
}

void trv_cg_optimize_f(cg_optimizer& cg, model& mdl, energy_data& ed, libraries& libs, const int* atoms, const int& n,
                       const float& min_atom_shift, const int& max_iterations, const int* range, const char* output,
                       float* energy, int* ierr)
{
  run_function(cg.opt, energy, ierr, [&] {
    const optimize_module::run_frame frame = optimize_module::gather_run_frame(mdl);
    const optimize_module::cg_options options{
        .max_iterations = max_iterations, .trace_interval = 0, .min_atom_shift = min_atom_shift};
    return optimize_module::cg_optimize(mdl, ed, c_arguments::list_of(atoms, n), c_arguments::text_of(output),
                                        std::span<const int, 2>(range, 2), options, frame, libs, cg);
  });
}

void trv_qn_optimize_f(qn_optimizer& qn, model& mdl, energy_data& ed, libraries& libs, const int* atoms, const int& n,
                       const float& min_atom_shift, const float& max_atom_shift, const int& max_iterations,
                       const int* range, const char* output, float* energy, int* ierr)
{
  run_function(qn.opt, energy, ierr, [&] {
    const optimize_module::run_frame frame = optimize_module::gather_run_frame(mdl);
    const optimize_module::qn_options options{
        .max_iterations = max_iterations, .min_atom_shift = min_atom_shift, .max_atom_shift = max_atom_shift};
    return optimize_module::qn_optimize(mdl, ed, c_arguments::list_of(atoms, n), c_arguments::text_of(output),
                                        std::span<const int, 2>(range, 2), options, frame, libs, qn);
  });
}

void trv_md_optimize_f(md_optimizer& md, model& mdl, energy_data& ed, libraries& libs, const int* atoms, const int& n,
                       const int& init_velocities, const float& temperature, const float& md_time_step,
                       const float& cap_atom_shift, const int& equilibrate, const int& max_iterations,
                       const int* range, const char* md_return, const float& guide_factor, const float& guide_time,
                       const float& friction, const char* output, float* energy, int* ierr)
{
  run_function(md.opt, energy, ierr, [&] {
    md.guide_factor = guide_factor;
    md.guide_time = guide_time;
    md.friction = friction;
    const optimize_module::run_frame frame = optimize_module::gather_run_frame(mdl);
    const optimize_module::md_options options{.equilibrate = equilibrate,
                                              .md_return = c_arguments::text_of(md_return),
                                              .init_velocities = (init_velocities & 1) != 0,
                                              .temperature = temperature,
                                              .md_time_step = md_time_step,
                                              .cap_atom_shift = cap_atom_shift,
                                              .max_iterations = max_iterations,
                                              .trace_interval = 0};
    return optimize_module::md_optimize(mdl, ed, c_arguments::list_of(atoms, n), c_arguments::text_of(output),
                                        std::span<const int, 2>(range, 2), options, frame, libs, md);
  });
}

}  // namespace

extern "C" {

void* trv_cg_optimizer_new(void* owner)
{
  return c_boundary_value("trv_cg_optimizer_new", static_cast<void*>(nullptr),
                          [&] { return handle_of(trv_cg_optimizer_new_f(owner)); });
}

void* trv_qn_optimizer_new(void* owner)
{
  return c_boundary_value("trv_qn_optimizer_new", static_cast<void*>(nullptr),
                          [&] { return handle_of(trv_qn_optimizer_new_f(owner)); });
}

void* trv_md_optimizer_new(void* owner)
{
  return c_boundary_value("trv_md_optimizer_new", static_cast<void*>(nullptr),
                          [&] { return handle_of(trv_md_optimizer_new_f(owner)); });
}

void trv_cg_optimizer_free(void* optimizer)
{
  c_boundary("trv_cg_optimizer_free", nullptr, [&] { trv_cg_optimizer_free_f(record_of<cg_optimizer>(optimizer)); });
}

void trv_qn_optimizer_free(void* optimizer)
{
  c_boundary("trv_qn_optimizer_free", nullptr, [&] { trv_qn_optimizer_free_f(record_of<qn_optimizer>(optimizer)); });
}

void trv_md_optimizer_free(void* optimizer)
{
  c_boundary("trv_md_optimizer_free", nullptr, [&] { trv_md_optimizer_free_f(record_of<md_optimizer>(optimizer)); });
}

void trv_md_optimizer_guide_f_get(void* optimizer, int atom, float* gx, float* gy, float* gz)
{
  c_boundary("trv_md_optimizer_guide_f_get", nullptr,
             [&] { trv_md_optimizer_guide_f_get_f(record_of<md_optimizer>(optimizer), atom, *gx, *gy, *gz); });
}

void trv_optimizer_action_new(void* optimizer, trv_optimizer_action_func func, trv_optimizer_action_free_func free_func,
                              void* data, int every, int first, int last)
{
  c_boundary("trv_optimizer_action_new", nullptr, [&] {
    optimizer_action_append(record_of<trv::optimizer>(optimizer).actions, func, free_func, data, every, first, last);
  });
}

void trv_optimizer_actions_free(void* optimizer)
{
  c_boundary("trv_optimizer_actions_free", nullptr,
             [&] { optimizer_actions_free_(record_of<trv::optimizer>(optimizer).actions); });
}

void trv_cg_optimize(void* optimizer, void* model, void* energy_data, void* libraries, const int* atoms, int n,
                     float min_atom_shift, int max_iterations, const int* range, const char* output, float* energy,
                     int* ierr)
{
  c_boundary("trv_cg_optimize", ierr, [&] {
    trv_cg_optimize_f(record_of<cg_optimizer>(optimizer), record_of<trv::model>(model),
                      record_of<trv::energy_data>(energy_data), record_of<trv::libraries>(libraries), atoms, n,
                      min_atom_shift, max_iterations, range, output, energy, ierr);
  });
}

void trv_qn_optimize(void* optimizer, void* model, void* energy_data, void* libraries, const int* atoms, int n,
                     float min_atom_shift, float max_atom_shift, int max_iterations, const int* range,
                     const char* output, float* energy, int* ierr)
{
  c_boundary("trv_qn_optimize", ierr, [&] {
    trv_qn_optimize_f(record_of<qn_optimizer>(optimizer), record_of<trv::model>(model),
                      record_of<trv::energy_data>(energy_data), record_of<trv::libraries>(libraries), atoms, n,
                      min_atom_shift, max_atom_shift, max_iterations, range, output, energy, ierr);
  });
}

void trv_md_optimize(void* optimizer, void* model, void* energy_data, void* libraries, const int* atoms, int n,
                     int init_velocities, float temperature, float md_time_step, float cap_atom_shift,
                     int equilibrate, int max_iterations, const int* range, const char* md_return,
                     float guide_factor, float guide_time, float friction, const char* output, float* energy,
                     int* ierr)
{
  c_boundary("trv_md_optimize", ierr, [&] {
    trv_md_optimize_f(record_of<md_optimizer>(optimizer), record_of<trv::model>(model),
                      record_of<trv::energy_data>(energy_data), record_of<trv::libraries>(libraries), atoms, n,
                      init_velocities, temperature, md_time_step, cap_atom_shift, equilibrate, max_iterations,
                      range, md_return, guide_factor, guide_time, friction, output, energy, ierr);
  });
}

}  // extern "C"
