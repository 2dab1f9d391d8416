// Model density, map filters and map writers (see em_support_routines.hpp).
#include "em/em_support_routines.hpp"

#include "em/em_random.hpp"
#include "runtime/format_fields.hpp"
#include "em/mrc_files.hpp"
#include "objects/em_common.hpp"
#include "objects/memory_array.hpp"
#include "objects/memory_density.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/assert_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/file_names.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/optvar_routines.hpp"

#include <tarvesse/log.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace trv::em_support_routines {

namespace {

// √(2π) and 4π are taken at single precision and widened, so results carry the float rounding of
// these constants.
constexpr double em_sqrt_two_pi = static_cast<double>(2.5066282749176025f);
constexpr double em_four_pi = static_cast<double>(12.566370964050293f);

// nint of a single-precision quotient, halves away from zero.
std::int32_t em_nint(float q) { return static_cast<std::int32_t>(q >= 0 ? q + 0.5f : q - 0.5f); }

// Index ranges of the grid.
bool em_inside(const density& map, std::int64_t i, std::int64_t j, std::int64_t k)
{
  // Grid indices are 1-based on each axis.
  return i >= 1 && i <= map.nx && j >= 1 && j <= map.ny && k >= 1 && k <= map.nz;
}

void em_require_model_grid(const density& map)
{
  const auto& g = em_common::gridprot;
  // The model grid must be allocated as (1..nz, 1..ny, 1..nx) to match the map; allocate_em builds
  // it that way.
  TRV_ASSERT(g.allocated() && g.lbound(1) == 1 && g.ubound(1) == map.nz && g.lbound(2) == 1 &&
                 g.ubound(2) == map.ny && g.lbound(3) == 1 && g.ubound(3) == map.nx,
             "em_support_routines");
}

}  // namespace

// ---- Widths and cells -------------------------------------------------------

void get_sigma_from_resolution(const density& map, double& sigma2, double& norm, std::int32_t& w)
{
  // σ = sigma_factor * resolution, and norm = 1/(σ√(2π))³ normalises a 3-D Gaussian. w = nint(2 *
  // resolution / voxel) is computed in float; resolution 3 and voxel 1 give w = 6.
  const double sigma = map.sigma_factor * static_cast<double>(map.resolution);
  sigma2 = sigma * sigma;
  const double s = sigma * em_sqrt_two_pi;
  norm = 1.0 / (s * s * s);
  w = em_nint((2.0f * map.resolution) / map.voxel_size);
}

// The half width for the sphere kernel is nint(2 / voxel), for example 2 at voxel 1 and 4 at voxel
// 0.5.
std::int32_t sphere_half_width(const density& map) { return em_nint(2.0f / map.voxel_size); }

std::int64_t nearest_cell(double coordinate, float voxel_size)
{
  // Coordinates whose quotient is not finite, or lies beyond ±1e12, map to a sentinel far below 1.
  // The bounds tests here reject it, and it still fits in 64 bits.
  constexpr double far = 1e12;
  const double q = coordinate / static_cast<double>(voxel_size);
  if (!(q > -far && q < far)) return std::numeric_limits<std::int32_t>::min() * std::int64_t{4};
  // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
  return static_cast<std::int64_t>(q >= 0 ? q + 0.5 : q - 0.5);
}

// ---- Atoms --------------------------------------------------------------------

void zandmass(em_atom& a)
{
  // Only characters 2 to 4 are read, because allocate_em stores names as a blank plus up to three
  // characters.
  const char* n = a.atom_name.data();
  const char c2 = n[1], c3 = n[2], c4 = n[3];
  auto is3 = [&](const char* t) { return c2 == t[0] && c3 == t[1] && c4 == t[2]; };
  auto set = [&](int z, float mass, float radius) {
    a.atomic_number = z;
    a.mass = static_cast<double>(mass);
    a.radius = static_cast<double>(radius);
  };
  // Names that match no rule, and names starting with H other than HE, HT or 'H ', keep atomic
  // number, mass and radius 0. They therefore add nothing to the model density.
  a.atomic_number = 0;
  a.mass = 0;
  a.radius = 0;
  // The three-letter tests run before the one-letter tests sharing their first letter (CAL before
  // C, POT before P, SOD before S). NE and FE likewise run before N and F.
  if (c2 == 'H') {
    if (c3 == 'E') set(2, 4.0026f, 1.48f);
    else if (c3 == 'T' || c3 == ' ') set(1, 1.008f, 1.2f);
  } else if (is3("CAL")) set(20, 40.08f, 1.367f);
  else if (is3("CES")) set(55, 132.9f, 2.1f);
  else if (is3("CLA")) set(17, 35.45f, 2.27f);
  else if (c2 == 'C') set(6, 12.011f, 2.0f);
  else if (c2 == 'N' && c3 == 'E') set(10, 20.1797f, 1.53f);
  else if (c2 == 'N') set(7, 14.007f, 1.85f);
  else if (c2 == 'O') set(8, 15.999f, 1.77f);
  else if (c2 == 'M') set(12, 24.305f, 1.185f);
  else if (is3("POT")) set(19, 39.102f, 1.76375f);
  else if (c2 == 'P') set(15, 30.974f, 2.15f);
  else if (is3("SOD")) set(11, 22.98977f, 1.36375f);
  else if (c2 == 'S') set(16, 32.06f, 2.0f);
  else if (c2 == 'Z') set(30, 65.37f, 1.09f);
  else if (c2 == 'F' && c3 == 'E') set(26, 55.847f, 0.65f);
  else if (c2 == 'F') set(9, 18.9984f, 1.7f);
  else if (is3("DUM")) set(0, 0.001f, 0.0f);
}

void zandmass(int component, int atom) { zandmass(em_common::prot(component, atom)); }

