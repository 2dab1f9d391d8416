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

/* Reads the alignment file `file` (opened for reading and closed again)
 * into `alignment`: the entries named by `codes`, a block of `ncodes` texts
 * of `code_length` characters each ("all" reads every entry, "@oNe@" the
 * next one), in the format `alignment_format` ("PIR", "FASTA"). The block
 * `atom_files` (`natom_files` texts of `atom_file_length` characters) names
 * the atom files of the block formats. With `remove_gaps` non-zero,
 * positions where every entry has a gap are removed. *end_of_file is 1 when
 * the reader reached the end of the file. *ierr is 0 on success, 1 on
 * failure. */
TRV_API void trv_top_read_alignment2(void *alignment, void *io_data, void *libraries, const char *file,
                                     const char *codes, int code_length, int ncodes, const char *atom_files,
                                     int atom_file_length, int natom_files, int remove_gaps,
                                     const char *alignment_format, int *end_of_file, int *ierr);

TRV_END_C

#endif
