// The striped score-only PSSM kernels (16- and 32-bit lanes, and the
// byte-lane first pass) against the scalar one.
#include "alignment/sequence/striped_scoreonly.hpp"

#include "alignment/sequence/striped_bytes.hpp"
#include "runtime/cpu_features.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace trv {
namespace {

namespace sso = striped_scoreonly;
using striped_bytes::striped_bytes_pssm;

// A value drawn from one of the given ranges (picked uniformly).
int striped_pick(std::mt19937& rng, std::initializer_list<std::pair<int, int>> ranges)
{
  const auto& r = *(ranges.begin() + std::uniform_int_distribution<std::size_t>(0, ranges.size() - 1)(rng));
  return std::uniform_int_distribution<int>(r.first, r.second)(rng);
}

// Seeded random PSSMs (ordinary, near the 16-bit limits, or mixed), offsets,
// gap values of both signs and sequences of 0 to 1,000 residues: every
// width gives the scalar's best score, also for several sequences against
// one prepared query.
TEST(StripedScoreonly, EveryWidthGivesTheScalarBestScore)
{
  std::mt19937 rng(90);
  const sso::scoreonly_width widths[] = {sso::scoreonly_width::sse41, sso::scoreonly_width::avx2};
  std::vector<std::int32_t> seq;
  for (int trial = 0; trial < 700; ++trial) {
    const int npos = striped_pick(rng, {{0, 40}, {1, 120}, {1, 300}});
    const int nclasses = striped_pick(rng, {{1, 4}, {21, 21}, {5, 30}});
    const int kind = trial % 3;
    std::vector<std::int16_t> pssm(static_cast<std::size_t>(npos) * static_cast<std::size_t>(nclasses));
    for (auto& x : pssm)
      x = static_cast<std::int16_t>(kind == 0   ? striped_pick(rng, {{-6, 8}, {-40, 60}})
                                    : kind == 1 ? striped_pick(rng, {{-32768, -32700}, {32700, 32767}, {-5, 5}})
                                                : striped_pick(rng, {{-32768, 32767}, {-1000, 1000}}));
    const int offset = striped_pick(rng, {{0, 0}, {-30, 10}, {-70000, -32000}, {32000, 70000}});
    const int g1 = striped_pick(rng, {{-12, 0}, {-600, -10}, {-40000, -30000}, {0, 0}, {1, 6}});
    const int g2 = striped_pick(rng, {{-4, 0}, {-100, -1}, {-40000, -30000}, {0, 0}, {1, 3}});
    std::vector<sso::striped_pssm> queries;
    for (const sso::scoreonly_width w : widths) queries.emplace_back(pssm, npos, nclasses, g1, g2, offset, w);
    for (int k = 0; k < 3; ++k) {
      seq.resize(static_cast<std::size_t>(striped_pick(rng, {{0, 5}, {1, 150}, {1, 1000}})));
      std::uniform_int_distribution<int> code(1, nclasses);
      for (auto& a : seq) a = code(rng);
      const int expected = sso::gotoh_scoreonly(pssm, seq, npos, nclasses, g1, g2, offset);
      for (sso::striped_pssm& query : queries)
        ASSERT_EQ(query.best_score(seq), expected)
            << "trial " << trial << " width " << static_cast<int>(query.width()) << " npos " << npos << " len "
            << seq.size() << " gaps " << g1 << " " << g2 << " offset " << offset;
    }
  }
}

// The byte lanes on PSSMs whose values span at most 255 (some exactly
// that), gap values small and at the byte's edge: the scalar's best score
// wherever they give one, and "not known" (-1) only at or past their
// ceiling. Wider spans and positive gap values are refused.
TEST(StripedBytes, ByteLanesGiveTheScalarBestScoreBelowTheirCeiling)
{
  if (cpu_features::widest_simd() < cpu_features::simd_level::avx2) GTEST_SKIP() << "no AVX2";
  std::mt19937 rng(91);
  std::vector<std::int32_t> seq;
  int known = 0, unknown = 0;
  for (int trial = 0; trial < 600; ++trial) {
    const int npos = striped_pick(rng, {{1, 40}, {1, 120}, {200, 700}});
    const int nclasses = striped_pick(rng, {{1, 4}, {21, 21}});
    const int low = striped_pick(rng, {{-4, 0}, {-120, -60}, {-254, -200}, {0, 5}});
    const int high = low + striped_pick(rng, {{1, 15}, {200, 254}, {254, 254}});
    std::vector<std::int16_t> pssm(static_cast<std::size_t>(npos) * static_cast<std::size_t>(nclasses));
    for (auto& x : pssm) x = static_cast<std::int16_t>(std::uniform_int_distribution<int>(low, high)(rng));
    const int offset = striped_pick(rng, {{0, 0}, {-3, 3}});
    const int g1 = striped_pick(rng, {{-12, 0}, {-250, -200}, {0, 0}});
    const int g2 = striped_pick(rng, {{-2, 0}, {0, 0}}) + (g1 < -200 ? -(255 + g1) : 0);
    striped_bytes_pssm query(pssm, npos, nclasses, g1, g2, offset);
    int least = 0, most = 0;
    for (const auto x : pssm) {
      least = std::min(least, x + offset);
      most = std::max(most, x + offset);
    }
    const bool fits = most - least <= 254 && g1 <= 0 && g2 <= 0 && g1 + g2 >= -255;
    ASSERT_EQ(query.usable(), fits) << "trial " << trial;
    for (int k = 0; k < 3; ++k) {
      seq.resize(static_cast<std::size_t>(striped_pick(rng, {{0, 5}, {1, 150}, {1, 1000}})));
      std::uniform_int_distribution<int> code(1, nclasses);
      for (auto& a : seq) a = code(rng);
      const int expected = sso::gotoh_scoreonly(pssm, seq, npos, nclasses, g1, g2, offset);
      const int got = query.best_score(seq);
      const int bias = -least;
      if (got >= 0) {
        ++known;
        ASSERT_EQ(got, expected) << "trial " << trial << " npos " << npos << " len " << seq.size();
      } else {
        ++unknown;
        ASSERT_TRUE(!query.usable() || expected >= 255 - bias) << "trial " << trial << " expected " << expected;
      }
    }
  }
  EXPECT_GT(known, 300);
  EXPECT_GT(unknown, 50);
  const std::vector<std::int16_t> wide = {-128, 127};
  EXPECT_FALSE(striped_bytes_pssm(wide, 2, 1, -5, -1, 0).usable());
  const std::vector<std::int16_t> narrow = {-3, 5};
  EXPECT_FALSE(striped_bytes_pssm(narrow, 2, 1, 1, -1, 0).usable());
  EXPECT_FALSE(striped_bytes_pssm(narrow, 2, 1, -250, -6, 0).usable());
  EXPECT_TRUE(striped_bytes_pssm(narrow, 2, 1, -249, -6, 0).usable());
}

}  // namespace
}  // namespace trv
