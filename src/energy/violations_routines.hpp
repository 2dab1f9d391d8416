// How far one restraint is from being satisfied, for the energy reports:
// its two reference values and four violation measures at feature values
// the caller has computed, and the test of a violation beyond a cutoff.
//
//   rsrmin   "restr"  the local minimum: the mean of the component nearest
//                     the feature value
//   vmin     "viol"   the feature value's difference from it
//   rvmin    "rviol"  that difference over the component's spread
//   rsrheavy "RESTR"  the best value: the mean of the heaviest component
//   vheavy   "VIOL"   the difference from the best value
//   rvheavy  "RVIOL"  that difference over the best component's spread
//   violrsr           |RVIOL| > cutoff
//
// By form (x the first feature value, d the deviation of features_routines::
// deltaf, periodic for angular feature types):
//   1, 2  bounds: min(0, x - m) / max(0, x - m) and that over sd; m.
//   3     harmonic: d(x, m) and d / sd; m.
//   4     multi-Gaussian: the nearest / heaviest Gaussian's d and d / sd_k.
//         Nearest: strictly smaller |d| wins, heaviest: strictly larger
//         weight, so the first wins ties.
//   5     Lennard-Jones: x - r0 with r0 = 2^(1/6) A^2 / B, the distance of
//         the energy's minimum; the relative measures are 0.
//   6, 8  Coulomb, factor: no minimum, every measure 0.
//   7     cosine, E = |k| - k cos(n x + p): the reference is the minimum of
//         E nearest x (where n x + p is a multiple of 2 pi for k >= 0, an
//         odd multiple of pi for k < 0), brought into [-pi, pi] for an
//         angular feature; the difference is x's distance from it, at most
//         pi / |n|. With n = 0 or k = 0 every value is a minimum: x itself
//         and difference 0. The relative measures are E at scale 1 in
//         kcal/mol.
//   9     binormal: sqrt(e1^2 + e2^2) from the chosen component's means
//         (periodic e) and sqrt(z1^2 - 2 rho z1 z2 + z2^2) (z = e / sd,
//         the radicand taken as at least 0); two reference values.
//   10    spline of one feature: the spline's best value x* and spread from
//         a search over its grid (rsr_spline), the wrapped difference from
//         x* and that over the spread; several features: every measure 0.
//   other codes go to the user form's callback of the same name
//   (user_form_vmin_, ...; violrsr uses user_form_rvheavy_).
//
// Failures (a feature type without an angle test, a spline probe that
// fails, a user form's callback or an unregistered form code) come back in
// `ierr` (cleared at entry) with the message already written, as with the
// forms; the value returned with it means nothing. Nothing here allocates
// (a user form of more than 16 features excepted).
#pragma once

#include "objects/memory_energy_data.hpp"

#include <span>

