// Protein and cavity volume of a set of atom spheres on a grid of cubic
// bricks.
//
// A brick whose centre lies strictly inside an atom sphere is occupied;
// the empty bricks reachable from the grid's corner brick (1, 1, 1)
// through face-adjacent empty bricks are outside space; the empty bricks
// never reached are cavity. Because the counts depend on where the grid
// lines fall, they are repeated for n^3 sub-brick offsets of the grid and
// the means with their standard errors are logged (and returned).
//
// Grids are 1-based with x varying fastest. Coordinate, radius and grid
// arithmetic is single precision; the trial accumulators are double. The
// caller's coordinates are never moved. The grid and the fill stack live
// for one call, reused from trial to trial: memory is bounded by the
// largest single grid (one byte per brick) and the stack actually used.
//
// The placement, marking and fill are also the first steps of the cavity
// command. Failures write their numbered message and throw trv::Failure.
//
//   volume_module::settings s{.cross_section_file = "model.cav", .output = "",
//                             .grid_unit = 0.5f, .steps = 2, .radii_factor = 1.0f};
//   volume_module::result r = volume_module::volume(s, {x, y, z, natm, types}, radius_of_type);
#pragma once

#include "objects/array.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

struct trv_file;

namespace trv::volume_module {

// Brick values: occupied, and empty but not yet entered by the fill. While
// the fill runs, a reached brick holds the number of neighbour directions
// it has not tried yet (5 .. 0); after the fill, 0 is outside space and a
// brick still at 6 is cavity.
inline constexpr std::int8_t occupied_brick = -1;
inline constexpr std::int8_t fresh_brick = 6;

// The step from a brick whose value v is about to be decremented is
// (dirx[v-1], diry[v-1], dirz[v-1]): a fresh brick is left towards +x,
// +y, +z, -x, -y and -z, in that order.
inline constexpr std::array<int, 6> dirx = {0, 0, -1, 0, 0, 1};
inline constexpr std::array<int, 6> diry = {0, -1, 0, 0, 1, 0};
inline constexpr std::array<int, 6> dirz = {-1, 0, 0, 1, 0, 0};

// ---- Small grid procedures --------------------------------------------------------

inline void occupy(std::int8_t& brick) { brick = occupied_brick; }
// True unless the brick is occupied (the cavity command has its own test).
inline bool not_occupied(std::int8_t brick) { return brick != occupied_brick; }
inline bool within_boundaries(int i, int j, int k, int nx, int ny, int nz)
{
  return i >= 1 && i <= nx && j >= 1 && j <= ny && k >= 1 && k <= nz;
}
inline bool unvisited_unoccupied(std::int8_t brick, std::int8_t marker) { return brick == marker; }
// Centre of brick (i, j, k) for a brick edge g.
inline std::array<float, 3> brick_position(int i, int j, int k, float g)
{
  return {(static_cast<float>(i) - 0.5f) * g, (static_cast<float>(j) - 0.5f) * g, (static_cast<float>(k) - 0.5f) * g};
}
// Indices of the brick holding a point with non-negative coordinates.
inline std::array<int, 3> brick_inds(float x, float y, float z, float g)
{
  return {static_cast<int>(x / g + 1.0f), static_cast<int>(y / g + 1.0f), static_cast<int>(z / g + 1.0f)};
}

// ---- The brick grid and the fill --------------------------------------------------

// One trial's bricks. The storage is kept from trial to trial and only
// grows; `reset` sizes the grid and makes every brick fresh.
struct brick_grid {
  int nx = 0, ny = 0, nz = 0;
  Array<std::int8_t, 1> brick;  // at least nx * ny * nz elements

