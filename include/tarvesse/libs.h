/* Library directory, job name and the other paths of the installation, as
 * kept for the C layer. */
#ifndef TARVESSE_LIBS_H
#define TARVESSE_LIBS_H

#include <tarvesse/export.h>

TRV_BEGIN_C

/* The library directory ("/"-terminated), not a copy; NULL before start-up. */
TRV_API const char *trv_libdir_get(void);
/* Replaces the job name by a copy of `name`. */
TRV_API void trv_jobname_set(const char *name);
/* The job name, not a copy; "(stdin)" when none was set. */
TRV_API const char *trv_jobname_get(void);
/* The GA341 surface and pair potential paths, not copies (NULL before
 * start-up). */
TRV_API void trv_ga341libs_get(char **surflib, char **pairlib);
/* New strings: the bin directory and the init file with "${LIB}", "${JOB}"
 * and environment references expanded; the include directory; the
 * dynamic-library directory followed by "/" and the executable type. */
TRV_API char *trv_bindir_get(void);
TRV_API char *trv_inifil_get(void);
TRV_API char *trv_incdir_get(void);
TRV_API char *trv_dynlibdir_get(void);
/* Always 0. */
TRV_API int trv_debug_get(void);
/* Sets the installation directory (environment variable ROZOVEDAVO10v6);
 * it takes effect on a start-up that has not run yet. */
TRV_API void trv_install_dir_set(const char *dir);

TRV_END_C

#endif
