/* The legacy family: commands with the argument conventions of the older
 * command language (file codes looked up in the atom-file directories,
 * residue ranges as blocks of fixed-length texts). */
#ifndef TARVESSE_LEGACY_H
#define TARVESSE_LEGACY_H

#include <tarvesse/export.h>

TRV_BEGIN_C

/* Reads a model from the atom file of `code`, found in the directories of
 * `io_data` (with the usual extensions and compressed forms), in the
 * format `file_format` ("PDB", "MMCIF", "PDB_OR_MMCIF", ...). `range`
 * holds two texts of `range_length` characters each, the first and the
 * last residue identifier ("FIRST:@", "LAST:", "10:A"). *ierr is 0 on
 * success, 4 when no atom lay in the range, 1 on failure. */
TRV_API void trv_top_read_model2(void *model, void *io_data, void *libraries, const char *code,
                                 const char *file_format, const char *range, int range_length, int *ierr);

/* Reads the parameter file `file` (opened for reading, closed afterwards):
 * its parameter sections into `parameters`, a parameters record (the
 * `parameters` member of a libraries record), and its MODE rows into the
 * group restraints `group_restraints`, whose atom classes name them; atom
 * types are those of `libraries`. *ierr is 0 on success, 1 on failure (the
 * error record says why); what was read before a failing line stays. */
TRV_API void trv_top_read_parameters(void *parameters, void *group_restraints, void *libraries, const char *file,
                                     int *ierr);

/* --- numbered units 30 to 89 ---
 * A unit names a text file connected by trv_top_open. Reads go on from the
 * last read; every record written goes to the end of the file. */

/* Connects `unit` to the file `dir`/`file` (blank dir: `file` alone) for
 * reading and appending; a missing file is created, an existing one kept.
 * The word OLD in `status` requires the file to exist, NEW requires it not
 * to (any case); `access` is only reported. *nlines is the file's number of
 * lines; the next read returns its first line. */
TRV_API void trv_top_open(int unit, const char *file, const char *dir, const char *status, const char *access,
                          int *nlines, int *ierr);
/* The next line of the unit, without trailing blanks and cut to 150
 * characters, as a new text (free with g_free); NULL on failure, which
 * includes reading past the end of the file. */
TRV_API void trv_top_read(int unit, char **line, int *ierr);
/* Writes one record: the n texts of `length` characters each in `strings`,
 * each without its leading and trailing blanks, separated by one blank. A
 * record holds at most 999 texts; further texts continue on new records.
 * n = 0 writes an empty record. */
TRV_API void trv_top_write(int unit, const char *strings, int length, int n, int *ierr);
/* Closes the unit; nothing happens for a unit that is not connected. */
TRV_API void trv_top_close(int unit);

/* --- run control --- */

/* Ends the process normally (status 0), as trv_end does. */
TRV_API void trv_top_stop(void);
/* Nothing when status < level; otherwise writes the status and the level
 * at error level and ends the process with status 1. */
TRV_API void trv_top_error(int status, int level);
/* Closes the model's trace file, if any (*ierr 1 when that fails), and
 * opens `dir`/`file` for writing as its new trace file. */
TRV_API void trv_top_switch_trace(void *model, const char *file, const char *dir, int *ierr);

/* Schedules. `scale` holds one factor per physical restraint group (n of
 * them; another length fails with message 683 before anything changes);
 * every step's factors are multiplied by it.
 * trv_top_read_schedule reads the schedule file `file` into the model's
 * schedule (the current step stays). */
TRV_API void trv_top_read_schedule(void *model, const char *file, const float *scale, int n, int *ierr);
/* Writes the model's schedule to `dir`/`file`. High bounds wider than five
 * digits are written as "*****" and do not read back. */
