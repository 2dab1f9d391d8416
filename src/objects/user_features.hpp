// The registry of restraint feature types and restraint forms that the
// embedding program defines with callbacks of its own (<tarvesse/features.h>).
//
// Two process-wide tables that only grow: registered features get the
// feature types 50, 51, ... and registered forms the form numbers 50, 51,
// ... in order; entries are never removed or changed, so a number stays
// valid for the life of the process, and nothing frees the tables, the
// callbacks or their data.
//
// The numeric layer reaches a callback through the entries below. Each
// looks the number up and calls the callback with the counts by value; its
// result is the callback's status, handed on unchanged. A number that names
// no registered entry is logged as an IndexError ("Feature type %d out of
// range", "Functional form %d out of range") tagged with the entry's name,
// and a callback that was registered as null as a NotImplementedError; both
// return 1 and call nothing. None of them throws.
#pragma once

#include <tarvesse/features.h>

#include <span>

namespace trv {

// The first user feature type and the first user form.
inline constexpr int first_user_feature = 50;
inline constexpr int first_user_form = 50;

// ---- Registration ---------------------------------------------------------------

// Appends a feature and returns its type (49 + the new count).
int user_feature_new(trv_user_feature_eval_func eval, void* eval_data, trv_user_feature_deriv_func deriv,
                     void* deriv_data, trv_user_feature_angle_func is_angle, void* is_angle_data);

// The callbacks of one user form, with the data pointer of each.
struct user_form_callbacks {
  trv_user_form_eval_func eval = nullptr;
  void* eval_data = nullptr;
  trv_user_form_violation_func vmin = nullptr;
  void* vmin_data = nullptr;
  trv_user_form_violation_func vheavy = nullptr;
  void* vheavy_data = nullptr;
  trv_user_form_violation_func rvmin = nullptr;
  void* rvmin_data = nullptr;
  trv_user_form_violation_func rvheavy = nullptr;
  void* rvheavy_data = nullptr;
  trv_user_form_violation_func rsrmin = nullptr;
  void* rsrmin_data = nullptr;
  trv_user_form_violation_func rsrheavy = nullptr;
  void* rsrheavy_data = nullptr;
  trv_user_form_range_func range = nullptr;  // null: the default range (an error)
  void* range_data = nullptr;
};

// Appends a form and returns its number (49 + the new count).
int user_form_new(const user_form_callbacks& callbacks);

// The default range callback: logs "Range not implemented for this
// user-defined form" (NotImplementedError, tag "user_form_range") and
// returns 1.
int user_form_default_range(void* data, int type, int modality, const float* params, int npar, float width,
                            float* minimum, float* maximum);

// ---- Numbers in use -------------------------------------------------------------

// first = 50, last = 49 + the number of registered features (forms).
void user_feature_get_index_range_(int& first, int& last);
void user_form_get_index_range_(int& first, int& last);

// ---- Features ---------------------------------------------------------------------

// The value of feature `type` on `atoms`.
int user_feature_eval_(int type, void* model, std::span<const int> atoms, float& value);
// Its derivatives by the coordinates of each atom (dx, dy, dz as long as
// `atoms`), given the value from user_feature_eval_.
int user_feature_deriv_(int type, void* model, std::span<const int> atoms, float value, float* dx, float* dy,
                        float* dz);
// The feature's answer to "is it an angle?" (non-zero for an angle, in
// radians and periodic).
int user_feature_angle_(int type, int& is_angle);

// ---- Forms --------------------------------------------------------------------------

// The feature values, their types and modalities, and the parameters of one
// restraint, as a form callback takes them (types and modalities as long as
// values).
struct user_form_args {
  std::span<const float> values;
  std::span<const int> types;
  std::span<const int> modalities;
  std::span<const float> params;
};

// The energy of the restraint and, when `deriv` is true, dE/dfeature into
// `dvalues` (as long as the values).
int user_form_eval_(int form, const user_form_args& args, bool deriv, float* dvalues, float& energy);
// The violation measures of the violation report.
int user_form_vmin_(int form, const user_form_args& args, float& result);
int user_form_vheavy_(int form, const user_form_args& args, float& result);
int user_form_rvmin_(int form, const user_form_args& args, float& result);
int user_form_rvheavy_(int form, const user_form_args& args, float& result);
int user_form_rsrmin_(int form, const user_form_args& args, float& result);
int user_form_rsrheavy_(int form, const user_form_args& args, float& result);
// The value range of feature `type` for spline conversion; the form number
// is the first word of the restraint's integer block.
int user_form_get_range_(std::span<const int> block, int type, int modality, std::span<const float> params,
                         float width, float& minimum, float& maximum);

}  // namespace trv