void assign_coordinates(const float* x, const float* y, const float* z, int n, const density& map, int component)
{
  // Work coordinate = coordinate - origin + one voxel, so a point at the origin sits at cell
  // position 1. Example: origin 10, voxel 2 and x = 10 give 2, whose nearest cell is 1. The
  // writers subtract the voxel and add the origin back.
  const float v = map.voxel_size;
  const float sy = v - map.origin_y;
  const float sz = v - map.origin_z;
  for (int a = 1; a <= n; ++a) {
    em_atom& at = em_common::prot(component, a);
    const float dx = x[a - 1] - map.origin_x;
    at.work[0] = static_cast<double>(dx + v);
    at.work[1] = static_cast<double>(y[a - 1] + sy);
    at.work[2] = static_cast<double>(z[a - 1] + sz);
  }
}

// ---- Kernels --------------------------------------------------------------

kernel_setup::kernel_setup(const density& map) : type(map.density_type), resolution(map.resolution)
{
  std::int32_t w = 0;
  get_sigma_from_resolution(map, sigma2, norm, w);
  // l3 and three_pi_r are derived from the resolution in float for the type-3 and type-4 kernels.
  const float l = 1.2533141f * map.resolution;
  l3 = l * l * l;
  three_pi_r = 9.424778f * map.resolution;
  // Sphere kernels use sphere_half_width and the Gaussian-based kernels use w. Type 5 and unknown
  // types get half width 0.
  switch (type) {
  case 1: half = sphere_half_width(map); break;
  case 2: case 3: case 4: half = w; break;
  default: half = 0; break;
  }
}

// The normalising factor of the type-4 kernel for atom radius r, built from the resolution-derived
// terms of kernel_setup.
double gauss_norm_factor(const kernel_setup& k, double r)
{
  return 3.0 / (em_four_pi * (r * r * r) +
                static_cast<double>(k.three_pi_r) * (2.0 * r * k.resolution + em_sqrt_two_pi * (k.sigma2 + r * r)));
}

// Returns the value of one model-density term at squared distance d2. Type 1 gives the mass inside
// radius r, type 2 a normalised Gaussian, and type 3 the mass inside r with a Gaussian over l3
// outside. Type 4 works like 3 on the shifted distance, scaled by factor, and type 5 gives the
// plain mass. Mass and Gaussian terms are rounded to float before widening.
double kernel_value(const kernel_setup& k, double m, double r, double d2, double d2_shifted, double factor)
{
  const float ms = static_cast<float>(m);
  switch (k.type) {
  case 1: return d2 <= r * r ? static_cast<double>(ms) : 0.0;
  case 2: return static_cast<double>(static_cast<float>(m * k.norm * std::exp((d2 * 0.5) / (-k.sigma2))));
  case 3:
    if (d2 <= r * r) return static_cast<double>(ms);
    return static_cast<double>(static_cast<float>(m * std::exp((d2 * 0.5) / (-k.sigma2)) / static_cast<double>(k.l3)));
  case 4:
    if (d2_shifted <= r * r) return factor * static_cast<double>(ms);
    return factor * static_cast<double>(static_cast<float>(m * std::exp((d2_shifted * 0.5) / (-k.sigma2))));
  case 5: return static_cast<double>(ms);
  default: return 0.0;
  }
}

// Adds each atom's kernel into gridprot without clearing it, so callers zero the grid first.
// Unknown density types add nothing.
void atom2dens(const density& map, int component)
{
  if (map.density_type < 1 || map.density_type > 5) return;
  em_require_model_grid(map);
  const kernel_setup k(map);
  const float v = map.voxel_size;
  auto& g = em_common::gridprot;
  const int natoms = em_common::pdb(component).natoms;
  for (int a = 1; a <= natoms; ++a) {
    const em_atom& at = em_common::prot(component, a);
    const double X = at.work[0], Y = at.work[1], Z = at.work[2];
    const std::int64_t ci = nearest_cell(X, v), cj = nearest_cell(Y, v), ck = nearest_cell(Z, v);
    // Type 5 puts the whole mass in the nearest cell, and only when that cell is on the grid.
    if (k.type == 5) {
      if (em_inside(map, ci, cj, ck))
        g(static_cast<int>(ck), static_cast<int>(cj), static_cast<int>(ci)) += static_cast<double>(static_cast<float>(at.mass));
      continue;
    }
    const double r = at.radius;
    const double factor = k.type == 4 ? gauss_norm_factor(k, r) : 0.0;
    const std::int64_t h = k.half;
    // The window of half width h around the nearest cell is clipped to the grid; an atom far
    // outside gives an empty range.
    const std::int64_t k0 = std::max<std::int64_t>(ck - h, 1), k1 = std::min<std::int64_t>(ck + h, map.nz);
    const std::int64_t j0 = std::max<std::int64_t>(cj - h, 1), j1 = std::min<std::int64_t>(cj + h, map.ny);
    const std::int64_t i0 = std::max<std::int64_t>(ci - h, 1), i1 = std::min<std::int64_t>(ci + h, map.nx);
    // Each cell receives one term per atom, so the walk may follow the
    // grid's storage (z fastest) without changing any sum.
    for (std::int64_t ii = i0; ii <= i1; ++ii) {
      const double px = cell_position(ii, v);
      for (std::int64_t jj = j0; jj <= j1; ++jj) {
        const double py = cell_position(jj, v);
        // Points at the first z cell of the column; kk - k0 steps through it.
        double* column = &g(static_cast<int>(k0), static_cast<int>(jj), static_cast<int>(ii));
        for (std::int64_t kk = k0; kk <= k1; ++kk) {
          const double pz = cell_position(kk, v);
          const double d2 = (px - X) * (px - X) + (py - Y) * (py - Y) + (pz - Z) * (pz - Z);
          double d2s = 0;
          // Type 4 measures the distance from the cell moved by -r along every axis.
          if (k.type == 4)
            d2s = (px - r - X) * (px - r - X) + (py - r - Y) * (py - r - Y) + (pz - r - Z) * (pz - r - Z);
          column[kk - k0] += kernel_value(k, at.mass, r, d2, d2s, factor);
        }
      }
    }
  }
}

