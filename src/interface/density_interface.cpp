// The exported density family (<tarvesse/density.h>): reading a map into a
// density record, fitting component models into it by grid search, and
// the density restraint of a model on its own.
#include <tarvesse/density.h>

#include "em/em_grid_search_module.hpp"
#include "em/em_routines.hpp"
#include "em/read_density_module.hpp"
#include "interface/c_arguments.hpp"
#include "objects/memory_density.hpp"
#include "objects/memory_model.hpp"
#include "optimize/optimize_module.hpp"

#include <algorithm>
#include <string>
#include <vector>
#include "runtime/failure.hpp"
#include "runtime/trv_file.hpp"

namespace trv {
namespace {

using c_arguments::text_of;

// Passes every argument through to read_density_module::read_density. The only change is that a
// null filter_values becomes a pair of zeros, so the reader always gets a two-element span.
void trv_density_read_f(density& map, trv_file* fh, std::string_view format, const int& em_map_size,
                        std::string_view filter_type, const float& voxel_size, const float& resolution,
                        const float* filter_values, std::string_view density_type, const float& origin_x,
                        const float& origin_y, const float& origin_z, const int& use_file_origin,
                        std::string_view ccf_func_type)
{
  // These are static storage, so the span built below still points at live data while the read
  // runs.
  static constexpr float no_filter_values[2] = {0.0f, 0.0f};
  // The span always has length 2. A non-null filter_values from the caller must therefore point to
  // at least two floats; a null one reads as {0, 0}.
  const std::span<const float> values(filter_values ? filter_values : no_filter_values, 2);
  read_density_module::read_density(map, fh, format, em_map_size, filter_type, voxel_size, resolution, values,
                                    density_type, origin_x, origin_y, origin_z, use_file_origin, ccf_func_type);
}

// Zeroes the model's derivatives, evaluates the density restraint with the
// group-37 scale of the model's current schedule step and returns em_energy.
float trv_density_forces_f(density& map, model& mdl)
{
  // All three derivative arrays are cleared before the restraint runs. After a successful call
  // they hold nothing but what density_forces writes through grad.
  std::ranges::fill(mdl.dvx.elements(), 0.0f);
  std::ranges::fill(mdl.dvy.elements(), 0.0f);
  std::ranges::fill(mdl.dvz.elements(), 0.0f);
  // This is a 1-based group number, so the scale read below is scales[36].
  constexpr std::size_t density_group = 37;
  // The scale stays 0 in three cases: scaln is not allocated, istep lies outside scaln's second
  // dimension, or the run frame has fewer than 37 scales. The restraint is then evaluated with a
  // scale of 0.
  float scale = 0.0f;
  // gather_run_frame is called only when the current step lies within scaln's bounds along
  // dimension 2.
  if (mdl.scaln.allocated() && mdl.istep >= mdl.scaln.lbound(2) && mdl.istep <= mdl.scaln.ubound(2)) {
    const std::span<const float> scales = optimize_module::gather_run_frame(mdl).scales;
    // For example, a frame with 36 scales fails the size test, and scale keeps its value of 0.
    if (scales.size() >= density_group) scale = scales[density_group - 1];
  }
  // grad carries raw pointers into the model's own derivative arrays, so density_forces writes
  // straight into mdl.dvx, dvy and dvz.
  const gradient_arrays grad{mdl.dvx.data(), mdl.dvy.data(), mdl.dvz.data()};
  try {
    // Only the first mdl.cd.natm atoms' coordinates are given. The energy comes back through
    // map.em_energy, not as a return value.
    em_routines::density_forces(map, true, mdl.cd.x.data(), mdl.cd.y.data(), mdl.cd.z.data(), grad, scale,
                                mdl.cd.natm);
  } catch (const Failure&) {
    // On a failure the derivatives and em_energy are reset to zero before the error is passed on,
    // so the caller never sees a partial gradient.
    std::ranges::fill(mdl.dvx.elements(), 0.0f);
    std::ranges::fill(mdl.dvy.elements(), 0.0f);
    std::ranges::fill(mdl.dvz.elements(), 0.0f);
    map.em_energy = 0.0f;
    throw;
  }
  // density_forces stores its energy in the map, so the value is read back from there.
  return map.em_energy;
}

// Runs the grid search, which opens the output file ("w") only once it has
// refused nothing, and closes the file, also after a failure (keeping the
// search's error): a refused search leaves an existing output file as it was.
void trv_density_grid_search_f(const density& map, std::string_view em_file_format, const int& num_components,
                               std::string_view dock_order, std::string_view start_type,
                               std::string_view translate_type, const int& num_steps, const float& angular_step,
                               const float& temperature, const int& num_solutions, std::string_view output_file,
                               const char* names, const int& name_width, const int& n_names, const int* segments,
                               const int& n_segments)
{
  // names holds n_names fixed-width texts of name_width characters each. A zero or negative
  // n_names gives an empty list.
  std::vector<std::string> files;
  for (int k = 0; k < std::max(n_names, 0); ++k) files.emplace_back(c_arguments::block_text(names, name_width, k));
  const std::span<const int> segs = c_arguments::list_of(segments, n_segments);
  // out stays null unless the search calls the opener lambda. The close below depends on that.
  trv_file* out = nullptr;
  int ierr = 0;
  try {
    // The opener assigns out as it returns the handle, so the file can still be closed here after
    // the search has thrown.
    em_grid_search_module::em_grid_search(
        map, em_file_format, num_components, dock_order, start_type, translate_type, num_steps, angular_step,
        temperature, num_solutions, [&] { return out = openf_(output_file, "w"); }, files, segs);
  } catch (const Failure&) {
    // Only a Failure is caught here, so that the file can be closed before the error is reported.
    ierr = 1;
  }
  // The file is closed only if the search opened it. After a failure, closef_ is given ierr = 1.
  if (out != nullptr) closef_(out, ierr);
  // The failure is raised again only after the output file has been closed.
  if (ierr != 0) fail();
}

}  // namespace
}  // namespace trv

