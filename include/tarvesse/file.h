/* Files: handles over real files and over the caller's file-like objects,
 * file names (expansion, transparent compression, search) and line reading.
 *
 * A handle is opened by name in one of the modes "r", "rb", "w", "wb", or
 * built over five callbacks with trv_file_open_stream. Errors of writes and
 * positioning are stored in the handle and reported by
 * trv_file_check_errors or at trv_file_close.
 *
 * Every function that takes an open handle, here and in the other families
 * (readers, writers, serialisation, HDF5), refuses NULL, which is what
 * trv_file_open gives for a file it cannot open: before it touches anything
 * it puts message 920 (ValueError) in the error record and gives its
 * failure result (*ierr 1, a result of 0 or -1). trv_file_close of NULL
 * does nothing. */
#ifndef TARVESSE_FILE_H
#define TARVESSE_FILE_H

#include <tarvesse/export.h>
#include <glib.h>

TRV_BEGIN_C

typedef struct trv_file trv_file;

/* Delivers up to `length` bytes into `buffer` and returns their number
 * (0 at the end of the input); sets *ierr non-zero on failure. */
typedef gsize (*trv_file_read_func)(gpointer data, char *buffer, gsize length, int *ierr);
/* Puts the next line into `line`, with or without its line end; leaves it
 * empty only at the end of the input. Sets *ierr non-zero on failure. */
typedef void (*trv_file_readline_func)(gpointer data, GString *line, int *ierr);
/* Accepts the whole buffer or sets *ierr non-zero. */
typedef void (*trv_file_write_func)(gpointer data, const char *buffer, gsize length, int *ierr);
/* Called once when the handle is closed; releases `data`. */
typedef void (*trv_file_close_func)(gpointer data);

/* --- handles --- */

/* A new handle, or NULL on failure (the reason is in the error record). */
TRV_API trv_file *trv_file_open(const char *name, const char *mode);
/* A new handle over the caller's callbacks; never fails. */
TRV_API trv_file *trv_file_open_stream(trv_file_read_func read, trv_file_readline_func readline,
                                       trv_file_write_func write, trv_file_close_func close, gpointer data);
/* Reports and clears a pending error: *ierr is 1 when there was one. */
TRV_API void trv_file_check_errors(trv_file *fh, int *ierr);
/* Clears a pending error without a message. */
TRV_API void trv_file_clear_errors(trv_file *fh);
/* Closes and frees the handle. *ierr is read: when it is already non-zero
 * the pending error is not checked and compressed output is not produced. */
TRV_API void trv_file_close(trv_file *fh, int *ierr);
/* 1 when exactly `size` bytes were read, else 0 with *ierr set. */
TRV_API int trv_file_read_buffer(trv_file *fh, void *buffer, gsize size, int *ierr);
/* 1 on success, else 0 with *ierr set. */
TRV_API int trv_file_write_buffer(trv_file *fh, const void *buffer, gsize length, int *ierr);
/* The rest of the file as a new NUL-terminated text (free with g_free) and
 * its length; returns 1 on success, else 0. */
TRV_API int trv_file_read_contents(trv_file *fh, char **text, gsize *length);
/* The next line, without its line end, into `line`. Returns 1 on success,
 * 0 on a read error; *end is 1 at the end of the input. */
TRV_API int trv_file_read_line(trv_file *fh, GString *line, int *end);

/* --- names --- */

/* A new text with "${LIB}", "${JOB}" and environment references expanded. */
TRV_API char *trv_file_expand(const char *name);
/* TRUE when the expanded name exists (any kind of file). */
TRV_API gboolean trv_file_exists(const char *name);
/* *exists = trv_file_exists(name) (1 or 0). */
TRV_API void trv_inquire(const char *name, int *exists);
/* TRUE when the name, or the name with a compression suffix, exists. */
TRV_API gboolean trv_file_exists_z(const char *name);
/* Removes the expanded file; *status is 0 on success, non-zero on failure. */
TRV_API void trv_file_delete(const char *name, int *status);
/* The name to open for an expanded name and mode (a temporary plain copy for
 * compressed input or output); *compressed tells which. New text or NULL. */
TRV_API char *trv_file_prep(const char *expanded_name, const char *mode, gboolean *compressed, int *ierr);
/* After a successful close: removes the temporary input copy, or compresses
 * the temporary output into the given name. */
TRV_API void trv_file_unprep(const char *given_name, const char *prepared_name, const char *mode,
                             gboolean compressed, int *ierr);

/* --- search (directory and extension lists are NULL-terminated) --- */

/* The found name as a new text, or NULL. */
TRV_API char *trv_file_exists_z_path(const char *name, char *const *dirs, char *const *exts);
/* As trv_file_exists_z_path; a miss is reported and sets *ierr. */
TRV_API char *trv_fullfn(const char *name, char *const *dirs, char *const *exts, int *ierr);
/* A structure file for a PDB code or file name, searched with the structure
 * file extensions; a miss is reported and sets *ierr. */
TRV_API char *trv_pdb_filename_get(const char *name, char *const *dirs, int *ierr);

/* --- process services --- */

/* Runs `command` through the shell, its standard output into `output_name`
 * when that is not empty. *status: 0, the exit code, 1 for a signal or when
 * the output file cannot be opened, or a negative value when the command
 * could not be run. */
TRV_API void trv_system(const char *command, const char *output_name, int *status);
/* A new text "system node release machine". */
TRV_API char *trv_uname(void);

TRV_END_C

#endif