// Rebuilds gridprot from the work coordinates and stores its sum of squares, taken before any
// standardisation, in gridprot_sqr_sum. With standardise 1 it then converts the grid to zero mean
// and unit sample deviation.
void convert2map(const density& map, int component, int standardise)
{
  em_require_model_grid(map);
  auto& g = em_common::gridprot;
  std::ranges::fill(g.elements(), 0.0);
  em_common::gridprot_sqr_sum = 0;
  atom2dens(map, component);
  double sum2 = 0;
  for (double c : g.elements()) sum2 += c * c;
  em_common::gridprot_sqr_sum = sum2;
  log_routines::lognote("C2MAP  > probe_grid_sqr_sum=" + format_fields::fixed(sum2, 15, 4));
  if (standardise != 1) return;
  // Mean and deviation are summed in float over every cell, empty ones included; the mean is also
  // stored in gridprot_avg.
  float sum = 0;
  for (double c : g.elements()) sum += static_cast<float>(c);
  const float cells = static_cast<float>(map.nx) * static_cast<float>(map.ny) * static_cast<float>(map.nz);
  const float mean = sum / cells;
  em_common::gridprot_avg = static_cast<double>(mean);
  float dev = 0;
  for (double c : g.elements()) {
    const float d = static_cast<float>(c) - mean;
    dev += d * d;
  }
  // The sample deviation divides by nx*ny*nz - 1; for example, 1000 cells divide by 999.
  const float sd = std::sqrt(dev / (cells - 1.0f));
  for (double& c : g.elements()) c = static_cast<double>((static_cast<float>(c) - mean) / sd);
}

// ---- Filters --------------------------------------------------------------

void rho_filter(const density& map, int x0, int y0, int z0, int hz, int hy, int hx, Array<double, 3>& box,
                int centred)
{
  // Applies filter_type to a box of half widths (hz, hy, hx) centred on grid cell (x0, y0, z0),
  // replacing box in place. Other filter types leave box untouched.
  const int type = map.filter_type;
  if (type < 1 || type > 4) return;
  const double t1 = em_common::val1, t2 = em_common::val2;
  Array<double, 3> out;
  // Kernel-sized storage: a request the machine cannot meet is reported (215),
  // not the end of the run.
  memory_array::alloc3real8(out, -hz, hz, -hy, hy, -hx, hx, false, "rho_filter", "rho_filtered",
                            alloc_failure::report);
  // centred = 0 uses grid indices 1..n; otherwise the range is -n/2..n/2-1, e.g. -5..4 for n = 10.
  // Offsets whose grid cell fails this test are not written.
  auto valid = [&](int p, int n) {
    return centred == 0 ? p >= 1 && p <= n : p >= -(n / 2) && p <= n / 2 - 1;
  };
  // strict also drops the outermost cell on each side, so all 26 neighbours of a cell lie on the
  // grid.
  auto strict = [&](int p, int n) {
    return centred == 0 ? p >= 2 && p <= n - 1 : p > -(n / 2) && p < n / 2 - 1;
  };
  if (type == 4) {
    // Offsets stop one short of the box edge so that box(k + a, ...) stays inside the box.
    for (int i = -hx + 1; i < hx; ++i) {
      if (!strict(x0 + i, map.nx)) continue;
      for (int j = -hy + 1; j < hy; ++j) {
        if (!strict(y0 + j, map.ny)) continue;
        for (int k = -hz + 1; k < hz; ++k) {
          if (!strict(z0 + k, map.nz)) continue;
          double s = 0;
          for (int c = -1; c <= 1; ++c)
            for (int b = -1; b <= 1; ++b)
              for (int a = -1; a <= 1; ++a)
                if (a != 0 || b != 0 || c != 0) s += box(k + a, j + b, i + c);
          // 26 times the centre minus its 26 neighbours, clipped at 0.
          out(k, j, i) = std::max(0.0, 26.0 * box(k, j, i) - s);
        }
      }
    }
  } else {
    for (int i = -hx; i <= hx; ++i) {
      if (!valid(x0 + i, map.nx)) continue;
      for (int j = -hy; j <= hy; ++j) {
        if (!valid(y0 + j, map.ny)) continue;
        for (int k = -hz; k <= hz; ++k) {
          if (!valid(z0 + k, map.nz)) continue;
          const double b = box(k, j, i);
          // Type 1 keeps values at or above val1, type 2 also caps them at val2, and type 3
          // squares every value.
          if (type == 1) out(k, j, i) = b >= t1 ? b : 0.0;
          else if (type == 2) out(k, j, i) = b >= t1 ? std::min(b, t2) : 0.0;
          else out(k, j, i) = b * b;
        }
      }
    }
  }
  // Copies element-wise in storage order, relying on out and box having the same shape.
  std::ranges::copy(out.elements(), box.elements().begin());
}

// ---- Writers ----------------------------------------------------------------

