// The SIMD instruction sets this CPU runs, found once per process. Kernels
// compiled per function for wider sets (target attributes) ask here before
// taking them, so the library loads and runs on any x86-64 CPU.
#pragma once

namespace trv::cpu_features {

// The widest set, each level implying those below it.
enum class simd_level { baseline, sse41, avx2, avx512 };

simd_level widest_simd();

}  // namespace trv::cpu_features
