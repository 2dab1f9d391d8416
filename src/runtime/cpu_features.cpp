/*
 * Probes the CPU once per process for the widest SIMD level it supports.
 */
#include "runtime/cpu_features.hpp"

namespace trv::cpu_features {

simd_level widest_simd()
{
  // The static initialiser runs on the first call only, and each check is reached only if the
  // level below it passed.
  static const simd_level level = [] {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("sse4.1")) return simd_level::baseline;
    if (!__builtin_cpu_supports("avx2")) return simd_level::sse41;
    return __builtin_cpu_supports("avx512f") ? simd_level::avx512 : simd_level::avx2;
  }();
  return level;
}

}  // namespace trv::cpu_features
