// Weighted pair-group average clustering and its cut (see
// dendrogram_module.hpp).
#include "alignment/dendrogram_module.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace trv::dendrogram_module {

namespace {

// Starting value of each nearest-neighbour scan. A cluster with no active distance below it keeps
// this value in xsim, and its neighbour stays 0.
constexpr float far_away = 1.0e35f;
// Largest gap between two clusters' nearest distances that still lets them merge in the same pass.
constexpr float level_tolerance = 1.0e-4f;

// Element (i, j) of a column-major matrix with leading dimension ld.
float& at(std::span<float> m, int ld, int i, int j)
{
  // Indices are 1-based. With ld of 4, element (2, 3) is m[1 + 2 * 4] = m[9].
  return m[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ld)];
}

// True when a is nearer than b, NaN being farther than any number.
bool nearer(float a, float b) { return !std::isnan(a) && (std::isnan(b) || a < b); }

}  // namespace

void wpga(std::span<float> dista, int ld, int n, std::span<int> ipair2, std::span<float> xlev, std::span<float> xsim)
{
  // Each vector has n + 1 slots, so clusters index it by their 1-based number. Slot 0 is unused,
  // and a negative n counts as 0.
  const auto size = static_cast<std::size_t>(std::max(n, 0)) + 1;
  std::vector<char> active(size, 1);
  std::vector<int> nn(size, 0), partner(size, 0);
  int nmerge = 0;

  // Stores merge nmerge + 1 and retires j. It notes j as i's partner for the row update at the end
  // of the pass. It also makes column i the mean of columns i and j straight away, over all n
  // rows.
  auto merge = [&](int i, int j, float level) {
    ipair2[static_cast<std::size_t>(nmerge) * 2] = i;
    ipair2[static_cast<std::size_t>(nmerge) * 2 + 1] = j;
    xlev[static_cast<std::size_t>(nmerge)] = level;
    ++nmerge;
    active[static_cast<std::size_t>(j)] = 0;
    partner[static_cast<std::size_t>(i)] = j;
    for (int k = 1; k <= n; ++k) at(dista, ld, k, i) = (at(dista, ld, k, i) + at(dista, ld, k, j)) * 0.5f;
  };

  // The loop always runs one pass. For n of 0 or 1 that pass finds no neighbour and merges
  // nothing.
  do {
    for (int i = 1; i <= n; ++i) {
      if (!active[static_cast<std::size_t>(i)]) continue;
      float best = far_away;
      int best_j = 0;
      for (int j = 1; j <= n; ++j) {
        if (j == i || !active[static_cast<std::size_t>(j)]) continue;
        const float d = at(dista, ld, j, i);
        if (d < best) {
          best = d;
          best_j = j;
        }
      }
      nn[static_cast<std::size_t>(i)] = best_j;
      xsim[static_cast<std::size_t>(i - 1)] = best;
    }

    // Partners are cleared each pass, so the row update below averages only the pairs merged in
    // this pass.
    std::fill(partner.begin(), partner.end(), 0);
    const int before = nmerge;
    for (int i = 1; i < n; ++i) {
      const int j = nn[static_cast<std::size_t>(i)];
      // A pair merges only from its smaller number, so each pair is seen once. The levels compared
      // are those scanned at the start of the pass, not the columns already averaged.
      if (!active[static_cast<std::size_t>(i)] || j <= i || !active[static_cast<std::size_t>(j)]) continue;
      if (std::fabs(xsim[static_cast<std::size_t>(i - 1)] - xsim[static_cast<std::size_t>(j - 1)]) > level_tolerance)
        continue;
      merge(i, j, xsim[static_cast<std::size_t>(i - 1)]);
    }
    if (nmerge == before && nmerge < n - 1) {
      // No mutual nearest neighbours: join the closest active pair.
      int bi = 0, bj = 0;
      for (int i = 1; i <= n; ++i)
        for (int j = i + 1; j <= n; ++j) {
          if (!active[static_cast<std::size_t>(i)] || !active[static_cast<std::size_t>(j)]) continue;
          // The first active pair seeds the search, and only a strictly nearer pair replaces it.
          // Ties therefore keep the smallest i, then the smallest j.
          if (bi == 0 || nearer(at(dista, ld, j, i), at(dista, ld, bj, bi))) {
            bi = i;
            bj = j;
          }
        }
      // The level is read from column bi before merge averages that column.
      merge(bi, bj, at(dista, ld, bj, bi));
    }

    // This runs after every merge of the pass. It averages row i with row j over the columns that
    // are still active, so the matrix stays usable for the next scan.
    for (int i = 1; i <= n; ++i) {
      const int j = partner[static_cast<std::size_t>(i)];
      if (j == 0) continue;
      for (int k = 1; k <= n; ++k)
        if (active[static_cast<std::size_t>(k)])
          at(dista, ld, i, k) = (at(dista, ld, i, k) + at(dista, ld, j, k)) * 0.5f;
    }
  } while (nmerge < n - 1);
}

void size_clusters(int n, float cut, int& nclusters, std::span<int> nmemb, std::span<int> imemb,
                   std::span<const float> xlev, std::span<const int> ipair2)
{
  const auto un = static_cast<std::size_t>(std::max(n, 0));
  std::vector<int> owner(un + 1);
  for (int i = 1; i <= n; ++i) owner[static_cast<std::size_t>(i)] = i;
  for (int k = 1; k < n; ++k) {
    // A level equal to cut, or NaN, causes no merge.
    if (!(xlev[static_cast<std::size_t>(k - 1)] < cut)) continue;
    const int first = ipair2[static_cast<std::size_t>(k - 1) * 2];
    const int second = ipair2[static_cast<std::size_t>(k - 1) * 2 + 1];
    // This moves every object owned by the second cluster, not only the object with that number.
    // So with n of 3, merges (1, 2) and (1, 3) below cut give owner 1 to all three objects.
    for (int i = 1; i <= n; ++i)
      if (owner[static_cast<std::size_t>(i)] == second) owner[static_cast<std::size_t>(i)] = first;
  }

  auto member = [&](int m, int c) -> int& {
    return imemb[static_cast<std::size_t>(m - 1) + static_cast<std::size_t>(c - 1) * un];
  };
  nclusters = 0;
  for (int label = 1; label <= n; ++label) {
    int size = 0;
    for (int i = label; i <= n; ++i)
      if (owner[static_cast<std::size_t>(i)] == label) {
        // Clusters get numbers in the order of their smallest member. For example, owners 1, 1, 3,
        // 1 give cluster 1 = {1, 2, 4}, of size 3, and cluster 2 = {3}.
        if (size == 0) ++nclusters;
        member(++size, nclusters) = i;
      }
    if (size > 0) nmemb[static_cast<std::size_t>(nclusters - 1)] = size;
  }

  for (int k = 1; k <= nclusters; ++k) {
    int largest = k;
    // Only a strictly larger size replaces largest, so among equal sizes the first listed cluster
    // stays ahead.
    for (int c = k + 1; c <= nclusters; ++c)
      if (nmemb[static_cast<std::size_t>(c - 1)] > nmemb[static_cast<std::size_t>(largest - 1)]) largest = c;
    if (largest == k) continue;
    std::swap(nmemb[static_cast<std::size_t>(k - 1)], nmemb[static_cast<std::size_t>(largest - 1)]);
    // Whole member columns of n rows are swapped, so unused rows move along with them.
    for (int m = 1; m <= n; ++m) std::swap(member(m, k), member(m, largest));
  }
}

}  // namespace trv::dendrogram_module
