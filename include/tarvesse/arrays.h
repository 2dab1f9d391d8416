/* In-place access to the array members of the library's records.
 *
 * Every array member of a record is held through an array descriptor: a
 * small structure inside the record, followed directly by one
 * trv_array_dim per dimension. The accessors below take the address of that
 * descriptor and read, write or locate one element, or give the address of
 * the first element so that bulk data can be walked without copying.
 *
 * Indices are 0-based: C index i addresses the element whose inside index
 * is i + 1, at base + (i + 1 - lower) * stride per dimension (strides are in
 * bytes). Nothing is checked: the caller keeps indices in range and passes a
 * descriptor of the right element type and rank. */
#ifndef TARVESSE_ARRAYS_H
#define TARVESSE_ARRAYS_H

#include <tarvesse/export.h>
#include <stdint.h>

TRV_BEGIN_C

/* Fixed part of an array descriptor; every field is 64 bits wide. */
typedef struct trv_array_descriptor {
  void *base;         /* element whose indices all equal the lower bounds; NULL when unallocated */
  int64_t elem_len;   /* element length in bytes */
  int64_t reserved0;
  int64_t flags;      /* bit 0: allocated */
  int64_t rank;
  int64_t reserved1;
} trv_array_descriptor;

/* One per dimension, directly after the descriptor. */
typedef struct trv_array_dim {
  int64_t extent;     /* number of elements along the dimension */
  int64_t stride;     /* bytes between neighbours along the dimension */
  int64_t lower;      /* lower bound (inside index of the first element) */
} trv_array_dim;

#define TRV_ARRAY_ALLOCATED 1

TRV_API int trv_int1_get(const void *descriptor, int i);
TRV_API void trv_int1_set(void *descriptor, int i, int value);
TRV_API int *trv_int1_pt(void *descriptor);
TRV_API int64_t *trv_int641_pt(void *descriptor);
TRV_API float trv_float1_get(const void *descriptor, int i);
TRV_API void trv_float1_set(void *descriptor, int i, float value);
TRV_API float *trv_float1_pt(void *descriptor);
TRV_API double trv_double1_get(const void *descriptor, int i);
TRV_API void trv_double1_set(void *descriptor, int i, double value);
TRV_API double *trv_double1_pt(void *descriptor);
TRV_API unsigned char *trv_uchar1_pt(void *descriptor);
TRV_API int trv_int2_get(const void *descriptor, int i, int j);
TRV_API void trv_int2_set(void *descriptor, int i, int j, int value);
TRV_API float trv_float2_get(const void *descriptor, int i, int j);
TRV_API void trv_float2_set(void *descriptor, int i, int j, float value);
TRV_API double trv_double2_get(const void *descriptor, int i, int j);
TRV_API void trv_double2_set(void *descriptor, int i, int j, double value);
TRV_API int trv_int3_get(const void *descriptor, int i, int j, int k);
TRV_API void trv_int3_set(void *descriptor, int i, int j, int k, int value);
TRV_API float trv_float3_get(const void *descriptor, int i, int j, int k);
TRV_API void trv_float3_set(void *descriptor, int i, int j, int k, float value);
TRV_API float *trv_float3_pt(void *descriptor);
/* Gives the 3-D real array the bounds 1..extent1, 1..extent2, 1..extent3;
 * bit 0 of keep retains the overlapping contents, new elements are 0. An
 * extent below 1 or a failed allocation ends the run (message 215). */
TRV_API void trv_float3_dimension(void *descriptor, int extent1, int extent2, int extent3, int keep);

TRV_END_C

#endif
