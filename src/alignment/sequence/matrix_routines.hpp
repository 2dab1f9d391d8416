// Square matrices over the entries of an alignment (distances, identities,
// scores) written as labelled tables, to the log at output level or to a
// text file in the layout that distance-matrix programs read, and the
// confusion matrix of categories with its identity summary.
//
// A matrix holds n x n elements column by column with leading dimension
// n = aln.nseq: element (i, j), row i and column j, is m[(i - 1) + (j - 1) * n].
// Row i is written as (i, 1) .. (i, n). Entry i is labelled by its code,
// cut to the writer's label width. Matrices shorter than n x n are a
// programming error.
//
//   matrix_routines::writmat(aln, distances);               // log, "%8.3f"
//   matrix_routines::writ5mat("tree.mat", aln, distances);  // file, symmetric
#pragma once

#include "objects/memory_alignment.hpp"

#include <tarvesse/file.h>

#include <span>
#include <string_view>

namespace trv::matrix_routines {

// Log tables with labels of 8 characters: a header of 9 blanks and the
// labels right-aligned in 8 columns, then per row its label left-aligned in
// 8 columns, a blank and the elements ("%8.3f" reals, "%8d" integers).
void writmat(const alignment& aln, std::span<const float> m);
void writi2mat(const alignment& aln, std::span<const int> m);

// Log table with labels of 8 characters left-aligned in 8 columns (header
// after 8 blanks): below the diagonal the element rounded to the nearest
// integer (halves away from zero) as "%8d", on and above it "%8.3f". A
// value with no integer of 32 bits (not finite, or 2^31 and beyond) is
// written rounded in the real form "%8.0f".
void writ4mat(const alignment& aln, std::span<const float> m);

// File tables: n as "%4d", then per row the label of 10 characters
// (left-aligned, blank-padded) and the elements ("%4d" integers, "%8.2f"
// reals). The file stays open.
void writi3mat(trv_file* fh, const alignment& aln, std::span<const int> m);
void writ3mat(trv_file* fh, const alignment& aln, std::span<const float> m);

// Makes the matrix symmetric in place (each element below the diagonal
// takes its mirror's value from above it), then writes the new file
// `file`: n as "%4d", then per row the code (at most 40 characters)
// right-aligned in 10 columns, or whole when longer, and the elements as
// "%10.4f". Fails as the file layer does when the file cannot be opened,
// written or closed.
void writ5mat(std::string_view file, const alignment& aln, std::span<float> m);

// The confusion matrix m (n x n, leading dimension ld) of n categories
// named by `codes`, the last k of which count as undefined: the matrix
// with 7-column fields, then per defined category its identical count
// M(i, i), its other count NID(i) (the rest of row i) and their sum, with
// percentages of T, the sum over the defined rows (at least 1); the sums
// of these rows; and when k > 0 the last category alone, with percentages
// of the sum over all rows. Codes lose their leading blanks and are cut to
// 7 characters.
void writimat(std::span<const std::string_view> codes, int ld, std::span<const int> m, int k);

}  // namespace trv::matrix_routines