void write_density_xplor(trv_file* fh, std::span<const float> values, int nx, int ny, int nz, float voxel_size)
{
  using format_fields::exponent;
  using format_fields::integer;
  // Every line is written without trailing blanks.
  auto put = [&](const std::string& line) {
    std::string_view s = line;
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    io_routines::writelinef(fh, s);
  };
  endlinef_(fh);
  put(integer(1, 8));
  put(io_routines::get_filename(fh) + " written by Trv-EM");
  // Per axis: the grid count, first index 0 and last index n - 1.
  put(integer(nx, 8) + integer(0, 8) + integer(nx - 1, 8) + integer(ny, 8) + integer(0, 8) +
      integer(ny - 1, 8) + integer(nz, 8) + integer(0, 8) + integer(nz - 1, 8));
  // Cell edges are n × voxel per axis, followed by 90.0 for each angle.
  put(exponent(static_cast<double>(static_cast<float>(nx) * voxel_size), 12, 5) +
      exponent(static_cast<double>(static_cast<float>(ny) * voxel_size), 12, 5) +
      exponent(static_cast<double>(static_cast<float>(nz) * voxel_size), 12, 5) + exponent(90.0, 12, 5) +
      exponent(90.0, 12, 5) + exponent(90.0, 12, 5));
  put("ZYX");
  // Each z section is written as nx*ny values, six per line, x fastest. The flat index k + nz*(y +
  // ny*x) reads the span with z varying fastest. Example: nx = 4 and ny = 3 give two full lines
  // per section.
  const std::int64_t per = std::int64_t{nx} * ny;
  std::string line;
  for (std::int64_t k = 0; k < nz; ++k) {
    put(integer(k, 8));
    line.clear();
    for (std::int64_t o = 0; o < per; ++o) {
      const std::int64_t x = o % nx, y = o / nx;
      line += exponent(static_cast<double>(values[static_cast<std::size_t>(k + nz * (y + ny * x))]), 12, 5);
      if (o % 6 == 5 || o == per - 1) {
        put(line);
        line.clear();
      }
    }
  }
}

namespace {

// Parses the format word and writes `values` to "<name>.<word>".
void em_write_map(const density& map, std::span<const float> values, std::string_view format_word,
                  std::string_view name, const std::string& note)
{
  optvar fmt;
  // A num_optvar result of 1 selects the XPLOR writer; any other result goes to the MRC writer.
  optvar_routines::read_optvar("XPLOR MRC CCP4", format_word, fmt, "EM_FILE_FORMAT", false, false);
  const int which = optvar_routines::num_optvar(fmt);
  log_routines::lognote(note);
  auto trimmed = [](std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
  };
  std::string word(trimmed(format_word));
  while (!word.empty() && word.front() == ' ') word.erase(0, 1);
  // The file name is name without trailing blanks, a dot, then the format word without surrounding
  // blanks.
  const std::string file = std::string(trimmed(name)) + "." + word;
  if (which == 1) {
    trv_file* fh = openf_(file, "w");
    int ierr = 0;
    // A failure while writing is caught so the file is closed with an error flag before the
    // failure is raised again.
    try {
      write_density_xplor(fh, values, map.nx, map.ny, map.nz, map.voxel_size);
    } catch (const Failure&) {
      ierr = 1;
    }
    closef_(fh, ierr);
    if (ierr != 0) fail();
  } else {
    mrc_files::write_mrc_c_(values, file, map.nx, map.ny, map.nz, map.voxel_size, map.origin_x, map.origin_y,
                            map.origin_z);
  }
}

}  // namespace

void write_density_em(const density& map, std::string_view format_word, std::string_view name)
{
  em_write_map(map, map.grid.elements(), format_word, name,
               "MAP   > Writing EM density map.\nMAP   > " + std::string(46, '='));
}

void write_density(const density& map, int component, std::string_view format_word, std::string_view name)
{
  // A null file name logs as empty, and longer names are cut to 50 characters for the log line.
  std::string file_name = em_common::pdb(component).file_name ? em_common::pdb(component).file_name : "";
  if (file_name.size() > 50) file_name.resize(50);
  const auto& g = em_common::newgridprot;
  // newgridprot must hold exactly one value per map cell; the writer reads it in storage order.
  TRV_ASSERT(g.count() == std::int64_t{map.nx} * map.ny * map.nz, "em_support_routines");
  em_write_map(map, g.elements(), format_word, name,
               "MAP   > Writing density map." + format_fields::integer(component, 3) + ": " + file_name + "\nMAP   > " +
                   std::string(68, '='));
}

// ---- Correlation scores ---------------------------------------------------------

