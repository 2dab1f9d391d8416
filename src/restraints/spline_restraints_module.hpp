// Restraints of the cubic-spline form (form 10): the precomputation that
// every spline restraint needs once its tabulated values are in place, that
// is its tables of second derivatives and, in one dimension, its end
// slopes.
//
// The real parameters of a spline of ndim dimensions with npts(k) points
// along dimension k (ntot points in all, dimension 1 varying fastest):
//
//   6 (k - 1) + 1 .. 6 k          header of dimension k: kind (negative:
//                                 closed), lower end, upper end, spacing,
//                                 slope at the lower end, slope at the upper end
//   6 ndim + 1 .. 6 ndim + ntot   the values at the grid points
//   6 ndim + k ntot + 1 ..        table k: at each grid point, the second
//                                 derivative of the spline through it along k
//
// that is 6 ndim + (ndim + 1) ntot parameters. The integer block gives the
// grid: field 2 npts(1), field 7 ndim (below 2: one dimension), field
// 3k + 2 npts(k) for k = 2 .. ndim. Callers place the header values 1 to 4
// and the grid values, and check the block and the counts (check_routines::
// chk_rsr_spline); a block or parameter list too short for its grid is an
// internal error. A closed one-dimensional spline must have its upper end
// above its lower end (see e_spline_module).
//
// Conversion of restraints to one-dimensional splines: a single-feature
// restraint whose energy depends on one feature value is tabulated at
// n equally spaced values of the feature over its range (below) and
// replaced by an open spline restraint (form 10, modality n, 2n + 6
// parameters: flag 1, xlow = low, xup = low + (n - 1) dx, dx, the
// spline's own end slopes, the n energies at scale 1, their second
// derivatives), with n = max(m, int((high - low) / dx + 2)).
//
// Range [low, high] with spread s, in this order: a binormal is refused
// (407 with 2); an angular feature takes [-3.1415927, 3.1415927]; a
// harmonic [mu - s sd, mu + s sd]; a multi-Gaussian from the smallest
// mean's Gaussian (mean - s sd) to the largest mean's (mean + s sd); a
// distance (feature type 1) then has low raised to 0; a spline its own
// [xlow, xup]; the bounds, Lennard-Jones, Coulomb, cosine and factor forms
// are refused (202); a user form with one feature asks its range
// callback; any other restraint of several features is refused (407 with
// their number). A restraint of several features that the rule does not
// refuse is refused in the same way (407), as is one with fewer parameters
// than its form reads (547). Settings that would make no grid, or one of
// more than 10^6 points, are refused (406 naming the setting) before the
// restraint changes: dx finite and positive, s finite and at least 0,
// low and high finite with low <= high, 2 <= n <= 10^6.
#pragma once

#include "objects/memory_energy_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "objects/memory_restraints.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace trv::spline_restraints_module {

// Fills the second-derivative tables and, for one dimension, header values
// 5 and 6 (the spline's own slopes at both ends); sets field 6 of the block
// to params.size().
void tospl(std::span<float> params, std::span<int> block);

// The second-derivative tables of a spline of `ndim` dimensions, one
// natural or periodic spline per grid line; the header slopes are left as
// they are.
void precalc_ndspline(int ndim, std::span<float> params, std::span<const int> block);

// ---- Conversion to splines ----------------------------------------------------------

// The grid settings: step dx, spread s (standard deviations), least number
// of points m.
struct grid_settings {
  float dx = 0.0f;
  float s = 0.0f;
  int m = 0;
};

// The largest grid a conversion makes.
inline constexpr std::int64_t max_grid_points = 1000000;

// The range [low, high] of a restraint (block, its parameter view) by the
// rule above; refusals and a failing range callback write their message
// (under "rsrrng") and fail.
std::array<float, 2> rsrrng(std::span<const int> block, std::span<const float> params, float s);

// A tabulated restraint: its spline parameters (2n + 6) and its grid.
struct tabulation {
  std::vector<float> params;
  int n = 0;
  float low = 0.0f, high = 0.0f;  // high = low + (n - 1) dx
};

// Tabulates restraint i of the set (its block and parameter view) with
// the form dispatch at scale 1; fails with the messages above (under
// `routine`) or the form's.
tabulation crspline(int i, const restraints& rsr, const energy_data& ed, const grid_settings& grid,
                    std::string_view routine = "crspline");

// Rewrites the last restraint of the set in place as its spline: form 10,
// modality n, 2n + 6 parameters over its old ones at the end of the
// parameter pool (the pool capacity grown to the largest of the new length
// + 20, 1000 and twice the old capacity when it is too small). Atoms,
// feature type, group and picked state are kept. On failure nothing
// changes.
void splinelast(restraints& rsr, const energy_data& ed, const grid_settings& grid);

// The command: converts every picked restraint whose form, first feature
// type and group equal `triple`. Each source is unpicked and stays in the
// set; its spline (same atoms, feature type and group) is appended and
// picked. The picked list then holds the unconverted picked restraints in
// their old order and the new splines in conversion order, also after a
// failure (restraints converted before it keep their splines). With the
// OUTPUT option word "SPLINE" each conversion writes its two plot files.
// Note 463 gives the number converted. The evaluation is prepared as an
// energy evaluation over no atoms with every group scale 1 (warning 449).
void spline_restraints(model& mdl, energy_data& ed, const libraries& libs, std::string_view output,
                       const grid_settings& grid, std::span<const int, 3> triple);

// Writes the plot files of restraint r, just converted into the last
// restraint of the set, after raising the process-wide plot counter c by 1:
// "spl.S" + c + "0001" (a caption line, then for i = 1..n: i, x, E_r(x),
// x from low by repeated addition of dx) and "spl.I" + c + "0001" (200
// lines: i, x, E_r(x), E_spline(x), x from low in steps of
// (high - low) / 199); c is written in at least four digits. Caption
// "#CAPTION_TEXT ", then r, its form, modality, feature type and group in
// 4 columns, a blank, r's first two atoms in 5 columns (0 for a missing
// second atom), a blank and the residue name of the second atom (of the
// first for a one-atom restraint). Lines have their trailing blanks
// removed; a file that cannot be written fails.
void write_spline_plot(const model& mdl, int r, const tabulation& grid, float dx, const libraries& libs,
                       const energy_data& ed);

// The counter of plot files written in this process (never reset).
int plot_counter();

// Appends a picked one-feature restraint on copies of its atoms.
void my_addone(restraints& rsr, std::span<const int> atoms, std::span<const float> params, int form, int modality,
               int feature, int group);

// a + (b - a) / (n - 1) (i - 1).
float xline(float a, float b, int n, int i);

}  // namespace trv::spline_restraints_module
