// What the two alignment kernels (align_lingp and align_vargp) share
// beyond their fills: storing a traced path into the alignment array, and
// the suboptimal-alignment bookkeeping run after each pass when suboptimal
// alignments are asked for (the pairs of the pass's alignment are
// penalised in the working scores, and the pass goes to the log and to the
// kernel's report file). Internal to the alignment engine.
#pragma once

#include "objects/array.hpp"
#include "runtime/trv_file.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace trv::compare_routines::detail {

// Writes a path given from its end back to its start (path(k, 1) and
// path(k, 2), k = 1..n, the positions of sequence 1 and 2, 0 for a gap)
// into ialn columns c1 and c2, positions 1..n in reverse order, growing
// ialn as appending position by position would (to npos + 30 whenever npos
// passes the capacity); npos := n.
void store_path(const Array<std::int32_t, 2>& path, std::int32_t n, Array<std::int32_t, 2>& ialn, std::int32_t c1,
                std::int32_t c2, std::int32_t& npos);

// The caller's score matrix as a kernel read it: S(i, j) at
// s[(i - 1) + (j - 1) * ld], plus `offset` in local mode.
struct original_scores {
  std::span<const float> s;
  std::int32_t ld = 1;
  bool local = false;
  float offset = 0.0f;
};

// One pass: over the aligned pairs (i, j) of ialn columns c1 and c2,
// positions 1..npos, sums the penalties w(i, j) has gathered so far,
// counts the pairs already penalised, then adds subopt_offset to w(i, j).
// Pass 0 opens `report_file` ("w") into `report` and logs the table
// header; every pass logs its row and writes its three report lines. The
// caller closes the report after the last pass.
void suboptimal_pass(const original_scores& original, Array<float, 2>& w, const Array<std::int32_t, 2>& ialn,
                     std::int32_t c1, std::int32_t c2, std::int32_t npos, std::int32_t pass, float score,
                     float subopt_offset, std::optional<OpenFile>& report, std::string_view report_file);

}  // namespace trv::compare_routines::detail
