/* HDF5 files through the file layer: creation and opening with name
 * expansion and transparent compression of the whole file, one logged
 * message for the HDF5 error stack, checked reads of whole datasets and of
 * hyperslabs, and appends to extendible one-dimensional datasets.
 *
 * Identifiers, extents and memory types are those of the HDF5 library; they
 * are declared here with their underlying C types so that this header does
 * not need <hdf5.h>: int64_t is hid_t, int is herr_t and unsigned long long
 * is hsize_t. Results are 0 (or a non-negative identifier) on success and
 * negative on failure. Apart from the two dimension messages and the
 * refusal of a null file record (message 920, which creation, opening and
 * closing give before they touch anything) the helpers log nothing; after
 * a failure the caller logs it with trv_hdf_handle_error and sets its own
 * error flag. */
#ifndef TARVESSE_HDF5_H
#define TARVESSE_HDF5_H

#include <tarvesse/export.h>
#include <tarvesse/file.h>
#include <stdint.h>

TRV_BEGIN_C

/* Logs the first entry of the HDF5 error stack (from the application
 * interface downwards) as an error of class 13 from "hdf5err", or
 * "Generic error in HDF5 library" when the stack is empty. */
TRV_API void trv_hdf_handle_error(void);

/* Creates an HDF5 file under the expanded name; a name ending in a
 * compression suffix is written to a temporary plain file and compressed at
 * trv_hdf_close. `file` is the caller's file record; it keeps the names
 * until the close. Returns the file identifier or -1. */
TRV_API int64_t trv_hdf_create(const char *name, unsigned flags, int64_t create_plist, int64_t access_plist,
                               trv_file *file);
/* Opens read-only (flags 0) or read-write (flags non-zero); a compressed
 * file is read through a temporary plain copy. Returns the file identifier
 * or -1. */
TRV_API int64_t trv_hdf_open(const char *name, unsigned flags, int64_t access_plist, trv_file *file);
/* Closes the file, then removes a temporary read copy or compresses a
 * written file into its name. The record's names are released. Returns the
 * status of the HDF5 close, or -1. */
TRV_API int trv_hdf_close(int64_t file_id, trv_file *file);

/* Extents of a dataset of the given rank. A path "/name" naming no dataset
 * gives extents 0 and success. A dataset of another rank is reported
 * ("get_dataset_1dsize", class 1) and gives -1. */
TRV_API int trv_dataset_get_ndsize(int64_t loc, const char *path, int rank, unsigned long long *dims);
/* Reads a whole dataset whose rank and extents must be the expected ones
 * (otherwise reported from "trv_dataset_read", class 1, and -1). */
TRV_API int trv_dataset_read(int64_t loc, const char *path, int rank, const unsigned long long *dims,
                             int64_t mem_type, void *buffer);
TRV_API int trv_dataset_read_int(int64_t loc, const char *path, int rank, const unsigned long long *dims,
                                 int *buffer);
TRV_API int trv_dataset_read_int64(int64_t loc, const char *path, int rank, const unsigned long long *dims,
                                   int64_t *buffer);
TRV_API int trv_dataset_read_float(int64_t loc, const char *path, int rank, const unsigned long long *dims,
                                   float *buffer);
TRV_API int trv_dataset_read_double(int64_t loc, const char *path, int rank, const unsigned long long *dims,
                                    double *buffer);
TRV_API int trv_dataset_read_char(int64_t loc, const char *path, int rank, const unsigned long long *dims,
                                  signed char *buffer);
/* Reads the block of `counts` elements starting at `offsets`. */
TRV_API int trv_dataset_read_offset(int64_t loc, const char *path, int rank, const unsigned long long *offsets,
                                    const unsigned long long *counts, int64_t mem_type, void *buffer);
/* Extends a one-dimensional extendible dataset by `count` elements, adds
 * them to *length and writes `data` into the new elements. */
TRV_API int trv_dataset_append(int64_t dataset, unsigned long long *length, unsigned long long count,
                               int64_t mem_type, const void *data);
TRV_API int trv_dataset_append_uchar(int64_t dataset, unsigned long long *length, unsigned long long count,
                                     const unsigned char *data);

TRV_END_C

#endif
