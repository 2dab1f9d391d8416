/* The sequence, chain and atom family: chain identifiers and ranges of a
 * sequence part (of a model or an alignment entry; layout trv_sequence in
 * <tarvesse/records.h>), finding, filtering, writing and joining chains,
 * atom names and CHARMM atom types, and the disulfide search of a template
 * structure.
 *
 * Chain and residue indices are 0-based unless said otherwise; only
 * trv_sequence_find_chain answers 1-based. Functions without `ierr` do not
 * check their indices: they must be in range. Strings returned are new,
 * without trailing blanks; free them with g_free. */
#ifndef TARVESSE_SEQUENCE_H
#define TARVESSE_SEQUENCE_H

#include <tarvesse/export.h>
#include <tarvesse/file.h>

TRV_BEGIN_C

/* The identifier of chain `chain` (20 characters); the setter marks the
 * sequence changed (nchange), then stores it blank-padded or cut. A chain
 * outside the storage: message 214 in the error record, NULL, nothing
 * stored. */
TRV_API char *trv_sequence_segid_get(void *sequence, int chain);
TRV_API void trv_sequence_segid_set(void *sequence, int chain, const char *id);
/* Marks what is derived from the sequence out of date (nchange + 1). */
TRV_API void trv_sequence_mark_dirty(void *sequence);
/* The 0-based chain that holds 0-based residue `residue`. */
TRV_API int trv_sequence_chain_for_res(void *sequence, int residue);
/* The 1-based number of the first chain named `id` (trailing blanks
 * ignored); 0 when none. The text comes first. */
TRV_API int trv_sequence_find_chain(const char *id, void *sequence);
/* The start (which 0) or end (1) of the residue range as "residue:chain"
 * ("12A:B", "12:" without a chain). The setter splits a text at its first
 * ":" (a "$" ends the residue part) and does not mark the sequence
 * changed. Another `which`: message 214, NULL, nothing stored. */
TRV_API char *trv_sequence_rng_get(void *sequence, int which);
TRV_API void trv_sequence_rng_set(void *sequence, int which, const char *text);

/* Non-zero when chain `chain` passes the filters: its protein type is a
 * word of `type_words` (or they hold "structure"), an X-ray chain
 * ("structureX") has a positive resolution at most `resolution_limit` (any
 * with a limit of 9 or more), and its extent (one non-standard residue cut
 * at each end with `trim_ends`) is at least `shortest_chain` long, with at
 * most `most_nonstandard` non-standard and at least `fewest_standard`
 * standard residues. */
TRV_API int trv_chain_filter(void *sequence, int chain, const char *type_words, float resolution_limit,
                             int shortest_chain, int most_nonstandard, int trim_ends, int fewest_standard);
/* Writes chain `chain` of the model (its sequence part and its coordinates
 * part) into the open file `fh` as one alignment entry in `format` ("PIR"
 * or "FASTA") with the code given. In PIR the entry also carries the
 * atom-file name, the residue numbers and chain identifiers of the chain's
 * ends and `text` before it. With trim_ends, one non-standard residue is
 * cut at each end. */
TRV_API void trv_chain_write(void *sequence, void *coordinates, int chain, trv_file *fh, const char *atom_file,
                             const char *code, const char *text, const char *format, int trim_ends,
                             void *libraries, int *ierr);
/* The atom-file name and the entry code of chain `chain` of the structure
 * read from `filename`, through the two out-pointers (new strings). */
TRV_API void trv_chain_atom_file_and_code(void *sequence, int chain, const char *filename, char **atom_file,
                                          char **code);
/* Joins chains indx1 < indx2: chain indx1 runs on to the end of indx2 and
 * the chains between them and indx2 itself disappear. Indices outside the
 * chains, or indx1 >= indx2, change nothing and leave message 214 in the
 * error record. */
TRV_API void trv_chain_join(void *sequence, int indx1, int indx2);

/* Non-zero when the atom name is that of a hydrogen ("HA", "1HB"). */
TRV_API int trv_atom_is_hydrogen(const char *atom_name);
/* The name of CHARMM atom type `type` (0-based); 214 and NULL outside the
 * atom types. */
TRV_API char *trv_atom_name_from_type(int type, void *libraries, int *ierr);
/* The 0-based CHARMM atom type of a name; 231 when there is none. */
TRV_API int trv_atom_type_from_name(const char *name, void *libraries, int *ierr);

/* The disulfide search of a template structure (layout trv_structure): the
 * first *count entries of its `idsta1` are candidate atoms (1-based, 0 for
 * none); every pair of list positions whose atoms lie closer than 2.5
 * Angstrom is returned as two 1-based positions in a new array *pairs of
 * 2 * *npairs values (NULL when there is none). A candidate above the atom
 * count gives 299. */
TRV_API void trv_find_ss(int **pairs, int *npairs, void *structure, const int *count, int *ierr);

TRV_END_C

#endif
