// The process-wide uniform generator of the EM search: one std::mt19937_64
// seeded with `default_seed` at start, drawing single and double values in
// [0, 1). It shares nothing with the generators of the libraries records.
// The search itself never seeds it; tests do through `seed`.
#pragma once

#include <cstdint>

namespace trv::em_random {

inline constexpr std::uint64_t default_seed = 5489u;

// Restarts the generator from `value`.
void seed(std::uint64_t value);
// Restarts the generator from the default seed.
void reseed_default();
double uniform_double();
float uniform_float();

}  // namespace trv::em_random
