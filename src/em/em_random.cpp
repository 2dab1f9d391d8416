// The EM search's process generator (see em_random.hpp).
#include "em/em_random.hpp"

#include <random>

namespace trv::em_random {

namespace {

std::mt19937_64& em_generator()
{
  static std::mt19937_64 gen(default_seed);
  return gen;
}

}  // namespace

void seed(std::uint64_t value) { em_generator().seed(value); }

void reseed_default() { em_generator().seed(default_seed); }

double uniform_double()
{
  // 53 random bits: every value in [0, 1).
  return static_cast<double>(em_generator()() >> 11) * 0x1.0p-53;
}

float uniform_float()
{
  return static_cast<float>(em_generator()() >> 40) * 0x1.0p-24f;
}

}  // namespace trv::em_random
