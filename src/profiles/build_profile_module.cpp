// Iterative profile building and its local alignment kernels.
#include "profiles/build_profile_module.hpp"

#include "objects/array.hpp"
#include "profiles/local_alignment_kernels.hpp"
#include "profiles/profile_routines.hpp"
#include "runtime/assert_routines.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>
#include <limits>
#include <vector>

namespace trv::build_profile_module {

namespace {

// Asserts that every code lies in 1..nclasses, so `code - 1` always selects a valid PSSM block in
// the pair score below; an empty span passes.
void check_profile_sequence_codes(std::span<const std::int32_t> seq, std::int32_t nclasses)
{
  for (const std::int32_t a : seq) TRV_ASSERT(a >= 1 && a <= nclasses, "build_profile_module");
}

}  // namespace

std::int32_t align_lingp_prof5(std::span<const std::int16_t> pssm, std::span<const std::int32_t> seq,
                               std::int32_t npos, std::int32_t g1, std::int32_t g2, std::int32_t offset, bool trace,
                               Array<std::int32_t, 2>& ialn, std::int32_t& npairs)
{
  const auto len = static_cast<std::int32_t>(seq.size());
  // A negative npos counts as no positions. The checks run only when both sides are non-empty, so
  // an empty profile or sequence reaches the kernel unchecked.
  const std::int32_t n = std::max(npos, 0);
  if (n > 0 && len > 0) {
    check_profile_sequence_codes(seq, profile_routines::n_classes);
    TRV_ASSERT(pssm.size() >= static_cast<std::size_t>(n) * profile_routines::n_classes, "build_profile_module");
  }
  const std::int16_t* m = pssm.data();
  const auto ld = static_cast<std::size_t>(n);
  // The PSSM is position-fastest, so residue code a selects the block at (a - 1) * npos. For
  // example, npos 100, a 3 and i 5 read entry 204, and offset is added.
  auto pair_score = [&](std::int32_t i, std::int32_t j) {
    const auto a = static_cast<std::size_t>(seq[static_cast<std::size_t>(j - 1)]);
    return m[(a - 1) * ld + static_cast<std::size_t>(i - 1)] + offset;
  };
  return profile_routines::local_trace_alignment(n, len, g1, g2, pair_score, "align_lingp_prof5", offset, trace, ialn,
                                                 npairs);
}

}  // namespace trv::build_profile_module
