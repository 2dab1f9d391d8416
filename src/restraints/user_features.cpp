// The registry of user-defined restraint feature types.
#include "restraints/user_features.hpp"

#include <tarvesse/log.h>

#include <vector>

namespace trv {
namespace {

struct user_feature_entry {
  user_feature_eval_func eval;
  void* eval_data;
  user_feature_deriv_func deriv;
  void* deriv_data;
  user_feature_angle_func is_angle;
  void* is_angle_data;
};

// Process-wide and never freed: the numbers handed out stay valid.
std::vector<user_feature_entry>& registry()
{
  // A function-local static gives one registry, created on first use.
  static auto* features = new std::vector<user_feature_entry>();
  return *features;
}

// The entry of `type`, or null after logging the out-of-range error.
const user_feature_entry* lookup(int type, const char* routine)
{
  const auto& features = registry();
  // Type 50 maps to index 0. Types below 50 give a negative index and are refused like those past
  // the end.
  const long index = static_cast<long>(type) - first_user_feature;
  if (index < 0 || index >= static_cast<long>(features.size())) {
    trv_logerror(routine, TRV_INDEX_ERROR, "Feature type %d out of range", type);
    return nullptr;
  }
  return &features[static_cast<std::size_t>(index)];
}

}  // namespace

int user_feature_new(user_feature_eval_func eval, void* eval_data, user_feature_deriv_func deriv, void* deriv_data,
                     user_feature_angle_func is_angle, void* is_angle_data)
{
  auto& features = registry();
  features.push_back({eval, eval_data, deriv, deriv_data, is_angle, is_angle_data});
  // Returns 49 plus the new size, so the first registration gets 50 and the third gets 52.
  return first_user_feature - 1 + static_cast<int>(features.size());
}

void user_feature_get_index_range_(int& first, int& last)
{
  first = first_user_feature;
  // With no registrations, last is 49, one below first, so the range is empty.
  last = first_user_feature - 1 + static_cast<int>(registry().size());
}

int user_feature_angle_(int type, int& is_angle)
{
  const user_feature_entry* entry = lookup(type, "user_feature_angle");
  if (!entry) return 1;
  // A feature registered without an angle callback is refused with a not-implemented error and
  // status 1.
  if (!entry->is_angle) {
    trv_logerror("user_feature_angle", TRV_NOT_IMPLEMENTED_ERROR, "Feature type %d has no angle test", type);
    return 1;
  }
  // Otherwise the callback sets is_angle, and its own status is returned.
  return entry->is_angle(entry->is_angle_data, &is_angle);
}

}  // namespace trv