TRV_API void trv_top_write_schedule(void *model, const char *file, const char *dir, int *ierr);
/* Builds the model's schedule from section `section` (1-based) of the
 * schedule library (SCHED_LIB), cut to the model's number of residues. The
 * model must have atoms (582). `range` (two ints) becomes the residue-span
 * range of the model's restraints. On success the current step is clamped
 * into 1..nstep. */
TRV_API void trv_top_make_schedule(void *model, int section, const int *range, const float *scale, int n,
                                   int *ierr);

/* Runs one optimisation of the atoms `atoms` (n 1-based atom numbers)
 * with a temporary optimizer, freed again on every path: `method` 1 runs
 * conjugate gradients (trv_cg_optimize, `min_atom_shift`), 3 molecular
 * dynamics (trv_md_optimize, `temperature`, `md_time_step`,
 * `cap_atom_shift`, `equilibrate`, `init_velocities`, `md_return`, with
 * guide factor, guide time and friction 0); any other method fails with
 * message 201 and creates nothing. Both write one trace line every
 * `trace_interval` steps (none below 1) to the model's trace file.
 * `max_iterations`, `range` and `output` as in trv_cg_optimize. *result
 * receives the run's code: 0, 1 after a failure, or the engine's flag;
 * *ierr is 0 or that code. */
TRV_API void trv_top_optimize(void *model, void *energy_data, void *libraries, int max_iterations, int method,
                              float min_atom_shift, float temperature, float md_time_step, float cap_atom_shift,
                              const int *atoms, int n, int equilibrate, int init_velocities, int trace_interval,
                              const int *range, const char *md_return, const char *output, int *result, int *ierr);

/* Reads the alignment file `file` (opened for reading and closed again)
 * into `alignment`: the entries named by `codes`, a block of `ncodes` texts
 * of `code_length` characters each ("all" reads every entry, "@oNe@" the
 * next one), in the format `alignment_format` ("PIR", "FASTA", "PAP",
 * "INSIGHT", "PSS"). The block
 * `atom_files` (`natom_files` texts of `atom_file_length` characters) names
 * the atom files of the block formats. With `remove_gaps` non-zero,
 * positions where every entry has a gap are removed. *end_of_file is 1 when
 * the reader reached the end of the file. *ierr is 0 on success, 1 on
 * failure. */
TRV_API void trv_top_read_alignment2(void *alignment, void *io_data, void *libraries, const char *file,
                                     const char *codes, int code_length, int ncodes, const char *atom_files,
                                     int atom_file_length, int natom_files, int remove_gaps,
                                     const char *alignment_format, int *end_of_file, int *ierr);

/* Writes the whole model to the file `file` (opened with mode "w") in the
 * formats of `file_format` ("PDB", "GRASP", "CHARMM", "UHBD"; "ALL" for
 * every one). `no_ter` non-zero writes no TER records in PDB output.
 * A model without atoms is refused before the file is opened. *ierr is 0
 * on success, 1 on failure. */
TRV_API void trv_top_write_model2(void *model, void *libraries, const char *file, const char *file_format,
                                  int no_ter, int *ierr);

/* Writes the residue-number cross-reference report of the model to `file`
 * for the residues from the first to the last identifier of `range` (two
 * texts of `range_length` characters each, "10:A"; an identifier that
 * names no residue stands for the first or last residue). The range also
 * becomes the model's residue range. *ierr is 0 on success, 1 on failure. */
TRV_API void trv_top_write_pdb_xref(void *model, void *libraries, const char *file, const char *range,
                                    int range_length, int *ierr);

/* Expands `alignment` by a grid of model entries copied from its last
 * entry m. `range` holds five integers: first1, last1, first2, last2 and k;
 * entries m - k, m - k + 1, ... take the counter pairs (i, j), i from
 * first1 to last1 and j from first2 to last2 within it (k = -1 appends
 * after entry m, k = 0 starts by replacing it). Entry codes are entry m's
 * code, "_", then i and j in at least four digits each; atom files are
 * `root`, `extension` (".B" when it holds the word DEFAULT), i, j and
 * `suffix`. *ierr is 0 on success; 1 on failure with the alignment
 * unchanged (an empty or negative range, no entry, k below -1 or beyond
 * m - 1, codes longer than 40 characters). */
