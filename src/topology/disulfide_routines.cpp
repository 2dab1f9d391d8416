// The disulfide search (see disulfide_routines.hpp).
#include "topology/disulfide_routines.hpp"

#include "numerics/algebra_routines.hpp"
#include "objects/memory_array.hpp"
#include "runtime/assert_routines.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>

namespace trv::disulfide_routines {

void fndss(pair_list& pairs, int natm, std::span<const int> atoms, std::span<const float> x,
           std::span<const float> y, std::span<const float> z, float cutoff)
{
  // Both atom indices of a pair index the coordinate arrays, so natm must not exceed their length.
  TRV_ASSERT(natm >= 0 && static_cast<std::size_t>(natm) <= std::min({x.size(), y.size(), z.size()}),
             "disulfide_routines");
  // The count is reset, but the capacity and iss are kept, so the storage is reused across calls.
  pairs.count = 0;
  const auto n = static_cast<int>(atoms.size());
  for (int i = 1; i < n; ++i)
    for (int j = i + 1; j <= n; ++j) {
      const int a = atoms[static_cast<std::size_t>(i - 1)], b = atoms[static_cast<std::size_t>(j - 1)];
      // An index of 0 or less marks a position with no atom, and that position is skipped.
      if (a <= 0 || b <= 0) continue;
      if (a > natm) io_routines::wrtmsg_fail(299, "fndss", {.I = {a, natm}});
      if (b > natm) io_routines::wrtmsg_fail(299, "fndss", {.I = {b, natm}});
      const auto ka = static_cast<std::size_t>(a - 1), kb = static_cast<std::size_t>(b - 1);
      // The test is written as !(d < cutoff), so a NaN distance never pairs.
      if (!(algebra_routines::dist1(x[ka], y[ka], z[ka], x[kb], y[kb], z[kb]) < cutoff)) continue;
      if (pairs.count + 1 > pairs.capacity) {
        pairs.capacity = std::max({2 * pairs.capacity, 64, pairs.count + 1});
        memory_array::alloc2int(pairs.iss, 1, 2, 1, pairs.capacity, true, "fndss", "iss");
      }
      ++pairs.count;
      // The stored values are positions in atoms, not atom indices.
      pairs.iss(1, pairs.count) = i;
      pairs.iss(2, pairs.count) = j;
    }
}

}  // namespace trv::disulfide_routines