void ccf_pdb2map(const density& map, int component, double& score, int mode)
{
  // score is reset first, so an unknown mode returns 0. Mode 1 sums mass times map value at each
  // selected atom's nearest on-grid cell. Mode 2 sums each selected atom's kernel over a window
  // against the map.
  score = 0;
  if (mode != 1 && mode != 2) return;
  const float v = map.voxel_size;
  const int nsel = em_common::nsatom(component);
  if (mode == 1) {
    for (int s = 1; s <= nsel; ++s) {
      const em_atom& at = em_common::prot(component, em_common::insatom(s, component));
      const std::int64_t ci = nearest_cell(at.work[0], v), cj = nearest_cell(at.work[1], v),
                         ck = nearest_cell(at.work[2], v);
      if (!em_inside(map, ci, cj, ck)) continue;
      score += static_cast<double>(static_cast<float>(at.mass) *
                                   map.grid(static_cast<int>(ck), static_cast<int>(cj), static_cast<int>(ci)));
    }
    return;
  }
  const kernel_setup k(map);
  double sigma2 = 0, norm = 0;
  std::int32_t w = 0;
  get_sigma_from_resolution(map, sigma2, norm, w);
  // block is sized for the larger of the Gaussian and sphere half widths, and h never exceeds it.
  const int b = std::max(w, sphere_half_width(map));
  Array<double, 3> block;
  memory_array::alloc3real8(block, -b, b, -b, b, -b, b, false, "ccf_pdb2map", "block", alloc_failure::report);
  const bool typed = map.density_type >= 1 && map.density_type <= 5;
  // Type 5 has half width 0, so only the nearest cell is scored.
  const int h = typed ? std::min(k.half, b) : 0;
  Array<double, 3> box;
  if (map.filter_type == 4 && typed)
    memory_array::alloc3real8(box, -h, h, -h, h, -h, h, false, "ccf_pdb2map", "box", alloc_failure::report);
  // With an unknown density type no atom is scored and the result is 0.
  for (int s = 1; s <= nsel && typed; ++s) {
    const em_atom& at = em_common::prot(component, em_common::insatom(s, component));
    const double X = at.work[0], Y = at.work[1], Z = at.work[2];
    const std::int64_t ci = nearest_cell(X, v), cj = nearest_cell(Y, v), ck = nearest_cell(Z, v);
    const double r = at.radius;
    const double factor = k.type == 4 ? gauss_norm_factor(k, r) : 0.0;
    for (int dk = -h; dk <= h; ++dk)
      for (int dj = -h; dj <= h; ++dj)
        for (int di = -h; di <= h; ++di) {
          // Block entries for off-grid cells are not written, and they are skipped again when
          // summing.
          if (!em_inside(map, ci + di, cj + dj, ck + dk)) continue;
          const double px = cell_position(ci + di, v), py = cell_position(cj + dj, v), pz = cell_position(ck + dk, v);
          const double d2 = (px - X) * (px - X) + (py - Y) * (py - Y) + (pz - Z) * (pz - Z);
          double d2s = 0;
          if (k.type == 4)
            d2s = (px - r - X) * (px - r - X) + (py - r - Y) * (py - r - Y) + (pz - r - Z) * (pz - r - Z);
          block(dk, dj, di) = kernel_value(k, at.mass, r, d2, d2s, factor);
        }
    constexpr std::int64_t em_far_cell = std::int64_t{1} << 30;
    // Only filter type 4 is applied, and only when the indices fit the int casts rho_filter takes.
    if (map.filter_type == 4 && std::max({std::llabs(ci), std::llabs(cj), std::llabs(ck)}) < em_far_cell) {
      for (int dk = -h; dk <= h; ++dk)
        for (int dj = -h; dj <= h; ++dj)
          for (int di = -h; di <= h; ++di) box(dk, dj, di) = block(dk, dj, di);
      rho_filter(map, static_cast<int>(ci), static_cast<int>(cj), static_cast<int>(ck), h, h, h, box, 0);
      for (int dk = -h; dk <= h; ++dk)
        for (int dj = -h; dj <= h; ++dj)
          for (int di = -h; di <= h; ++di) block(dk, dj, di) = box(dk, dj, di);
    }
    for (int dk = -h; dk <= h; ++dk)
      for (int dj = -h; dj <= h; ++dj)
        for (int di = -h; di <= h; ++di) {
          if (!em_inside(map, ci + di, cj + dj, ck + dk)) continue;
          score += static_cast<double>(map.grid(static_cast<int>(ck + dk), static_cast<int>(cj + dj),
                                                static_cast<int>(ci + di))) *
                   block(dk, dj, di);
        }
  }
  log_routines::lognote("CCF    > improved score=" + format_fields::fixed(score, 15, 4));
}

void lccf_pdb2map(const density& map, int component, double& score)
{
  // Builds the model density afresh, then correlates it with the map over only the cells where the
  // model is positive. Both are centred on those cells' means and scaled by their sample
  // deviations.
  em_require_model_grid(map);
  auto& g = em_common::gridprot;
  std::ranges::fill(g.elements(), 0.0);
  atom2dens(map, component);
  score = 0;
  Array<logical, 3> flag;
  memory_array::alloc3log(flag, 1, map.nz, 1, map.ny, 1, map.nx, false, "lccf_pdb2map", "gridflag");
  std::int64_t n = 0;
  double sum_g = 0, sum_g2 = 0, sum_rho = 0;
  for (int k = 1; k <= map.nz; ++k)
    for (int j = 1; j <= map.ny; ++j)
      for (int i = 1; i <= map.nx; ++i) {
        const double gv = g(k, j, i);
        // Cells with zero, negative or NaN model density are left out of every sum.
        if (!(gv > 0)) continue;
        flag(k, j, i) = true;
        ++n;
        sum_g += gv;
        sum_g2 += gv * gv;
        sum_rho += static_cast<double>(map.grid(k, j, i));
      }
  em_common::gridprot_sqr_sum = sum_g2;
  const double gbar = n > 0 ? sum_g / static_cast<double>(n) : 0.0;
  const double rbar = n > 0 ? sum_rho / static_cast<double>(n) : 0.0;
  // gridprot_sqr_sum and gridprot_avg now describe the positive cells of this model, and
  // display_score divides by this new sum.
  em_common::gridprot_avg = gbar;
  double sg = 0, sr = 0;
  for (int k = 1; k <= map.nz; ++k)
    for (int j = 1; j <= map.ny; ++j)
      for (int i = 1; i <= map.nx; ++i) {
        if (!flag(k, j, i)) continue;
        sg += (g(k, j, i) - gbar) * (g(k, j, i) - gbar);
        const double rho = static_cast<double>(map.grid(k, j, i));
        sr += (rho - rbar) * (rho - rbar);
      }
  // n - 1 passes through float, so very large counts are rounded.
  const double n1 = static_cast<double>(static_cast<float>(n - 1));
  const double sd_g = n > 1 ? std::sqrt(sg / n1) : 0.0;
  const double sd_rho = n > 1 ? std::sqrt(sr / n1) : 0.0;
  std::printf("%s\n%s\n",
              ("LCCF    > grid_sqr_avg=" + format_fields::fixed(rbar, 12, 2) + "  grid_sd=" +
               format_fields::fixed(sd_rho, 12, 2))
                  .c_str(),
              ("LCCF    > probe_sqr_avg=" + format_fields::fixed(gbar, 12, 2) + "  probe_sd=" +
               format_fields::fixed(sd_g, 12, 2))
                  .c_str());
  std::fflush(stdout);
  // Fewer than two cells, or a zero deviation on either side, make the correlation undefined,
  // giving a warning and score 0.
  if (n < 2 || !(sd_g > 0) || !(sd_rho > 0)) {
    trv_logwarning("lccf_pdb2map",
                   "Local correlation undefined (%lld cells of positive model density, model sd %g, map sd %g); "
                   "score set to 0",
                   static_cast<long long>(n), sd_g, sd_rho);
    score = 0;
  } else {
    for (int k = 1; k <= map.nz; ++k)
      for (int j = 1; j <= map.ny; ++j)
        for (int i = 1; i <= map.nx; ++i) {
          if (!flag(k, j, i)) continue;
          g(k, j, i) = (g(k, j, i) - gbar) / sd_g;
          // gridprot is overwritten with the standardised values on the flagged cells. The map is
          // not centred here: the standardised model sums to zero over those cells, so subtracting
          // rbar would not change the score.
          score += static_cast<double>(map.grid(k, j, i)) * g(k, j, i);
        }
    // Divides by n times the map deviation; for example, a sum of 40 over n = 10 cells with map
    // deviation 2 gives 2.
    score = score / (static_cast<double>(n) * sd_rho);
  }
  log_routines::lognote("LCCF    > improved score=" + format_fields::fixed(score, 15, 4));
}

