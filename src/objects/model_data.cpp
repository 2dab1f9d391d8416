// The per-model extra-data table: a GLib hash table keyed by address whose
// values are {data, destroy} records destroyed as they leave the table.
#include "objects/model_data.hpp"

#include "objects/dynmem_common.hpp"
#include "objects/memory_model.hpp"
#include "runtime/failure.hpp"

#include <glib.h>

namespace trv {
namespace {

struct extra_value {
  void* data;
  trv_model_data_destroy_func destroy;
};

// Run by the table whenever a value leaves it.
void destroy_value(gpointer value)
{
  auto* v = static_cast<extra_value*>(value);
  if (v->destroy != nullptr) v->destroy(v->data);
  g_free(v);
}

}  // namespace

void trv_model_init_extra_data_(model& m)
{
  m.extra_data = g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr, destroy_value);
}

void trv_model_free_extra_data_(model& m)
{
  if (m.extra_data != nullptr) g_hash_table_destroy(m.extra_data);
  m.extra_data = nullptr;
}

void trv_model_release_one_data_(model& m, const void* key)
{
  if (m.extra_data != nullptr) g_hash_table_remove(m.extra_data, key);
}

void trv_model_release_data_(const void* key)
{
  for (model* m = dynmem_common::first_model; m != nullptr; m = m->next) trv_model_release_one_data_(*m, key);
}

}  // namespace trv

extern "C" {

void trv_model_set_data(void* model, const void* key, void* data, trv_model_data_destroy_func destroy)
{
  trv::c_boundary("trv_model_set_data", nullptr, [&] {
    auto* value = g_new(trv::extra_value, 1);
    *value = {data, destroy};
    // Replacing destroys the old value through the table's value destructor.
    g_hash_table_insert(static_cast<trv::model*>(model)->extra_data, const_cast<void*>(key), value);
  });
}

void* trv_model_get_data(void* model, const void* key)
{
  return trv::c_boundary_value("trv_model_get_data", static_cast<void*>(nullptr), [&]() -> void* {
    auto* value = static_cast<trv::extra_value*>(g_hash_table_lookup(static_cast<trv::model*>(model)->extra_data, key));
    return value != nullptr ? value->data : nullptr;
  });
}

void trv_model_release_data(const void* key)
{
  trv::c_boundary("trv_model_release_data", nullptr, [&] { trv::trv_model_release_data_(key); });
}

}  // extern "C"
