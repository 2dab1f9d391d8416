// Seeded point sets for the superposition tests, made exactly as
// tools/superpose_reference.py makes them, so that its reference values
// (computed there independently) apply.
//
// A 64-bit linear congruential generator gives u in [0, 1) from its top 24
// bits; a coordinate is 16 u - 8 (exact in single precision). Set 2 is set
// 1 turned by quarter turns about x and then z ((x, y, z) -> (z, x, y)),
// plus noise u / 4 - 1/8, plus the translation (3, -5, 7), each step in
// single precision.
#pragma once

#include <cstdint>
#include <vector>

namespace trv::test {

class Lcg {
public:
  explicit Lcg(std::uint64_t seed) : state_(seed) {}
  double uniform()
  {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state_ >> 40) / static_cast<double>(1 << 24);
  }

private:
  std::uint64_t state_;
};

struct PointSets {
  std::vector<float> x1, y1, z1, x2, y2, z2;
};

inline PointSets make_point_sets(int n, std::uint64_t seed)
{
  Lcg g(seed);
  PointSets p;
  for (int i = 0; i < n; ++i) {
    p.x1.push_back(static_cast<float>(16.0 * g.uniform() - 8.0));
    p.y1.push_back(static_cast<float>(16.0 * g.uniform() - 8.0));
    p.z1.push_back(static_cast<float>(16.0 * g.uniform() - 8.0));
  }
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const float nx = static_cast<float>(g.uniform() / 4.0 - 0.125);
    const float ny = static_cast<float>(g.uniform() / 4.0 - 0.125);
    const float nz = static_cast<float>(g.uniform() / 4.0 - 0.125);
    p.x2.push_back((p.z1[k] + nx) + 3.0f);
    p.y2.push_back((p.x1[k] + ny) - 5.0f);
    p.z2.push_back((p.y1[k] + nz) + 7.0f);
  }
  return p;
}

}  // namespace trv::test