// Correlates the component's docking grid with the map over the box 1..n*_box. When the grid is
// missing or does not cover the box, the score is 0.
void ccf_map2map(const density& map, int component, int nx_box, int ny_box, int nz_box, double& score)
{
  score = 0;
  const auto& d = em_common::newgriddock;
  const bool fits = d.allocated() && component >= d.lbound(1) && component <= d.ubound(1) && d.lbound(2) <= 1 &&
                    d.lbound(3) <= 1 && d.lbound(4) <= 1 && d.ubound(2) >= nz_box && d.ubound(3) >= ny_box &&
                    d.ubound(4) >= nx_box && nx_box <= map.nx && ny_box <= map.ny && nz_box <= map.nz;
  if (fits) {
    for (int z = 1; z <= nz_box; ++z)
      for (int y = 1; y <= ny_box; ++y)
        for (int x = 1; x <= nx_box; ++x)
          score += static_cast<double>(static_cast<float>(d(component, z, y, x)) * map.grid(z, y, x));
  }
  log_routines::lognote("CCF    > score=" + format_fields::fixed(score, 10, 4));
}

// Correlates map cells in the box (x1..x2, y1..y2, z1..z2) with newgridprot shifted by the
// component's box_offset. Cells off the map or off the model grid are skipped.
void ccf_map2mapnew(const density& map, int x1, int y1, int z1, int x2, int y2, int z2, double& score, int component)
{
  score = 0;
  const auto& p = em_common::newgridprot;
  const em_component& c = em_common::pdb(component);
  const std::int64_t ox = static_cast<std::int64_t>(c.box_offset[0]), oy = static_cast<std::int64_t>(c.box_offset[1]),
                     oz = static_cast<std::int64_t>(c.box_offset[2]);
  auto in_model = [&](std::int64_t x, std::int64_t y, std::int64_t z) {
    return p.allocated() && z >= p.lbound(1) && z <= p.ubound(1) && y >= p.lbound(2) && y <= p.ubound(2) &&
           x >= p.lbound(3) && x <= p.ubound(3);
  };
  for (int z = z1; z <= z2; ++z)
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) {
        if (!em_inside(map, x, y, z) || !in_model(x - ox, y - oy, z - oz)) continue;
        score += static_cast<double>(map.grid(z, y, x) *
                                     p(static_cast<int>(z - oz), static_cast<int>(y - oy), static_cast<int>(x - ox)));
      }
  log_routines::lognote("CCF    > score=" + format_fields::fixed(score, 10, 2));
}

// ---- Grid-search support ----------------------------------------------------------

rotation euler_rotation(double phi, double theta, double psi)
{
  const double cf = std::cos(phi), sf = std::sin(phi), ct = std::cos(theta), st = std::sin(theta),
               cp = std::cos(psi), sp = std::sin(psi);
  // Builds the rotation matrix from the three Euler angles; rotateandtranslatepdb applies it as
  // work = a × current.
  return rotation{{{cf * cp - ct * sf * sp, sf * cp + ct * cf * sp, st * sp},
                   {-cf * sp - ct * sf * cp, ct * cf * cp - sf * sp, st * cp},
                   {st * sf, -st * cf, ct}}};
}

namespace {

using em_coordinate_set = double (em_atom::*)[3];

// Computes the mass-weighted centre of one coordinate set, which requires a positive total_mass.
void em_centre(int component, em_coordinate_set set)
{
  em_component& c = em_common::pdb(component);
  double sum[3] = {0, 0, 0};
  for (int a = 1; a <= c.natoms; ++a) {
    const em_atom& at = em_common::prot(component, a);
    for (int d = 0; d < 3; ++d) sum[d] += at.mass * (at.*set)[d];
  }
  for (int d = 0; d < 3; ++d) c.com[d] = sum[d] / c.total_mass;
}

void em_extents(int component, em_coordinate_set set)
{
  em_component& c = em_common::pdb(component);
  // With no atoms the stored extents stay as they were.
  if (c.natoms < 1) return;
  for (int d = 0; d < 3; ++d) c.lower[d] = c.upper[d] = (em_common::prot(component, 1).*set)[d];
  for (int a = 2; a <= c.natoms; ++a)
    for (int d = 0; d < 3; ++d) {
      const double v = (em_common::prot(component, a).*set)[d];
      // else-if is enough: lower and upper start equal, so no value can fall below one and above
      // the other.
      if (v < c.lower[d]) c.lower[d] = v;
      else if (v > c.upper[d]) c.upper[d] = v;
    }
}

}  // namespace

void com(int component) { em_centre(component, &em_atom::current); }
void minmax(int component) { em_extents(component, &em_atom::current); }
void comnew(int component) { em_centre(component, &em_atom::work); }
void minmaxnew(int component) { em_extents(component, &em_atom::work); }

namespace {
int em_keep_counter = 1;
}  // namespace

