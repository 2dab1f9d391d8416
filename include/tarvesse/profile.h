/* The profile family: profile files in the text form (on the caller's open
 * file) and the binary HDF5 form (on a file name), the code and protein
 * type of a row, and conversion between profiles and alignments.
 *
 * Rows are 0-based. Strings returned are new, without trailing blanks; free
 * them with g_free. Functions with `ierr` set it to 0 on success and 1 on
 * failure (the error record then holds the reason). Residue types outside
 * the residue table are written as "." with a warning; the call succeeds.
 *
 * Text form: six header lines ("# Number of sequences: ", "# Length of
 * profile  : ", "# N_PROF_ITERATIONS  : ", "# GAP_PENALTIES_1D   : ",
 * "# MATRIX_OFFSET      : ", "# RR_FILE            : " and the value), then
 * one line per row: number, code (40 characters), protein type, iter, nres,
 * i1res, i2res, j1res, j2res, neqv, fid (whole number), e-value (two
 * significant digits) and from column 109 one character per position. At
 * most 99999 rows and 99999 positions. Reading the text form passes over
 * header lines 3 to 6: the profile keeps its own settings.
 *
 * Binary form: 15 datasets in the root group ("/n_prof_iterations",
 * "/matrix_offset", "/gap_penalties_1d", "/iter", "/nres", "/i1res",
 * "/i2res", "/j1res", "/j2res", "/neqv", "/fid", "/evalue", "/sequence"
 * (rows x positions one-letter codes), "/prottyp", "/code"); everything but
 * the residue-residue matrix file name is kept exactly.
 *
 * A read replaces the row and position counts and the rows read; rows and
 * positions beyond them keep their values, capacities grow and never
 * shrink, and the profile's file name changes only after a successful
 * read. */
#ifndef TARVESSE_PROFILE_H
#define TARVESSE_PROFILE_H

#include <tarvesse/export.h>
#include <tarvesse/file.h>

TRV_BEGIN_C

/* Reads the text form from the current position of `fh` (opened for
 * reading); on success the profile's file name becomes the handle's path. */
TRV_API void trv_profile_read_text(void *profile, void *libraries, trv_file *fh, int *ierr);
/* Appends the text form to `fh` (opened for writing); the caller closes it. */
TRV_API void trv_profile_write_text(void *profile, void *libraries, trv_file *fh, int *ierr);
/* Reads the binary form; on success the file name becomes `filename`. */
TRV_API void trv_profile_read_binary(void *profile, void *libraries, const char *filename, int *ierr);
/* Creates or replaces the HDF5 file `filename`. */
TRV_API void trv_profile_write_binary(void *profile, void *libraries, const char *filename, int *ierr);

/* The code of row `row` (at most 40 characters). The setter refuses a code
 * longer than 40 characters without its trailing blanks (412), leaving the
 * row unchanged. A row outside the storage: message 214 in the error
 * record, NULL, nothing stored (here and for the protein type). */
TRV_API char *trv_profile_code_get(void *profile, int row);
TRV_API void trv_profile_code_set(void *profile, int row, const char *code, int *ierr);
/* The protein type of row `row` (one character: "X" structure, "S"
 * sequence); the setter stores the first character (blank for ""). */
TRV_API char *trv_profile_prottyp_get(void *profile, int row);
TRV_API void trv_profile_prottyp_set(void *profile, int row, const char *prottyp);

/* Replaces the profile's rows by the alignment's entries (see
 * trv_profile_to_aln for the fields). An alignment without entries or
 * positions fails and leaves the profile unchanged. */
TRV_API void trv_profile_from_aln(void *profile, void *alignment, void *libraries, int *ierr);
/* Appends one alignment entry per profile row: code and atom file the
 * row's code, protein type "structure" (row type "X") or "sequence",
 * residue range j1res..j2res, one chain. The alignment's comments are
 * cleared and its old entries padded with gaps when it grows. */
TRV_API void trv_profile_to_aln(void *profile, void *alignment, void *libraries);

