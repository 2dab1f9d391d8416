/* Library directory and job name, as kept for the C layer. */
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

TRV_END_C

#endif
