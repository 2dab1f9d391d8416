// The exported element accessors of array members (<tarvesse/arrays.h>).
//
// The caller passes the address of a member's descriptor (a trv::Array
// inside a record). C index i is inside index i + 1; the element lies at
// base + (i + 1 - lower) * stride per dimension, strides in bytes, so
// sections that do not lie contiguously are honoured. Nothing is checked
// and nothing is copied: these run per element inside the callers' loops.
#include <tarvesse/arrays.h>

#include "objects/array.hpp"
#include "runtime/failure.hpp"

#include <cstdint>

namespace {

const trv_array_dim* dims_of(const void* descriptor) noexcept
{
  return reinterpret_cast<const trv_array_dim*>(static_cast<const trv_array_descriptor*>(descriptor) + 1);
}

// Address of the element at C indices c[0..n-1].
template <class T, std::size_t N>
T* element(const void* descriptor, const int (&c)[N]) noexcept
{
  const trv_array_dim* dim = dims_of(descriptor);
  auto* p = static_cast<char*>(static_cast<const trv_array_descriptor*>(descriptor)->base);
  for (std::size_t d = 0; d < N; ++d) p += (static_cast<std::int64_t>(c[d]) + 1 - dim[d].lower) * dim[d].stride;
  return reinterpret_cast<T*>(p);
}

// Address of the first element: per dimension the lower bound when the
// extent is positive, else index 1. Not to be dereferenced for an array
// without elements.
template <class T>
T* first_element(const void* descriptor) noexcept
{
  const auto* head = static_cast<const trv_array_descriptor*>(descriptor);
  const trv_array_dim* dim = dims_of(descriptor);
  auto* p = static_cast<char*>(head->base);
  for (std::int64_t d = 0; d < head->rank; ++d)
    if (dim[d].extent <= 0) p += (1 - dim[d].lower) * dim[d].stride;
  return reinterpret_cast<T*>(p);
}

template <class T, std::size_t N>
T get(const char* routine, const void* descriptor, const int (&c)[N]) noexcept
{
  return trv::c_boundary_value(routine, T{}, [&] { return *element<T>(descriptor, c); });
}

template <class T, std::size_t N>
void set(const char* routine, void* descriptor, const int (&c)[N], T value) noexcept
{
  trv::c_boundary(routine, nullptr, [&] { *element<T>(descriptor, c) = value; });
}

template <class T>
T* pt(const char* routine, void* descriptor) noexcept
{
  return trv::c_boundary_value(routine, static_cast<T*>(nullptr), [&] { return first_element<T>(descriptor); });
}

}  // namespace

extern "C" {

TRV_API int trv_int1_get(const void* d, int i) { return get<int>("trv_int1_get", d, {i}); }
TRV_API void trv_int1_set(void* d, int i, int v) { set<int>("trv_int1_set", d, {i}, v); }
TRV_API int* trv_int1_pt(void* d) { return pt<int>("trv_int1_pt", d); }
TRV_API int64_t* trv_int641_pt(void* d) { return pt<int64_t>("trv_int641_pt", d); }
TRV_API float trv_float1_get(const void* d, int i) { return get<float>("trv_float1_get", d, {i}); }
TRV_API void trv_float1_set(void* d, int i, float v) { set<float>("trv_float1_set", d, {i}, v); }
TRV_API float* trv_float1_pt(void* d) { return pt<float>("trv_float1_pt", d); }
TRV_API double trv_double1_get(const void* d, int i) { return get<double>("trv_double1_get", d, {i}); }
TRV_API void trv_double1_set(void* d, int i, double v) { set<double>("trv_double1_set", d, {i}, v); }
TRV_API double* trv_double1_pt(void* d) { return pt<double>("trv_double1_pt", d); }
TRV_API unsigned char* trv_uchar1_pt(void* d) { return pt<unsigned char>("trv_uchar1_pt", d); }
TRV_API int trv_int2_get(const void* d, int i, int j) { return get<int>("trv_int2_get", d, {i, j}); }
TRV_API void trv_int2_set(void* d, int i, int j, int v) { set<int>("trv_int2_set", d, {i, j}, v); }
TRV_API float trv_float2_get(const void* d, int i, int j) { return get<float>("trv_float2_get", d, {i, j}); }
TRV_API void trv_float2_set(void* d, int i, int j, float v) { set<float>("trv_float2_set", d, {i, j}, v); }
TRV_API double trv_double2_get(const void* d, int i, int j) { return get<double>("trv_double2_get", d, {i, j}); }
TRV_API void trv_double2_set(void* d, int i, int j, double v) { set<double>("trv_double2_set", d, {i, j}, v); }
TRV_API int trv_int3_get(const void* d, int i, int j, int k) { return get<int>("trv_int3_get", d, {i, j, k}); }
TRV_API void trv_int3_set(void* d, int i, int j, int k, int v) { set<int>("trv_int3_set", d, {i, j, k}, v); }
TRV_API float trv_float3_get(const void* d, int i, int j, int k)
{
  return get<float>("trv_float3_get", d, {i, j, k});
}
TRV_API void trv_float3_set(void* d, int i, int j, int k, float v) { set<float>("trv_float3_set", d, {i, j, k}, v); }
TRV_API float* trv_float3_pt(void* d) { return pt<float>("trv_float3_pt", d); }

TRV_API void trv_float3_dimension(void* d, int extent1, int extent2, int extent3, int keep)
{
  trv::c_boundary("trv_float3_dimension", nullptr, [&] {
    auto& grid = *static_cast<trv::Array<float, 3>*>(d);
    grid.resize({trv::Bounds{1, extent1}, trv::Bounds{1, extent2}, trv::Bounds{1, extent3}}, (keep & 1) != 0,
                "trv_float3_dimension_f", "trv_float3");
  });
}

}  // extern "C"
