// An electron-density map on a cubic grid with the settings under which a
// model is compared to it, and the last EM energy.
//
// The map reader sets every scalar and sizes `filter_values` and `grid`
// itself; nothing is sized at creation. The voxel at (x, y, z) is
// grid(z, y, x), so x varies slowest.
#pragma once

#include "objects/array.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace trv {

struct density {
  float resolution = 0.0f;       // Angstrom
  float voxel_size = 0.0f;       // edge of one voxel, Angstrom
  std::int32_t nx = 0;
  std::int32_t ny = 0;
  std::int32_t nz = 0;
  float origin_x = 0.0f;
  float origin_y = 0.0f;
  float origin_z = 0.0f;
  float map_sumsq = 0.0f;        // sum of squares of the map values
  std::int32_t filter_type = 0;  // position in "NONE THRESHOLD THRESHOLD2 SQUARE LAPLACIAN" minus 1
  std::int32_t density_type = 0; // position in "SPHERE GAUSS HYBRID GAUSS_NORM TRACE"
  float em_energy = 0.0f;        // EM energy of the last evaluation
  double norm = 0.0;             // normaliser of the cross-correlation
  double sigma_factor = static_cast<double>(0.4246609f);  // sigma = resolution * sigma_factor
  std::int32_t ccf_type = 0;     // 1 "CCF", 2 "LCCF"
  void* owner = nullptr;
  Array<float, 1> filter_values; // filter parameters
  Array<float, 3> grid;          // (nz, ny, nx) map values
  density* prev = nullptr;
  density* next = nullptr;
};
static_assert(std::is_standard_layout_v<density>);
static_assert(offsetof(density, norm) == 48 && offsetof(density, owner) == 72 && offsetof(density, grid) == 152);

namespace memory_density {

// A new empty map on the live list; refuses to run before start-up.
void new_density(density*& out);
// Unlinks, releases filter_values and grid, releases the record.
void free_density(density* map);
// The creation values (owner and live-list links stay); no array is sized.
void init_density(density& map);
// Releases filter_values and grid; nothing else changes.
void dealloc_density(density& map);
// Bytes of all live maps from `head` on (48 each plus the two arrays); row
// at level 2 or more.
std::int64_t mem1density(const density* head, std::string_view row, int level);

}  // namespace memory_density
}  // namespace trv
