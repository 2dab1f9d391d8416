// The exported optimizer family (<tarvesse/optimizer.h>): the one-call
// optimizer objects and the periodic actions of any optimizer. No handle is
// checked (a null or stale one is the caller's error).
#include <tarvesse/optimizer.h>

#include "optimize/optimizer_routines.hpp"
#include "runtime/failure.hpp"

using namespace trv;

namespace {

template <class Record>
Record& record_of(void* handle)
{
  return *static_cast<Record*>(handle);
}

void* handle_of(std::int64_t address) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(address)); }

}  // namespace

extern "C" {

void* trv_cg_optimizer_new(void* owner)
{
  return c_boundary_value("trv_cg_optimizer_new", static_cast<void*>(nullptr),
                          [&] { return handle_of(trv_cg_optimizer_new_f(owner)); });
}

void* trv_qn_optimizer_new(void* owner)
{
  return c_boundary_value("trv_qn_optimizer_new", static_cast<void*>(nullptr),
                          [&] { return handle_of(trv_qn_optimizer_new_f(owner)); });
}

void* trv_md_optimizer_new(void* owner)
{
  return c_boundary_value("trv_md_optimizer_new", static_cast<void*>(nullptr),
                          [&] { return handle_of(trv_md_optimizer_new_f(owner)); });
}

void trv_cg_optimizer_free(void* optimizer)
{
  c_boundary("trv_cg_optimizer_free", nullptr, [&] { trv_cg_optimizer_free_f(record_of<cg_optimizer>(optimizer)); });
}

void trv_qn_optimizer_free(void* optimizer)
{
  c_boundary("trv_qn_optimizer_free", nullptr, [&] { trv_qn_optimizer_free_f(record_of<qn_optimizer>(optimizer)); });
}

void trv_md_optimizer_free(void* optimizer)
{
  c_boundary("trv_md_optimizer_free", nullptr, [&] { trv_md_optimizer_free_f(record_of<md_optimizer>(optimizer)); });
}

void trv_md_optimizer_guide_f_get(void* optimizer, int atom, float* gx, float* gy, float* gz)
{
  c_boundary("trv_md_optimizer_guide_f_get", nullptr,
             [&] { trv_md_optimizer_guide_f_get_f(record_of<md_optimizer>(optimizer), atom, *gx, *gy, *gz); });
}

void trv_optimizer_action_new(void* optimizer, trv_optimizer_action_func func, trv_optimizer_action_free_func free_func,
                              void* data, int every, int first, int last)
{
  c_boundary("trv_optimizer_action_new", nullptr, [&] {
    optimizer_action_append(record_of<trv::optimizer>(optimizer).actions, func, free_func, data, every, first, last);
  });
}

void trv_optimizer_actions_free(void* optimizer)
{
  c_boundary("trv_optimizer_actions_free", nullptr,
             [&] { optimizer_actions_free_(record_of<trv::optimizer>(optimizer).actions); });
}

}  // extern "C"
