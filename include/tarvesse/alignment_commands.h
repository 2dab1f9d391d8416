/* The alignment commands family: pairwise and multiple alignment of the
 * entries of an alignment, rewritten in place. Each command logs a
 * parameter report on success. Logical arguments are 0 (false) or
 * non-zero (true); gap penalties are (introduction, extension). */
#ifndef TARVESSE_ALIGNMENT_COMMANDS_H
#define TARVESSE_ALIGNMENT_COMMANDS_H

#include <tarvesse/export.h>

TRV_BEGIN_C

/* ALIGN: aligns block 2 (entries align_block+1..N) with block 1 (entries
 * 1..align_block) by dynamic programming with affine gaps on the
 * residue-residue matrix `rr_file` ("#SIMILARITY" or "#DISTANCE"), in the
 * mode `align_what` (BLOCK ALIGNMENT LAST PROFILE). A block outside
 * 1..N-1 is warning 276 and becomes 1. read_weights/write_weights take the
 * position-position score matrix from input_weights_file (its sense given
 * by weights_type, SIMILAR or DISTANCE) or write it to
 * output_weights_file; n_subopt suboptimal alignments within
 * subopt_offset go to "suboptimal_alignments.out". Failures: 587 no
 * entries or no positions, 308 n_subopt > 0 with subopt_offset 0, and the
 * engine's errors, all leaving the alignment unchanged. ALIGNMENT mode
 * compacts the blocks and keeps no alignment. */
TRV_API void trv_align(void *alignment, void *libraries, int off_diagonal, int local_alignment, float matrix_offset,
                       const float *gap_penalties_1d, int read_weights, int write_weights, int n_subopt,
                       float subopt_offset, int sequence_weighting, float profile_weight, const char *align_what,
                       const char *weights_type, const char *input_weights_file, const char *output_weights_file,
                       const char *rr_file, int overhang, int align_block, float break_break_bonus, int *ierr);

/* ALIGN2D: as trv_align, with block 1 (entries 1..align_block) holding
 * template structures (read through `io_data` and cached with their
 * secondary structure, accessibility of surface type `surface_type` and
 * main-chain bend) whose geometry prices the gaps. gap_penalties_2d holds
 * nine values: weights of the helix, strand, burial, straightness and
 * distance terms, the distance offset and exponent, the gap diagonal
 * penalty and the weight of the per-position profile weights, which
 * `profile_file` gives (read when read_profile is set and that weight is
 * above 0). fix_offsets holds five score offsets for the position pairs
 * marked by a last entry coded "_fix_pos" (blank 1, "1" 2, "2" 3, "3" 4,
 * "4".."9" 5); that entry is removed from the alignment for good.
 * write_gap_costs writes the gap-cost matrix to gap_costs_file. With
 * gap_function 0 the command stops after compacting the blocks and filling
 * the structural profile. Failures leave the alignment as the failing step
 * found it (see the library's ALIGN2D notes): 587, 308, 931 (a profile
 * position outside the position capacity), the template readers' and the
 * engine's messages. */
TRV_API void trv_align2d(void *alignment, void *io_data, void *libraries, int overhang, int align_block,
                         const char *rr_file, const char *align_what, int off_diagonal, int max_gap_length,
                         int local_alignment, float matrix_offset, const float *gap_penalties_1d,
                         const float *gap_penalties_2d, int surface_type, int gap_function, const float *fix_offsets,
                         int read_weights, int write_weights, const char *input_weights_file,
                         const char *output_weights_file, int n_subopt, float subopt_offset, int read_profile,
                         const char *profile_file, int write_gap_costs, const char *gap_costs_file,
                         int sequence_weighting, float profile_weight, const char *weights_type,
                         float break_break_bonus, int *ierr);

