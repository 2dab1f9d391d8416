// Protein and cavity volume on a brick grid (see volume_module.hpp).
#include "analysis/volume_module.hpp"

#include "build/orient_model_module.hpp"
#include "numerics/algebra_routines.hpp"
#include "runtime/format_fields.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/string_routines.hpp"
#include "runtime/trv_file.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <string>

namespace trv::volume_module {
namespace {

// Routine name passed to every failure message and storage request of this file.
constexpr std::string_view routine = "volume";

// One grid dimension from the largest coordinate after the placement;
// refuses what cannot be held before it is truncated.
int grid_dimension(float extent, float g, char axis)
{
  // One brick per G of extent plus one, truncated: an extent of 10.3 with G 0.5 gives 21.6, so 21
  // bricks.
  const float v = extent / g + 1.0f;
  if (!std::isfinite(v))
    io_routines::wrtmsg_fail(875, routine, {.S = {std::string("a grid size that is not finite along ") + axis}});
  // 2147483648.0f is exactly 2^31, so every value below it converts to int without overflow.
  if (v >= 2147483648.0f)
    io_routines::wrtmsg_fail(875, routine, {.S = {std::string("more than 2147483647 bricks along ") + axis}});
  const int n = static_cast<int>(v);
  if (n < 1)
    io_routines::wrtmsg_fail(875, routine, {.S = {std::string("no bricks along ") + axis + " (negative radii?)"}});
  return n;
}

// Named wrapper so std::all_of gets a single function instead of the overload set of
// std::isfinite.
bool is_finite(float v) { return std::isfinite(v); }

// Bricks of one axis that an atom's bounding box covers, within the grid.
std::array<int, 2> brick_range(float centre, float r, float g, int n)
{
  // After place_spheres every centre minus radius is at least the positive margin, so truncation
  // acts as floor: centre 3.2, r 1.0, G 0.5 give bricks 5 to 9, then clamped to 1..n.
  const int lo = static_cast<int>((centre - r) / g + 1.0f);
  const int hi = static_cast<int>((centre + r) / g + 1.0f);
  return {std::max(lo, 1), std::min(hi, n)};
}

struct brick_counts {
  std::int64_t cavity = 0, occupied = 0, outside = 0;
};

// Bricks still fresh were never reached by the fill and count as cavity; bricks the fill exhausted
// end at 0 and count as outside; any other value is left out of all three counts, which the sum
// check in volume detects.
brick_counts count_bricks(const brick_grid& grid)
{
  brick_counts n;
  const std::int8_t* b = grid.brick.data();
  for (std::int64_t i = 0; i < grid.size(); ++i) {
    if (b[i] == fresh_brick)
      ++n.cavity;
    else if (b[i] == occupied_brick)
      ++n.occupied;
    else if (b[i] == 0)
      ++n.outside;
  }
  return n;
}

// Mean and standard error of a count over n trials, in bricks.
struct mean_error {
  double mean, error;
};
mean_error statistics(double sum, double sum_sq, int n)
{
  // Standard error of the mean from running sums: counts 10 and 12 give sum 22, squares 244, mean
  // 11, variance 122 - 121 = 1, error sqrt(1/2) ≈ 0.707.
  const double m = sum / n;
  // Rounding can make the variance a hair below zero.
  return {m, std::sqrt(std::max(sum_sq / n - m * m, 0.0) / n)};
}

// Writes the settings and the averaged counts and volumes of r to the log, one labelled line each,
// in fixed-width fields.
void log_summary(const settings& s, const result& r)
{
  const float g = s.grid_unit;
  const auto line = [](std::string_view label, const std::string& values) {
    log_routines::logout(std::string(label) + values);
  };
  line("\nvolume____> RADII_FACTOR                   : ", format_fields::fixed(s.radii_factor, 10, 3));
  line("volume____> GRID_UNIT (ie, brick size) [A] : ", format_fields::fixed(g, 10, 3));
  line("volume____> NUMBER_OF_STEPS                : ", format_fields::integer(s.steps, 10));
  line("volume____> Number of grid units           : ",
       format_fields::integer(r.nx, 10) + format_fields::integer(r.ny, 10) + format_fields::integer(r.nz, 10));
  line("volume____> Entire grid size               : ",
       format_fields::fixed(static_cast<float>(r.nx) * g, 10, 2) + format_fields::fixed(static_cast<float>(r.ny) * g, 10, 2) +
           format_fields::fixed(static_cast<float>(r.nz) * g, 10, 2));
  line("volume____> Number of trials               : ", format_fields::integer(r.trials, 10));
  line("volume____> Average num. of cavity bricks  : ", format_fields::fixed(r.cavity_bricks, 10, 2));
  line("volume____> Cavity volume, std.err. [A^3]  : ",
       format_fields::fixed(r.cavity_volume, 10, 4) + format_fields::fixed(r.cavity_error, 10, 4));
  line("volume____> Relative cavity volume         : ", format_fields::fixed(r.relative_cavity, 10, 4));
  line("volume____> Average num. of protein bricks : ", format_fields::fixed(r.occupied_bricks, 10, 2));
  line("volume____> Protein volume, std.err. [A^3] : ",
       format_fields::fixed(r.protein_volume, 10, 4) + format_fields::fixed(r.protein_error, 10, 4));
}

}  // namespace

// ---- Atom spheres on the grid -----------------------------------------------------

spheres copy_spheres(const atom_spheres& atoms, std::span<const float> radius_of_type, float radii_factor)
{
  // A negative atom count yields an empty model.
  const auto n = static_cast<std::size_t>(std::max(atoms.natm, 0));
  spheres c;
  c.x.assign(atoms.x.begin(), atoms.x.begin() + static_cast<std::ptrdiff_t>(n));
  c.y.assign(atoms.y.begin(), atoms.y.begin() + static_cast<std::ptrdiff_t>(n));
  c.z.assign(atoms.z.begin(), atoms.z.begin() + static_cast<std::ptrdiff_t>(n));
  c.r.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Atom types are 1-based indices into radius_of_type, scaled by the radii factor; rmax starts
    // from the first atom's radius, so it keeps its default for an empty model.
    c.r[i] = radius_of_type[static_cast<std::size_t>(atoms.types[i] - 1)] * radii_factor;
    c.rmax = i == 0 ? c.r[i] : std::max(c.rmax, c.r[i]);
  }
  return c;
}