// Inserts score at position p of best_ccf, shifting lower scores down and dropping the last. It
// then picks a storage slot for the work coordinates and renumbers the ranks so that rank(slot)
// still gives each stored model's position in the list.
void keep_bestccf(int component, double score, int p, int& first_call)
{
  const int models = em_common::models_num;
  // em_keep_counter counts the slots handed out since the run's first call. first_call = 1 resets
  // it to 1, the slot runsearch fills with the start.
  int k = em_keep_counter;
  if (first_call == 1) {
    k = 1;
    first_call = 0;
  }
  em_keep_counter = k + 1;
  for (int q = models; q > p; --q) em_common::best_ccf(component, q) = em_common::best_ccf(component, q - 1);
  em_common::best_ccf(component, p) = score;
  int slot = 0;
  // While free slots remain, slot k + 1 is used. Example: models 3, k 1 and p 1 give slot 2 rank
  // 1, and slot 1's rank becomes 2.
  if (models >= k + 1) {
    slot = k + 1;
    for (int s = 1; s <= k; ++s)
      if (em_common::rank(component, s) >= p) ++em_common::rank(component, s);
    em_common::rank(component, slot) = p;
  } else {
    // With the list full, the first slot holding the last rank (models) is reused for the new
    // entry. Every other rank of p or more grows by one.
    for (int s = 1; s <= models; ++s) {
      int& r = em_common::rank(component, s);
      if (r == models && slot == 0) {
        r = p;
        slot = s;
      } else if (r >= p) {
        ++r;
      }
    }
  }
  // If no slot was found, the score is listed but no coordinates are stored.
  if (slot == 0) return;
  const int natoms = em_common::pdb(component).natoms;
  for (int a = 1; a <= natoms; ++a) {
    const em_atom& at = em_common::prot(component, a);
    em_common::best_model_x(component, slot, a) = static_cast<float>(at.work[0]);
    em_common::best_model_y(component, slot, a) = static_cast<float>(at.work[1]);
    em_common::best_model_z(component, slot, a) = static_cast<float>(at.work[2]);
  }
}

// Writes gridprot, resampled through the rotation and shift, into newgridprot: each cell (x, y, z)
// goes to the nearest cell of a·(x, y, z) - d. Target cells never hit stay 0, and a cell hit twice
// keeps the last value written.
void rotateandtranslatemap(const density& map, double phi, double theta, double psi, double dx, double dy, double dz)
{
  constexpr double to_degrees = 180.0 / static_cast<double>(3.1415927410125732f);
  log_routines::lognote("RotTrans> rotation angles (phi, theta, psi)=" + format_fields::fixed(phi * to_degrees, 10, 1) +
                        format_fields::fixed(theta * to_degrees, 10, 1) +
                        format_fields::fixed(psi * to_degrees, 10, 1));
  log_routines::lognote("RotTrans> translation vector (dx, dy, dz)=" + format_fields::fixed(dx, 10, 2) +
                        format_fields::fixed(dy, 10, 2) + format_fields::fixed(dz, 10, 2));
  auto& out = em_common::newgridprot;
  std::ranges::fill(out.elements(), 0.0f);
  const rotation r = euler_rotation(phi, theta, psi);
  auto nint = [](double q) { return static_cast<std::int64_t>(q >= 0 ? q + 0.5 : q - 0.5); };
  for (int x = 1; x <= map.nx; ++x)
    for (int y = 1; y <= map.ny; ++y)
      for (int z = 1; z <= map.nz; ++z) {
        const std::int64_t px = nint(r.a[0][0] * x + r.a[0][1] * y + r.a[0][2] * z - dx);
        const std::int64_t py = nint(r.a[1][0] * x + r.a[1][1] * y + r.a[1][2] * z - dy);
        const std::int64_t pz = nint(r.a[2][0] * x + r.a[2][1] * y + r.a[2][2] * z - dz);
        if (em_inside(map, px, py, pz))
          out(static_cast<int>(pz), static_cast<int>(py), static_cast<int>(px)) =
              static_cast<float>(em_common::gridprot(z, y, x));
      }
}

void backtogrid(const density& map, int component, double& dx, double& dy, double& dz)
{
  const em_component& c = em_common::pdb(component);
  double* d[3] = {&dx, &dy, &dz};
  const int n[3] = {map.nx, map.ny, map.nz};
  for (int a = 0; a < 3; ++a) {
    // Clamps the shift so the shifted box stays on the grid, with lower - d ≥ 1 and upper - d ≤ n
    // × voxel; the upper test runs second and wins. Example: lower 3 and dx 5 give -2, so dx
    // becomes 2.
    if (c.lower[a] - *d[a] < 1.0) *d[a] = c.lower[a] - 1.0;
    const double edge = static_cast<double>(static_cast<float>(n[a]) * map.voxel_size);
    if (c.upper[a] - *d[a] > edge) *d[a] = c.upper[a] - edge;
  }
}

void ran_vec(float (&v)[3])
{
  // The generator is reseeded on every call, so every call draws the same three values and returns
  // the same vector.
  em_random::reseed_default();
  const float u1 = em_random::uniform_float(), u2 = em_random::uniform_float(), u3 = em_random::uniform_float();
  constexpr float two_pi = 6.2831855f;
  v[0] = std::cos(two_pi * u2);
  v[1] = std::sin(two_pi * u2);
  v[2] = u3 * std::sin(two_pi * u1) * std::cos(two_pi * u1);
}

std::string get_target_filename(const char* file_name)
{
  std::string stem(rootfn_(file_name));
  // Exactly four characters: shorter stems are padded with blanks and longer ones are cut.
  stem.resize(4, ' ');
  return stem;
}

void copy_array(Array<float, 3>& destination, const Array<double, 3>& source)
{
  const int idst = destination.extent(1), jdst = destination.extent(2), kdst = destination.extent(3);
  const int isrc = source.extent(1), jsrc = source.extent(2), ksrc = source.extent(3);
  // The extents must match; elements are then copied in storage order and rounded to float.
  TRV_ASSERT(idst == isrc, "em_support_routines");
  TRV_ASSERT(jdst == jsrc, "em_support_routines");
  TRV_ASSERT(kdst == ksrc, "em_support_routines");
  auto out = destination.elements();
  auto in = source.elements();
  for (std::size_t e = 0; e < out.size(); ++e) out[e] = static_cast<float>(in[e]);
}