/* ALIGN3D: aligns the two template structures of a two-entry alignment
 * (read through `io_data`) by iterated least-squares superposition of
 * entry 2 onto entry 1 and dynamic programming on the distances between
 * the residues' representative atoms (the first atom named in
 * `fit_atoms`), or on 20 - 20/(1 + 5 d^2) with align3d_trf.
 * gap_penalties_3d holds the gap introduction and extension penalties in
 * angstroms; twice the extension penalty is the cut-off for close pairs.
 * With realign 0 the structures are only superposed along the given
 * alignment. multiple_starts also refines from the N-termini, C-termini
 * and centres matched and keeps the result with the most aligned residue
 * pairs. `output` holds words of "SHORT LONG VERY_LONG" (at least one):
 * LONG reports every run, VERY_LONG adds the vertical listing of the
 * framework (the average of both entries, left in entry slot 3; the entry
 * count stays 2). Entry 1 never moves; entry 2 is left superposed onto it.
 * Failures: 587 no entries or positions, 663/662 for `output`, 316
 * off_diagonal not above overhang, 319 not two entries, the template
 * readers' messages, 282, 296 fewer than 3 atom pairs to fit. A failure
 * leaves what was done: moved coordinates, a partly refined alignment,
 * the filled representative atoms; the cost is not tested for undefined
 * coordinates; an atom file path found in the search stays. */
TRV_API void trv_align3d(void *alignment, void *io_data, void *libraries, int off_diagonal, int overhang,
                         int local_alignment, float matrix_offset, const float *gap_penalties_3d, int realign,
                         const char *fit_atoms, int align3d_trf, const char *output, int multiple_starts, int *ierr);

/* MALIGN: progressive multiple alignment; entries 1..align_block stay as
 * they are aligned, every later entry is aligned in entry order against
 * all entries before it, scored by the mean residue-residue value over
 * them (a gap scoring as the gap type). Failures: 932 libraries whose gap
 * type lies outside the 21-type matrix, 587, 316 off_diagonal not larger
 * than overhang and the matrix reader's messages, all before anything
 * changes; 695 an entry without residues (the entries added before it
 * stay added). */
TRV_API void trv_malign(void *alignment, void *libraries, const char *rr_file, int off_diagonal, int local_alignment,
                        float matrix_offset, int overhang, int align_block, const float *gap_penalties_1d, int *ierr);

/* MALIGN3D: aligns and superposes every template structure of the
 * alignment (read through `io_data`) against a framework, their average
 * structure, kept in entry slot N + 1 (the entry count stays N). Fit
 * cycles superpose every entry onto the framework of the positions where
 * all entries have a residue and rebuild it; with `realign`, each entry
 * k >= 2 is then aligned by dynamic programming on the distances from its
 * representative atoms (the first atom named in `fit_atoms`) to the
 * framework of the entries before it, and merged (entry 1 receives gaps
 * through the merges), for 3 to 20 outer cycles until the framework size
 * settles; without, one fit cycle and the alignment unchanged.
 * gap_penalties_3d: gap introduction and extension penalties in
 * angstroms; twice the extension penalty is the cut-off. `output`: at
 * most one of "SHORT LONG VERY_LONG" (vertical reports at the end, after
 * each alignment step, or also after each fit cycle). With write_fit
 * every entry is written as a PDB file named from its atom file with the
 * two extensions of `fit_file_extensions`, a block of 2 x extension_width
 * blank-padded characters (old extension, then new), in the current
 * directory (current_directory) or beside the atom file, as transformed
 * copies of the atom files (write_whole_pdb) or as the atoms stand; the
 * entries then name the new files. Every entry, entry 1 included, is left
 * superposed onto the last framework. Failures: 587, 662, 316, the
 * template readers' messages, 282, 296 (fewer than 3 pairs to fit), 247,
 * the file writer's; one entry (327) or an initial framework below 3
 * residues (329) end without error. A failure leaves what was done:
 * moved coordinates, a partly merged alignment, a framework; the caller's
 * alignment of entries 2..N serves only the first fit cycle, and the fit
 * cycle pairs framework points by order when a rebuild drops positions. */
TRV_API void trv_malign3d(void *alignment, void *io_data, void *libraries, int off_diagonal, int overhang,
                          int local_alignment, float matrix_offset, const float *gap_penalties_3d, int realign,
                          const char *fit_atoms, const char *output, int write_whole_pdb, int current_directory,
                          int write_fit, const char *fit_file_extensions, int extension_width, int *ierr);

