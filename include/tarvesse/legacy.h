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

TRV_END_C

#endif