// Translates the spheres in place so each axis minimum becomes margin + rmax, then sizes the grid
// to the maximum + rmax + margin, leaving the margin on both sides. Example: x in [-5, 5], rmax 2,
// sx 0.525 moves x to [2.525, 12.525]; extent 15.05 at G 0.5 gives 31 bricks. The shift is
// computed from the current minima, so repeated calls on the same spheres depend only on the new
// margins.
std::array<int, 3> place_spheres(spheres& c, float sx, float sy, float sz, float g)
{
  const int n = static_cast<int>(c.x.size());
  const bool finite = std::isfinite(c.rmax) && std::all_of(c.x.begin(), c.x.end(), is_finite) &&
                      std::all_of(c.y.begin(), c.y.end(), is_finite) &&
                      std::all_of(c.z.begin(), c.z.end(), is_finite) && std::all_of(c.r.begin(), c.r.end(), is_finite);
  // Checked before any arithmetic so a NaN or infinity cannot reach the grid sizes.
  if (!finite)
    io_routines::wrtmsg_fail(875, routine, {.S = {"a grid size that is not finite (coordinates or radii)"}});
  float dx = 0.0f, dy = 0.0f, dz = 0.0f;
  if (n > 0) {
    dx = sx + c.rmax - *std::min_element(c.x.begin(), c.x.end());
    dy = sy + c.rmax - *std::min_element(c.y.begin(), c.y.end());
    dz = sz + c.rmax - *std::min_element(c.z.begin(), c.z.end());
  }
  algebra_routines::trans1(c.x.data(), c.y.data(), c.z.data(), n, dx, dy, dz);
  const float mx = n > 0 ? *std::max_element(c.x.begin(), c.x.end()) : 0.0f;
  const float my = n > 0 ? *std::max_element(c.y.begin(), c.y.end()) : 0.0f;
  const float mz = n > 0 ? *std::max_element(c.z.begin(), c.z.end()) : 0.0f;
  const std::array<int, 3> dims = {grid_dimension(mx + c.rmax + sx, g, 'x'), grid_dimension(my + c.rmax + sy, g, 'y'),
                                   grid_dimension(mz + c.rmax + sz, g, 'z')};
  // Each dimension is below 2^31, so the first product fits in 64 bits;
  // the second is formed only when the first leaves room for it.
  constexpr std::int64_t most = std::numeric_limits<std::int32_t>::max();
  const std::int64_t plane = static_cast<std::int64_t>(dims[0]) * dims[1];
  if (plane > most || plane * dims[2] > most)
    io_routines::wrtmsg_fail(875, routine,
                             {.S = {std::to_string(dims[0]) + " x " + std::to_string(dims[1]) + " x " +
                                    std::to_string(dims[2]) + " bricks, more than 2147483647"}});
  return dims;
}

