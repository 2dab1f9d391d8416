// Model density on a map's grid, the map filters and the map writers.
//
// All EM code works in the map frame of a density: an atom at (x, y, z) is
// at X = (x - origin_x) + v, Y = y + (v - origin_y), Z = z + (v - origin_z)
// (v the voxel size; each sum in single precision, stored in 64 bits), and
// cell (i, j, k) of the grid (x, y, z indices from 1) at (i*v, j*v, k*v),
// each product in single precision. The nearest cell of an atom is X/v
// rounded to the nearest integer, halves away from zero.
//
// Kernels (density::density_type): 1 SPHERE (the mass on the cells within
// the atom's radius, half-width w_s = nint(2/v)), 2 GAUSS (m*N*exp(-d^2/2s^2),
// half-width w = nint(2r/v)), 3 HYBRID (the mass inside the radius, a
// Gaussian scaled by 1/L^3 beyond it), 4 GAUSS_NORM (a normalised plateau
// and Gaussian centred at (X + R, Y + R, Z + R)), 5 TRACE (the mass on the
// nearest cell); any other type adds nothing. Each contribution is rounded
// to single precision and accumulated in 64 bits; cells outside the grid
// are skipped.
//
// The element table (zandmass) matches atom names, not elements: "NE" is
// neon, "HE1" helium, every name beginning with "M" magnesium. A name that
// matches no row gets mass 0, radius 0 and atomic number 0, so it adds
// nothing to a model density.
#pragma once

#include "objects/array.hpp"

#include <tarvesse/file.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace trv {
struct density;
struct model;
struct libraries;
struct em_atom;
}  // namespace trv

