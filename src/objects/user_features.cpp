// The registry of user-defined restraint feature types and forms (see
// user_features.hpp).
#include "objects/user_features.hpp"

#include <tarvesse/log.h>

#include <vector>

namespace trv {
namespace {

// One registered feature: three callbacks, each with the data pointer that is passed back to it as
// its first argument. Nothing here frees that data.
struct user_feature_entry {
  trv_user_feature_eval_func eval;
  void* eval_data;
  trv_user_feature_deriv_func deriv;
  void* deriv_data;
  trv_user_feature_angle_func is_angle;
  void* is_angle_data;
};

// Process-wide and never freed: the numbers handed out stay valid.
std::vector<user_feature_entry>& features()
{
  // Built on the first call (C++ runs this initialisation once) and never deleted, so the vector
  // is never destroyed, even at process exit.
  static auto* table = new std::vector<user_feature_entry>();
  return *table;
}

// The same pattern for the forms: entry k (from 0) is form number first_user_form + k.
std::vector<user_form_callbacks>& forms()
{
  static auto* table = new std::vector<user_form_callbacks>();
  return *table;
}

// The entry of number `number` in `table`, or null after logging the
// IndexError.
template <class Entry>
const Entry* lookup(const std::vector<Entry>& table, int number, int first, const char* routine, const char* text)
{
  // Turns the public number into a table index: with first 50, number 52 gives index 2 (the third
  // entry), and 49 gives -1, which is rejected.
  const long index = static_cast<long>(number) - first;
  if (index < 0 || index >= static_cast<long>(table.size())) {
    // The message's %d receives the number as the caller gave it, not the index.
    trv_logerror(routine, TRV_INDEX_ERROR, text, number);
    return nullptr;
  }
  // The pointer is into the vector, so it is used at once: a later registration can reallocate the
  // table.
  return &table[static_cast<std::size_t>(index)];
}

// Binds the feature table, its first number and its message.
const user_feature_entry* feature_entry(int type, const char* routine)
{
  return lookup(features(), type, first_user_feature, routine, "Feature type %d out of range");
}

// Binds the form table, its first number and its message.
const user_form_callbacks* form_entry(int form, const char* routine)
{
  return lookup(forms(), form, first_user_form, routine, "Functional form %d out of range");
}

// True when the callback is set; otherwise logs the NotImplementedError.
template <class Callback>
bool have(Callback callback, const char* routine, const char* kind, int number)
{
  // A function pointer registered as null is falsy, so the entry exists but cannot perform this
  // operation.
  if (callback) return true;
  trv_logerror(routine, TRV_NOT_IMPLEMENTED_ERROR, "User %s %d has no callback for this operation", kind, number);
  return false;
}

// Calls one violation callback (member `func` with data `data`) of form `form`.
int violation(int form, const user_form_args& args, float& result, const char* routine,
              trv_user_form_violation_func user_form_callbacks::*func, void* user_form_callbacks::*data)
{
  // Shared by the six violation measures: the two member pointers pick one callback and its data,
  // for example vmin with vmin_data.
  const user_form_callbacks* entry = form_entry(form, routine);
  if (!entry || !have(entry->*func, routine, "form", form)) return 1;
  // The count of values also serves as the length of types and modalities; the parameters have a
  // count of their own.
  return (entry->*func)(entry->*data, args.values.data(), args.types.data(), args.modalities.data(),
                        static_cast<int>(args.values.size()), args.params.data(),
                        static_cast<int>(args.params.size()), &result);
}

}  // namespace

// ---- Registration ---------------------------------------------------------------

int user_feature_new(trv_user_feature_eval_func eval, void* eval_data, trv_user_feature_deriv_func deriv,
                     void* deriv_data, trv_user_feature_angle_func is_angle, void* is_angle_data)
{
  auto& table = features();
  // Entries are appended and never removed, so a feature's number is fixed by its position.
  table.push_back({eval, eval_data, deriv, deriv_data, is_angle, is_angle_data});
  // With first 50, the first registration leaves size 1 and returns 50 - 1 + 1 = 50, and the
  // second returns 51.
  return first_user_feature - 1 + static_cast<int>(table.size());
}

int user_form_new(const user_form_callbacks& callbacks)
{
  auto& table = forms();
  table.push_back(callbacks);
  // Only the stored copy is changed. Because range is never null afterwards, user_form_get_range_
  // calls it without a have() check.
  if (!table.back().range) table.back().range = user_form_default_range;
  return first_user_form - 1 + static_cast<int>(table.size());
}

int user_form_default_range(void*, int, int, const float*, int, float, float*, float*)
{
  // Ignores every argument, leaves minimum and maximum untouched, and always fails.
  trv_logerror("user_form_range", TRV_NOT_IMPLEMENTED_ERROR, "Range not implemented for this user-defined form");
  return 1;
}

// ---- Numbers in use -------------------------------------------------------------

void user_feature_get_index_range_(int& first, int& last)
{
  first = first_user_feature;
  // With nothing registered, last is 49, one below first: an empty range.
  last = first_user_feature - 1 + static_cast<int>(features().size());
}

void user_form_get_index_range_(int& first, int& last)
{
  first = first_user_form;
  last = first_user_form - 1 + static_cast<int>(forms().size());
}

// ---- Features ---------------------------------------------------------------------

int user_feature_eval_(int type, void* model, std::span<const int> atoms, float& value)
{
  constexpr const char* routine = "user_feature_eval";
  const user_feature_entry* entry = feature_entry(type, routine);
  // An unknown type or a missing callback returns 1 without calling anything; otherwise the
  // callback's own status is returned.
  if (!entry || !have(entry->eval, routine, "feature", type)) return 1;
  return entry->eval(entry->eval_data, model, atoms.data(), static_cast<int>(atoms.size()), &value);
}

int user_feature_deriv_(int type, void* model, std::span<const int> atoms, float value, float* dx, float* dy,
                        float* dz)
{
  constexpr const char* routine = "user_feature_deriv";
  const user_feature_entry* entry = feature_entry(type, routine);
  // The three output arrays are passed straight through, so the callback fills them directly.
  if (!entry || !have(entry->deriv, routine, "feature", type)) return 1;
  return entry->deriv(entry->deriv_data, model, atoms.data(), static_cast<int>(atoms.size()), value, dx, dy, dz);
}

int user_feature_angle_(int type, int& is_angle)
{
  constexpr const char* routine = "user_feature_angle";
  const user_feature_entry* entry = feature_entry(type, routine);
  if (!entry || !have(entry->is_angle, routine, "feature", type)) return 1;
  // The answer arrives through is_angle only when the callback writes it; the return value is the
  // callback's status.
  return entry->is_angle(entry->is_angle_data, &is_angle);
}

// ---- Forms --------------------------------------------------------------------------

int user_form_eval_(int form, const user_form_args& args, bool deriv, float* dvalues, float& energy)
{
  constexpr const char* routine = "user_form_eval";
  const user_form_callbacks* entry = form_entry(form, routine);
  // Follows the same lookup-then-check sequence as the feature entries.
  if (!entry || !have(entry->eval, routine, "form", form)) return 1;
  return entry->eval(entry->eval_data, args.values.data(), args.types.data(), args.modalities.data(),
                     static_cast<int>(args.values.size()), args.params.data(), static_cast<int>(args.params.size()),
                     deriv ? 1 : 0, dvalues, &energy);
}

int user_form_vmin_(int form, const user_form_args& args, float& result)
{
  return violation(form, args, result, "user_form_vmin", &user_form_callbacks::vmin, &user_form_callbacks::vmin_data);
}

int user_form_vheavy_(int form, const user_form_args& args, float& result)
{
  return violation(form, args, result, "user_form_vheavy", &user_form_callbacks::vheavy,
                   &user_form_callbacks::vheavy_data);
}

int user_form_rvmin_(int form, const user_form_args& args, float& result)
{
  return violation(form, args, result, "user_form_rvmin", &user_form_callbacks::rvmin,
                   &user_form_callbacks::rvmin_data);
}

int user_form_rvheavy_(int form, const user_form_args& args, float& result)
{
  return violation(form, args, result, "user_form_rvheavy", &user_form_callbacks::rvheavy,
                   &user_form_callbacks::rvheavy_data);
}

int user_form_rsrmin_(int form, const user_form_args& args, float& result)
{
  return violation(form, args, result, "user_form_rsrmin", &user_form_callbacks::rsrmin,
                   &user_form_callbacks::rsrmin_data);
}

int user_form_rsrheavy_(int form, const user_form_args& args, float& result)
{
  return violation(form, args, result, "user_form_rsrheavy", &user_form_callbacks::rsrheavy,
                   &user_form_callbacks::rsrheavy_data);
}

int user_form_get_range_(std::span<const int> block, int type, int modality, std::span<const float> params,
                         float width, float& minimum, float& maximum)
{
  // An empty block yields form 0, which lies below 50, so the lookup logs an IndexError and the
  // function returns 1.
  const int form = block.empty() ? 0 : block[0];
  const user_form_callbacks* entry = form_entry(form, "user_form_get_range");
  if (!entry) return 1;
  return entry->range(entry->range_data, type, modality, params.data(), static_cast<int>(params.size()), width,
                      &minimum, &maximum);
}

}  // namespace trv
