/* The features family: restraint feature types and restraint forms that
 * the embedding program defines through callbacks of its own.
 *
 * A registered feature gets the feature type 50, 51, ... and a registered
 * form the form number 50, 51, ..., in the order of registration; restraints
 * carrying these numbers are then evaluated through the callbacks wherever
 * built-in features and forms would be. Entries are never removed or
 * changed, and nothing frees the callbacks' data: keep it alive as long as
 * restraints may use the numbers.
 *
 * Every callback returns 0 on success; any other status is handed up as the
 * error flag of the command that called it. Arrays belong to the caller
 * (the library); atom indices are 1-based indices into the model's atoms;
 * angles are in radians. */
#ifndef TARVESSE_FEATURES_H
#define TARVESSE_FEATURES_H

#include <tarvesse/export.h>

TRV_BEGIN_C

/* The value of the feature on `natm` atoms of `model`. */
typedef int (*trv_user_feature_eval_func)(void *data, void *model, const int *atoms, int natm, float *value);
/* Derivatives of the feature (whose value is `value`) by the x, y, z of
 * each atom, into dx, dy, dz (natm entries each). */
typedef int (*trv_user_feature_deriv_func)(void *data, void *model, const int *atoms, int natm, float value,
                                           float *dx, float *dy, float *dz);
/* Non-zero into *is_angle when the feature is an angle (periodic). */
typedef int (*trv_user_feature_angle_func)(void *data, int *is_angle);

/* The energy of a restraint from its `nfeat` feature values, their feature
 * types and modalities and the restraint's `npar` parameters; when `deriv`
 * is non-zero also dE/dfeature (nfeat entries). */
typedef int (*trv_user_form_eval_func)(void *data, const float *values, const int *types, const int *modalities,
                                       int nfeat, const float *params, int npar, int deriv, float *dvalues,
                                       float *energy);
/* One violation measure of the violation report. */
typedef int (*trv_user_form_violation_func)(void *data, const float *values, const int *types,
                                            const int *modalities, int nfeat, const float *params, int npar,
                                            float *result);
/* The interval of feature values over which a restraint is tabulated when
 * it is turned into a spline; `width` is a number of standard deviations. */
typedef int (*trv_user_form_range_func)(void *data, int type, int modality, const float *params, int npar,
                                        float width, float *minimum, float *maximum);

/* Registers a feature and returns its feature type (50 for the first). */
TRV_API int trv_user_feature_new(trv_user_feature_eval_func eval, void *eval_data,
                                 trv_user_feature_deriv_func deriv, void *deriv_data,
                                 trv_user_feature_angle_func is_angle, void *is_angle_data);

/* Registers a form and returns its form number (50 for the first). Its
 * restraints cannot be turned into splines: the range it answers with is
 * an error (NotImplementedError). */
TRV_API int trv_user_form_new(trv_user_form_eval_func eval, void *eval_data, trv_user_form_violation_func vmin,
                              void *vmin_data, trv_user_form_violation_func vheavy, void *vheavy_data,
                              trv_user_form_violation_func rvmin, void *rvmin_data,
                              trv_user_form_violation_func rvheavy, void *rvheavy_data,
                              trv_user_form_violation_func rsrmin, void *rsrmin_data,
                              trv_user_form_violation_func rsrheavy, void *rsrheavy_data);

/* As trv_user_form_new, with a range callback of its own (NULL: the
 * default one of trv_user_form_new). */
TRV_API int trv_user_form_new2(trv_user_form_eval_func eval, void *eval_data, trv_user_form_violation_func vmin,
                               void *vmin_data, trv_user_form_violation_func vheavy, void *vheavy_data,
                               trv_user_form_violation_func rvmin, void *rvmin_data,
                               trv_user_form_violation_func rvheavy, void *rvheavy_data,
                               trv_user_form_violation_func rsrmin, void *rsrmin_data,
                               trv_user_form_violation_func rsrheavy, void *rsrheavy_data,
                               trv_user_form_range_func range, void *range_data);

/* Similarity callbacks of an `energy_data` (handle from trv_energy_data_new).
 * `eval` gets the callback's data, the alignment and three 1-based
 * integers by value and writes the similarity into *value; it returns 0 on
 * success, and any other status is handed up unchanged as the error flag of
 * the command that called it. `free` (may be NULL) releases the data when
 * the record is dropped: when another callback is registered in the same
 * slot, or when the energy_data is freed; it is called exactly once per
 * record.
 *
 * The local similarity, called with (residue of template A, entry A,
 * entry B), replaces the residue-neighbourhood similarity of MDT feature 14
 * and of the local template weights. The distance similarity, called with
 * (the template residue aligned to the first residue of a pair, the one
 * aligned to the second, the template entry), is the similarity of
 * distance-restraint making. */
typedef int (*trv_user_similarity_eval_func)(void *data, void *alignment, int i, int j, int k, float *value);
typedef void (*trv_user_similarity_free_func)(void *data);

TRV_API void trv_user_simloc_new(void *energy_data, trv_user_similarity_eval_func eval,
                                 trv_user_similarity_free_func free, void *data);
TRV_API void trv_user_distsimloc_new(void *energy_data, trv_user_similarity_eval_func eval,
                                     trv_user_similarity_free_func free, void *data);

TRV_END_C

#endif