/* Structure comparison: reads the template structure of every entry
 * (through `io_data`), superposes entries 2..N onto entry 1 when `fit`
 * (over the atoms named in `fit_atoms`, or every atom for the word ALL;
 * refined on a core of the pairs with `refine_fit`) and reports in the
 * log: the structures, the position RMS and distance RMS matrices (upper
 * triangle the RMS of the pairs within rms_cutoffs[0] and [1], lower their
 * number), the sequence identities, per dihedral type the angle RMS
 * matrix (cut-offs rms_cutoffs[2..10]) and the main-chain and dihedral
 * class substitution tables, and with the OUTPUT word LONG a listing of
 * the last three entries. `output`: words of "SHORT LONG RMS DRMS"; RMS
 * and DRMS write that matrix to `matrix_file` (with both, the file ends
 * holding the distance RMS matrix). `plot_files` writes "posdif.kplt",
 * "dpsdif.kplt", "poscmp.kplt" and "dihs.kplt" in the current directory;
 * `variability_function` 1 puts the spread of the `varatom` atoms around
 * their average in "posdif.kplt", another value their mean pairwise
 * displacement. The contact shell of `energy_data` limits the atom pairs
 * of the per-position distance comparison. rms_cutoffs holds 11 values:
 * the library must have 9 dihedral types (348 otherwise).
 * The templates are changed in place: entries 2..N superposed (with
 * `fit`), the negative chi2 of ASP, TYR, PHE and chi3 of GLU folded by
 * 180 degrees (defined angles only), dihedral and main-chain classes, the
 * per-residue representative atoms, and an entry without code named by
 * its number in seven columns (six blanks and the digit for entry 3). The
 * word ALL written "All" selects every atom for the superposition but only
 * named atoms for the pairwise comparison; "ALL" and "all" select every
 * atom in both. Failures: 587, 662/663, 348, 223 (class library too large
 * for the substitution tables), the template readers' messages, 282, 284,
 * and the file layer's; what was changed or written before stays. */
TRV_API void trv_compare_structures(void *alignment, void *energy_data, void *io_data, void *libraries,
                                    int variability_function, int fit, const char *fit_atoms,
                                    const char *matrix_file, const char *output, int plot_files, int refine_fit,
                                    const float *rms_cutoffs, const char *varatom, int *ierr);

/* Alignment checks against the template structures: the last entry is
 * the target, entries 1..N-1 are templates whose atom files are read
 * (through `io_data`); each template's per-residue representative atom
 * becomes its CA. *rows receives the number of table rows written to the
 * log. CHECK_STRUCTURES superposes every pair of templates t1 < t2 (t2
 * onto t1 on their aligned CA atoms, order (1,2), (1,3), ..., (2,3), ...)
 * and lists the aligned CA pairs farther apart than `cutoff` (angstroms);
 * it leaves the templates moved, every template t > 1 last onto t - 1, and
 * with one template writes no table. CHECK_SEQSTRUC lists, for every two
 * consecutive target residues of one chain, the templates whose aligned
 * residues have their CA atoms farther apart than `cutoff`; nothing moves.
 * The superposition warns (410) about an atom name twice in one residue and
 * goes on. Failures, with no table: 335 (no positions), 336 (fewer than two
 * entries), the template readers' messages, 282 (a template without
 * structure). */
TRV_API void trv_alignment_check_structures(void *alignment, void *io_data, void *libraries, float cutoff,
                                            int *rows, int *ierr);
TRV_API void trv_alignment_check_seqstruc(void *alignment, void *io_data, void *libraries, float cutoff, int *rows,
                                          int *ierr);

/* Compares the alignment of two sequences (entries 1 and 2) with a
 * reference alignment of the same sequences and reports to the log, for
 * all residues, the core residues of the reference (runs of at least 3
 * positions where both have residues) and the rest: the reference's pairs,
 * the shifts of the partners (0..9, 10 or more), and the pairs only one of
 * the two alignments makes. *result: the percentage of the reference's
 * pairs reproduced exactly (0 on failure). Failures: 587 (no entries or
 * positions in either), 352 (different entry counts), 351 and 350 (residue
 * counts or types of an entry differ). Both with the same entry count other
 * than 2 give warning 315: with more entries, entries 1 and 2 are compared;
 * with one, the report holds zeros and *result is 0. */
