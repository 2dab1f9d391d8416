// The density restraint of the objective function (physical restraint
// group 37): the score of a model against an attached map and its
// derivatives, on the EM state that em_support_routines::allocate_em built
// at the latest set-up.
//
// energy = weight * score, kept in density::em_energy; the objective
// function subtracts it, so a better fit lowers the objective. The score is
// the kernel CCF divided by density::norm (ccf_type 1) or the LCCF
// (ccf_type 2); any other type scores 0.
//
// The derivatives are always those of the Gaussian CCF: -weight *
// d(sum_cells map * m N exp(-d^2/2 sigma^2))/dx / norm, whatever
// density_type, ccf_type and filter_type are. With another kernel, the LCCF
// or a filter the energy's true gradient is not the one returned; use
// GAUSS, no filter and CCF where the two must agree.
#pragma once

#include "objects/gradient_arrays.hpp"

#include <tarvesse/file.h>

#include <string_view>

namespace trv {
struct density;
}

namespace trv::em_routines {

// Sets map.em_energy (0 with weight 0, and nothing else then) and, with
// `deriv`, adds the weighted derivatives of the selected atoms to `grad`.
// Fails with a TarvesseError when the EM state was not built for this map
// and atom count (a grid search ran since, or no set-up did), and with
// message 924 when the map's voxel size or resolution is not positive and
// finite (921, 922 when the kernels cannot use them).
void density_forces(density& map, bool deriv, const float* x, const float* y, const float* z,
                    const gradient_arrays& grad, float scale, int n_real);

// The Gaussian gradient of the CCF numerator for the selected atoms of a
// component, into their `force`; an atom whose nearest cell lies outside
// the map gets 0.
void compute_cc_force_gauss(const density& map, int component);

// ---- Rigid fitting (the grid search's core) -------------------------------------
//
// Component coordinates live in em_common::prot: `current` (where the
// component stands), `work` (what the scores read), `rotation_best`,
// `accepted`, `saved` and `initial`. Scores shown in log and file lines are
// divided by sqrt(map_sumsq * gridprot_sqr_sum) for the CCF (display_score).

// The score as shown: CCF / sqrt(map_sumsq * gridprot_sqr_sum) (0 when
// that product is 0: a model map or map without density), the LCCF
// itself, 0 for another type.
double display_score(const density& map, double score);

// Rotates the current coordinates by (phi, theta, psi) into the work
// coordinates and recentres them on the component's centre of mass;
// returns the recentring vector.
void rotateandtranslatepdb(int component, double phi, double theta, double psi, double& dx, double& dy, double& dz);

// Rotation search from angular step `step` (radians): simple scores over a
// refined Euler grid, the full score of the best orientation in `score`,
// kept when it qualifies. While no search of the component has set its
// rotation-best coordinates, a search that keeps no orientation leaves the
// unrotated current coordinates.
void pdb2map(const density& map, float step, int component, double& score, int& first_call);

// Test seam: called with each orientation the rotation search tries (null:
// none).
using orientation_probe = void (*)(double phi, double theta, double psi);
void set_orientation_probe(orientation_probe probe);

// Monte Carlo test of a trial score against the reference at temperature
// em_common::maxt (taken at step 1); an equal score is accepted, also at
// temperature 0.
void montecarlomin(const density& map, double new_score, int component, int step, double& reference, double dx,
                   double dy, double dz);

// One minimization step: mode 0 rotation only, 1 a random diagonal voxel
// move, 2 the 26 neighbouring moves; the summary goes to `out`.
void translate(const density& map, float step, trv_file* out, double& score, int component, int step_number,
               int mode, double& reference, int& first_call);

// One fitting run of a component from the start translation (dx, dy, dz)
// and start number u: start file and (u = 1) map, the steps, the kept
// solutions' PDB files, the best-score lines and the final map.
void runsearch(const density& map, double dx, double dy, double dz, double& score, float step, trv_file* out,
               int mode, int component, int u, trv_file* best, std::string_view format_word);

}  // namespace trv::em_routines
