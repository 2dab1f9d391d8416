// The striped score-only PSSM kernel (see striped_scoreonly.hpp).
//
// Below, T is the lane type (16 or 32 bits), N the lanes per register, and
// "top" the largest T. The scalar recurrence is
//   H = max(0, Q, V, H(i-1, j-1) + r),  Q = max(Q + g2, H(., j-1) + g1 + g2)
// (and V alike along the profile), with Q and V starting at 0. With g1, g2
// <= 0 a gap state at or below 0 never decides H (H is floored at 0 and a
// state only falls along its run), so the lanes keep every gap state
// clamped at 0: all of H, E (the run along the sequence) and F (the run
// along the profile) then stay in 0..top, and no sum leaves T:
//   - gap values and g1 + g2 are clamped into T; a clamped value below the
//     true one still takes any state to 0 or below;
//   - a pair score r is clamped into T (padding positions past npos hold the
//     bottom of T) and the diagonal is min(H, top - max(r, 0)) + r, which is
//     exact until it would pass top and is top from there; a best score of
//     top is then taken as "may have been cut" and the pass is redone wider
//     (32-bit lanes, or the scalar kernel after those).
// A padding cell scores at most the best real cell, and nothing flows from
// padding into a real position.
//
// Per residue, the first pass fills every segment with the profile runs
// that stay inside a lane; the run leaving each lane's last segment is
// shifted into the next lane and carried along (the correction pass),
// raising H and the next residue's E where it is larger, until for every
// lane the carried run, extended by one more position, is no longer above
// the run opened from the H met before the correction (which the first
// pass already offered): from there on the carried run is dominated. After
// N shifts every lane carries only the inserted 0, so the pass ends.
//
// The vector code uses the compiler's generic vector types inside
// functions compiled for SSE4.1 and AVX2 (per-function target options),
// chosen at run time; the library itself keeps the baseline instruction
// set.
#include "alignment/sequence/striped_scoreonly.hpp"

#include "runtime/assert_routines.hpp"
#include "runtime/cpu_features.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace trv::striped_scoreonly {

std::int32_t gotoh_scoreonly(std::span<const std::int16_t> pssm, std::span<const std::int32_t> seq,
                             std::int32_t npos, std::int32_t nclasses, std::int32_t g1, std::int32_t g2,
                             std::int32_t offset)
{
  const auto len = static_cast<std::int32_t>(seq.size());
  if (npos <= 0 || len <= 0) return 0;
  for (const std::int32_t a : seq) TRV_ASSERT(a >= 1 && a <= nclasses, "striped_scoreonly");
  TRV_ASSERT(pssm.size() >= static_cast<std::size_t>(npos) * static_cast<std::size_t>(nclasses),
             "striped_scoreonly");
  const std::int32_t open = g1 + g2;
  std::vector<std::int32_t> hp(static_cast<std::size_t>(len) + 1, 0), v(static_cast<std::size_t>(len) + 1, 0);
  std::vector<std::int32_t> r(static_cast<std::size_t>(nclasses) + 1, 0);
  std::int32_t best = 0;
  for (std::int32_t i = 1; i <= npos; ++i) {
    for (std::int32_t c = 1; c <= nclasses; ++c)
      r[static_cast<std::size_t>(c)] =
          pssm[static_cast<std::size_t>(c - 1) * static_cast<std::size_t>(npos) + static_cast<std::size_t>(i - 1)] +
          offset;
    std::int32_t q = 0, h_left = 0, h_diag = 0;
    for (std::int32_t j = 1; j <= len; ++j) {
      q = std::max(q + g2, h_left + open);
      const std::int32_t up = hp[static_cast<std::size_t>(j)];
      std::int32_t& vj = v[static_cast<std::size_t>(j)];
      vj = std::max(up + open, vj + g2);
      const std::int32_t h = std::max({0, q, vj, h_diag + r[static_cast<std::size_t>(seq[static_cast<std::size_t>(j - 1)])]});
      h_diag = up;
      hp[static_cast<std::size_t>(j)] = h;
      h_left = h;
    }
    best = std::max(best, *std::max_element(hp.begin() + 1, hp.end()));
  }
  return best;
}

