// Support of the EM benchmarks: a density record with a grid, a seeded
// protein-like cloud of atoms placed as one component of the EM working
// state, a working directory for the files the EM commands write, and
// the atoms written as a PDB file for the peer scripts of tools/verify.
#pragma once

#include "em/em_support_routines.hpp"
#include "objects/em_common.hpp"
#include "objects/memory_array.hpp"
#include "objects/memory_density.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace trv::bench {

struct em_point {
  double x, y, z;
};

// Standard output to /dev/null while it lives (the LCCF writes two lines
// per evaluation there).
struct QuietStdout {
  int saved = -1;
  QuietStdout()
  {
    std::fflush(stdout);
    saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~QuietStdout()
  {
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;
};

// A density of n^3 zeroed points with the given voxel size and
// resolution, origin 0.
inline void em_shape_map(density& map, int n, float voxel, float resolution, int density_type)
{
  map.nx = map.ny = map.nz = n;
  map.voxel_size = voxel;
  map.resolution = resolution;
  map.density_type = density_type;
  map.origin_x = map.origin_y = map.origin_z = 0.0f;
  memory_array::alloc3real(map.grid, 1, n, 1, n, 1, n, false, "em_bench", "grid");
}

// `count` atom positions (model frame, Angstrom) uniform in a sphere of
// radius r about (c, c, c): about protein density (0.05 atoms per cubic
// Angstrom) when r = 1.684 * count^(1/3).
inline std::vector<em_point> em_cloud(int count, double c, double r, unsigned seed)
{
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<em_point> p;
  p.reserve(static_cast<std::size_t>(count));
  while (static_cast<int>(p.size()) < count) {
    const double x = u(gen), y = u(gen), z = u(gen);
    if (x * x + y * y + z * z <= 1.0) p.push_back({c + r * x, c + r * y, c + r * z});
  }
  return p;
}

// The element rows the cloud cycles through (carbon, nitrogen, oxygen,
// sulfur), in about their proportions in proteins.
inline const char* em_atom_name(std::size_t i)
{
  static const char* const names[] = {" C   ", " CA  ", " N   ", " O   ", " CB  ", " C   ", " N   ", " O   ",
                                      " CG  ", " SD  "};
  return names[i % 10];
}

// Empties the EM state and makes one component of the atoms, every atom
// selected, mass and radius from the element table, work coordinates in
// the map frame, and a model grid of the map's size.
inline void em_place_component(const density& map, const std::vector<em_point>& atoms)
{
  const int n = static_cast<int>(atoms.size());
  em_common::reset();
  em_common::pdb.resize(1, 1, false, "em_bench", "pdb");
  em_common::prot.resize({{{1, 1}, {1, n > 0 ? n : 1}}}, false, "em_bench", "prot");
  em_common::nsatom.resize(1, 1, false, "em_bench", "nsatom");
  em_common::insatom.resize({{{1, n > 0 ? n : 1}, {1, 1}}}, false, "em_bench", "insatom");
  em_common::pdb(1).natoms = n;
  em_common::nsatom(1) = n;
  std::vector<float> x(atoms.size()), y(atoms.size()), z(atoms.size());
  for (int a = 1; a <= n; ++a) {
    em_atom& at = em_common::prot(1, a);
    at.atom_name = em_atom_name(static_cast<std::size_t>(a - 1));
    em_support_routines::zandmass(at);
    em_common::insatom(a, 1) = a;
    x[static_cast<std::size_t>(a - 1)] = static_cast<float>(atoms[static_cast<std::size_t>(a - 1)].x);
    y[static_cast<std::size_t>(a - 1)] = static_cast<float>(atoms[static_cast<std::size_t>(a - 1)].y);
    z[static_cast<std::size_t>(a - 1)] = static_cast<float>(atoms[static_cast<std::size_t>(a - 1)].z);
  }
  em_support_routines::assign_coordinates(x.data(), y.data(), z.data(), n, map, 1);
  memory_array::alloc3real8(em_common::gridprot, 1, map.nz, 1, map.ny, 1, map.nx, false, "em_bench", "gridprot");
  memory_array::alloc3real(em_common::newgridprot, 1, map.nz, 1, map.ny, 1, map.nx, false, "em_bench",
                           "newgridprot");
}

// Writes the atoms as ATOM records (residue GLY, chain A, ten atoms a
// residue) for the peer scripts.
inline void em_write_pdb(const std::filesystem::path& path, const std::vector<em_point>& atoms)
{
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) std::abort();
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    const std::string name = em_atom_name(i);
    const char element = name[1];
    std::fprintf(f, "ATOM  %5zu %-4.4s GLY A%4zu    %8.3f%8.3f%8.3f  1.00  0.00           %c\n", (i % 99999) + 1,
                 name.c_str(), (i / 10 % 9999) + 1, atoms[i].x, atoms[i].y, atoms[i].z, element);
  }
  std::fprintf(f, "END\n");
  std::fclose(f);
}

// The working directory of a benchmark: a temporary directory removed at
// the end, or TRV_EM_BENCH_DIR when set (kept, for the peer scripts).
struct em_bench_directory {
  std::filesystem::path dir, previous;
  bool keep = std::getenv("TRV_EM_BENCH_DIR") != nullptr;
  explicit em_bench_directory(const std::string& stem) : previous(std::filesystem::current_path())
  {
    dir = keep ? std::filesystem::path(std::getenv("TRV_EM_BENCH_DIR"))
               : std::filesystem::temp_directory_path() / (stem + "_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
  }
  ~em_bench_directory()
  {
    std::filesystem::current_path(previous);
    if (!keep) std::filesystem::remove_all(dir);
  }
  em_bench_directory(const em_bench_directory&) = delete;
  em_bench_directory& operator=(const em_bench_directory&) = delete;
};

}  // namespace trv::bench
