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

/* One feature evaluated on chosen atoms of a model (handle from
 * trv_model_new). Feature types pass unchanged: 1 distance, 2 bond angle,
 * 3 and 4 dihedral angle, 5 not evaluable, 6 smallest distance of the
 * pairs (1,2), (3,4), ..., 7 accessibility, 8 neighbour count, 9-11 x, y,
 * z, 12 difference of two dihedral angles, 50 and up the registered
 * features above. `atoms` holds `natm` 1-based atom numbers of the model
 * (pseudo atoms included), passed unchanged. Angles are in radians.
 *
 * trv_feature_eval and trv_feature_deriv refuse, before any coordinate is
 * read, an atom number outside the model (IndexError) and fewer atoms than
 * the type reads (ValueError: 2 for types 1 and 6, 3 for type 2, 4 for
 * types 3 and 4, 1 for types 7-11, 8 for type 12). Every function sets
 * *ierr to 0, or to 1 on failure with the reason in the error record. */

/* -1 when the type is angular (2, 3, 4, or a registered feature whose
 * angle callback says so), else 0. */
TRV_API int trv_feature_isangle(int feature_type, int *ierr);
/* The feature's value on the atoms. */
TRV_API float trv_feature_eval(void *model, const int *atoms, int natm, int feature_type, int *ierr);
/* Derivatives of the feature, whose value is `value`, by the x, y, z of each
 * listed atom into dx, dy, dz (natm entries each, owned by the caller). */
TRV_API void trv_feature_deriv(void *model, const int *atoms, int natm, int feature_type, float value, float *dx,
                               float *dy, float *dz, int *ierr);
/* value - mean; for an angular type the shortest difference around the
 * circle. */
TRV_API float trv_feature_delta(float value, float mean, int feature_type, int *ierr);

TRV_END_C

#endif
