/* The SAXS family: small-angle X-ray scattering data sets (records made
 * with trv_saxsdata_new) of one model each, their set-up, and the ordered
 * list of data sets attached to an energy_data, which the SAXS term of the
 * objective function walks.
 *
 * Atom numbers of `isel` are 1-based and pass unchanged; list positions
 * are 0-based. Logical arguments are int, tested on their lowest bit. The
 * record's members are read in place through <tarvesse/records.h>
 * (trv_saxsdata). */
#ifndef TARVESSE_SAXS_H
#define TARVESSE_SAXS_H

#include <tarvesse/export.h>

TRV_BEGIN_C

/* Sets up `saxs` for model `mdl`: the `nsel` scattering atoms `isel`, the
 * grid of `ns` points from `s_min` to `s_max` (arrays of at least `maxs`),
 * the band `s_low`..`s_hi`, the weights `wswitch` ("unity", "sq",
 * "hybrid" with `s_hybrid`), the form-factor file `formfactor_file` of
 * `natomtyp` types for `represtyp` ("CA", "allh", "heav"), the space
 * ("reciprocal" or "real" with `nr` bins of `dr`), the solvent density,
 * the measured P(r) grid (`nr_exp`, `dr_exp`) and the switches. *ierr 1
 * when the set-up is refused (989) or incomplete (unknown representation,
 * a form-factor file that cannot be read, an atom outside the model,
 * mixflag together with use_offset). */
TRV_API void trv_saxs_ini(void *saxs, void *mdl, const int *isel, int nsel, double s_min, double s_max, int maxs,
                          int ns, int natomtyp, const char *represtyp, const char *formfactor_file,
                          const char *wswitch, double s_hybrid, double s_low, double s_hi, const char *spaceflag,
                          double rho_solv, int use_lookup, int nr, double dr, int nr_exp, double dr_exp,
                          int use_offset, int use_rolloff, int use_conv, int mixflag, int smooth_pr, int *ierr);

/* Inserts a reference to `saxs` as entry n (0-based) of the SAXS list of
 * `energy_data`: first when n <= 0 or the list is empty, last when n is at
 * least its length. The list does not own the record, which must stay
 * alive while it is listed; a record may be listed more than once. */
TRV_API void trv_saxsdata_pt_new(void *energy_data, int n, void *saxs);
/* Removes entry min(n, length - 1) (the head for n <= 0); an empty list is
 * left alone. The record itself is not touched. */
TRV_API void trv_saxsdata_pt_del(void *energy_data, int n);

/* Computes the model profile of `saxs` from the current coordinates of
 * `mdl` ("reciprocal": Debye sum over the band; "real": through the binned
 * P(r)), fits it to the measured profile when `fit` is set, and writes the
 * intensity file `file`. *ierr 1 for an unknown space, scattering atoms
 * that do not fit the model (596), a pair beyond the P(r) bins (705), a fit
 * without a solution (990) or a file that cannot be written; no file is
 * written when the profile or the fit fails. */
TRV_API void trv_saxs_intens(void *mdl, void *saxs, const char *file, int fit, int *ierr);
/* Reads a measured intensity file (s, I, optional error) into `saxs`. */
TRV_API void trv_saxs_read(void *saxs, const char *file, int *ierr);
/* Reads a measured distance-distribution file (r, P(r), optional error). */
TRV_API void trv_saxs_pr_read(void *saxs, const char *file, int *ierr);
/* Profiles (unless `transfer_is`), fit and chi of every data set on the
 * SAXS list of `energy_data` against the model `mdl`: each set its own
 * chi and scale, or, when the first set has mixflag, one mixture fit
 * (chi in the first set, a scale factor in each). */
TRV_API void trv_saxs_chifun(void *energy_data, void *mdl, int transfer_is, int *ierr);
/* The model's distance distribution on the measured P(r) grid ("real"
 * space only; "reciprocal" logs a hint and does nothing): p_r_resamp holds
 * nr_exp points at (i - 1) dr_exp, copied when dr and dr_exp agree within
 * 0.001, else rebinned (and smoothed with smooth_pr). The P(r) file `file`
 * is written unless the name is "None". */
TRV_API void trv_saxs_pr(void *mdl, void *saxs, const char *file, int *ierr);

TRV_END_C

#endif