TRV_API void trv_alignment_compare_with(void *alignment, void *reference, float *result, int *ierr);

/* Consensus alignment: realigns block 2 (entries align_block+1..N) with
 * block 1 (entries 1..align_block, blocks of equal size) by a vote among
 * 32 pairwise alignments in ALIGNMENT mode (entry k against entry
 * align_block+k) over "$(LIB)/as1.sim.mat" and "$(LIB)/gonnet.sim.mat"
 * and the gap grid introduction -600 -400 -200 0 by extension -600 -400
 * -200 -50, then aligns the blocks on the fraction of runs that matched
 * each pair of positions with gap_penalties_1d. The alignment's per-
 * position accuracy receives that fraction (0.0 at gaps).
 * read_weights/write_weights make every run read its position-position
 * scores from input_weights_file (sense weights_type, SIMILAR or
 * DISTANCE) or write them to output_weights_file (which ends with the
 * last run's). profile_weight and sequence_weighting have no effect in
 * that mode. Failures are not rolled back: 587 no entries or no
 * positions (nothing changed), 235 align_block outside 1..N-1 or blocks
 * of different sizes (nothing changed), the matrix and score readers'
 * messages (the blocks stay as the last run compacted them), 247. */
TRV_API void trv_alignment_consensus(void *alignment, void *libraries, int align_block, const float *gap_penalties_1d,
                                     int read_weights, int write_weights, int sequence_weighting,
                                     const char *input_weights_file, const char *output_weights_file,
                                     const char *weights_type, float profile_weight, int *ierr);

/* ID_TABLE: logs the table of every pair of entries (residue counts on
 * the diagonal, identical residues above it, percent identity relative to
 * the shorter sequence below it) and writes matrix_file, the percent
 * differences (100 - identity, 0 on the diagonal) labelled with the first
 * 6 characters of each code, "@" and the resolution (at most 9.9, "%3.1f").
 * Failures: 587 no entries or no positions (no log, no file), the file
 * layer's when matrix_file cannot be written (after the log). */
TRV_API void trv_id_table(void *alignment, const char *matrix_file, int *ierr);

/* SEQCOMP: the mean score of the residue-residue similarity matrix
 * `rr_file` over the aligned positions of every pair of entries (a
 * position counting when it holds at most allowed_gaps gaps, a gap scored
 * as the gap type), logged and written to matrix_file (N as "%4d", then
 * per entry its label, the first 6 characters of the code, "@" and the
 * resolution without blanks, right-justified in 10 columns, and the scores
 * as "%8.2f"); the standard deviation of the pair scores at every position
 * written to variability_file (position, deviation, pairs counted) and set,
 * times 0.1, as the B-factor of the atoms of the model residue of entry 1
 * there. Failures: 582 a model without atoms, the matrix reader's
 * messages, 384 a distance matrix and 932 a gap type outside the matrix
 * (nothing written), the file layer's, and
 * 384 a residue of entry 1 beyond the model (B-factors of earlier
 * positions stay set). */
TRV_API void trv_compare_sequences(void *alignment, void *model, void *libraries, const char *rr_file,
                                   const char *matrix_file, const char *variability_file, int allowed_gaps,
                                   int *ierr);

/* Segment matching: entries 1..align_block (block 1) own segments that
 * the last entry marks (every run of columns where it has a residue);
 * every placement of the segments on entries align_block+1..N-1 (block 2)
 * with at least loops[s-1] columns before segment s (loops[nseg] after the
 * last), starts shifted by shifts[2s-2]..shifts[2s-1] from the segment's
 * own column, for every growth choice of the segment ends
 * (n_growth/c_growth pairs: changes of the first and last column), is
 * scored by the mean similarity of `rr_file` over the block pairs; those
 * scoring at least `cutoff` are written as root + file_code (".P"/".A"
 * for a code holding DEFAULT) + number + "0000" + ".pap" / pir_extension.
 * The score histogram of the last growth choice goes to
 * distribution_file (1000 lines). The alignment is unchanged except for
 * a raised position capacity. Failures: the matrix reader's, 362 not a
 * similarity matrix, 363 nloops != nshifts/2 + 1, 364 and 365 growth
 * counts other than nshifts, 223 nshifts != 2 nseg or names longer than
 * 600 characters, 932 a gap type outside the matrix, 944 inputs outside
 * the command's domain (block 1 outside 1..N-1, report_interval < 1, a
 * last entry without residues, a negative loop, growth that empties a
 * segment or moves it outside the columns), all before anything is
 * written; the file layer's. */