namespace trv::violations_routines {

// ---- The seven measures -----------------------------------------------------------

float vmin(std::span<const int> block, std::span<const float> values, std::span<const float> params,
           const energy_data& ed, int& ierr);
float vheavy(std::span<const int> block, std::span<const float> values, std::span<const float> params,
             const energy_data& ed, int& ierr);
float rvmin(std::span<const int> block, std::span<const float> values, std::span<const float> params,
            const energy_data& ed, int& ierr);
float rvheavy(std::span<const int> block, std::span<const float> values, std::span<const float> params,
              const energy_data& ed, int& ierr);
// Write the reference value into result(1) (result(1..2) for a binormal);
// Coulomb (rsrmin only), factor and several-feature spline restraints set
// the whole array to 0, a Coulomb restraint's rsrheavy only result(1).
// `result` holds at least two values.
void rsrmin(std::span<const int> block, std::span<const float> values, std::span<const float> params,
            const energy_data& ed, std::span<float> result, int& ierr);
void rsrheavy(std::span<const int> block, std::span<const float> values, std::span<const float> params,
              const energy_data& ed, std::span<float> result, int& ierr);
bool violrsr(float cutoff, std::span<const int> block, std::span<const float> values, std::span<const float> params,
             const energy_data& ed, int& ierr);

// The deviation of the feature value from Gaussian i (1-based) of a
// multi-Gaussian restraint over that Gaussian's standard deviation; 0
// when the deviation fails.
float rvmin_multigauss_i(int i, std::span<const int> block, std::span<const float> values,
                         std::span<const float> params, int& ierr);

// ---- Positions inside the parameter lists (1-based, n the modality) ----------------

constexpr int iwght_multigauss(int i) { return i; }
constexpr int imean_multigauss(int n, int i) { return n + i; }
constexpr int istdv_multigauss(int n, int i) { return 2 * n + i; }
constexpr int imean_binormal(int n, int i) { return n + 2 * i - 1; }
constexpr int istdv_binormal(int n, int i) { return 3 * n + 2 * i - 1; }
constexpr int irho_binormal(int n, int i) { return 5 * n + i; }

// The nearest Gaussian (component) to the feature values and the heaviest
// one, 1-based; the first on ties. ivmin_multigauss returns 0 with ierr set
// when a deviation fails.
int ivmin_multigauss(std::span<const int> block, std::span<const float> values, std::span<const float> params,
                     int& ierr);
int ivheavy_multigauss(int n, std::span<const float> params);
int ivmin_binormal(int n, std::span<const float> values, std::span<const float> params);
int ivheavy_binormal(int n, std::span<const float> params);

// ---- The cells of the table -----------------------------------------------------------

float vmin_lowerbound(float x, float m);
float rvmin_lowerbound(float x, float m, float sd);
float vmin_upperbound(float x, float m);
float rvmin_upperbound(float x, float m, float sd);
float vmin_gauss(float x, std::span<const float> params, int type, int& ierr);
float rvmin_gauss(float x, std::span<const float> params, int type, int& ierr);
float rsrmin_gauss(std::span<const float> params);

// Gaussian k's deviation, its deviation over its sd and its mean.
float vmin_multigauss(std::span<const int> block, std::span<const float> values, std::span<const float> params, int k,
                      int& ierr);
float rvmin_multigauss(std::span<const int> block, std::span<const float> values, std::span<const float> params,
                       int k, int& ierr);
float rsrmin_multigauss(std::span<const int> block, std::span<const float> params, int k);

float rsrmin_lj(std::span<const float> params);
float vmin_lj(float x, std::span<const float> params);

// The minimum of the cosine energy nearest x (see above) and x's
// difference from it.
float rsrmin_cosine(float x, int n, std::span<const float> params, int type, int& ierr);
float vmin_cosine(float x, int n, std::span<const float> params);
float rvmin_cosine(float x, int n, std::span<const float> params);

// Component k's distance and relative distance; its two means.
float vmin_binormal(int n, std::span<const float> values, std::span<const float> params, int k);
float rvmin_binormal(int n, std::span<const float> values, std::span<const float> params, int k);
void rsrmin_binormal(int n, std::span<const float> params, int k, std::span<float> result);

// The best value of a one-feature spline restraint: a scan of its grid
// points, a refinement in 20 steps of 2h/21 around the best one, then the
// spread from two probes 6 |2h/21| to either side (each side the sd of the
// harmonic energy RT (x - x*)^2 / (2 sd^2) through its probe). Positions
// are wrapped by the spline and, for an angular feature, into [-pi, pi];
// energies come from the form dispatch at scale 1.
struct spline_best {
  float x = 0.0f;
  float energy = 0.0f;
  float spread = 0.0f;
};
spline_best rsr_spline(std::span<const int> block, std::span<const float> params, const energy_data& ed, int& ierr);
float rsrheavy_spline(const spline_best& best);
float vheavy_spline(float x, const spline_best& best, std::span<const int> block, std::span<const float> params,
                    int& ierr);
float rvheavy_spline(float x, const spline_best& best, std::span<const int> block, std::span<const float> params,
                     int& ierr);

}  // namespace trv::violations_routines
