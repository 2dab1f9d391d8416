// The trace-back decoder of the local alignment kernels.
#include "alignment/sequence/trace_matrix.hpp"

#include "alignment/sequence/compare_routines.hpp"

#include <algorithm>
#include <utility>

namespace trv::trace_matrix {

// Walks back from the clamped end cell until row 0, column 0 or a stop cell, appending pairs from
// last to first, then reverses the rows so the table runs from the path's first pair to its last.
void pntdp_i_en(std::int32_t n, std::int32_t l, Array<std::int32_t, 2>& ialn, std::int32_t& npairs,
                std::span<const std::int32_t> trace, std::int32_t i_end, std::int32_t j_end)
{
  npairs = 0;
  std::int32_t i = std::clamp(i_end, 0, n), j = std::clamp(j_end, 0, l);
  // An unallocated table counts as capacity 0, so the first append has expand_ialn grow it.
  std::int32_t capacity = ialn.allocated() ? ialn.ubound(1) : 0;
  auto append = [&](std::int32_t a, std::int32_t b) {
    ++npairs;
    if (npairs > capacity) capacity = compare_routines::expand_ialn(ialn, npairs);
    ialn(npairs, 1) = a;
    ialn(npairs, 2) = b;
  };
  const auto stride = static_cast<std::size_t>(n) + 1;
  while (i != 0 && j != 0) {
    const std::int32_t v = trace[static_cast<std::size_t>(j) * stride + static_cast<std::size_t>(i)];
    if (v == trace_stop) break;
    if (v == 0) {
      append(i, j);
      --i;
      --j;
    } else if (v > 0) {
      // A run longer than i is cut at i: v = 5 at i = 3 appends (3, 0), (2, 0), (1, 0), leaves i
      // at 0 and ends the walk.
      const std::int32_t k = std::min(v, i);  // a run never leaves the table
      for (std::int32_t s = 0; s < k; ++s) append(i - s, 0);
      i -= k;
    } else {
      const std::int32_t k = std::min(-v, j);  // v > trace_stop, so -v fits
      for (std::int32_t s = 0; s < k; ++s) append(0, j - s);
      j -= k;
    }
  }
  // Swaps row k with row npairs + 1 - k; with an odd count the middle row stays.
  for (std::int32_t k = 1; k <= npairs / 2; ++k) {
    std::swap(ialn(k, 1), ialn(npairs + 1 - k, 1));
    std::swap(ialn(k, 2), ialn(npairs + 1 - k, 2));
  }
}

}  // namespace trv::trace_matrix
