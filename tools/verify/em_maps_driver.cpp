// EM maps through the library, for em_maps_vs_peers.py and
// em_fit_recovery.py. Commands:
//
//   read MAP FORMAT
//     trv_density_read (filter NONE, voxel size and origin from the file)
//     in the current directory, which receives the copy "EM_map.<FORMAT>";
//     prints "nx ny nz voxel origin_x origin_y origin_z grid_sqr_sum".
//   model PDB RESOLUTION VOXEL N OX OY OZ DENSITY_TYPE OUT.mrc
//     the model density of every atom of the PDB file (the density
//     restraint's set-up on an N^3 map of zeros with that voxel size and
//     origin) written as MRC; prints the kernel pass's seconds.
//   search MAP.mrc RESOLUTION CCF_TYPE COMPONENT.pdb START TRANSLATE STEPS ANGLE SOLUTIONS
//     trv_density_read of the map (GAUSS, origin from the file), then
//     trv_density_grid_search of the one component in the current
//     directory (output file "search.log"); prints the seconds taken.
#include "driver_support.hpp"

#include "em/em_support_routines.hpp"
#include "em/mrc_files.hpp"
#include "objects/em_common.hpp"
#include "objects/memory_array.hpp"
#include "objects/memory_density.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"

#include <tarvesse/density.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void* read_map(const char* path, const char* format, float resolution, const char* ccf_type)
{
  void* map = trv_density_new(nullptr);
  trv_file* fh = verify::open_or_die(path, std::strcmp(format, "XPLOR") == 0 ? "r" : "rb");
  int ierr = 0;
  trv_density_read(map, fh, format, 0, "NONE", 0.0f, resolution, nullptr, "GAUSS", 0.0f, 0.0f, 0.0f, 1, ccf_type,
                   &ierr);
  verify::check(ierr, "trv_density_read");
  trv_file_close(fh, &ierr);
  return map;
}

double seconds_since(std::chrono::steady_clock::time_point t0)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc < 2) return 2;
  const std::string command = argv[1];
  verify::start_silently();
  if (command == "read" && argc == 4) {
    const auto* map = static_cast<const trv::density*>(read_map(argv[2], argv[3], 3.0f, "CCF"));
    std::printf("%d %d %d %.9g %.9g %.9g %.9g %.9g\n", map->nx, map->ny, map->nz, map->voxel_size, map->origin_x,
                map->origin_y, map->origin_z, map->map_sumsq);
    return 0;
  }
  if (command == "model" && argc == 11) {
    void* libs = verify::read_residue_types();
    void* io = trv_io_data_new();
    void* mdl = verify::read_pdb_model(argv[2], io, libs);
    auto* map = static_cast<trv::density*>(trv_density_new(nullptr));
    const int n = std::atoi(argv[5]);
    map->resolution = static_cast<float>(std::atof(argv[3]));
    map->voxel_size = static_cast<float>(std::atof(argv[4]));
    map->nx = map->ny = map->nz = n;
    map->origin_x = static_cast<float>(std::atof(argv[6]));
    map->origin_y = static_cast<float>(std::atof(argv[7]));
    map->origin_z = static_cast<float>(std::atof(argv[8]));
    map->density_type = std::atoi(argv[9]);
    map->ccf_type = 1;
    trv::memory_array::alloc3real(map->grid, 1, n, 1, n, 1, n, false, "em_maps_driver", "grid");
    const auto& m = *static_cast<const trv::model*>(mdl);
    std::vector<int> selected(static_cast<std::size_t>(m.cd.natm));
    for (int a = 0; a < m.cd.natm; ++a) selected[static_cast<std::size_t>(a)] = a + 1;
    const auto t0 = std::chrono::steady_clock::now();
    trv::em_support_routines::allocate_em(*map, m, selected, *static_cast<const trv::libraries*>(libs));
    const double took = seconds_since(t0);
    const auto& g = trv::em_common::gridprot;
    std::vector<float> values(g.elements().begin(), g.elements().end());
    trv::mrc_files::write_mrc_c_(values, argv[10], n, n, n, map->voxel_size, map->origin_x, map->origin_y,
                                 map->origin_z);
    std::printf("%.6f %d\n", took, m.cd.natm);
    return 0;
  }
  if (command == "search" && argc == 11) {
    void* map = read_map(argv[2], "MRC", static_cast<float>(std::atof(argv[3])), argv[4]);
    const int segments = 1;
    const std::string names = argv[5];
    const auto t0 = std::chrono::steady_clock::now();
    int ierr = 0;
    trv_density_grid_search(map, "MRC", 1, "INPUT", argv[6], argv[7], std::atoi(argv[8]),
                            static_cast<float>(std::atof(argv[9])), 0.0f, std::atoi(argv[10]), "search.log",
                            names.c_str(), static_cast<int>(names.size()), 1, &segments, 1, &ierr);
    verify::check(ierr, "trv_density_grid_search");
    std::printf("%.3f\n", seconds_since(t0));
    return 0;
  }
  std::fprintf(stderr, "usage: see the head of em_maps_driver.cpp\n");
  return 2;
}
