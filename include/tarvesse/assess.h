/* The assess family: the GA341 reliability score of a model.
 *
 * GA341 combines the model's sequence identity to its template, the
 * compactness of its chain and a z-score of its energy under two
 * statistical potentials (CA/CB pairs and CB burial, the files of the
 * library keys PAIR_LIB and SURF_LIB) against 200 shuffled sequences
 * threaded onto the same structure. The shipped potentials are this
 * project's own calibration on a few public structures: scores are not
 * comparable with published GA341 values or thresholds.
 *
 * The first chain with a standard residue is assessed; the identity is the
 * model's seqid (per cent, from the identity REMARK of a model file). The
 * shuffles draw from a generator whose state is process-wide: the first
 * assessment of a process starts it and later ones continue it, so a
 * second assessment of the same model may give other z-scores. Not
 * reentrant. */
#ifndef TARVESSE_ASSESS_H
#define TARVESSE_ASSESS_H

#include <tarvesse/export.h>

TRV_BEGIN_C

/* All eight results, each written only on success: the score, the
 * compactness, the native pair, surface and combined energies and their
 * three z-scores. *ierr 1 when a potential file cannot be read, the model
 * has no standard residue, a glycine lacks N, CA, C or both O and OXT, or
 * the identity lies outside 0..100 %; 0 on success. A null `score` writes
 * nothing. */
TRV_API void trv_assess_ga341(void *model, void *libraries, float *score, float *compactness, float *pair_energy,
                              float *surface_energy, float *combined_energy, float *pair_z, float *surface_z,
                              float *combined_z, int *ierr);

/* The score of `method`: "GA341" (exactly) as trv_assess_ga341; an empty
 * method does nothing (*ierr 0, the score untouched); any other method is a
 * ValueError (*ierr 1). */
TRV_API void trv_assess_model(void *model, void *libraries, const char *method, float *score, int *ierr);

TRV_END_C

#endif
