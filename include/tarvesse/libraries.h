/* The libraries family: the residue and atom libraries and the random-number
 * generator whose state each libraries record holds. Two records given the
 * same seed give the same numbers. */
#ifndef TARVESSE_LIBRARIES_H
#define TARVESSE_LIBRARIES_H

#include <tarvesse/export.h>
#include <tarvesse/file.h>

TRV_BEGIN_C

/* Reads the residue-type library from the open file `fh` (not closed). */
TRV_API void trv_read_restyp_lib(void *libraries, trv_file *fh, int *ierr);
/* Reads the residue-type library from the open file `fh` (not closed), then
 * the residue groups, fragment, dihedral, radii, main-chain class and
 * residue-residue libraries named in libs.lib. Stops at the first failure
 * (*ierr 1), keeping the tables read until then. */
TRV_API void trv_libraries_read_libs(void *libraries, trv_file *fh, int *ierr);

/* The seed word of the generator. */
TRV_API int trv_libraries_rand_seed_get(void *libraries);
/* Stores the seed, then draws and discards 200 numbers. A negative seed
 * restarts the stream; a positive one restarts only a generator that has
 * never drawn. */
TRV_API void trv_libraries_rand_seed_set(void *libraries, int seed);
/* A uniform number in [0, 1). */
TRV_API float trv_random_number(void *libraries);
/* A uniform integer in low..high. Bounds with low above high are refused:
 * the result is 0, the error record holds the reason and nothing is drawn. */
TRV_API int trv_random_integer(void *libraries, int low, int high);
/* Draws and discards 50 * n numbers (none when n <= 0). */
TRV_API void trv_random_perturb(void *libraries, int n);

TRV_END_C

#endif
