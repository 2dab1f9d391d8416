// Weighted pair-group clustering and the cut of its tree: merge order and
// levels, ties, the 1e-4 tolerance, matrices that are not proper distance
// matrices, and the cluster lists.
#include "alignment/clustering/dendrogram_module.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

namespace dm = trv::dendrogram_module;

struct Tree {
  std::vector<std::pair<int, int>> merges;
  std::vector<float> levels;
};

// wpga on the symmetric matrix with the given upper triangle, row by row
// (d12, d13, ..., d1n, d23, ...); `full` replaces it when not empty.
Tree cluster(int n, const std::vector<float>& upper, std::vector<float> full = {})
{
  if (full.empty()) {
    full.assign(static_cast<std::size_t>(n * n), 0.0f);
    std::size_t k = 0;
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j) full[i + j * n] = full[j + i * n] = upper[k++];
  }
  std::vector<int> ipair2(static_cast<std::size_t>(2 * std::max(n, 1)), -1);
  std::vector<float> xlev(static_cast<std::size_t>(std::max(n, 1)), -1.0f), xsim(ipair2.size());
  dm::wpga(full, n, n, ipair2, xlev, xsim);
  Tree t;
  for (int k = 0; k < n - 1; ++k) {
    t.merges.emplace_back(ipair2[2 * k], ipair2[2 * k + 1]);
    t.levels.push_back(xlev[k]);
  }
  return t;
}

using Clusters = std::vector<std::vector<int>>;

Clusters cut(int n, float at, const std::vector<std::pair<int, int>>& merges, const std::vector<float>& levels)
{
  std::vector<int> ipair2;
  for (const auto& [a, b] : merges) {
    ipair2.push_back(a);
    ipair2.push_back(b);
  }
  std::vector<int> nmemb(static_cast<std::size_t>(n), -1), imemb(static_cast<std::size_t>(n * n), -1);
  int nclusters = -1;
  dm::size_clusters(n, at, nclusters, nmemb, imemb, levels, ipair2);
  Clusters out(static_cast<std::size_t>(nclusters));
  for (int c = 0; c < nclusters; ++c)
    for (int m = 0; m < nmemb[c]; ++m) out[c].push_back(imemb[m + c * n]);
  return out;
}

TEST(Wpga, MergesAtWeightedAverageLevels)
{
  const Tree t = cluster(3, {1.0f, 2.0f, 3.0f});
  EXPECT_EQ(t.merges, (std::vector<std::pair<int, int>>{{1, 2}, {1, 3}}));
  EXPECT_EQ(t.levels, (std::vector<float>{1.0f, 2.5f}));
}

TEST(Wpga, TiesAndTolerance)
{
  // Objects 2 and 3 are equally near to 1: the lower number joins first.
  EXPECT_EQ(cluster(3, {1.0f, 1.0f, 5.0f}).merges.front(), (std::pair<int, int>{1, 2}));
  // 1's nearest is 2, 2's nearest is 3, but the two distances agree within
  // 1e-4, so 1 and 2 join; a wider gap lets 2 and 3 join first.
  const Tree close = cluster(3, {1.00005f, 9.0f, 1.0f});
  EXPECT_EQ(close.merges.front(), (std::pair<int, int>{1, 2}));
  EXPECT_FLOAT_EQ(close.levels.front(), 1.00005f);
  EXPECT_EQ(cluster(3, {1.001f, 9.0f, 1.0f}).merges.front(), (std::pair<int, int>{2, 3}));
}

TEST(Wpga, TwoMergesInOnePassAverageFourDistances)
{
  // (1, 2) and (3, 4) join in the first pass; then at the mean of d13, d14,
  // d23 and d24.
  const Tree t = cluster(4, {1.0f, 4.0f, 6.0f, 8.0f, 10.0f, 1.0f});
  EXPECT_EQ(t.merges, (std::vector<std::pair<int, int>>{{1, 2}, {3, 4}, {1, 3}}));
  EXPECT_FLOAT_EQ(t.levels[2], 7.0f);
}

TEST(Wpga, AlwaysEndsWithNMinusOneMerges)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const std::vector<float>& upper : {std::vector<float>{nan, nan, nan}, std::vector<float>{1e35f, 2e35f, 1e36f},
                                          std::vector<float>{nan, 1.0f, nan}}) {
    const Tree t = cluster(3, upper);
    ASSERT_EQ(t.merges.size(), 2u);
    EXPECT_LT(t.merges[0].first, t.merges[0].second);
  }
  // Not symmetric: 1 is nearest to 2 by its column, 2 to 3 by its column.
  const Tree t = cluster(3, {}, {0.0f, 1.0f, 5.0f, 9.0f, 0.0f, 2.0f, 5.0f, 1.0f, 0.0f});
  EXPECT_EQ(t.merges.size(), 2u);
  EXPECT_TRUE(cluster(1, {}).merges.empty());
}

TEST(SizeClusters, CutIsStrictlyBelowTheLevel)
{
  // Merge 1 at 2.0 is skipped at a cut of 2.0; merge 2 below it applies.
  EXPECT_EQ(cut(3, 2.0f, {{1, 2}, {1, 3}}, {2.0f, 1.0f}), (Clusters{{1, 3}, {2}}));
  EXPECT_EQ(cut(3, 2.01f, {{1, 2}, {1, 3}}, {2.0f, 1.0f}), (Clusters{{1, 2, 3}}));
  EXPECT_EQ(cut(3, 0.5f, {{1, 2}, {1, 3}}, {2.0f, 1.0f}), (Clusters{{1}, {2}, {3}}));
}

TEST(SizeClusters, LargestFirstThenListOrder)
{
  EXPECT_EQ(cut(4, 1.0f, {{3, 4}, {1, 2}, {1, 3}}, {0.5f, 5.0f, 6.0f}), (Clusters{{3, 4}, {2}, {1}}));
  EXPECT_EQ(cut(1, 1.0f, {}, {}), (Clusters{{1}}));
}

}  // namespace
