// The exported plug-in energy-term family (<tarvesse/energy_term.h>):
// building and trimming the list of an energy_data and reporting a profile
// contribution from inside a term.
#include <tarvesse/energy_term.h>

#include "energy/e_soap_od_module.hpp"
#include "energy/e_soap_pair_module.hpp"
#include "energy/gbsa_term.hpp"
#include "energy/soap_access_module.hpp"
#include "energy/user_terms.hpp"
#include "interface/c_arguments.hpp"
#include "runtime/failure.hpp"

#include <cstddef>
#include <span>

// The public trv_energy_term and the internal energy_term must match in size and in the offsets of
// data, cutoff, group and next. This is what lets the list pointers below be reinterpreted from
// one type to the other.
static_assert(sizeof(trv_energy_term) == sizeof(trv::energy_term) &&
              offsetof(trv_energy_term, data) == offsetof(trv::energy_term, data) &&
              offsetof(trv_energy_term, cutoff) == offsetof(trv::energy_term, cutoff) &&
              offsetof(trv_energy_term, group) == offsetof(trv::energy_term, group) &&
              offsetof(trv_energy_term, next) == offsetof(trv::energy_term, next));

extern "C" {

// list is the address of the caller's list head, reinterpreted as energy_term**, so
// energy_term_new can change the head itself. nullptr is the fallback result when the call fails.
void* trv_energy_term_new(void** list, int position, trv_energy_term_eval eval, trv_energy_term_free free_data,
                          void* data, int group, float cutoff)
{
  return trv::c_boundary_value<void*>("trv_energy_term_new", nullptr, [&]() -> void* {
    return trv::energy_term_new(*reinterpret_cast<trv::energy_term**>(list), position, eval, free_data, data, group,
                                cutoff);
  });
}

// Removes the term at position from the caller's list through the same reinterpreted head pointer.
// No ierr is passed, so failure shows only through c_boundary.
void trv_energy_term_del(void** list, int position)
{
  trv::c_boundary("trv_energy_term_del", nullptr,
                  [&] { trv::energy_term_del(*reinterpret_cast<trv::energy_term**>(list), position); });
}

// Forwards one profile contribution to the energy_profile_accumulator behind the opaque pointer.
void trv_energy_term_add_profile(void* accumulator, const int* atoms, int n, float energy, float rms1, float rms2,
                                 float relative_violation)
{
  trv::c_boundary("trv_energy_term_add_profile", nullptr, [&] {
    // A null atoms pointer or an n of zero or less gives an empty span, so the pointer is never
    // read in those cases.
    const std::span<const int> list(atoms, atoms != nullptr && n > 0 ? static_cast<std::size_t>(n) : 0);
    trv::add_profile(*static_cast<trv::energy_profile_accumulator*>(accumulator), list, energy, rms1, rms2,
                     relative_violation);
  });
}

// Creates a GBSA term in the list at position. nullptr is the fallback when creation fails.
void* trv_gbsa_create(void** list, int position, int group, const char* library, int column, float cutoff)
{
  return trv::c_boundary_value("trv_gbsa_create", static_cast<void*>(nullptr), [&]() -> void* {
    return trv::gbsa_term::trv_gbsa_create(*reinterpret_cast<trv::energy_term**>(list), position, group,
                                           trv::c_arguments::text_of(library), column, cutoff);
  });
}

void* trv_soap_pair_create(void** list, int position, int group, const char* library, int* status)
{
  // result starts at 1 and is handed to the creator.
  int result = 1;
  void* term = trv::c_boundary_value("trv_soap_pair_create", static_cast<void*>(nullptr), [&]() -> void* {
    return trv::e_soap_pair_module::trv_soap_pair_create(*reinterpret_cast<trv::energy_term**>(list), position,
                                                         group, trv::c_arguments::text_of(library), result);
  });
  // status reflects only whether a term came back: 0 for a non-null term, 1 otherwise. A null
  // status is allowed.
  if (status != nullptr) *status = term != nullptr ? 0 : 1;
  return term;
}

// Follows the same pattern as the pair creator: status is 0 only when a term pointer was returned.
void* trv_soap_od_create(void** list, int position, int group, const char* library, int* status)
{
  int result = 1;
  void* term = trv::c_boundary_value("trv_soap_od_create", static_cast<void*>(nullptr), [&]() -> void* {
    return trv::e_soap_od_module::trv_soap_od_create(*reinterpret_cast<trv::energy_term**>(list), position, group,
                                                     trv::c_arguments::text_of(library), result);
  });
  // For example, a creator that fails and leaves the pointer null sets status to 1.
  if (status != nullptr) *status = term != nullptr ? 0 : 1;
  return term;
}

// There is no status output here; a null return is the only sign of failure.
void* trv_soap_access_create(void** list, int position, int group, const char* library)
{
  return trv::c_boundary_value("trv_soap_access_create", static_cast<void*>(nullptr), [&]() -> void* {
    return trv::soap_access_module::trv_soap_access_create(*reinterpret_cast<trv::energy_term**>(list), position,
                                                           group, trv::c_arguments::text_of(library));
  });
}

}  // extern "C"
