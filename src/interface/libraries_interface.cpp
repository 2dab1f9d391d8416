// The exported libraries family (<tarvesse/libraries.h>): reading the
// residue-type library or the whole library set, and the random numbers
// drawn from the generator state of a libraries record.
#include <tarvesse/libraries.h>

#include "numerics/ranlib_routines.hpp"
#include "objects/memory_libraries.hpp"
#include "residues/read_restyp_lib_module.hpp"
#include "residues/top_trv_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/trv_file.hpp"

#include <cstdint>

namespace trv {
namespace {

// Deviates thrown away after a seed is stored, and per unit of a
// perturbation.
constexpr int seed_discards = 200;
constexpr int perturb_discards = 50;

void discard(random_state& state, std::int64_t count)
{
  for (std::int64_t i = 1; i <= count; ++i) ranlib_routines::ran3(state);
}

void trv_read_restyp_lib_f(libraries& libs, trv_file* fh) { read_restyp_lib_module::read_restyp_lib(fh, libs); }

void trv_libraries_read_libs_f(libraries& libs, trv_file* fh) { top_trv_routines::read_all_libs(libs, fh); }

int trv_libraries_rand_seed_get_f(const libraries& libs) { return libs.ranstate.ranseed; }

void trv_libraries_rand_seed_set_f(libraries& libs, const int& seed)
{
  libs.ranstate.ranseed = seed;
  discard(libs.ranstate, seed_discards);
}

float trv_random_number_f(libraries& libs) { return ranlib_routines::ran3(libs.ranstate); }

// Bounds in the wrong order are refused (nothing drawn): the range is
// empty, and the draw's formula would give neither bound's side of it.
int trv_random_integer_f(libraries& libs, const int& low, const int& high)
{
  if (low > high) io_routines::wrtmsg_fail(938, "trv_random_integer_f", {.I = {low, high}});
  return ranlib_routines::random_integer(libs.ranstate, low, high);
}

void trv_random_perturb_f(libraries& libs, const int& n)
{
  if (n > 0) discard(libs.ranstate, std::int64_t{perturb_discards} * n);
}

libraries& libs_of(void* handle) { return *static_cast<libraries*>(handle); }

}  // namespace
}  // namespace trv

using namespace trv;

extern "C" {

void trv_read_restyp_lib(void* libs, trv_file* fh, int* ierr)
{
  c_boundary("trv_read_restyp_lib", ierr, [&] {
    require_open_file(fh, "trv_read_restyp_lib");
    trv_read_restyp_lib_f(libs_of(libs), fh);
  });
}

void trv_libraries_read_libs(void* libs, trv_file* fh, int* ierr)
{
  c_boundary("trv_libraries_read_libs", ierr, [&] {
    require_open_file(fh, "trv_libraries_read_libs");
    trv_libraries_read_libs_f(libs_of(libs), fh);
  });
}

int trv_libraries_rand_seed_get(void* libs)
{
  return c_boundary_value("trv_libraries_rand_seed_get", 0, [&] { return trv_libraries_rand_seed_get_f(libs_of(libs)); });
}

void trv_libraries_rand_seed_set(void* libs, int seed)
{
  c_boundary("trv_libraries_rand_seed_set", nullptr, [&] { trv_libraries_rand_seed_set_f(libs_of(libs), seed); });
}

float trv_random_number(void* libs)
{
  return c_boundary_value("trv_random_number", 0.0f, [&] { return trv_random_number_f(libs_of(libs)); });
}

int trv_random_integer(void* libs, int low, int high)
{
  return c_boundary_value("trv_random_integer", 0, [&] { return trv_random_integer_f(libs_of(libs), low, high); });
}

void trv_random_perturb(void* libs, int n)
{
  c_boundary("trv_random_perturb", nullptr, [&] { trv_random_perturb_f(libs_of(libs), n); });
}

}  // extern "C"
