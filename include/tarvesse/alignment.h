/* The alignment family: looking inside an alignment (trv_alignment_new)
 * entry by entry, changing single entries, and reading, writing, editing
 * and appending whole entries.
 *
 * Index bases: entries are 0-based, except `iseq` of the residue-type and
 * gap functions, which is 1-based beside a 0-based residue `ires`.
 * Iterator positions and residues are 1-based; 0 starts a walk and -1 ends
 * it. The entry getters, the comment functions,
 * trv_alnsequence_check_model, trv_alnsequence_has_structure,
 * trv_alnstructure_invalidate and the structure reads refuse an index
 * outside the storage of the entries or comment lines (message 214 in the
 * error record, *ierr 1 where there is one; NULL, 0 or nothing changed).
 * The iterators do not check their positions: pass valid ones. The
 * residue-type and gap functions refuse an entry or residue outside the
 * alignment likewise (214, nothing changed); a negative gap count ends the
 * process.
 * Strings given as NULL read as "". Files are handles that the caller
 * opened (trv_file_open) in the right mode. Lists of texts are blocks of
 * count x width characters, blank-padded, without terminators. */
#ifndef TARVESSE_ALIGNMENT_H
#define TARVESSE_ALIGNMENT_H

#include <tarvesse/export.h>
#include <tarvesse/file.h>

TRV_BEGIN_C

/* Addresses of the sequence, structure and alnsequence record of entry i;
 * valid until the alignment grows or is freed. */
TRV_API void *trv_alignment_sequence_get(void *alignment, int i);
TRV_API void *trv_alignment_structure_get(void *alignment, int i);
TRV_API void *trv_alignment_alnsequence_get(void *alignment, int i);

/* Comment line k (0-based) without trailing blanks; free with g_free. */
TRV_API char *trv_alignment_comment_get(void *alignment, int k);
/* Sets comment line k, cut to 80 characters. */
TRV_API void trv_alignment_comment_set(void *alignment, int k, const char *text);
/* Sets the number of comment lines; a number above the capacity grows it
 * to the largest of n, 10 and twice the capacity, keeping the lines. */
TRV_API void trv_alignment_ncomment_set(void *alignment, int n);
/* The entry whose code is exactly `code` (case counts), or -1. */
TRV_API int trv_alignment_find_code(void *alignment, const char *code);

/* Residue ires of entry iseq becomes type restyp: irestyp and the
 * one-letter character ("." for a type outside the table). */
TRV_API void trv_alnresidue_type_set(void *alignment, int ires, int iseq, int restyp, void *libraries);
/* Inserts ngap gap positions after the first ires residues of entry iseq
 * (0: before the first), reusing the entry's trailing gaps; nothing for
 * ires equal to the residue count. Other entries do not move. */
TRV_API void trv_alnresidue_add_gaps(void *alignment, int ires, int iseq, int ngap);
/* Removes ngap gap positions after the first ires residues of entry iseq
 * when all of them are gaps of that entry (else nothing); the alignment
 * then ends at the last residue of the entry that ends last. */
TRV_API void trv_alnresidue_remove_gaps(void *alignment, int ires, int iseq, int ngap);

/* Compares the model's residues with entry i: a different count fails
 * (message 340, *ierr 1); differing residues are reported (339). */
TRV_API void trv_alnsequence_check_model(void *alignment, int i, void *model, void *libraries, int *ierr);
/* Non-zero when entry i's protein type contains "structure" (any case). */
TRV_API int trv_alnsequence_has_structure(void *alignment, int i);

/* Writes a structure's atoms (`coordinates`, the trv_coordinates of an
 * entry's structure) with the entry's `sequence` as PDB records. Atoms
 * whose arrays are gone (after a failed read) are refused with 582. */
TRV_API void trv_alnstructure_write(void *coordinates, void *sequence, trv_file *fh, void *libraries, int *ierr);
/* Forgets entry i's structure: the next read reads its atom file again. */
TRV_API void trv_alnstructure_invalidate(void *alignment, int i);

/* Walks the insertions of the last entry (its residues where every other
 * entry has a gap) after position pos, widened by `widening` residues on
 * each side, of shortest..longest residues. Returns the new position, also
 * stored in *next_pos, with the residue range; -1 and 0, 0 at the end. */
TRV_API int trv_alignment_next_insert(void *alignment, int pos, int *next_pos, int *res_start, int *res_end,
                                      int shortest, int longest, int widening);
/* Walks the deletions of the last entry likewise: the residues from
 * widening - 1 before the gap to widening - 1 after it. */
TRV_API int trv_alignment_next_delete(void *alignment, int pos, int *next_pos, int *res_start, int *res_end,
                                      int widening);