// A brick becomes occupied when its position lies strictly closer than the radius to the atom
// centre; only bricks inside the atom's clamped bounding box are tested.
void mark_spheres(brick_grid& grid, const spheres& c, float g)
{
  for (std::size_t a = 0; a < c.x.size(); ++a) {
    const float r = c.r[a];
    const auto [ilo, ihi] = brick_range(c.x[a], r, g, grid.nx);
    const auto [jlo, jhi] = brick_range(c.y[a], r, g, grid.ny);
    const auto [klo, khi] = brick_range(c.z[a], r, g, grid.nz);
    for (int k = klo; k <= khi; ++k)
      for (int j = jlo; j <= jhi; ++j)
        for (int i = ilo; i <= ihi; ++i) {
          const auto p = brick_position(i, j, k, g);
          if (algebra_routines::dist1(p[0], p[1], p[2], c.x[a], c.y[a], c.z[a]) < r) occupy(grid.at(i, j, k));
        }
  }
}

// ---- The brick grid and the fill --------------------------------------------------

void brick_grid::reset(int nx_, int ny_, int nz_)
{
  // Dimensions are zeroed until the storage is ready. Storage only grows, so later trials with
  // equal or smaller grids reuse it; place_spheres has already kept the product within int32.
  const std::int64_t need = static_cast<std::int64_t>(nx_) * ny_ * nz_;
  nx = ny = nz = 0;
  if (brick.count() < need) {
    brick.release();
    brick.resize(1, static_cast<std::int32_t>(need), false, routine, "brick", alloc_failure::report);
  }
  nx = nx_;
  ny = ny_;
  nz = nz_;
  std::fill_n(brick.data(), need, fresh_brick);
}

// Stores the 1-based linear brick index; an allocation failure is reported as a storage failure of
// "stackx".
void fill_stack::push_stack(const brick_grid& grid, int i, int j, int k)
{
  try {
    entries.push_back(static_cast<std::int32_t>(grid.index(i, j, k)));
  } catch (const std::bad_alloc&) {
    memory_array::storage_failed(routine, "stackx", alloc_failure::report);
  }
}

// Drops the top entry and loads the coordinates of the new top, decoding index - 1 as (i-1) +
// nx*(j-1) + nx*ny*(k-1): with nx 4, ny 3, index 18 gives (2, 2, 2). On an empty stack the
// coordinates stay as they were and the fill loop ends.
void fill_stack::pop_stack(const brick_grid& grid, int& i, int& j, int& k)
{
  entries.pop_back();
  if (!entries.empty()) {
    const std::int32_t at = entries.back() - 1;
    i = at % grid.nx + 1;
    j = at / grid.nx % grid.ny + 1;
    k = at / grid.nx / grid.ny + 1;
  }
}

// Iterative depth-first fill from brick (1,1,1). Each brick's value doubles as its count of
// directions left: every visit lowers it by one and tries direction value - 1 of the dir tables,
// and a brick below 1 is popped, so each brick reached ends at 0. The candidate starts at the
// corner, so the first pass pushes it.
void fill_from_corner(brick_grid& grid, fill_stack& stack)
{
  stack.entries.clear();
  // A corner that is out of the grid or not fresh leaves the whole grid unfilled.
  if (!within_boundaries(1, 1, 1, grid.nx, grid.ny, grid.nz) || grid.at(1, 1, 1) != fresh_brick) return;
  int ci = 1, cj = 1, ck = 1;  // the current brick
  int di = 1, dj = 1, dk = 1;  // the candidate brick
  do {
    if (within_boundaries(di, dj, dk, grid.nx, grid.ny, grid.nz) &&
        unvisited_unoccupied(grid.at(di, dj, dk), fresh_brick)) {
      stack.push_stack(grid, di, dj, dk);
      ci = di;
      cj = dj;
      ck = dk;
    }
    std::int8_t& current = grid.at(ci, cj, ck);
    const int v = current;
    if (v < 1) {
      stack.pop_stack(grid, ci, cj, ck);
    } else {
      current = static_cast<std::int8_t>(v - 1);
      const auto d = static_cast<std::size_t>(v - 1);
      di = ci + dirx[d];
      dj = cj + diry[d];
      dk = ck + dirz[d];
    }
  } while (stack.count() > 0);
}

// ---- The command -----------------------------------------------------------------

