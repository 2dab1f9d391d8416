// The grid search: fits component models, read from PDB files, into a
// cubic density map read beforehand. The first component in docking order
// is placed at one or more start positions (CENTER, ENTIRE grid units or
// SPECIFIC, its file's place); each start runs one fitting run
// (em_routines::runsearch) of rotation searches, translation steps and
// Monte Carlo tests, writing the kept solutions as PDB files, the scores to
// "bestCC_<stem>" and model maps. Later components get their header line
// and an empty best-score file.
//
// File names use the 4-character stem of each component file (its last
// path element cut or blank-padded to 4); two components sharing a stem
// are refused (863) before any file is written, since their result files
// would overwrite each other. The EM state is built at the start and
// released at the end, failed or not (and the density restraint's tag
// cleared), once the map passed its cubic check (528).
#pragma once

#include "runtime/trv_file.hpp"

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trv {
struct density;
}

namespace trv::em_grid_search_module {

// Refuses a map that is not cubic (528) or whose voxel size or resolution is
// not positive and finite (924) or unfit for the kernels (921, 922) before
// anything else; ENTIRE refuses a first component smaller than a voxel
// (864), which would ask for more start units than the map has points.
// `open_output` is called once, after every refusal of the arguments
// (counts, option words including the model maps' format, stems, angular
// step), the map and the component files (read, sized and placed), so a
// refused search opens no file; the caller closes what it returned. A
// failure once the search writes may leave its files partly written.
void em_grid_search(const density& map, std::string_view em_file_format, int num_components,
                    std::string_view dock_order, std::string_view start_type, std::string_view translate_type,
                    int num_steps, float angular_step, float temperature, int num_solutions,
                    const std::function<trv_file*()>& open_output, std::span<const std::string> component_files,
                    std::span<const int> component_segments);

// Reads the components into em_common::pdb and prot (map frame); `largest`
// is raised to the largest atom count; dock_order 1 INPUT, 2 SIZE.
void read_pdb(const density& map, int& largest, int dock_order, std::span<const std::string> component_files,
              std::span<const int> component_segments);

// The placement branch of one component (start kind 1 CENTER, 2 ENTIRE,
// 3 SPECIFIC).
void one_search_pass(const density& map, int start_kind, int component, trv_file* out, trv_file* best, float step,
                     std::string_view format_word, int mode);

}  // namespace trv::em_grid_search_module
