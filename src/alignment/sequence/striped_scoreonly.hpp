// The score-only PSSM kernel on SIMD lanes: the best local score of
// `gotoh_scoreonly`, identical for every input, from a query side prepared
// once per PSSM and used for many sequences.
//
// Profile positions are striped over the lanes (lane k, segment s holds
// position k * segs + s) and the sequence is taken one residue at a time;
// the runs along the profile that cross from one lane into the next are
// settled after each residue by a correction pass that stops as soon as no
// lane can change. Lanes are 16-bit first; a score that reaches the 16-bit
// ceiling is computed again on 32-bit lanes. The vector forms are used
// only where they are provably the scalar's: gap values of 0 or below
// (the gap states then never matter below 0, where the scalar starts
// them), and values inside the ranges checked at construction; every other
// case, and a CPU without SSE4.1, takes the scalar kernel.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace trv::striped_scoreonly {

// The best local score in linear storage: the profile position in the
// outer loop, two arrays over the sequence, the row maximum taken after
// each row. 0 when npos or the sequence length is 0.
std::int32_t gotoh_scoreonly(std::span<const std::int16_t> pssm, std::span<const std::int32_t> seq,
                             std::int32_t npos, std::int32_t nclasses, std::int32_t g1, std::int32_t g2,
                             std::int32_t offset);

enum class scoreonly_width { scalar, sse41, avx2 };

// The widest form this CPU runs.
scoreonly_width best_scoreonly_width();

class striped_pssm {
public:
  // The PSSM as `gotoh_scoreonly` takes it (npos x nclasses, position
  // fastest), with its gap values and offset. `width` caps the form used
  // (narrower forms for comparisons); the CPU caps it further.
  striped_pssm(std::span<const std::int16_t> pssm, std::int32_t npos, std::int32_t nclasses, std::int32_t g1,
               std::int32_t g2, std::int32_t offset, scoreonly_width width = scoreonly_width::avx2);

  // gotoh_scoreonly(pssm, seq, npos, nclasses, g1, g2, offset).
  std::int32_t best_score(std::span<const std::int32_t> seq);

  // The form used for sequences that fit it.
  scoreonly_width width() const { return width_; }

private:
  std::span<const std::int16_t> pssm_;
  std::int32_t npos_, nclasses_, g1_, g2_, offset_;
  scoreonly_width width_;
  std::int32_t segs16_ = 0, segs32_ = 0;
  std::vector<std::int16_t> query16_, work16_;  // per class and segment: score, ceiling
  std::vector<std::int32_t> query32_, work32_;  // made at the first 32-bit pass
};

}  // namespace trv::striped_scoreonly
