// The exported plug-in energy-term family (<tarvesse/energy_term.h>):
// building and trimming the list of an energy_data and reporting a profile
// contribution from inside a term.
#include <tarvesse/energy_term.h>

#include "energy/user_terms.hpp"
#include "runtime/failure.hpp"

#include <cstddef>
#include <span>

static_assert(sizeof(trv_energy_term) == sizeof(trv::energy_term) &&
              offsetof(trv_energy_term, data) == offsetof(trv::energy_term, data) &&
              offsetof(trv_energy_term, cutoff) == offsetof(trv::energy_term, cutoff) &&
              offsetof(trv_energy_term, group) == offsetof(trv::energy_term, group) &&
              offsetof(trv_energy_term, next) == offsetof(trv::energy_term, next));

extern "C" {

void* trv_energy_term_new(void** list, int position, trv_energy_term_eval eval, trv_energy_term_free free_data,
                          void* data, int group, float cutoff)
{
  return trv::c_boundary_value<void*>("trv_energy_term_new", nullptr, [&]() -> void* {
    return trv::energy_term_new(*reinterpret_cast<trv::energy_term**>(list), position, eval, free_data, data, group,
                                cutoff);
  });
}

void trv_energy_term_del(void** list, int position)
{
  trv::c_boundary("trv_energy_term_del", nullptr,
                  [&] { trv::energy_term_del(*reinterpret_cast<trv::energy_term**>(list), position); });
}

void trv_energy_term_add_profile(void* accumulator, const int* atoms, int n, float energy, float rms1, float rms2,
                                 float relative_violation)
{
  trv::c_boundary("trv_energy_term_add_profile", nullptr, [&] {
    const std::span<const int> list(atoms, atoms != nullptr && n > 0 ? static_cast<std::size_t>(n) : 0);
    trv::add_profile(*static_cast<trv::energy_profile_accumulator*>(accumulator), list, energy, rms1, rms2,
                     relative_violation);
  });
}


}  // extern "C"
