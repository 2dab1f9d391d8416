// A first pass of the striped score-only PSSM kernel (striped_scoreonly)
// on 32 lanes of unsigned bytes (AVX2), for PSSMs whose values span at
// most 255: the best local score of `striped_scoreonly::gotoh_scoreonly` while it stays below
// the byte ceiling, else "not known" and the caller takes the wider pass.
//
// Each value is stored as r + bias (bias = -min(r, 0)), and a cell is
// H = max(0, E, F, Hdiag + r) in the unsigned form
// max(sat(sat(Hdiag + (r + bias)) - bias), E, F), the gap states clamped
// at 0 by unsigned saturating subtraction, which is the 16-bit pass's
// recurrence (its header says why clamping the gap states at 0 changes no
// H). The only inexact step is the addition, when Hdiag + r + bias passes
// 255: the cell then holds 255 - bias, and so the best. A best below
// 255 - bias therefore means no addition saturated, and it is the score.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace trv::striped_bytes {

class striped_bytes_pssm {
public:
  // The PSSM as `gotoh_scoreonly` takes it (npos x nclasses, position
  // fastest), with its gap values and offset.
  striped_bytes_pssm(std::span<const std::int16_t> pssm, std::int32_t npos, std::int32_t nclasses, std::int32_t g1,
                     std::int32_t g2, std::int32_t offset);

  // The byte lanes take this PSSM on this CPU: AVX2, gap values of 0 or
  // below, and values, bias and gap values that fit in a byte.
  bool usable() const { return usable_; }

  // gotoh_scoreonly(pssm, seq, ...) when it is below the byte ceiling,
  // else -1. Sequence codes are 1..nclasses.
  std::int32_t best_score(std::span<const std::int32_t> seq);

private:
  std::int32_t npos_, nclasses_;
  bool usable_ = false;
  std::int32_t segs_ = 0;
  std::uint8_t open_ = 0, ext_ = 0, bias_ = 0;
  std::vector<std::uint8_t> query_, work_;  // per class and segment: 32 values; H, H and E
};

}  // namespace trv::striped_bytes
