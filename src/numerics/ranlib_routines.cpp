// Subtractive uniform generator, Gaussian deviates and random integers over a
// caller-held `random_state`.
//
// Table entries are numbered 1..55 as `raninext` and `raninextp` count them;
// entry k lives in ranma[k - 1].
#include "numerics/ranlib_routines.hpp"

#include <cmath>
#include <cstdlib>

namespace trv::ranlib_routines {
namespace {

constexpr std::int32_t mbig = 1000000000;
constexpr std::int64_t mseed = 161803398;
constexpr float fac = 1.0e-9f;

std::int32_t& entry(random_state& s, int k) { return s.ranma[k - 1]; }

// Fills the table from the magnitude of the seed and warms it up. The first
// value is the positive remainder of 161803398 - |seed|, so that seeds of any
// magnitude keep the table in [0, 10^9); for |seed| <= 161803398 this is the
// plain remainder. 64-bit arithmetic keeps |INT_MIN| representable.
void build_table(random_state& s)
{
  s.raniff = 1;
  std::int64_t r = (mseed - std::llabs(static_cast<std::int64_t>(s.ranseed))) % mbig;
  if (r < 0) r += mbig;
  std::int32_t mj = static_cast<std::int32_t>(r);
  entry(s, 55) = mj;
  std::int32_t mk = 1;
  for (int i = 1; i <= 54; ++i) {
    const int ii = (21 * i) % 55;
    entry(s, ii) = mk;
    mk = mj - mk;
    if (mk < 0) mk += mbig;
    mj = entry(s, ii);
  }
  for (int k = 1; k <= 4; ++k) {
    for (int i = 1; i <= 55; ++i) {
      std::int32_t v = entry(s, i) - entry(s, 1 + (i + 30) % 55);
      if (v < 0) v += mbig;
      entry(s, i) = v;
    }
  }
  s.raninext = 0;
  s.raninextp = 31;
  s.ranseed = 1;
}

// True when the indices of the last draw lie in their ranges. A state
// restored from a stream (trv_libraries_unserialize) holds whatever the
// stream held; one with indices out of range is rebuilt from its seed
// instead of being indexed outside the table.
bool indices_in_range(const random_state& s)
{
  return s.raninext >= 0 && s.raninext <= 55 && s.raninextp >= 1 && s.raninextp <= 55;
}

}  // namespace

float ran3(random_state& s)
{
  if (s.ranseed < 0 || s.raniff == 0 || !indices_in_range(s)) build_table(s);
  if (++s.raninext == 56) s.raninext = 1;
  if (++s.raninextp == 56) s.raninextp = 1;
  // Table values lie in [0, 10^9), so the difference lies in (-10^9, 10^9)
  // and the remainder changes nothing; it keeps values restored from a
  // damaged stream from overflowing and the deviate inside [0, 1].
  std::int64_t mj = (std::int64_t{entry(s, s.raninext)} - entry(s, s.raninextp)) % mbig;
  if (mj < 0) mj += mbig;
  entry(s, s.raninext) = static_cast<std::int32_t>(mj);
  return static_cast<float>(mj) * fac;
}

// A pair with rsq = 0 (both uniforms exactly 0.5) is rejected as well as
// rsq >= 1: the transformation would otherwise give 0 * infinity.
float ran21(random_state& s)
{
  float x, rsq;
  do {
    const float u1 = ran3(s);
    const float u2 = ran3(s);
    x = (u1 - 1.0f) + u1;
    const float y = (u2 - 1.0f) + u2;
    rsq = x * x + y * y;
  } while (rsq >= 1.0f || rsq == 0.0f);
  return x * std::sqrt(-2.0f * std::log(rsq) / rsq);
}

float ran22(random_state& s, float mean, float sigma, float lower, float upper)
{
  const float v = mean + sigma * ran21(s);
  return std::fmin(upper, std::fmax(lower, v));
}

// A draw of exactly 1.0 would give hi + 1; it is kept at hi, since callers
// use the result as a position within lo..hi.
int random_integer(random_state& s, int lo, int hi)
{
  const float u = ran3(s);
  const float span = static_cast<float>(std::int64_t{hi} - lo + 1);
  const std::int64_t r = lo + static_cast<std::int64_t>(u * span);
  return r > hi ? hi : static_cast<int>(r);
}

}  // namespace trv::ranlib_routines
