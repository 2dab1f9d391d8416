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
//   dendrogram_module::prndnd(ipair2, xlev, aln);            // the tree in the log
//   dendrogram_module::dendrogram("tree.mat", 25.0f);         // the whole command
//
// The dendrogram command reads a distance-matrix file: line 1 starts with
// the number of objects n (the rest of the line is ignored); each of the
// next n lines is one row, columns 1-10 the object's label and from column
// 11 on its n distances, blank-separated. Every line counts as a row (blank
// and "#" lines too); lines are read into 32,768 characters (the line
// reader warns about longer ones); lines after row n are not read. A token
// starting with n N d D e E i I , or / is not read, and a distance that is
// missing or cannot be read stays 0, silently; the matrix is used as read.
#pragma once

#include "objects/memory_alignment.hpp"
#include "runtime/fixed_text.hpp"

#include <span>
#include <string_view>
#include <vector>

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
// distance of the last pass. n of 0 or 1 gives no merge. Returns the
// number of passes made.
int wpga(std::span<float> dista, int ld, int n, std::span<int> ipair2, std::span<float> xlev,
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

// Draws the tree of wpga (n = aln.nseq objects, labelled by the entry
// codes) in the log at output level: one leaf line per merge, in the walk
// order that puts every cluster's leaves together, each with its join
// level; a connector line after each; the last leaf; then the level axis
// with its 13 ticks. When all levels lie within 1e-10 of each other
// nothing is drawn (message 353 when n >= 3). Fails with 247 when the
// merge list has no root (a list wpga cannot make).
void prndnd(std::span<const int> ipair2, std::span<const float> xlev, const alignment& aln);

// prndnd into the text file `file` (created or overwritten; opened only
// when there is a picture), with an empty line after the last leaf and two
// after the ticks. Fails as the file layer does when it cannot be written.
void prndnd_sa(std::string_view file, std::span<const int> ipair2, std::span<const float> xlev,
               const alignment& aln);

// One row of a distance-matrix file as read: its label and the distances
// the row holds, at most n (a short row holds fewer; the missing ones are 0).
struct matrix_row {
  FixedText<10> label;
  std::vector<float> values;
};

// The rows of a distance-matrix file, read whole before anything of size
// n x n exists. Failures: the file layer's, 409, 261 and 810 as for the
// command.
std::vector<matrix_row> read_matrix_rows(std::string_view file);

// The dendrogram command: reads the distance-matrix file, clusters it with
// wpga, draws the tree in the log and, when `cut` > 0, reports the
// clusters of the tree cut below `cut`, largest first. Failures (the
// caller's log holds what was written before): the file layer's; 409 for a
// first line without a count of at least 1; 261 when the file ends before
// row n; 810 for a distance that is not finite or whose magnitude is 1e35
// or more; 215 when the n x n tables cannot be had; 247 from the drawing.
void dendrogram(std::string_view file, float cut);

}  // namespace trv::dendrogram_module
