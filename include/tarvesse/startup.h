/* Start-up and end of the library, its identity, the banner and time marks.
 *
 * The embedding program calls trv_start once before anything else (a
 * command-line program calls trv_init_cmdline first) and trv_end to finish
 * the process. No record can be created before trv_start has come as far
 * as reading the start-up libraries (<tarvesse/objects.h> lists the
 * cases). */
#ifndef TARVESSE_STARTUP_H
#define TARVESSE_STARTUP_H

#include <tarvesse/export.h>

TRV_BEGIN_C

/* Starts the library: log handler, global CPU timer, environment and
 * library-path file, message library, then the start-up libraries. Sets
 * *ierr to 0, or to 1 when start-up failed (the reason is in the error
 * record; a failed first half makes every later call fail the same way). */
TRV_API void trv_start(int *ierr);
/* The first half of start-up for a command-line program with `nwords`
 * command-line words: gives new copies of the library directory (without a
 * trailing "/") and of the dynamic-library directory ("<DYNLIB>/<executable
 * type>"). Fewer than two words: writes the usage line and ends the process
 * with status 1. */
TRV_API void trv_init_cmdline(int nwords, char **libdir, char **dynlibdir, int *ierr);
/* Writes the memory report, the start and closing times and the total CPU
 * time, and ends the process with status 0. */
TRV_API void trv_end(void);

/* New strings (release with g_free). */
TRV_API char *trv_short_version_get(void);
TRV_API char *trv_long_version_get(void);
/* Static strings. */
TRV_API const char *trv_build_date_get(void);
TRV_API const char *trv_exe_type_get(void);

/* The start-up banner as a new string; trv_header_write writes it as one
 * record at output level. The embedding program keeps the written flag. */
TRV_API char *trv_header_get(void);
TRV_API void trv_header_write(void);
TRV_API int trv_header_written_get(void);
TRV_API void trv_header_written_set(int written);
TRV_API int trv_embedded_get(void);
TRV_API void trv_embedded_set(int embedded);

/* Local date and time "YYYY/MM/DD HH:MM:SS" as a new string, or "Unknown". */
TRV_API char *trv_current_time_get(void);
/* Writes the total and incremental CPU time and the start and current time
 * at output level. */
TRV_API void trv_time_mark(void);
/* A new copy of TARVESSE_DEPRECATION, or "" when it is not set. */
TRV_API char *trv_deprecation_mode_get(void);
/* Always 0. */
TRV_API int trv_harbrook_get(void);
/* Hooks with no effect. */
TRV_API void trv_top_pre(void);
TRV_API void trv_top_post(void);

TRV_END_C

#endif