/* Deletes the listed entries (0-based; others ignored, repeats harmless);
 * later entries move down with their structures. */
TRV_API void trv_alnsequence_del(void *alignment, const int *indices, int n);

/* Reads the entries `codes` (ncodes texts of code_width characters) from
 * fh in `format` (PIR FASTA INSIGHT PAP PSS), the block formats taking
 * their structures from `atom_files`. remove_gaps non-zero drops positions
 * that are gaps in every entry; `alternate` lets modified residues match
 * their parents in residue ranges. *end_of_file: non-zero when the entry
 * reader reached the end of the file. */
TRV_API void trv_alignment_read(void *alignment, void *io_data, void *libraries, const char *codes, int code_width,
                                int ncodes, const char *atom_files, int atom_file_width, int natom_files,
                                trv_file *fh, int remove_gaps, const char *format, int *end_of_file, int alternate,
                                int *ierr);
/* Appends the next entry of fh (PIR or FASTA), whatever its code. */
TRV_API void trv_alignment_read_one(void *alignment, trv_file *fh, void *io_data, void *libraries, int remove_gaps,
                                    const char *format, int alternate, int *end_of_file, int *ierr);
/* Writes the alignment in `format` (PIR FASTA QUANTA INSIGHT PAP) with the
 * feature rows `features` for PAP and INSIGHT; `block_size` entries per
 * conservation block when `block` is non-zero. No entries: 584. */
TRV_API void trv_alignment_write(void *alignment, void *libraries, trv_file *fh, const char *format,
                                 const char *features, int block_size, int block, int *ierr);
/* Removes every entry; the entry records stay for reuse. */
TRV_API void trv_alignment_clear(void *alignment);
/* Removes the overhangs of the edited entries (codes, "all", "last")
 * beyond the base entries (codes, "all", "rest"), keeping `overhang`
 * residues, where at least `min_base` base entries have residues; with
 * `by_chain` non-zero chain by chain. *result: a new array (g_free) of
 * *nresult values, pairs of removed residue counts; NULL on failure. */
TRV_API void trv_alignment_edit(void *alignment, void *io_data, void *libraries, int overhang, const char *edited,
                                int edited_width, int nedited, const char *base, int base_width, int nbase,
                                int min_base, int by_chain, int **result, int *nresult, int *ierr);
/* Appends the model's residues and atoms as a structure entry; a blank
 * code takes the atom-file name. */
TRV_API void trv_alignment_append_model(void *alignment, void *model, void *libraries, const char *atom_file,
                                        const char *code);
/* Appends an entry from one-letter codes ("-" gap, "/" chain break); with
 * single_chain_blank non-zero a single chain gets a blank identifier. */
TRV_API void trv_alignment_append_sequence(void *alignment, const char *text, int single_chain_blank,
                                           void *libraries, int *ierr);
/* As trv_alignment_append_sequence; with no_break_column non-zero chain
 * breaks take no alignment position. */
TRV_API void trv_alignment_append_sequence2(void *alignment, const char *text, int single_chain_blank,
                                            int no_break_column, void *libraries, int *ierr);
/* Copies entry i's predicted secondary structure to the other entries. */
TRV_API void trv_transfer_res_prop(void *alignment, int i);

/* Reads entry i's structure from its atom file, searched for in the
 * atom-file directories of `io_data`. A structure already read for the
 * same entry header and atom file is kept, as is one the caller supplied
 * (trv_alnstructure_read_pdb, trv_alignment_append_model); after
 * trv_alnstructure_invalidate the file is read again. A sequence entry
 * reads nothing. Residues that do not match the entry: 288, *ierr 1, and
 * the structure's atoms are released (trv_alnstructure_write refuses
 * them). The coordinates count as changed after every read, a failed one
 * included. */
TRV_API void trv_alnstructure_read(void *alignment, int i, void *io_data, void *libraries, int *ierr);
/* Reads entry i's structure from fh, opened for reading (PDB, or mmCIF by
 * the file name), as trv_alnstructure_read does from the atom file; the
 * structure then counts as supplied by the caller. */
TRV_API void trv_alnstructure_read_pdb(trv_file *fh, void *alignment, int i, void *io_data, void *libraries,
                                       int *ierr);

/* Writes to the log a description of every entry: its cysteines and net
 * charge, and for a template (its structure read from the atom file as
 * trv_alnstructure_read does) its disulfide bridges, peptide bonds far
 * from trans and chain breaks. An alignment without entries or positions,
 * or a template that cannot be read: the message, *ierr 1. */
TRV_API void trv_alignment_describe(void *alignment, void *io_data, void *libraries, int *ierr);

TRV_END_C

#endif