namespace trv::em_support_routines {

// ---- Widths and cells -------------------------------------------------------

// sigma^2 (sigma = sigma_factor * resolution), the normalisation
// N = 1/(sigma*sqrt(2 pi))^3 and the half-width w = nint(2r/v).
void get_sigma_from_resolution(const density& map, double& sigma2, double& norm, std::int32_t& w);
// The SPHERE half-width nint(2/v).
std::int32_t sphere_half_width(const density& map);
// The nearest cell index of a map-frame coordinate (64 bits, so that far
// or non-finite positions come out outside any grid).
std::int64_t nearest_cell(double coordinate, float voxel_size);
// Map-frame position of cell index i.
inline double cell_position(std::int64_t i, float voxel_size)
{
  return static_cast<double>(static_cast<float>(i) * voxel_size);
}

// ---- Atoms --------------------------------------------------------------------

// Mass, atomic number and radius of atom (component, atom) from its name.
void zandmass(int component, int atom);
void zandmass(em_atom& atom);
// Map-frame `work` coordinates of atoms 1..n of the component from model
// coordinates.
void assign_coordinates(const float* x, const float* y, const float* z, int n, const density& map, int component);

// ---- Kernels --------------------------------------------------------------

// Per-map kernel constants.
struct kernel_setup {
  std::int32_t type = 0;      // density_type
  std::int32_t half = 0;      // half-width of the cube (0 for TRACE)
  double sigma2 = 0;
  double norm = 0;
  float l3 = 0;               // HYBRID: (1.2533141 r)^3 in single precision
  float three_pi_r = 0;       // GAUSS_NORM: 9.424778 r in single precision
  double resolution = 0;
  explicit kernel_setup(const density& map);
};
// Value of the kernel at squared distance d2 (d2_shifted for GAUSS_NORM,
// measured from the position moved by R on each axis) for mass m and
// radius R; `factor` is the GAUSS_NORM factor of the atom.
double kernel_value(const kernel_setup& k, double m, double r, double d2, double d2_shifted, double factor);
// The GAUSS_NORM factor F of an atom of radius R.
double gauss_norm_factor(const kernel_setup& k, double r);

// Adds the model density of every atom of the component to gridprot.
void atom2dens(const density& map, int component);
// Clears gridprot, adds the component, stores and logs gridprot_sqr_sum;
// with standardise == 1 also standardises the grid (mean 0, sd 1).
void convert2map(const density& map, int component, int standardise);

// ---- Filters --------------------------------------------------------------

// Filters `box` (bounds -hz..hz, -hy..hy, -hx..hx, z first) in place by
// the map's filter_type with the thresholds em_common::val1 and val2. Box
// element (k, j, i) is map point (x0 + i, y0 + j, z0 + k); `centred` 0:
// map indices valid 1..n; 1: centred indices valid -n/2..n/2 - 1.
void rho_filter(const density& map, int x0, int y0, int z0, int hz, int hy, int hx, Array<double, 3>& box,
                int centred);

// ---- Writers ----------------------------------------------------------------

// Writes the map's grid to "<name>.<format_word>" (XPLOR, MRC or CCP4).
void write_density_em(const density& map, std::string_view format_word, std::string_view name);
// Writes em_common::newgridprot, the model map of a search component, to
// "<name>.<format_word>" with the map's counts, voxel size and origin.
void write_density(const density& map, int component, std::string_view format_word, std::string_view name);
// Writes a grid (nz, ny, nx; z fastest) to an open text file in XPLOR form
// with the given voxel size.
void write_density_xplor(trv_file* fh, std::span<const float> values, int nx, int ny, int nz, float voxel_size);

// ---- Correlation scores ---------------------------------------------------------
//
// The CCF is the sum over the map of the map value times the model density
// of the component's selected atoms, computed atom by atom without a model
// grid and returned unnormalised. The LCCF is the correlation coefficient
// (times (n - 1)/n) of the model density of all the component's atoms with
// the map over the n cells where the model density is positive; with fewer
// than two such cells, or a constant model or map over them, it is 0 with
// a warning.

// Mode 1: the simple score, sum of single(m) * grid(nearest cell) over the
// selected atoms (products in single precision). Mode 2: the kernel CCF
// (logged). Any other mode: 0.
void ccf_pdb2map(const density& map, int component, double& score, int mode);
// The LCCF; leaves gridprot standardised on the counted cells with
// gridprot_sqr_sum and gridprot_avg their statistics, writes two lines to
// standard output and logs a note.
void lccf_pdb2map(const density& map, int component, double& score);
// Sum over the box 1..n of single(newgriddock(component, z, y, x)) *
// grid(z, y, x); 0 while newgriddock is unallocated or smaller than the box.
void ccf_map2map(const density& map, int component, int nx_box, int ny_box, int nz_box, double& score);
// Sum over x1..x2, y1..y2, z1..z2 of grid * newgridprot shifted by the
// component's box_offset (truncated); cells outside either grid skipped.
void ccf_map2mapnew(const density& map, int x1, int y1, int z1, int x2, int y2, int z2, double& score,
                    int component);

// ---- Grid-search support ----------------------------------------------------------

// The z-x-z rotation matrix of Euler angles (phi, theta, psi), rows first.
struct rotation {
  double a[3][3];
};
rotation euler_rotation(double phi, double theta, double psi);

// Centre of mass (over the stored total mass) and extents of the current
// coordinates of a component; comnew and minmaxnew do the same over the
// work coordinates, into the same fields.
void com(int component);
void minmax(int component);
void comnew(int component);
void minmaxnew(int component);

// Inserts a solution of score `score` at list position p into the
// component's kept-solution table (see em_common): the list moves down,
// the k-th insertion of a run takes slot k + 1 while slots are free, then
// the slot of the pushed-out solution; the work coordinates are copied
// into the slot. `first_call` 1 restarts the insertion count (and becomes 0).
void keep_bestccf(int component, double score, int p, int& first_call);

// Rotates gridprot by the Euler angles and shifts it by (dx, dy, dz) voxels
// into newgridprot (nearest points, later points overwrite).
void rotateandtranslatemap(const density& map, double phi, double theta, double psi, double dx, double dy,
                           double dz);
// Clamps a translation so the moved component stays inside the map.
void backtogrid(const density& map, int component, double& dx, double& dy, double& dz);
// Restarts the process generator from its default seed and returns
// (cos 2 pi u2, sin 2 pi u2, u3 sin 2 pi u1 cos 2 pi u1).
void ran_vec(float (&v)[3]);

// The component file's last path element cut or blank-padded to 4
// characters ("/data/1abc.pdb" -> "1abc", "abc" -> "abc ").
std::string get_target_filename(const char* file_name);
// Element-wise copy with conversion; the extents must agree (assertion).
void copy_array(Array<float, 3>& destination, const Array<double, 3>& source);

// ---- Density restraint set-up ---------------------------------------------------

// Builds the EM state for evaluations of `mdl` against `map`: one component
// holding the real atoms 1..natm, the selected real atoms (pseudo atoms,
// numbered above natm, are left out), the model density of all atoms, and
// map.norm = sqrt(map_sumsq * gridprot_sqr_sum) (0 gives a warning: the
// restraint then scores 0). Tags the state with the map, the model and its
// atom count. A map without a grid is a TarvesseError; a voxel size or
// resolution that is not positive and finite is message 924, one the
// kernels cannot use 921 or 922 (mrc_files::require_kernel_scales).
void allocate_em(density& map, const model& mdl, std::span<const int> selected, const libraries& libs);

}  // namespace trv::em_support_routines
