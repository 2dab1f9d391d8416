// Scattering profiles of models against small-angle X-ray scattering data.
//
// Form factors: a form-factor file holds one line per atom (or residue)
// type after a label word; the readers turn its lines into rows of
// `saxsdata::formfactor` on the set-up's s grid, for the three
// representations "allh" (one row per element: five Gaussians in
// (s/4pi)^2 and a constant), "heav" (fourteen groups, each a heavy atom
// with 0 to 3 bound hydrogens folded in) and "CA" (one row per standard
// residue type: two Gaussians in s^2 and a constant). Every row carries
// the excluded-solvent term rho_solv V exp(-g s^2), g = V^(2/3)/(4pi).
// The readers return 0, or 1 after a numbered message (file that cannot
// be opened, unreadable number, short "CA" line); rows read stay.
//
// Atom types map atoms to rows (`atmindx`); scaling fits a model profile
// to the measured one by weighted least squares (optionally with an
// additive constant, or through the roll-off fitting layer of
// saxs/saxs_fit), and chi is the weighted squared misfit over the band
// divided by the weighted squared errors, without a square root.
//
// The SAXS restraint (group 38 of the objective function) recomputes the
// profile of every data set on the SAXS list, fits it and adds
// weight 0.198586 chi nsaxsatm per term (one term for a mixture); with
// deriv it adds the analytic gradient of chi at fixed scale and offset to
// the selected scattering atoms, leaving out the pairs inside an atom's own
// rigid body. The gradient carries the per-s factor F(s) = C(s) R(s) of the
// fitted profile: R the roll-off 1 - b exp(-a s^2) with use_rolloff, C the
// nitrogen factor of saxs/saxs_fit with use_conv and use_rolloff together.
// With use_conv but no roll-off, C is 1: the fitting layer runs only with
// roll-off, so the fitted profile then carries no convolution and the
// gradient follows the profile actually fitted.
#pragma once

#include "objects/array.hpp"
#include "objects/gradient_arrays.hpp"

#include <span>
#include <string_view>

namespace trv {
struct energy_data;
struct energy_selection;
struct model;
struct rigid_body;
struct saxsdata;
}  // namespace trv

