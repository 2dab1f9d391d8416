// The bond angle of three atoms (see feature_support_routines.hpp).
#include "features/feature_support_routines.hpp"

#include "numerics/algebra_routines.hpp"

#include <algorithm>
#include <cmath>

namespace trv::feature_support_routines {

float angle(const float* x, const float* y, const float* z, std::span<const int> atoms)
{
  // Atom numbers are 1-based, so each is shifted to a 0-based array index; atoms must hold at
  // least three entries, with atoms[1] as the vertex.
  const auto i = static_cast<std::size_t>(atoms[0] - 1), j = static_cast<std::size_t>(atoms[1] - 1),
             k = static_cast<std::size_t>(atoms[2] - 1);
  const float ux = x[i] - x[j], uy = y[i] - y[j], uz = z[i] - z[j];
  const float vx = x[k] - x[j], vy = y[k] - y[j], vz = z[k] - z[j];
  // One square root of the product of the squared lengths gives |u||v| in one step: bonds of
  // length 2 and 3 give sqrt(4 * 9) = 6.
  const float lengths = std::sqrt((ux * ux + uy * uy + uz * uz) * (vx * vx + vy * vy + vz * vz));
  const float c = algebra_routines::divide2(ux * vx + uy * vy + uz * vz, lengths);
  // Rounding can push the cosine slightly past ±1, where acos gives NaN.
  return std::acos(std::clamp(c, -1.0f, 1.0f));
}

}  // namespace trv::feature_support_routines
