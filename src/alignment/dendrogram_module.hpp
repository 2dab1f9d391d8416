// Weighted pair-group average clustering (WPGMA) of objects from their
// distance matrix, and the cut of the resulting tree into clusters.
//
// The merge list of n objects (numbered 1..n) has n - 1 merges: merge k
// joins cluster ipair2(1, k) with cluster ipair2(2, k) (the smaller number
// first) at level xlev(k); the first cluster keeps its number, so every
// cluster is numbered by its smallest member. Merges are listed in the
// order they were made, not sorted by level. Arrays are column-major
// spans: ipair2 holds ipair2(i, k) at [(k - 1) * 2 + i - 1], the matrix
// d(i, j) at [(i - 1) + (j - 1) * ld], imemb(m, c) at [(m - 1) + (c - 1) * n].
//
//   dendrogram_module::wpga(dista, n, n, ipair2, xlev, xsim);
//   dendrogram_module::size_clusters(n, cut, nclusters, nmemb, imemb, xlev, ipair2);
#pragma once

#include <span>

namespace trv::dendrogram_module {

// Clusters n objects from `dista` (columns and rows 1..n used, overwritten).
// Each pass finds every active cluster's nearest neighbour (column i
// scanned in increasing row, strictly smaller values only, from 1e35), then
// merges, in increasing i, every active i with its neighbour j > i when j
// is still active and the two nearest distances agree within 1e-4, at
// level xsim(i): column i becomes the mean of columns i and j. After the
// merges of a pass, row i of every merged cluster becomes the mean of rows
// i and j over the active clusters. A pass that merges nothing (a matrix
// that is not symmetric, distances of 1e35 or more, NaN) merges the
// closest active pair instead, NaN counting as farther than any number, so
// n - 1 merges always come. xsim (n) is work space: each cluster's nearest
// distance of the last pass. n of 0 or 1 gives no merge.
void wpga(std::span<float> dista, int ld, int n, std::span<int> ipair2, std::span<float> xlev,
          std::span<float> xsim);

// Cuts the tree of wpga below `cut`: every object starts as a cluster of
// its own; each merge whose level is strictly below `cut` moves the members
// of its second cluster into its first. The clusters, listed by their
// smallest member with members increasing, are then ordered by decreasing
// size, the first listed of equally large clusters first (for each place in
// turn, the first largest cluster at or after it is swapped in).
// nclusters receives their number, nmemb (n) their sizes, imemb (n by n)
// their members.
void size_clusters(int n, float cut, int& nclusters, std::span<int> nmemb, std::span<int> imemb,
                   std::span<const float> xlev, std::span<const int> ipair2);

}  // namespace trv::dendrogram_module
