// The striped score-only kernel on byte lanes (see striped_bytes.hpp).
//
// The layout and the passes per residue are those of striped_scoreonly:
// lane k, segment s holds profile position k * segs + s; the first pass
// fills every segment with the runs along the profile that stay inside a
// lane, and the correction pass carries the run leaving each lane into the
// next until it can no longer raise any cell. Padding positions past npos
// hold the smallest value (r = -bias): a padding cell scores at most the
// best real cell, and nothing flows from padding into a real position.
// The AVX2 code sits in a function compiled for AVX2, chosen at run time.
#include "alignment/sequence/striped_bytes.hpp"

#include "runtime/assert_routines.hpp"
#include "runtime/cpu_features.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace trv::striped_bytes {

namespace {

constexpr std::int32_t byte_lanes = 32;

// out[0] = 0, out[k] = v[k - 1] over the 32 bytes.
[[gnu::target("avx2")]] inline __m256i byte_shift(__m256i v)
{
  return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(v, v, 0x08), 15);
}

[[gnu::target("avx2")]] inline __m256i byte_load(const std::uint8_t* p)
{
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

[[gnu::target("avx2")]] inline void byte_store(std::uint8_t* p, __m256i v)
{
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// True when some byte of a is above the byte of b (unsigned).
[[gnu::target("avx2")]] inline bool byte_any_above(__m256i a, __m256i b)
{
  return _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(a, b), b)) != -1;
}

[[gnu::target("avx2")]] std::int32_t byte_fill_avx2(const std::uint8_t* query, const std::int32_t* seq,
                                                    std::int32_t len, std::int32_t segs, std::uint8_t* work,
                                                    std::uint8_t open, std::uint8_t ext, std::uint8_t bias)
{
  constexpr std::size_t step = byte_lanes;
  std::uint8_t* h_last = work;
  std::uint8_t* h_this = work + segs * step;
  std::uint8_t* e = work + 2 * segs * step;
  std::fill(work, work + 3 * segs * step, std::uint8_t{0});
  const __m256i zero = _mm256_setzero_si256(), vopen = _mm256_set1_epi8(static_cast<char>(open)),
                vext = _mm256_set1_epi8(static_cast<char>(ext)), vbias = _mm256_set1_epi8(static_cast<char>(bias));
  __m256i best = zero;
  for (std::int32_t j = 0; j < len; ++j) {
    const std::uint8_t* q = query + static_cast<std::size_t>(seq[j] - 1) * segs * step;
    __m256i f = zero;
    __m256i h = byte_shift(byte_load(h_last + (segs - 1) * step));
    for (std::int32_t s = 0; s < segs; ++s) {
      h = _mm256_subs_epu8(_mm256_adds_epu8(h, byte_load(q + s * step)), vbias);
      const __m256i es = byte_load(e + s * step);
      h = _mm256_max_epu8(_mm256_max_epu8(h, es), f);
      best = _mm256_max_epu8(best, h);
      byte_store(h_this + s * step, h);
      const __m256i ho = _mm256_subs_epu8(h, vopen);
      byte_store(e + s * step, _mm256_max_epu8(_mm256_subs_epu8(es, vext), ho));
      f = _mm256_max_epu8(_mm256_subs_epu8(f, vext), ho);
      h = byte_load(h_last + s * step);
    }
    for (std::int32_t round = 0; round < byte_lanes; ++round) {
      f = byte_shift(f);
      bool carried = true;
      for (std::int32_t s = 0; s < segs && carried; ++s) {
        const __m256i h1 = byte_load(h_this + s * step);
        const __m256i hn = _mm256_max_epu8(h1, f);
        byte_store(h_this + s * step, hn);
        best = _mm256_max_epu8(best, hn);
        byte_store(e + s * step, _mm256_max_epu8(byte_load(e + s * step), _mm256_subs_epu8(hn, vopen)));
        f = _mm256_subs_epu8(f, vext);
        carried = byte_any_above(f, _mm256_subs_epu8(h1, vopen));
      }
      if (!carried) break;
    }
    std::swap(h_last, h_this);
  }
  alignas(32) std::uint8_t lanes[byte_lanes];
  byte_store(lanes, best);
  return *std::max_element(lanes, lanes + byte_lanes);
}

}  // namespace

striped_bytes_pssm::striped_bytes_pssm(std::span<const std::int16_t> pssm, std::int32_t npos, std::int32_t nclasses,
                                       std::int32_t g1, std::int32_t g2, std::int32_t offset)
    : npos_(npos), nclasses_(nclasses)
{
  if (cpu_features::widest_simd() < cpu_features::simd_level::avx2) return;
  if (npos <= 0 || nclasses <= 0 || g1 > 0 || g2 > 0 || static_cast<std::int64_t>(g1) + g2 < -255) return;
  TRV_ASSERT(pssm.size() >= static_cast<std::size_t>(npos) * static_cast<std::size_t>(nclasses),
             "striped_bytes");
  std::int64_t low = 0, high = 0;
  for (std::size_t k = 0; k < static_cast<std::size_t>(npos) * static_cast<std::size_t>(nclasses); ++k) {
    const std::int64_t r = static_cast<std::int64_t>(pssm[k]) + offset;
    low = std::min(low, r);
    high = std::max(high, r);
  }
  // Values r + bias in 0..254, and a ceiling 255 - bias above 0.
  if (high - low > 254) return;
  bias_ = static_cast<std::uint8_t>(-low);
  open_ = static_cast<std::uint8_t>(-(g1 + g2));
  ext_ = static_cast<std::uint8_t>(-g2);
  segs_ = (npos + byte_lanes - 1) / byte_lanes;
  query_.assign(static_cast<std::size_t>(nclasses) * static_cast<std::size_t>(segs_) * byte_lanes, 0);
  std::uint8_t* out = query_.data();
  for (std::int32_t c = 0; c < nclasses; ++c)
    for (std::int32_t s = 0; s < segs_; ++s, out += byte_lanes)
      for (std::int32_t k = 0; k < byte_lanes; ++k) {
        const std::int32_t i = k * segs_ + s;
        if (i < npos)
          out[k] = static_cast<std::uint8_t>(
              pssm[static_cast<std::size_t>(c) * static_cast<std::size_t>(npos) + static_cast<std::size_t>(i)] +
              offset + bias_);
      }
  work_.assign(std::size_t{3} * static_cast<std::size_t>(segs_) * byte_lanes, 0);
  usable_ = true;
}

std::int32_t striped_bytes_pssm::best_score(std::span<const std::int32_t> seq)
{
  if (!usable_) return -1;
  const auto len = static_cast<std::int32_t>(seq.size());
  if (len == 0) return 0;
  for (const std::int32_t a : seq) TRV_ASSERT(a >= 1 && a <= nclasses_, "striped_bytes");
  const std::int32_t best = byte_fill_avx2(query_.data(), seq.data(), len, segs_, work_.data(), open_, ext_, bias_);
  return best < 255 - bias_ ? best : -1;
}

}  // namespace trv::striped_bytes
