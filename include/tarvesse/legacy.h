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

TRV_END_C

#endif