// ---- Density restraint set-up ---------------------------------------------------

void allocate_em(density& map, const model& mdl, std::span<const int> selected, const libraries& libs)
{
  // A map must already be loaded, with one grid value per cell.
  if (map.nx < 1 || map.ny < 1 || map.nz < 1 || map.grid.count() != std::int64_t{map.nx} * map.ny * map.nz) {
    trv_logerror("allocate_em", TRV_TARVESSE_ERROR,
                 "The density attached to the energy data holds no map (grid %d x %d x %d); read a map first",
                 map.nx, map.ny, map.nz);
    fail();
  }
  mrc_files::require_map_scales(map, "allocate_em");
  const int natm = std::max(mdl.cd.natm, 0);
  std::vector<int> real;
  real.reserve(selected.size());
  // Selected atoms outside 1..natm are dropped, and repeated indices are kept as given.
  for (int a : selected)
    if (a >= 1 && a <= natm) real.push_back(a);
  const int nsel = static_cast<int>(real.size());

  // Clearing the tag first means a failure anywhere below leaves density_forces refusing to run.
  em_common::tag = {};
  if (em_common::pdb.allocated())
    for (em_component& c : em_common::pdb.elements()) cstring_free_(c.file_name);
  em_common::pdb.release();
  em_common::prot.release();
  em_common::nsatom.release();
  em_common::insatom.release();
  em_common::pdb.resize(1, 1, false, "allocate_em", "pdb");
  // The arrays get at least one entry even for an empty model or selection.
  em_common::prot.resize({{{1, 1}, {1, std::max(natm, 1)}}}, false, "allocate_em", "prot");
  em_common::nsatom.resize(1, 1, false, "allocate_em", "nsatom");
  em_common::insatom.resize({{{1, std::max(nsel, 1)}, {1, 1}}}, false, "allocate_em", "insatom");
  memory_array::alloc3real8(em_common::gridprot, 1, map.nz, 1, map.ny, 1, map.nx, false, "allocate_em", "gridprot");
  memory_array::alloc3real(em_common::newgridprot, 1, map.nz, 1, map.ny, 1, map.nx, false, "allocate_em",
                           "newgridprot");

  em_component& comp = em_common::pdb(1);
  comp.natoms = natm;
  for (int a = 1; a <= natm; ++a) {
    em_atom& at = em_common::prot(1, a);
    const std::string_view name = mdl.cd.atmnam(a).view();
    // A leading blank plus up to three characters, the layout zandmass reads.
    at.atom_name = " " + std::string(name.substr(0, std::min<std::size_t>(3, name.size())));
    const int r = mdl.cd.iresatm(a);
    at.res_name = std::string(atom_residue_routines::int2crm(mdl.seq.irestyp(r), libs).view()) + " ";
    at.res_number = mdl.cd.resnum(r);
    at.ins_code = mdl.cd.inscode(r).view();
    const int chain = atom_residue_routines::chain_for_residue(mdl.seq, r);
    at.seg_id = chain > 0 ? std::string(mdl.seq.segid(chain).view().substr(0, 5)) : std::string();
  }
  log_routines::lognote(" " + std::to_string(natm));
  comp.total_mass = 0;
  for (int a = 1; a <= natm; ++a) {
    zandmass(em_common::prot(1, a));
    comp.total_mass += em_common::prot(1, a).mass;
  }
  em_common::nsatom(1) = nsel;
  for (int s = 1; s <= nsel; ++s) em_common::insatom(s, 1) = real[static_cast<std::size_t>(s - 1)];
  std::ranges::fill(em_common::gridprot.elements(), 0.0);
  std::ranges::fill(em_common::newgridprot.elements(), 0.0f);
  if (natm > 0) assign_coordinates(mdl.cd.x.data(), mdl.cd.y.data(), mdl.cd.z.data(), natm, map, 1);
  for (int d = 0; d < 3; ++d) {
    // Extents start at the opposite limits so the first atom sets them; with no atoms they are 0.
    comp.upper[d] = natm > 0 ? -std::numeric_limits<double>::max() : 0.0;
    comp.lower[d] = natm > 0 ? std::numeric_limits<double>::max() : 0.0;
  }
  for (int a = 1; a <= natm; ++a)
    for (int d = 0; d < 3; ++d) {
      comp.upper[d] = std::max(comp.upper[d], em_common::prot(1, a).work[d]);
      comp.lower[d] = std::min(comp.lower[d], em_common::prot(1, a).work[d]);
    }
  comp.size = std::max({comp.upper[0] - comp.lower[0], comp.upper[1] - comp.lower[1], comp.upper[2] - comp.lower[2]});
  // Builds the unstandardised model density so gridprot_sqr_sum is current for norm.
  convert2map(map, 1, 0);
  // This is the same divisor display_score uses at this moment. Later grid-search scoring changes
  // gridprot_sqr_sum but not norm.
  map.norm = std::sqrt(static_cast<double>(map.map_sumsq) * em_common::gridprot_sqr_sum);
  if (!(map.norm > 0)) {
    trv_logwarning("allocate_em",
                   "The map or the model density is all zero: the density restraint scores 0 until the next set-up");
  }
  for (int d = 0; d < 3; ++d) {
    double sum = 0;
    for (int a = 1; a <= natm; ++a) sum += em_common::prot(1, a).mass * em_common::prot(1, a).work[d];
    // A massless model gets centre 0 rather than a division by zero.
    comp.com[d] = comp.total_mass > 0 ? sum / comp.total_mass : 0.0;
  }
  // Set last, because density_forces accepts the state only when this map and atom count match.
  em_common::tag = {&map, &mdl, natm};
}

}  // namespace trv::em_support_routines
