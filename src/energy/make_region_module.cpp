// The random compact region (see make_region_module.hpp).
#include "energy/make_region_module.hpp"

#include "numerics/algebra_routines.hpp"
#include "numerics/ranlib_routines.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace trv::make_region_module {

// Indices stay 0-based inside; only the message reports a 1-based atom.
void make_region(std::span<float> result, std::span<const float> x, std::span<const float> y,
                 std::span<const float> z, std::span<const float> values, float threshold, int size,
                 random_state& state)
{
  std::vector<int> qualifying;  // 0-based atom indices
  for (std::size_t i = 0; i < values.size(); ++i)
    if (values[i] > threshold) qualifying.push_back(static_cast<int>(i));
  const int q = static_cast<int>(qualifying.size());
  // For example, size 3 with two qualifying atoms fails with 647 (3, 2); q == 0 also catches size
  // <= 0 when nothing qualifies.
  if (q < size || q == 0) io_routines::wrtmsg_fail(647, "make_region", {.I = {size, q}});

  // random_integer gives a 1-based position in 1..q, hence the -1.
  const int seed = qualifying[static_cast<std::size_t>(ranlib_routines::random_integer(state, 1, q) - 1)];
  std::vector<int> region = {seed};
  std::vector<char> taken(qualifying.size(), 0);
  // The seed came from `qualifying`, so find always lands on its slot.
  taken[static_cast<std::size_t>(std::find(qualifying.begin(), qualifying.end(), seed) - qualifying.begin())] = 1;
  std::vector<float> rx = {x[static_cast<std::size_t>(seed)]}, ry = {y[static_cast<std::size_t>(seed)]},
                     rz = {z[static_cast<std::size_t>(seed)]};
  for (int added = 1; added < size; ++added) {
    const int n = static_cast<int>(region.size());
    // The centroid is recomputed over the whole region each step; atoms at x = 0 and x = 2 give cx
    // = 1.
    const float cx = algebra_routines::aver1(rx.data(), n), cy = algebra_routines::aver1(ry.data(), n),
                cz = algebra_routines::aver1(rz.data(), n);
    float best = 9.9e30f;
    std::size_t chosen = qualifying.size();
    for (std::size_t k = 0; k < qualifying.size(); ++k) {
      if (taken[k]) continue;
      const auto i = static_cast<std::size_t>(qualifying[k]);
      const float d = algebra_routines::dist1sq(x[i], y[i], z[i], cx, cy, cz);
      if (d < best) {
        best = d;
        chosen = k;
      }
    }
    // If no remaining distance compares below 9.9e30 (for example, all NaN), growth stops early
    // and the region ends up smaller than size.
    if (chosen == qualifying.size()) break;  // distances that are not numbers
    taken[chosen] = 1;
    const auto i = static_cast<std::size_t>(qualifying[chosen]);
    region.push_back(qualifying[chosen]);
    rx.push_back(x[i]);
    ry.push_back(y[i]);
    rz.push_back(z[i]);
  }

  // Clearing first leaves 1.0 only on region atoms.
  std::fill(result.begin(), result.end(), 0.0f);
  float sum = 0.0f;
  for (const int i : region) {
    result[static_cast<std::size_t>(i)] = 1.0f;
    sum += values[static_cast<std::size_t>(i)];
  }
  io_routines::wrtmsg(646, "make_region", {.I = {size, seed + 1}, .R = {sum}});
}

}  // namespace trv::make_region_module