  // Fails with 215 (routine "volume", array "brick") when the storage
  // cannot be had; the grid is then empty.
  void reset(int nx_, int ny_, int nz_);
  std::int64_t size() const { return static_cast<std::int64_t>(nx) * ny * nz; }
  std::int64_t index(int i, int j, int k) const
  {
    return (static_cast<std::int64_t>(k - 1) * ny + (j - 1)) * nx + i;
  }
  std::int8_t& at(int i, int j, int k) { return brick.data()[index(i, j, k) - 1]; }
  std::int8_t at(int i, int j, int k) const { return brick.data()[index(i, j, k) - 1]; }
};

// The path of the fill from the start brick: entry n (1-based) is the n-th
// brick of the path, held as its index in the grid (brick_grid::index) to
// take 4 bytes a brick. It grows on demand.
struct fill_stack {
  std::vector<std::int32_t> entries;

  std::size_t count() const { return entries.size(); }
  // Fails with 215 (routine "volume", array "stackx") when it cannot grow.
  void push_stack(const brick_grid& grid, int i, int j, int k);
  // Drops the top entry; when entries remain, (i, j, k) := the new top,
  // otherwise (i, j, k) is left as it was.
  void pop_stack(const brick_grid& grid, int& i, int& j, int& k);
};

// Depth-first fill from the corner brick (1, 1, 1), using each brick's
// value as its counter of untried directions. Every fresh brick reachable
// from the corner through face neighbours is pushed exactly once and ends
// at 0; occupied and unreachable fresh bricks keep their values. Nothing
// happens when the corner brick is not fresh.
void fill_from_corner(brick_grid& grid, fill_stack& stack);

// ---- Atom spheres on the grid -----------------------------------------------------

// The atoms: coordinates and the type of each (1-based index into the
// radius table). Every span holds at least `natm` elements.
struct atom_spheres {
  std::span<const float> x, y, z;
  int natm = 0;
  std::span<const std::int32_t> types;
};

// Private copies of the atoms with their scaled radii; rmax is the
// largest radius (0 without atoms).
struct spheres {
  std::vector<float> x, y, z, r;
  float rmax = 0.0f;
};

// Copies of the atoms with radius radius_of_type(type) * radii_factor.
spheres copy_spheres(const atom_spheres& atoms, std::span<const float> radius_of_type, float radii_factor);

// Translates the spheres so that the lowest centre minus rmax lies at
// (sx, sy, sz), then returns the grid that holds them with a layer of
// empty bricks on every side. Refuses a grid that cannot be held (875).
std::array<int, 3> place_spheres(spheres& s, float sx, float sy, float sz, float g);

// Occupies every brick whose centre lies strictly inside a sphere.
void mark_spheres(brick_grid& grid, const spheres& s, float g);

// ---- The command -----------------------------------------------------------------

// The character map of every z section of the grid after the header line
// of trial (a, b, c); a brick of value v shows symbols[v + 2].
void write_cross_sections(trv_file* fh, const brick_grid& grid, int a, int b, int c, std::string_view symbols);

struct settings {
  std::string_view cross_section_file;  // written when `output` asks for it
  std::string_view output;              // "CROSS-SECTIONS" (whole word, any case) writes the maps
  float grid_unit = 0.0f;               // brick edge G, in angstroms
  int steps = 0;                        // grid offsets per axis, n
  float radii_factor = 1.0f;            // scales every radius
  bool orient = false;                  // principal axes of the atom copies first
};

struct result {
  int nx = 0, ny = 0, nz = 0;            // grid of the last trial
  int trials = 0;
  double cavity_bricks = 0.0;            // mean over the trials
  double occupied_bricks = 0.0;          // mean over the trials
  double cavity_volume = 0.0, cavity_error = 0.0;      // A^3
  double protein_volume = 0.0, protein_error = 0.0;    // A^3
  double relative_cavity = 0.0;          // cavity / max(1, occupied)
};

// Runs the n^3 trials and writes the eleven summary lines to the log.
// `radius_of_type` holds the radius of every atom type (`types` must index
// it). Refuses n < 1 or a grid unit that is not positive (874) and a grid
// that cannot be held (875: a dimension below 1, a size that is not
// finite, or more than 2^31 - 1 bricks) before the grid is allocated.
result volume(const settings& s, const atom_spheres& atoms, std::span<const float> radius_of_type);

}  // namespace trv::volume_module