/* Scans the query profile against every profile named in the list file
 * `list_file` (read in `entry_format`, "binary" or text): the query matrix
 * by `score_type` (one of "CCMAT SEQPRF CONS_BY_MAXPSSM CONS_BY_MAXFREQ
 * CONS_BY_MAXSUBS"), each listed profile's PSSM (`score_scale`,
 * `weights_type`), local alignment with the query's gap penalties and
 * `pair_score_offset`. With `collect_statistics` the query is first scored
 * against `pssmdb` (made from the same list, read with trv_pssmdbobj_read),
 * z-scores and e-values are computed and only profiles with an e-value at
 * most `evalue_cutoff` are aligned; `write_scores` writes the scores to
 * `scores_path`. Each aligned hit is logged, written to `summary_path` with
 * `write_summary`, and with `write_hit_files` its alignment with the query
 * is written in the profile text form to `hit_file_prefix`_NNNN.ali. The
 * matrix offset, the two gap penalties and the matrix file name are stored
 * in the query first, also when the scan then fails. */
TRV_API void trv_profile_scan(void *profile, void *pssmdb, void *libraries, const char *list_file,
                              float matrix_offset, const char *entry_format, const char *rr_file,
                              const float gap_penalties_1d[2], float score_scale, float evalue_cutoff,
                              const char *hit_file_prefix, int collect_statistics, int write_hit_files,
                              int write_scores, const char *scores_path, const char *weights_type, int write_summary,
                              const char *summary_path, float pair_score_offset, const char *score_type, int *ierr);

/* Grows the profile (row 1 the query) by iterative search of the sequence
 * database. The matrix offset, the two gap values, the iteration count and
 * the matrix file name are stored in the profile first, also when the
 * build then stops or fails. All scores are integers on one scale: with lo
 * and hi the smallest and largest entries of the matrix (a "#DISTANCE"
 * matrix turned into max - entry first), every value x becomes
 * (x - lo) * 1000 / (hi - lo), the matrix entries, both gap values and the
 * offset rounded; so a gap value above lo is a bonus, not a penalty, and
 * `score_scale` is handed to the PSSM construction on the same map. Each
 * iteration scores every chain against the profile's PSSM (weights
 * `weights_type`: "HH0", "HH1" or "PSIC"), and with `collect_statistics`
 * appends the chains whose e-value is at most `evalue_cutoff` and that are
 * not yet rows; without it one iteration appends every chain. Iterations
 * stop after `n_prof_iterations`, or after one that adds nothing
 * (`check_zscore_fit` stops the build when the z-scores fit the
 * extreme-value law badly). With `insert_positions` hits add positions for
 * their insertions. `write_scores` and `write_pssm` write the score and
 * PSSM files; a binary database is read `chains_per_window` chains at a
 * time. Truth values are true when non-zero. */
TRV_API void trv_profile_build(void *profile, void *sequence_db, void *libraries, const float gap_penalties_1d[2],
                               float matrix_offset, const char *rr_file, int n_prof_iterations, float evalue_cutoff,
                               float score_scale, int check_zscore_fit, int write_scores, const char *scores_path,
                               int insert_positions, int collect_statistics, const char *weights_type, int write_pssm,
                               const char *pssm_path, int chains_per_window, int *ierr);

/* PSSM databases. trv_pssmdb_make writes to `output_file` one entry per
 * profile named in `list_file` (read in `profile_format`): the profile's
 * PSSM from the matrix file (a "#DISTANCE" matrix is turned into max - d),
 * the offset, the score scale and the weights word ("HH0", "HH1", "PSIC").
 * trv_pssmdbobj_read reads such a file into a database record; only the
 * format "text" is served. */
TRV_API void trv_pssmdb_make(void *libraries, const char *list_file, const char *profile_format, const char *rr_file,
                             float matrix_offset, float score_scale, const char *output_file, const char *weights,
                             int *ierr);
TRV_API void trv_pssmdbobj_read(void *pssmdb, const char *filename, const char *format, int *ierr);

TRV_END_C

#endif
