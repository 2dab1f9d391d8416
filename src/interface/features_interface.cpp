// The exported features family (<tarvesse/features.h>): registration of
// user-defined feature types and restraint forms, and of the similarity
// callbacks of an energy_data.
#include <tarvesse/features.h>

#include "features/mdt_support_routines.hpp"
#include "restraints/user_features.hpp"
#include "runtime/failure.hpp"

namespace trv {
namespace {

int trv_user_feature_new_f(trv_user_feature_eval_func eval, void* eval_data, trv_user_feature_deriv_func deriv,
                           void* deriv_data, trv_user_feature_angle_func is_angle, void* is_angle_data)
{
  return user_feature_new(eval, eval_data, deriv, deriv_data, is_angle, is_angle_data);
}

int trv_user_form_new2_f(const user_form_callbacks& callbacks) { return user_form_new(callbacks); }

}  // namespace
}  // namespace trv

using namespace trv;

extern "C" {

int trv_user_feature_new(trv_user_feature_eval_func eval, void* eval_data, trv_user_feature_deriv_func deriv,
                         void* deriv_data, trv_user_feature_angle_func is_angle, void* is_angle_data)
{
  return c_boundary_value("trv_user_feature_new", 0, [&] {
    return trv_user_feature_new_f(eval, eval_data, deriv, deriv_data, is_angle, is_angle_data);
  });
}

int trv_user_form_new(trv_user_form_eval_func eval, void* eval_data, trv_user_form_violation_func vmin,
                      void* vmin_data, trv_user_form_violation_func vheavy, void* vheavy_data,
                      trv_user_form_violation_func rvmin, void* rvmin_data, trv_user_form_violation_func rvheavy,
                      void* rvheavy_data, trv_user_form_violation_func rsrmin, void* rsrmin_data,
                      trv_user_form_violation_func rsrheavy, void* rsrheavy_data)
{
  return trv_user_form_new2(eval, eval_data, vmin, vmin_data, vheavy, vheavy_data, rvmin, rvmin_data, rvheavy,
                            rvheavy_data, rsrmin, rsrmin_data, rsrheavy, rsrheavy_data, user_form_default_range,
                            nullptr);
}

int trv_user_form_new2(trv_user_form_eval_func eval, void* eval_data, trv_user_form_violation_func vmin,
                       void* vmin_data, trv_user_form_violation_func vheavy, void* vheavy_data,
                       trv_user_form_violation_func rvmin, void* rvmin_data, trv_user_form_violation_func rvheavy,
                       void* rvheavy_data, trv_user_form_violation_func rsrmin, void* rsrmin_data,
                       trv_user_form_violation_func rsrheavy, void* rsrheavy_data, trv_user_form_range_func range,
                       void* range_data)
{
  const user_form_callbacks callbacks{eval,    eval_data,    vmin,   vmin_data,   vheavy,   vheavy_data,
                                      rvmin,   rvmin_data,   rvheavy, rvheavy_data, rsrmin, rsrmin_data,
                                      rsrheavy, rsrheavy_data, range, range_data};
  return c_boundary_value("trv_user_form_new2", 0, [&] { return trv_user_form_new2_f(callbacks); });
}

void trv_user_simloc_new(void* energy_data, trv_user_similarity_eval_func eval, trv_user_similarity_free_func free,
                         void* data)
{
  c_boundary("trv_user_simloc_new", nullptr,
             [&] { user_simloc_new(*static_cast<trv::energy_data*>(energy_data), eval, free, data); });
}

void trv_user_distsimloc_new(void* energy_data, trv_user_similarity_eval_func eval,
                             trv_user_similarity_free_func free, void* data)
{
  c_boundary("trv_user_distsimloc_new", nullptr,
             [&] { user_distsimloc_new(*static_cast<trv::energy_data*>(energy_data), eval, free, data); });
}

}  // extern "C"
