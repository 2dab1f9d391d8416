/* Little-endian serialisation of 32-bit integers, 32-bit and 64-bit reals
 * over file handles (real files and stream handles alike), whatever the
 * host's byte order.
 *
 * Each function writes or reads `count` elements as one whole buffer and
 * returns 1 on success, 0 on failure with *ierr set (a short read is
 * reported as "Unexpected end of file while trying to read buffer of size
 * %ld"; on failure a read array is not converted). trv_serialize_setup
 * probes the host once and is run by start-up. */
#ifndef TARVESSE_SERIALIZE_H
#define TARVESSE_SERIALIZE_H

#include <tarvesse/export.h>
#include <tarvesse/file.h>
#include <stdint.h>

TRV_BEGIN_C

TRV_API void trv_serialize_setup(void);

TRV_API int trv_serialize_int(trv_file *fh, const int32_t *values, gsize count, int *ierr);
TRV_API int trv_serialize_float(trv_file *fh, const float *values, gsize count, int *ierr);
TRV_API int trv_serialize_double(trv_file *fh, const double *values, gsize count, int *ierr);

TRV_API int trv_unserialize_int(trv_file *fh, int32_t *values, gsize count, int *ierr);
TRV_API int trv_unserialize_float(trv_file *fh, float *values, gsize count, int *ierr);
TRV_API int trv_unserialize_double(trv_file *fh, double *values, gsize count, int *ierr);

/* The random-number states of a `libraries` record (a `libraries` handle):
 * 158 32-bit integers, 632 bytes, no header. Return 1 on success, 0 at the
 * first failure; on a failed read the members not yet read keep their
 * values. */
TRV_API int trv_libraries_serialize(trv_file *fh, void *libs, int *ierr);
TRV_API int trv_libraries_unserialize(trv_file *fh, void *libs, int *ierr);

TRV_END_C

#endif