void write_cross_sections(trv_file* fh, const brick_grid& grid, int a, int b, int c, std::string_view symbols)
{
  // One block per z layer and one row per y; value + 2 indexes symbols, so the string must cover
  // every brick value from -2 upwards.
  io_routines::writelinef(fh, "New cross-section: " + format_fields::integer(a, 5) + format_fields::integer(b, 5) + format_fields::integer(c, 5));
  std::string row(static_cast<std::size_t>(grid.nx), ' ');
  for (int k = 1; k <= grid.nz; ++k) {
    io_routines::writelinef(fh, "Cross-section: " + format_fields::integer(k, 5));
    for (int j = 1; j <= grid.ny; ++j) {
      for (int i = 1; i <= grid.nx; ++i)
        row[static_cast<std::size_t>(i - 1)] = symbols[static_cast<std::size_t>(grid.at(i, j, k) + 2)];
      io_routines::writelinef(fh, row);
    }
  }
}

result volume(const settings& s, const atom_spheres& atoms, std::span<const float> radius_of_type)
{
  const float g = s.grid_unit;
  // The negated comparison also rejects a NaN grid unit.
  if (s.steps < 1 || !(g > 0.0f) || !std::isfinite(g))
    io_routines::wrtmsg_fail(874, routine, {.I = {s.steps}, .R = {g}});

  const bool maps = string_routines::strgin(s.output, "CROSS-SECTIONS");
  std::optional<OpenFile> cross_sections;
  // The map file is opened before any trial and stays open across all of them.
  if (maps) cross_sections.emplace(s.cross_section_file, "w");

  spheres c = copy_spheres(atoms, radius_of_type, s.radii_factor);
  // Rotates and moves the coordinates in place; the returned rotation and shift are not used.
  if (s.orient) {
    std::array<float, 9> rotation{};
    std::array<float, 3> shift{};
    orient_model_module::orient_model(c.x, c.y, c.z, atoms.natm, rotation, shift);
  }

  const int n = s.steps;
  result r;
  r.trials = n * n * n;
  double cavity_sum = 0.0, cavity_sq = 0.0, occupied_sum = 0.0, occupied_sq = 0.0;
  brick_grid grid;
  fill_stack stack;
  for (int a = 1; a <= n; ++a)
    for (int b = 1; b <= n; ++b)
      for (int cc = 1; cc <= n; ++cc) {
        // Trial margins step through one brick in fractions of 1/n: with n 2 the margins are 1.05G
        // and 1.55G.
        const auto offset = [&](int step) {
          return (static_cast<float>(step - 1) / static_cast<float>(n) + 1.05f) * g;
        };
        const auto dims = place_spheres(c, offset(a), offset(b), offset(cc), g);
        grid.reset(dims[0], dims[1], dims[2]);
        mark_spheres(grid, c, g);
        fill_from_corner(grid, stack);
        if (maps) write_cross_sections(*cross_sections, grid, a, b, cc, "x*.12345o6");

        const brick_counts k = count_bricks(grid);
        // An inconsistent count is logged, and the trial's counts are still added to the sums.
        if (k.cavity + k.occupied + k.outside != grid.size())
          log_routines::logerror(
              "volume___E> Internal error. Sum of cavity, occupied and empty bricks is not\n"
              "            equal to the number of all bricks: " +
              format_fields::integer(k.cavity, 10) + format_fields::integer(k.occupied, 10) + format_fields::integer(k.outside, 10) +
              format_fields::integer(grid.size(), 10));
        const auto cavity = static_cast<double>(k.cavity), occupied = static_cast<double>(k.occupied);
        cavity_sum += cavity;
        cavity_sq += cavity * cavity;
        occupied_sum += occupied;
        occupied_sq += occupied * occupied;
        // Only the last trial's dimensions are kept.
        r.nx = grid.nx;
        r.ny = grid.ny;
        r.nz = grid.nz;
      }
  if (cross_sections) cross_sections->close();

  const float g3 = g * g * g;
  const mean_error cavity = statistics(cavity_sum, cavity_sq, r.trials);
  const mean_error occupied = statistics(occupied_sum, occupied_sq, r.trials);
  r.cavity_bricks = cavity.mean;
  r.occupied_bricks = occupied.mean;
  r.cavity_volume = cavity.mean * g3;
  r.cavity_error = cavity.error * g3;
  r.protein_volume = occupied.mean * g3;
  r.protein_error = occupied.error * g3;
  // A ratio, not a per cent; the divisor is held at one brick at least so an empty model does not
  // divide by zero: 40 cavity over 2000 protein bricks gives 0.02.
  r.relative_cavity = cavity.mean / std::max(1.0, occupied.mean);
  log_summary(s, r);
  return r;
}

}  // namespace trv::volume_module
