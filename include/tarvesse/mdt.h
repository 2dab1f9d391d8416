/* MDT tables (multi-dimensional tables indexed by the bins of library
 * features) and the MDT feature library, in storage the caller provides.
 *
 * There is no new or free: declare a trv_mdt or an mdt_library, call its
 * init before any use, its dealloc after the last (it releases what the
 * record holds, not the record), and init again before reusing it. The
 * layouts below are those the library works on; read them in place.
 *
 * Caller contract, not checked: every axis's feature number lies within
 * 1..nfeatlib of the library the table is used with, and every data item
 * listed by a library feature within 1..14. The library's own readers keep
 * both; records written in place must too. */
#ifndef TARVESSE_MDT_H
#define TARVESSE_MDT_H

#include <tarvesse/export.h>

#include <stdint.h>

TRV_BEGIN_C

/* One axis of a table. */
typedef struct mdt_feature {
  int32_t istart; /* first library bin on this axis (from 1) */
  int32_t iend;   /* last library bin on this axis */
  int32_t nbins;  /* iend - istart + 1 */
  int32_t ifeat;  /* library feature number */
  int32_t stride; /* elements between consecutive bins */
} mdt_feature;

typedef struct trv_mdt {
  int32_t nelems;        /* elements in use */
  int32_t maxelems;      /* elements allocated in bindata */
  int32_t nbinlast;      /* bins of the last axis, written by the set-up */
  int32_t nfeat;         /* axes */
  int32_t maxfeat;       /* axes allocated */
  mdt_feature *features; /* the axes; the last is the dependent feature */
  int32_t nfeatind;      /* independent axes, written by the set-up */
  int32_t readin[14];    /* 1 for each template data item the axes need */
  int32_t nprot;         /* proteins one table entry spans (1 to 3) */
  int32_t storage;       /* element type: 1 float32, 2 float64, 3 int32, 4 uint32,
                            5 int16, 6 uint16, 7 int8, 8 uint8 */
  void *bindata;         /* maxelems elements of the storage type */
} trv_mdt;

/* One bin of a library feature: lower <= x < upper. */
typedef struct mdt_bin {
  float lower;
  float upper;
  char *symb; /* printable symbol, or NULL */
} mdt_bin;

/* One library feature; an unregistered number has no name and no bins. */
typedef struct libfeature {
  int32_t *idatfil; /* template data items (1-14) the feature needs */
  int32_t iprot;    /* protein slot: 1 A, 2 B, 3 the pair, 4 and 5 further slots */
  int32_t iattr;
  int32_t idatfeat; /* per-residue template datum the bin is taken from */
  int32_t lattr;
  int32_t ndatfil;  /* entries of idatfil */
  char *name;       /* NULL for an unregistered number */
  int32_t itsymb;   /* how the bin file defined the bins, 0-3 */
  int32_t nbins;    /* bins; the last is the "undefined" bin */
  mdt_bin *bins;    /* bins 1..nbins */
} libfeature;

typedef struct mdt_library {
  int32_t nfeatlib;        /* entries: feature f is libfeatures[f - 1] */
  int32_t maxfeatlib;      /* entries allocated */
  libfeature *libfeatures;
} mdt_library;

/* An empty library / the release of all its entries. */
TRV_API void trv_mdt_library_init(mdt_library *library);
TRV_API void trv_mdt_library_dealloc(mdt_library *library);
/* An empty table (counts 0, no axes, no elements, storage type 1, data
 * flags and nprot 0) / the release of its axes and elements. */
TRV_API void trv_mdt_init(trv_mdt *mdt);
TRV_API void trv_mdt_dealloc(trv_mdt *mdt);

/* Checks each axis's bin range against the library (a start of 0 or less
 * becomes 1, an end of 0 or less the feature's bin count) and sets the
 * strides; then sets the data flags (readin) the axes need and nprot. A
 * table without axes or a range beyond the library's bins fails before any
 * flag is set. */
TRV_API void trv_mdt_setup_check(trv_mdt *mdt, const mdt_library *library, int *ierr);

/* Loads, for every entry of `alignment`, the template structures and the
 * per-residue data the table's data flags ask for: accessibility into
 * column `accessibility_column` (1..10) with `surface_type` (1 contact, 2
 * accessible surface), neighbours within `contact_distance` (side-chain
 * atoms only when `sidechain_switch` is non-zero, which is refused: 294),
 * dihedral angles. `io_data` holds the structure reading switches;
 * *count gets the number of usable entries. */
TRV_API void trv_mdt_getdata(const trv_mdt *mdt, int *count, void *alignment, float contact_distance,
                             int sidechain_switch, int surface_type, int accessibility_column, void *io_data,
                             void *libraries, int *ierr);

/* The residue-type, dihedral-class and main-chain-class columns the
 * table's axes need, for every entry of `alignment` that has a structure. */
TRV_API void trv_mdt_precalc(const trv_mdt *mdt, void *alignment, const mdt_library *library, void *libraries,
                             int *ierr);

TRV_END_C

#endif
