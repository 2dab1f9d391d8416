// Principal components of a distance matrix (classical scaling): the
// squared distances are double-centred, the centred matrix is decomposed,
// and the leading eigenvectors scaled by the square roots of their
// eigenvalues place the objects in a space of few dimensions.
//
// The matrix file is the distance-matrix format of the dendrogram command,
// read with the data-line and token readers: "#" lines are skipped
// everywhere, a blank line is a row, the count line holds exactly one
// integer, each row holds a 10-character label and from its 11th character
// on n blank-separated numbers that must read whole (further ones are
// ignored); lines have no length limit.
//
// Matrices are column-major spans: dist(i, j) at [(i - 1) + (j - 1) * ld],
// cartes(i, j) (dimension i of object j) at [(i - 1) + (j - 1) * ndim].
//
//   OpenFile fh("cities.mat", "r");
//   principal_components_module::principal_components(fh, "cities.xy", 2);
#pragma once

#include "runtime/fixed_text.hpp"

#include <tarvesse/file.h>

#include <glib.h>

#include <span>
#include <string_view>
#include <vector>

namespace trv::principal_components_module {

// The rows of the matrix as read: labels and the n x n distances row by
// row, dist(i, j) at [(i - 1) * n + (j - 1)].
struct distance_rows {
  std::vector<FixedText<10>> labels;
  std::vector<float> dist;
};

// Reads the n rows that follow the count line into growable storage,
// attempting every row before it fails: a missing or malformed number
// (the token reader's error; the rest of the row stays 0), a distance that
// reads as a number that is not finite (810), or the end of the file (261,
// after which no further row is attempted). Nothing of size n x n exists
// before the n rows do.
distance_rows rddist(trv_file* fh, GString* line, int n);

// The double-centred matrix g (leading dimension ld) of the squared
// distances: with f the sum of the squares of the strict lower triangle
// over n^2 and d(j) the mean square of row j less f,
// g(j, i) = (d(i) + d(j) - dist(j, i)^2) / 2. `d` (n) is work space.
void get_metric(std::span<const float> dist, int n, int ld, std::span<float> d, std::span<float> g);

// cartes(i, j) = sqrt(eval(i)) * evec(j, i) for i = 1..ndim, 0 where
// eval(i) is 1e-8 or less.
void get_cartes(std::span<const float> eval, std::span<const float> evec, int n, int ld, std::span<float> cartes,
                int ndim);

// dcomp(i, j) = the Euclidean distance of objects i and j in cartes.
void get_dist(std::span<const float> cartes, std::span<float> dcomp, int n, int ndim, int ld);

// The command on the open matrix file `fh` (the caller's; never closed
// here): reads it, decomposes the centred matrix, writes the coordinates
// of the `ndim` leading dimensions to the file `output` and the
// eigenvalues, coordinates, eigenvectors and the given, recreated and
// difference matrices to the log. Failures, each before the report
// unless said: the count line's (261, 376, the token reader's); 811 for
// fewer objects than max(1, ndim); the rows' (see rddist); 215 when the
// tables cannot be had; 812 for a centred matrix that is not finite or too
// large to decompose (n times its norm at 1e37 or more); the output file's
// open (after the eigenvalue table) or close (after the coordinates).
void principal_components(trv_file* fh, std::string_view output, int ndim);

}  // namespace trv::principal_components_module
