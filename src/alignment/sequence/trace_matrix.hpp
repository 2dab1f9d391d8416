// Trace-back matrices of the local alignment kernels (the profile scan and
// the sequence database filter) and their decoder into an alignment's pair
// table.
//
// A trace matrix over cells (0..n) x (0..l) of one 32-bit value each, the
// first index fastest (cell (i, j) at j * (n + 1) + i):
//   0           i is aligned with j; the path goes on at (i - 1, j - 1)
//   +k          a run of k first-index positions without partner; (i - k, j)
//   -k          a run of k second-index positions without partner; (i, j - k)
//   trace_stop  the path ends (row 0 and column 0 hold it)
// Runs of any length fit: the stop value lies outside the run range.
#pragma once

#include "objects/array.hpp"

#include <cstdint>
#include <limits>
#include <span>

namespace trv::trace_matrix {

// The value of a cell where the path ends.
inline constexpr std::int32_t trace_stop = std::numeric_limits<std::int32_t>::min();

// Decodes the path ending at (i_end, j_end) into rows 1..npairs of the
// pair table `ialn` ((first, 0), (0, second) or (first, second), from the
// path's first pair to its last), growing the table by
// compare_routines::expand_ialn's rule. A start in row 0, column 0 or at a
// stop gives no pairs.
void pntdp_i_en(std::int32_t n, std::int32_t l, Array<std::int32_t, 2>& ialn, std::int32_t& npairs,
                std::span<const std::int32_t> trace, std::int32_t i_end, std::int32_t j_end);

}  // namespace trv::trace_matrix