namespace trv::saxs_routines {

// ---- form factors and atom types ---------------------------------------

// Rows 1..(data lines, at most natomtyp) of the all-atom file.
int saxs_formallatm(saxsdata& sx);
// Groups 1..14 built from the file's lines (a group whose base line is
// beyond natomtyp or missing from the file is zero).
int saxs_formheavatm(saxsdata& sx);
// Rows 1..20 of the residue file and the zero row natomtyp + 1.
int saxs_formca(saxsdata& sx);

// Row of a residue ("CA"): r for 1..20, else 21 with a log line.
int saxs_assignformfactorca(int residue_type);
// Row of an atom by the first character of its name ("allh").
int saxs_assformfac_allat(char first);
// Group of an atom by its name and residue type ("heav").
int saxs_assformfac_heavat(std::string_view atom_name, int residue_type);

// Frequency weights of points 1..ns: "unity" 1, "sq" s, "hybrid" s above
// s_hybrid and s_hybrid below.
void saxs_freqweight(Array<double, 1>& w_s, const Array<double, 1>& s, std::string_view wswitch, double s_hybrid,
                     const saxsdata& sx);

// ---- scaling and chi ---------------------------------------------------

// The band of s points i_low..i_hi (1-based) of the band-pass settings.
void saxs_bandpass2i(const saxsdata& sx, int& i_low, int& i_hi);

// Scale factor of the model profile by least squares with weights v (1..
// maxs, read over the band) summing to v_sum; sets `offset` with
// use_offset; scales `intensity` over 1..ns (or hands the fit to the
// roll-off layer). A band without a fit (empty, S_II = 0, a singular
// offset fit, a roll-off fit that does not converge) is refused with message 990 and a failure, nothing changed.
// A measured grid other than the one the set-up's tables were made for
// (memory_saxsdata::table_grid) is refused first, with message 923; so is
// the first set's in the mixture fit.
double saxs_scale(saxsdata& sx, std::span<const double> v, double v_sum, int i_low, int i_hi);
// Scales with weights w_s^2, stores `scale` and returns chi over the band;
// refuses (990, failure, nothing changed) an empty band or zero errors.
double saxs_chi(saxsdata& sx, int i_low, int i_hi);

// The mixture fits over the rows (1..n, 1..maxs) of `saxsintens` against the
// first set's measured profile; ierr 1 when the fit is refused or not
// possible (rows and factors then unchanged).
void saxs_scale_mix(const saxsdata& first, Array<double, 2>& saxsintens, int n, Array<double, 1>& scalefacs,
                    std::span<const double> v, int i_low, int i_hi, int& ierr);
void saxs_chi_mix(double& chi, const saxsdata& first, int i_low, int i_hi, int n, Array<double, 2>& saxsintens,
                  Array<double, 1>& scalefacs, int& ierr);

// ---- model profiles ----------------------------------------------------

// sinc(x) from the set-up's table (nearest point, index int(500 x + 1.5))
// when use_lookup is on and x lies inside it, else computed.
double saxs_sinc(const saxsdata& sx, double x);
// cos(x) in the same way.
double saxs_cos(const saxsdata& sx, double x);

// Checks that the scattering atoms fit a model of natm atoms (every entry
// in 1..natm, atmindx covering natm): otherwise message 596 and false.
bool saxs_atoms_fit(const saxsdata& sx, int natm, int nsaxsatm, const int* isaxsatm);

// The Debye sum over the band into `intensity` (0 outside it); ierr 1 with
// 596 when the atoms do not fit the model (nothing computed).
void saxs_computeis(saxsdata& sx, const double* x, const double* y, const double* z, int natm, int nsaxsatm,
                    const int* isaxsatm, int& ierr);
// The binned distance distribution into `p_r`; ierr 1 with 596 as above,
// or with 705 at the first pair beyond the last bin (p_r as accumulated).
void saxs_computepr(saxsdata& sx, const double* x, const double* y, const double* z, int natm, int nsaxsatm,
                    const int* isaxsatm, int& ierr);
// intensity(1..ns) from p_r with the damping exp(-0.23 s^2).
void saxs_pr2is(saxsdata& sx);
// Sum over i1..i2 of (a(i) b(i))^2, accumulated in single precision.
float saxs_sqnormfunc(const Array<double, 1>& a, const Array<double, 1>& b, int i1, int i2);

// ---- P(r) resampling ----------------------------------------------------

// Rebins p_r (bins 2..nr) onto n output bins of spacing h at r_out (both
// indexed from 1 through pointers to element 1), then smooths them with
// smooth_pr; stops at once (no smoothing) when p_r reaches beyond the
// last output bin. h below dr: the log line and ierr 1, out untouched.
void saxs_resample_pr(const saxsdata& sx, double h, int n, double* out, const double* r_out, int& ierr);
// Gaussian smoothing in place of a(1..n) (a pointer to element 1) with
// spacing dx and full width at half maximum w.
void saxs_1dconvolve(double* a, int n, double dx, double w);

// ---- the SAXS restraint and its gradients -----------------------------

// sqrt(max(d^2, 1e-7)) and d^2 of two points.
double saxs_dist(double x1, double y1, double z1, double x2, double y2, double z2);
double saxs_distsq(double x1, double y1, double z1, double x2, double y2, double z2);

// The entries of b, in b's order, whose atom is in a; out (at least b's
// length) is cleared over b's length first. flags holds one entry per
// model atom (natmtot). A range error of a: ierr 1 and an empty result.
void selintersect(const model& mdl, std::span<const int> a, std::span<const int> b, std::span<int> out, int& nout,
                  std::span<logical> flags, int& ierr);

// deltai(i) = w_s(i)^2 (E(i) [+ offset] - I(i)) over the band, or for a
// mixture w_s(i)^2 (E(i) - sum over l of scalefacs(l) S_l(i)); with
// use_offset and a mixture the log line and deltai unchanged. deltai is
// indexed from 1 (deltai[i - 1]).
void saxs_diffspec(const saxsdata& sx, int n, const Array<double, 2>& saxsintens, const Array<double, 1>& scalefacs,
                   int i_low, int i_hi, std::span<double> deltai, int& ierr);

// Gradient of chi with respect to atom i at fixed scale and offset: the
// Debye form (reciprocal) or the binned form (real), over every other
// scattering atom, or (the _rig forms) over those outside the body's atoms.
// Coordinates and deltai are indexed from 1 through pointers to element 1.
void saxs_chi_deriv(const saxsdata& sx, int i, double& gx, double& gy, double& gz, const double* x, const double* y,
                    const double* z, int natm, int nsaxsatm, const int* isaxsatm, int i_low, int i_hi,
                    const double* deltai, int& status);
void saxs_chi_deriv_rig(const saxsdata& sx, int i, double& gx, double& gy, double& gz, const double* x,
                        const double* y, const double* z, int natm, const int* body, int body_natm, int nsaxsatm,
                        const int* isaxsatm, int i_low, int i_hi, const double* deltai, int& status);
void saxs_chi_real_deriv(const saxsdata& sx, int i, double& gx, double& gy, double& gz, const double* x,
                         const double* y, const double* z, int natm, int nsaxsatm, const int* isaxsatm, int i_low,
                         int i_hi, const double* deltai, int& status);
void saxs_chi_real_deriv_rig(const saxsdata& sx, int i, double& gx, double& gy, double& gz, const double* x,
                             const double* y, const double* z, int natm, const int* body, int body_natm, int nsaxsatm,
                             const int* isaxsatm, int i_low, int i_hi, const double* deltai, int& status);

// The gradients of chi of many atoms at once, as the per-atom forms above
// give them (binned with spaceflag "real", else the Debye form): atom
// atoms[r] gets g[3 r..3 r + 2], leaving out as partners the atoms of
// bodies[r] when that is not null (bodies may be shorter than atoms: the
// rest are free). In the Debye form each pair of scattering atoms is
// visited once and its term added to both atoms, in the order the per-atom
// form adds it, so the results equal the per-atom ones; an atom listed
// twice (among the scattering atoms or the receivers) and a receiver that
// does not scatter go through the per-atom form. In real space the
// D(s r) of each bin is computed once for all atoms.
void saxs_chi_gradients(const saxsdata& sx, std::span<const int> atoms, std::span<const rigid_body* const> bodies,
                        const double* x, const double* y, const double* z, int natm, int nsaxsatm, const int* isaxsatm,
                        int i_low, int i_hi, const double* deltai, std::span<double> g);

// The restraint: energy of every data set on ed's SAXS list, the gradient
// added into grad (atoms 1..n_real) with deriv. ierr 1 for an unknown
// space, atoms that do not fit the model (energy 0), a P(r) overflow (the
// energy of the histogram as it stands), a fit without a solution, a
// mixture of unequal sets (989, energy 0) or a rigid-body error.
float saxs_score(energy_data& ed, bool deriv, model& mdl, const double* x, const double* y, const double* z,
                 const gradient_arrays& grad, double weight, int n_real, const energy_selection& sel,
                 int& ierr);

}  // namespace trv::saxs_routines