namespace {

template <class T, int N>
struct striped_lanes {
  typedef T v __attribute__((vector_size(sizeof(T) * N)));
};

template <class V>
[[gnu::always_inline]] inline V striped_load(const void* p)
{
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class V>
[[gnu::always_inline]] inline void striped_store(void* p, V v)
{
  std::memcpy(p, &v, sizeof v);
}

template <class V>
[[gnu::always_inline]] inline V striped_max(V a, V b)
{
  return a > b ? a : b;
}

template <class V>
[[gnu::always_inline]] inline V striped_min(V a, V b)
{
  return a < b ? a : b;
}

// out[0] = 0, out[k] = v[k - 1].
template <int N, class V>
[[gnu::always_inline]] inline V striped_shift(V v)
{
  const V z{};
  if constexpr (N == 16)
    return __builtin_shufflevector(v, z, 16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14);
  else if constexpr (N == 8)
    return __builtin_shufflevector(v, z, 8, 0, 1, 2, 3, 4, 5, 6);
  else
    return __builtin_shufflevector(v, z, 4, 0, 1, 2);
}

// True when a lane of the comparison result is set.
template <class V>
[[gnu::always_inline]] inline bool striped_any(V m)
{
  std::uint64_t w[sizeof(V) / 8];
  std::memcpy(w, &m, sizeof w);
  std::uint64_t a = 0;
  for (const std::uint64_t x : w) a |= x;
  return a != 0;
}

// The best cell over the sequence. `query` holds, per class and segment,
// the score and the ceiling registers; `work` 3 * segs registers (H of the
// last residue, H of this one, E).
template <class T, int N>
[[gnu::always_inline]] inline T striped_fill(const T* query, const std::int32_t* seq, std::int32_t len,
                                             std::int32_t segs, T* work, T open, T ext)
{
  using V = typename striped_lanes<T, N>::v;
  constexpr std::size_t step = N;
  const V zero{}, vopen = zero + open, vext = zero + ext;
  T* h_last = work;
  T* h_this = work + segs * step;
  T* e = work + 2 * segs * step;
  std::fill(work, work + 3 * segs * step, T{0});
  V best = zero;
  for (std::int32_t j = 0; j < len; ++j) {
    const T* q = query + static_cast<std::size_t>(seq[j] - 1) * 2 * segs * step;
    V f = zero;
    V h = striped_shift<N>(striped_load<V>(h_last + (segs - 1) * step));
    for (std::int32_t s = 0; s < segs; ++s) {
      h = striped_min(h, striped_load<V>(q + (2 * s + 1) * step)) + striped_load<V>(q + 2 * s * step);
      const V es = striped_load<V>(e + s * step);
      h = striped_max(striped_max(h, es), f);
      best = striped_max(best, h);
      striped_store(h_this + s * step, h);
      const V ho = striped_max(h + vopen, zero);
      striped_store(e + s * step, striped_max(es + vext, ho));
      f = striped_max(f + vext, ho);
      h = striped_load<V>(h_last + s * step);
    }
    for (int round = 0; round < N; ++round) {
      f = striped_shift<N>(f);
      bool carried = true;
      for (std::int32_t s = 0; s < segs && carried; ++s) {
        const V h1 = striped_load<V>(h_this + s * step);
        const V hn = striped_max(h1, f);
        striped_store(h_this + s * step, hn);
        best = striped_max(best, hn);
        striped_store(e + s * step, striped_max(striped_load<V>(e + s * step), hn + vopen));
        f = striped_max(f + vext, zero);
        carried = striped_any(f > striped_max(h1 + vopen, zero));
      }
      if (!carried) break;
    }
    std::swap(h_last, h_this);
  }
  T top = 0;
  for (int k = 0; k < N; ++k) top = std::max(top, best[k]);
  return top;
}

[[gnu::target("avx2")]] std::int16_t striped_fill16_avx2(const std::int16_t* query, const std::int32_t* seq,
                                                         std::int32_t len, std::int32_t segs, std::int16_t* work,
                                                         std::int16_t open, std::int16_t ext)
{
  return striped_fill<std::int16_t, 16>(query, seq, len, segs, work, open, ext);
}

[[gnu::target("avx2")]] std::int32_t striped_fill32_avx2(const std::int32_t* query, const std::int32_t* seq,
                                                         std::int32_t len, std::int32_t segs, std::int32_t* work,
                                                         std::int32_t open, std::int32_t ext)
{
  return striped_fill<std::int32_t, 8>(query, seq, len, segs, work, open, ext);
}

[[gnu::target("sse4.1")]] std::int16_t striped_fill16_sse41(const std::int16_t* query, const std::int32_t* seq,
                                                           std::int32_t len, std::int32_t segs, std::int16_t* work,
                                                           std::int16_t open, std::int16_t ext)
{
  return striped_fill<std::int16_t, 8>(query, seq, len, segs, work, open, ext);
}

[[gnu::target("sse4.1")]] std::int32_t striped_fill32_sse41(const std::int32_t* query, const std::int32_t* seq,
                                                           std::int32_t len, std::int32_t segs, std::int32_t* work,
                                                           std::int32_t open, std::int32_t ext)
{
  return striped_fill<std::int32_t, 4>(query, seq, len, segs, work, open, ext);
}

// Lanes per register of a width for lanes of `bytes` bytes.
std::int32_t striped_lane_count(scoreonly_width width, std::int32_t bytes)
{
  return (width == scoreonly_width::avx2 ? 32 : 16) / bytes;
}

template <class T>
T striped_clamp(std::int64_t x)
{
  return static_cast<T>(std::clamp<std::int64_t>(x, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// The striped query: per class c and segment s, the score register then the
// ceiling register (lane k: position k * segs + s).
template <class T>
std::vector<T> striped_query(std::span<const std::int16_t> pssm, std::int32_t npos, std::int32_t nclasses,
                             std::int32_t offset, std::int32_t lanes, std::int32_t segs)
{
  constexpr T top = std::numeric_limits<T>::max();
  std::vector<T> q(static_cast<std::size_t>(nclasses) * 2 * segs * lanes);
  T* out = q.data();
  for (std::int32_t c = 0; c < nclasses; ++c)
    for (std::int32_t s = 0; s < segs; ++s) {
      for (std::int32_t k = 0; k < lanes; ++k) {
        const std::int32_t i = k * segs + s;
        const T r = i < npos ? striped_clamp<T>(static_cast<std::int64_t>(
                                   pssm[static_cast<std::size_t>(c) * static_cast<std::size_t>(npos) +
                                        static_cast<std::size_t>(i)]) +
                               offset)
                             : std::numeric_limits<T>::min();
        out[k] = r;
        out[lanes + k] = static_cast<T>(top - std::max<T>(r, 0));
      }
      out += 2 * lanes;
    }
  return q;
}

}  // namespace

scoreonly_width best_scoreonly_width()
{
  using cpu_features::simd_level;
  const simd_level level = cpu_features::widest_simd();
  if (level >= simd_level::avx2) return scoreonly_width::avx2;
  return level == simd_level::sse41 ? scoreonly_width::sse41 : scoreonly_width::scalar;
}

striped_pssm::striped_pssm(std::span<const std::int16_t> pssm, std::int32_t npos, std::int32_t nclasses,
                           std::int32_t g1, std::int32_t g2, std::int32_t offset, scoreonly_width width)
    : pssm_(pssm), npos_(npos), nclasses_(nclasses), g1_(g1), g2_(g2), offset_(offset),
      width_(std::min(width, best_scoreonly_width()))
{
  // The vector forms need gap values of 0 or below; the range limits keep
  // every sum of the scalar kernel inside 32 bits, where both agree.
  constexpr std::int32_t bound = 1 << 29;
  if (npos <= 0 || nclasses <= 0 || g1 > 0 || g2 > 0 || g1 < -bound || g2 < -bound || offset < -bound ||
      offset > bound)
    width_ = scoreonly_width::scalar;
  if (width_ == scoreonly_width::scalar) return;
  TRV_ASSERT(pssm.size() >= static_cast<std::size_t>(npos) * static_cast<std::size_t>(nclasses),
             "striped_scoreonly");
  const std::int32_t lanes = striped_lane_count(width_, 2);
  segs16_ = (npos + lanes - 1) / lanes;
  query16_ = striped_query<std::int16_t>(pssm, npos, nclasses, offset, lanes, segs16_);
  work16_.assign(std::size_t{3} * static_cast<std::size_t>(segs16_) * static_cast<std::size_t>(lanes), 0);
}

std::int32_t striped_pssm::best_score(std::span<const std::int32_t> seq)
{
  const auto len = static_cast<std::int32_t>(seq.size());
  if (width_ == scoreonly_width::scalar || len == 0)
    return gotoh_scoreonly(pssm_, seq, npos_, nclasses_, g1_, g2_, offset_);
  for (const std::int32_t a : seq) TRV_ASSERT(a >= 1 && a <= nclasses_, "striped_scoreonly");
  const bool avx2 = width_ == scoreonly_width::avx2;
  const std::int64_t open = static_cast<std::int64_t>(g1_) + g2_;
  const std::int16_t best16 =
      avx2 ? striped_fill16_avx2(query16_.data(), seq.data(), len, segs16_, work16_.data(),
                                 striped_clamp<std::int16_t>(open), striped_clamp<std::int16_t>(g2_))
           : striped_fill16_sse41(query16_.data(), seq.data(), len, segs16_, work16_.data(),
                                  striped_clamp<std::int16_t>(open), striped_clamp<std::int16_t>(g2_));
  if (best16 < std::numeric_limits<std::int16_t>::max()) return best16;
  if (query32_.empty()) {
    const std::int32_t lanes = striped_lane_count(width_, 4);
    segs32_ = (npos_ + lanes - 1) / lanes;
    query32_ = striped_query<std::int32_t>(pssm_, npos_, nclasses_, offset_, lanes, segs32_);
    work32_.assign(std::size_t{3} * static_cast<std::size_t>(segs32_) * static_cast<std::size_t>(lanes), 0);
  }
  const auto open32 = static_cast<std::int32_t>(open);
  const std::int32_t best32 =
      avx2 ? striped_fill32_avx2(query32_.data(), seq.data(), len, segs32_, work32_.data(), open32, g2_)
           : striped_fill32_sse41(query32_.data(), seq.data(), len, segs32_, work32_.data(), open32, g2_);
  if (best32 < std::numeric_limits<std::int32_t>::max()) return best32;
  return gotoh_scoreonly(pssm_, seq, npos_, nclasses_, g1_, g2_, offset_);
}

}  // namespace trv::striped_scoreonly