using namespace trv;

extern "C" {

// Checks that map_file is open before the density handle is used, then reads into the record
// behind the opaque pointer.
void trv_density_read(void* density, trv_file* map_file, const char* map_format, int em_map_size,
                      const char* filter_type, float voxel_size, float resolution, const float* filter_values,
                      const char* density_type, float origin_x, float origin_y, float origin_z, int use_file_origin,
                      const char* ccf_func_type, int* ierr)
{
  c_boundary("trv_density_read", ierr, [&] {
    // An unopened map file is refused before anything is read into the density.
    require_open_file(map_file, "trv_density_read");
    trv_density_read_f(*static_cast<trv::density*>(density), map_file, text_of(map_format), em_map_size,
                       text_of(filter_type), voxel_size, resolution, filter_values, text_of(density_type), origin_x,
                       origin_y, origin_z, use_file_origin, text_of(ccf_func_type));
  });
}

// The density is passed as const, so the grid search reads the map without changing it.
void trv_density_grid_search(void* density, const char* em_file_format, int num_components, const char* dock_order,
                             const char* start_type, const char* translate_type, int num_steps, float angular_step,
                             float temperature, int num_solutions, const char* output_file, const char* component_files,
                             int name_width, int n_names, const int* component_segments, int n_segments, int* ierr)
{
  c_boundary("trv_density_grid_search", ierr, [&] {
    trv_density_grid_search_f(*static_cast<const trv::density*>(density), text_of(em_file_format), num_components,
                              text_of(dock_order), text_of(start_type), text_of(translate_type), num_steps,
                              angular_step, temperature, num_solutions, text_of(output_file), component_files,
                              name_width, n_names, component_segments, n_segments);
  });
}

// There is no ierr argument. The energy is handed back only through em_energy.
void trv_density_forces(void* density, void* model, float* em_energy)
{
  // 0.0f is the fallback value given to c_boundary_value for this call.
  const float e = c_boundary_value("trv_density_forces", 0.0f, [&] {
    return trv_density_forces_f(*static_cast<trv::density*>(density), *static_cast<trv::model*>(model));
  });
  // A null em_energy is allowed; the energy is then simply not stored.
  if (em_energy) *em_energy = e;
}

}  // extern "C"