TRV_API void trv_top_expand_alignment(void *alignment, const int *range, const char *root, const char *extension,
                                      const char *suffix, int *ierr);

/* Writes every chain of `model` that passes the filters as one PIR or
 * FASTA entry (`alignment_format`) in the file "<code>.chn" of the current
 * directory, the code being the root of `atom_file` followed by the chain
 * identifier. Filters: the protein type is one of the words of
 * `structure_types` (the word "structure" admits every type); X-ray
 * structures ("structureX") need a resolution above 0 and at most
 * `max_resolution` (9.0 or more admits every resolution); the extent (the
 * chain, without a non-standard residue at either end when `chop` is
 * non-zero) has at least `min_length` residues, at least `min_standard`
 * standard ones and at most `max_nonstandard` others. Each written chain
 * is logged. *ierr is 0 on success, 1 on failure (a model without atoms,
 * a bad format, a chain identifier unfit for a file name, a file that
 * would overwrite one written for an earlier chain, a write error); files
 * of earlier chains stay. */
TRV_API void trv_make_chains(void *model, void *libraries, const char *atom_file, const char *structure_types,
                             float max_resolution, int min_length, int max_nonstandard, int chop, int min_standard,
                             const char *alignment_format, int *ierr);

/* Picks atoms of `model` by keywords, starting from the selection `atoms`
 * (n 1-based atom numbers; one outside the model fails with message 596).
 * The settings come in this order: `radius` (Angstrom; an atom at exactly
 * this distance is left out); the central atom as two texts,
 * `central_residue` and `central_atom` ("INDEX" and an atom number, or a
 * residue identifier such as "10:A" and atom names, the first listed atom
 * of that residue counting); `res_types` (STD, HET, BLK, ALL or CHARMM
 * residue names); `atom_types` (MNCH, SDCH, ALL or atom names; "O" also
 * admits "OT1"); `selection_mode` (RESIDUE: a matched atom brings in every
 * candidate atom of its residue); `slab`, five reals: the lower and upper z
 * offset from the sphere centre (inclusive) and the translation dx, dy, dz
 * of the centre; `search_type` (SPHERE: a sphere around the central atom;
 * SPHERE_SEGMENT: spheres around every atom of the segment; anything else:
 * the segment residues); `selection_status` (INITIALIZE: start from an
 * empty selection; REMOVE: matched atoms are unselected); `segment_start`
 * and `segment_end` (residue identifiers, an unknown one standing for the
 * first or last residue; the word LOOPS in `segment_start` takes the loops
 * of the last entry of `alignment`: its insertions widened by
 * `insertion_margin` on each side and kept when `min_loop_length` <=
 * length <= `max_loop_length`, and the residues around its deletions,
 * `deletion_margin`); `choose_from` (ALL: every atom is a candidate,
 * otherwise those of `atoms`). Keywords are matched as whole words in any
 * case, names as written. `alignment` may be NULL when LOOPS is not used.
 * The picked atoms come back ascending as a new list *picked (count
 * *npicked; NULL and 0 when none) after the segments of their residues are
 * logged. A model without atoms fails with message 582. */
TRV_API void trv_top_pick_atoms(void *model, void *alignment, void *libraries, const int *atoms, int n, int **picked,
                                int *npicked, float radius, const char *central_residue, const char *central_atom,
                                const char *res_types, const char *atom_types, const char *selection_mode,
                                const float *slab, const char *search_type, const char *selection_status,
                                const char *segment_start, const char *segment_end, const char *choose_from,
                                int insertion_margin, int deletion_margin, int min_loop_length, int max_loop_length,
                                int *ierr);

TRV_END_C

#endif
