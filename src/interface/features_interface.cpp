// The exported features family (<tarvesse/features.h>): registration of
// user-defined feature types and restraint forms, and of the similarity
// callbacks of an energy_data; one feature evaluated on a caller's atoms.
#include <tarvesse/features.h>

#include "features/features_routines.hpp"
#include "features/mdt_support_routines.hpp"
#include "interface/c_arguments.hpp"
#include "modelio/check_routines.hpp"
#include "objects/user_features.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"

#include <array>
#include <span>
#include <string_view>

namespace trv {
namespace {

// Registers the feature callbacks and returns the number that user_feature_new assigns.
int trv_user_feature_new_f(trv_user_feature_eval_func eval, void* eval_data, trv_user_feature_deriv_func deriv,
                           void* deriv_data, trv_user_feature_angle_func is_angle, void* is_angle_data)
{
  return user_feature_new(eval, eval_data, deriv, deriv_data, is_angle, is_angle_data);
}

// Registers the form callbacks gathered in user_form_callbacks and returns user_form_new's number.
int trv_user_form_new2_f(const user_form_callbacks& callbacks) { return user_form_new(callbacks); }

// Atoms a built-in feature type reads; 0 for the others, which take any
// count.
int atoms_read_by(int type)
{
  namespace fr = features_routines;
  // For example, a dihedral needs 4 atoms and a dihedral difference needs 8. Any type not listed
  // here returns 0, so no minimum count is enforced for it.
  switch (type) {
    case fr::feature_distance:
    case fr::feature_minimal_distance: return 2;
    case fr::feature_angle: return 3;
    case fr::feature_dihedral:
    case fr::feature_dihedral2: return 4;
    case fr::feature_accessibility:
    case fr::feature_neighbours:
    case fr::feature_x:
    case fr::feature_y:
    case fr::feature_z: return 1;
    case fr::feature_dihedral_difference: return 8;
    default: return 0;
  }
}

// One feature of `type` on the caller's atoms, as a restraint of its own:
// the integer block (form 0, modality 0, type, group 0, atom count, no
// parameters, one feature) and the checked atom list. The feature routines
// index the coordinates and the caller's list by these atoms unchecked, so
// a number outside the model (596) or too short a list (887) is refused
// here, before anything is read.
struct one_feature {
  std::array<int, 7> block;
  std::span<const int> atoms;
};

// Checks the count first and the atom numbers second, so a list that is too short is refused
// before any entry is read. For example, a distance with natm 1 fails with 887 and {type, 1, 2}.
one_feature checked_feature(const model& mdl, const int* atoms, int natm, int type, std::string_view routine)
{
  // needed is 0 for unlisted types, so only a negative natm can fail this test for them.
  if (const int needed = atoms_read_by(type); natm < needed)
    io_routines::wrtmsg_fail(887, routine, {.I = {type, natm, needed}});
  const std::span<const int> list = c_arguments::list_of(atoms, natm);
  const int natm_all = mdl.cd.natmtot;
  for (const int a : list)
    if (a < 1 || a > natm_all) io_routines::wrtmsg_fail(596, routine, {.I = {a, natm_all}});
  // natm goes into the atom-count slot, so block[4] always matches the size of the checked list.
  return {{0, 0, type, 0, natm, 0, 1}, list};
}

// Returns -1 for an angle type and 0 otherwise. check_routines::isangle sets ierr, which the C
// wrapper turns into a failure.
int trv_feature_isangle_f(int type, int& ierr) { return check_routines::isangle(type, ierr) ? -1 : 0; }

float trv_feature_eval_f(model& mdl, const int* atoms, int natm, int type)
{
  const one_feature f = checked_feature(mdl, atoms, natm, type, "trv_feature_eval_f");
  float value = 0.0f;
  // The feature writes its single value into value. A nonzero return from feature becomes a
  // failure.
  if (features_routines::feature(mdl.cd.x.data(), mdl.cd.y.data(), mdl.cd.z.data(), &mdl, f.atoms, f.block,
                                 std::span(&value, 1)) != 0)
    fail();
  return value;
}

void trv_feature_deriv_f(model& mdl, const int* atoms, int natm, int type, float value, float* dx, float* dy,
                         float* dz)
{
  const one_feature f = checked_feature(mdl, atoms, natm, type, "trv_feature_deriv_f");
  // value is passed as the one-element feature value. The derivatives are written through dx, dy
  // and dz, whose sizes are up to the caller.
  if (features_routines::featder(mdl.cd.x.data(), mdl.cd.y.data(), mdl.cd.z.data(), &mdl, f.atoms, f.block,
                                 std::span(&value, 1), dx, dy, dz) != 0)
    fail();
}

// Takes the difference between value and mean for the feature type using deltaf. A nonzero status
// becomes a failure.
float trv_feature_delta_f(float value, float mean, int type)
{
  float delta = 0.0f;
  if (features_routines::deltaf(value, mean, type, delta) != 0) fail();
  return delta;
}

}  // namespace
}  // namespace trv

