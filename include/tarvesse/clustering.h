/* The clustering family: commands that return nothing but their reports:
 * dendrograms and principal components of distance-matrix files, and the
 * symmetry report of a model. */
#ifndef TARVESSE_CLUSTERING_H
#define TARVESSE_CLUSTERING_H

#include <tarvesse/export.h>

TRV_BEGIN_C

/* Clusters the objects of the distance-matrix file `matrix_file` by
 * weighted pair-group averages and draws the tree in the log. Line 1 of
 * the file begins with the number of objects n; each of the next n lines
 * holds a label in columns 1-10 and the object's n distances from column
 * 11 on. With `cluster_cut` above 0 the clusters of the tree cut below
 * that level are listed too, largest first.
 *
 * Failures (*ierr 1): the file cannot be opened or read; a first line
 * without a count of at least 1 (409); fewer than n rows (261); a distance
 * that is not finite or of magnitude 1e35 or more (810); tables of n x n
 * that cannot be had (215). */
TRV_API void trv_dendrogram(const char *matrix_file, float cluster_cut, int *ierr);

/* Places the objects of the distance-matrix file `matrix_file` in two
 * dimensions by classical scaling: writes the coordinates file
 * `output_file` ("#COLUMNS N S N N", a title line, then per object its
 * number, quoted label and two coordinates) and logs the eigenvalues with
 * their fractions of the variance, the coordinates, the eigenvectors and
 * the given, recreated and difference matrices. Comment lines ("#") of the
 * matrix file are skipped; every row must hold n numbers.
 *
 * Failures (*ierr 1): the file cannot be opened (no output file); a count
 * line that is not one integer (376 or the token reader's error); fewer
 * than 2 objects (811); fewer than n rows (261); a missing or malformed
 * number (the token reader's error); a distance that is not finite (810);
 * a matrix too large to decompose (812); tables that cannot be had (215);
 * the output file cannot be written. The matrix file is always closed. */
TRV_API void trv_principal_components(const char *matrix_file, const char *output_file, int *ierr);

/* Logs the pairs of entries of the model's symmetry definition whose
 * copy-A and copy-B distances differ by more than `cutoff` (Angstrom):
 * atoms, weights, both distances, the difference and its energy term
 * (difference squared times both weights). An entry naming an atom outside
 * the model, or a segment starting outside the definition, is left out
 * with a warning (813). No error flag: the report only reads the model. */
TRV_API void trv_symmetry_report(void *model, float cutoff);

TRV_END_C

#endif
