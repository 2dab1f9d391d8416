// The registry of restraint feature types that the embedding program
// defines with callbacks of its own.
//
// Registered features get the feature types 50, 51, ... in order; entries
// are never removed or changed, so a number stays valid for the life of
// the process. The numeric layer reaches a feature's callbacks through the
// lookups below, which log an IndexError ("Feature type %d out of range")
// and return 1 for a number that names no registered feature.
#pragma once

namespace trv {

// Callbacks of one user feature; each returns 0 on success. Atom indices
// are 1-based indices into the model's atoms; arrays belong to the caller.
using user_feature_eval_func = int (*)(void* data, void* model, const int* atoms, int natm, float* value);
using user_feature_deriv_func = int (*)(void* data, void* model, const int* atoms, int natm, float value, float* dx,
                                        float* dy, float* dz);
using user_feature_angle_func = int (*)(void* data, int* is_angle);

// The first user feature type.
inline constexpr int first_user_feature = 50;

// Appends a feature and returns its type (50 for the first).
int user_feature_new(user_feature_eval_func eval, void* eval_data, user_feature_deriv_func deriv, void* deriv_data,
                     user_feature_angle_func is_angle, void* is_angle_data);

// first = 50, last = 49 + the number of registered features.
void user_feature_get_index_range_(int& first, int& last);

// The feature's answer to "is it an angle?" (non-zero for an angle, in
// radians and periodic). Returns the callback's status, or 1 after the
// logged error when `type` names no registered feature.
int user_feature_angle_(int type, int& is_angle);

}  // namespace trv
