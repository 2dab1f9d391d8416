/* Evaluating the objective function of a model over a selection (atom
 * lists as in <tarvesse/selection.h>): the energy command with its
 * reports, the restraint RMS profile, the derivative check and the choice
 * of hot atoms.
 *
 * Common arguments: `energy_data` (the objective-function settings),
 * `libraries`, the atom list with its count n, and `range`, two ints (first
 * and last) of the residue-span range, which stays stored in the model's
 * restraints and limits the restraints taking part. Every per-group vector
 * (`viol_report_cut`, `viol_report_cut2`, `schedule_scale`) comes with its
 * length, which must equal the number of physical restraint groups:
 * otherwise message 683 names the vector and *ierr is 1.
 *
 * Arrays returned are new copies: set the out-pointers to NULL before the
 * call and g_free them after every call. trv_energy, trv_rms_profile and
 * trv_selection_hot_atoms return them also after a failed command (their
 * contents then mean nothing), but not after a length check refused.
 */
#ifndef TARVESSE_EVALUATION_H
#define TARVESSE_EVALUATION_H

#include <tarvesse/export.h>

TRV_BEGIN_C

/* Evaluates the objective function F with its derivatives once over the
 * selection and writes the reports chosen by `output` (words of "SHORT LONG
 * VERY_LONG GRADIENT ENERGY_PROFILE VIOLATIONS_PROFILE NO_REPORT"); `plot`
 * non-zero also writes the short-contact distribution to "dmin.kplt",
 * `normalise` non-zero normalises the per-residue profile written to
 * `profile_file`, smoothed over `smoothing_window` residues. *objective is
 * F; *energies (count *nenergies) one value per physical restraint group.
 * A failed evaluation leaves *objective at what it had summed and the
 * model's recorded energy unchanged; a failing later report keeps
 * *objective and the energies. A model without atoms gives 582, an empty
 * or unknown OUTPUT word 663 or 662 before anything is evaluated. The
 * range is stored before the lengths are checked, in the order
 * viol_report_cut, viol_report_cut2, schedule_scale. */
TRV_API void trv_energy(void *model, void *energy_data, void *libraries, const int *atoms, int n, int plot,
                        int normalise, const int *range, const char *output, const char *profile_file,
                        int smoothing_window, float *objective, const float *viol_report_cut,
                        int n_viol_report_cut, const float *viol_report_cut2, int n_viol_report_cut2,
                        const float *schedule_scale, int n_schedule_scale, float **energies, int *nenergies,
                        int *ierr);

/* The restraints of physical restraint group `group` (a group code, not
 * checked) over the selection: *rms1 and *rms2, the RMS of their minimal
 * and heavy violations (degrees for angles; 0 when none takes part), and
 * two new arrays of one entry per residue (counts *nprofile and
 * *ncontributions, the residue count): the sum of what each restraint
 * spreads over the residues of its atoms (its energy per atom with
 * `energy_profile` non-zero, else its heavy relative violation with
 * `violation_profile` non-zero; nothing when both are 0) and the number
 * of such contributions. A restraint counts when picked; plug-in terms of
 * the group, the per-atom class term (group 32), the soft-sphere (5),
 * Lennard-Jones (6), Coulomb (7) and class-pair (31) terms of the pair
 * list built at the set-up count too. RMS values stay in radians whenever
 * a plug-in term is registered. Every result is first cleared (NULL, 0); a
 * `schedule_scale` of the wrong length (683 under "rms_profile_f") or a
 * bad atom list (596) returns them cleared. The range is stored after the
 * length check. */
TRV_API void trv_rms_profile(void *model, void *energy_data, void *libraries, const int *atoms, int n,
                             const int *range, int energy_profile, int violation_profile, int group,
                             const float *schedule_scale, int n_schedule_scale, float **profile, int *nprofile,
                             int **contributions, int *ncontributions, float *rms1, float *rms2, int *ierr);

/* Compares the analytic derivative of F by every optimised variable (x, y,
 * z of the moving free atoms, six values per selected rigid body) with a
 * numerical one (Ridders' extrapolation of central differences from a step
 * of 0.01, single precision). `cutoffs` holds the absolute-difference
 * cut-off, the relative-difference cut-off and a factor of the first: a
 * variable is reported (warning 618) when both differences exceed their
 * cut-offs, strictly, and the relative one is defined (not both values
 * below 1e-15); *nfailed counts them. With `detailed` non-zero each report
 * is followed by the per-restraint analysis (warning 624: each picked
 * restraint alone, the variables of its atoms beyond the factor times the
 * absolute cut-off and the relative cut-off). Note 617 when nothing
 * differs. Cost: up to 100 evaluations of F per variable, and with
 * `detailed` that again per picked restraint. The pair list is built once
 * at the entry coordinates; the picked restraints, the switches and, after
 * a failure, the moving atoms are put back. Fails with 582 ("debug_function")
 * for a model without atoms and 596 for an atom of the list or of the
 * restraints outside the model. The range is stored before the length is
 * checked. */
TRV_API void trv_debug_function(void *model, void *energy_data, void *libraries, const int *atoms, int n,
                                const int *range, const float *cutoffs, int detailed, const float *schedule_scale,
                                int n_schedule_scale, int *nfailed, int *ierr);

/* Narrows the selection to its hot atoms and their neighbourhood. F is
 * evaluated once (no derivatives) and the settings block logged; then an
 * atom of the selection is hot when it belongs to a picked restraint whose
 * relative violation exceeds its group's `viol_report_cut` in magnitude,
 * strictly (restraints made on the fly, such as non-bonded pairs, are not
 * examined). The new selection, the hot atoms and the selected atoms
 * strictly closer than `radius` Angstrom to one of them, comes back
 * ascending and each once as a new list *hot (count *nhot; NULL and 0 when
 * empty); the three counts and the segments of the selected residues are
 * logged. The lengths are checked before anything else, the range stored
 * after. Fails with 582 from "pick_hot_atoms" for a model without atoms
 * and 596 for an atom outside the model; *hot then holds the entry list. */
TRV_API void trv_selection_hot_atoms(void *model, void *energy_data, void *libraries, const int *atoms, int n,
                                     int **hot, int *nhot, const int *range, float radius,
                                     const float *viol_report_cut, int n_viol_report_cut,
                                     const float *schedule_scale, int n_schedule_scale, int *ierr);

/* The objective function F over the selection, without derivatives:
 * *objective receives F, which is also kept as the model's last energy.
 * The range is stored before the length of `schedule_scale` is checked. A
 * failed evaluation leaves *objective and the model's last energy as they
 * were. */
TRV_API void trv_selection_objfunc(void *model, void *energy_data, void *libraries, const int *atoms, int n,
                                   const int *range, float *objective, const float *schedule_scale,
                                   int n_schedule_scale, int *ierr);

TRV_END_C

#endif