using namespace trv;

extern "C" {

// 0 is the fallback value given to c_boundary_value for a failed registration.
int trv_user_feature_new(trv_user_feature_eval_func eval, void* eval_data, trv_user_feature_deriv_func deriv,
                         void* deriv_data, trv_user_feature_angle_func is_angle, void* is_angle_data)
{
  return c_boundary_value("trv_user_feature_new", 0, [&] {
    return trv_user_feature_new_f(eval, eval_data, deriv, deriv_data, is_angle, is_angle_data);
  });
}

// Takes the same callbacks as trv_user_form_new2 but without a range callback. It substitutes
// user_form_default_range with null data.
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
  // This initialiser is positional, so its order must follow the field order of
  // user_form_callbacks.
  const user_form_callbacks callbacks{eval,    eval_data,    vmin,   vmin_data,   vheavy,   vheavy_data,
                                      rvmin,   rvmin_data,   rvheavy, rvheavy_data, rsrmin, rsrmin_data,
                                      rsrheavy, rsrheavy_data, range, range_data};
  return c_boundary_value("trv_user_form_new2", 0, [&] { return trv_user_form_new2_f(callbacks); });
}

// Registers a similarity callback with its free function and data on the energy_data behind the
// handle.
void trv_user_simloc_new(void* energy_data, trv_user_similarity_eval_func eval, trv_user_similarity_free_func free,
                         void* data)
{
  c_boundary("trv_user_simloc_new", nullptr,
             [&] { user_simloc_new(*static_cast<trv::energy_data*>(energy_data), eval, free, data); });
}

// This is the distance counterpart of trv_user_simloc_new and registers through
// user_distsimloc_new.
void trv_user_distsimloc_new(void* energy_data, trv_user_similarity_eval_func eval,
                             trv_user_similarity_free_func free, void* data)
{
  c_boundary("trv_user_distsimloc_new", nullptr,
             [&] { user_distsimloc_new(*static_cast<trv::energy_data*>(energy_data), eval, free, data); });
}

// result stays 0 when the call fails, and ierr carries the failure.
int trv_feature_isangle(int feature_type, int* ierr)
{
  int result = 0;
  c_boundary("trv_feature_isangle", ierr, [&] {
    int status = 0;
    result = trv_feature_isangle_f(feature_type, status);
    // A nonzero status from isangle is raised as a failure, so that c_boundary reports it through
    // ierr.
    if (status != 0) fail();
  });
  return result;
}

float trv_feature_eval(void* model, const int* atoms, int natm, int feature_type, int* ierr)
{
  // value stays 0.0f if the atoms are refused or the feature fails.
  float value = 0.0f;
  c_boundary("trv_feature_eval", ierr, [&] {
    value = trv_feature_eval_f(*static_cast<trv::model*>(model), atoms, natm, feature_type);
  });
  return value;
}

void trv_feature_deriv(void* model, const int* atoms, int natm, int feature_type, float value, float* dx,
                       float* dy, float* dz, int* ierr)
{
  c_boundary("trv_feature_deriv", ierr, [&] {
    trv_feature_deriv_f(*static_cast<trv::model*>(model), atoms, natm, feature_type, value, dx, dy, dz);
  });
}

float trv_feature_delta(float value, float mean, int feature_type, int* ierr)
{
  // delta stays 0.0f when deltaf reports an error.
  float delta = 0.0f;
  c_boundary("trv_feature_delta", ierr, [&] { delta = trv_feature_delta_f(value, mean, feature_type); });
  return delta;
}

}  // extern "C"