TRV_API void trv_segment_matching(void *alignment, void *libraries, const char *rr_file,
                                  const char *distribution_file, int align_block, const int *loops, int nloops,
                                  const int *shifts, int nshifts, const int *n_growth, int nn_growth,
                                  const int *c_growth, int nc_growth, float cutoff, int report_interval,
                                  const char *root, const char *file_code, const char *pir_extension, int *ierr);

/* Tree-based multiple alignment (talign) of the alignment's entries by
 * dynamic programming over a position-position dissimilarity that sums six
 * weighted features (residue types or profiles, distances after
 * superposition, accessibility, secondary structure, local distances, an
 * external matrix): two blocks (alignment_type PAIRWISE), along a guide
 * tree (TREE) or entry after entry (PROGRESSIVE). rr_matrix_kind
 * "GENERALIZED" takes a 5760-class residue matrix, any other word 21
 * classes. gap_penalties_1d: opening, extension; gap_penalties_2d: g1..g8
 * of the structure-dependent gap function (used with gap_function odd);
 * gap_penalties_3d: opening and extension of the structure alignment of
 * feature 2; feature_weights: six values; fix_offsets: five values chosen
 * by a last entry coded "_fix_pos". edit_file_ext holds two texts of
 * edit_file_ext_width characters each: the atom-file extension to replace
 * and its replacement, for the fitted structures. matrix_offset_3d is
 * taken as an int and converted; break_break_bonus is a float. Truth
 * values are true when odd. alignment_score and quality_score receive the
 * merging's DP score and the quality score (0 when not computed); *ierr
 * is cleared first. The alignment is rewritten in place (its structures
 * superposed with fit or fit_on_first); it keeps what the command changed
 * also after a failure, and a "_fix_pos" entry is no longer counted.
 * Failures: 587 no entries, 308, 661-663 option words, 391/400 weights,
 * 316 off_diagonal not above overhang, 711 QUALITY without a structure,
 * 984 a tree_distance_file not of nseq x nseq values, 491 a feature-6
 * file of other counts, and those of the readers, the DP and the fit. */
TRV_API void trv_talign(void *alignment, void *io_data, void *libraries, const char *rr_matrix_kind, int no_ter,
                        int overhang, int off_diagonal, float matrix_offset, const float *gap_penalties_1d,
                        const float *gap_penalties_2d, const float *gap_penalties_3d, const float *feature_weights,
                        float rms_cutoff, int fit, int accessibility_type, int fit_on_first, int gap_function,
                        int align_block, int max_gap_length, const char *align_what, int read_weights,
                        int write_weights, const char *input_weights_file, const char *output_weights_file,
                        int weigh_sequences, float pseudo_count_weight, const float *fix_offsets,
                        int scale_by_residue_matrix, const char *comparison_type, const char *matrix_comparison,
                        const char *alignment_type, const char *edit_file_ext, int edit_file_ext_width,
                        const char *weights_type, float *alignment_score, int similarity_mode,
                        const char *background_file, const char *tree_distance_file,
                        const char *tree_dendrogram_file, float pssm_lambda, int length_overhang,
                        float length_overhang_factor, int length_overhang_min_diff, int local_alignment,
                        int improve_alignment, const char *fit_atoms, const char *output, int write_whole_pdb,
                        int current_directory, int write_fit, int fit_pdbnam, const char *rr_file, int n_subopt,
                        float subopt_offset, int align3d_trf, int normalize_pp_scores, float gap_gap_score,
                        float gap_residue_score, float *quality_score, int window_half_width,
                        int matrix_offset_3d, float break_break_bonus, int *ierr);

TRV_END_C

#endif
