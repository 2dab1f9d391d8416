/* The trajectory family: DCD files of a model's coordinates. A header call
 * opens a file and writes the first frame; each set call appends a frame;
 * close ends the file. Open trajectories are named by unit numbers 15 to
 * 29, so at most 15 are open at one time.
 *
 * The file name is used as given: no "${LIB}" expansion and no compression
 * (a name ending in ".gz" is a plain DCD file of that name). Integers are
 * int32 and reals real32, little-endian, in records framed by their byte
 * counts; the title is "Trajectory output by TARVESSE".
 *
 * `free_atoms` holds `nfree` 1-based atom indices (null when nfree is 0).
 * With fewer free atoms than the model has, the file is a fixed-atom
 * trajectory: the header lists the free atoms and every later frame holds
 * only them, in list order; otherwise every frame holds all atoms. Frames
 * must use the model, atom count and free list of the header. */
#ifndef TARVESSE_TRAJECTORY_H
#define TARVESSE_TRAJECTORY_H

#include <tarvesse/export.h>

TRV_BEGIN_C

/* Opens `file` (created or written over) on the lowest free unit, stored
 * in *unit, and writes the header with the first frame of every atom;
 * `interval` is the number of steps between saved frames. All 15 units
 * open: message 678, *unit 0, *ierr 0, nothing written. A file that cannot
 * be opened: message 228, *ierr the open's non-zero status, nothing open
 * on *unit. A free atom outside the model's atoms (596, checked before the
 * open) or a failed write (914, the unit closed again): *ierr 1. */
TRV_API void trv_traj_write_header(void *model, const char *file, int interval, const int *free_atoms, int nfree,
                                   int *unit, int *ierr);
/* Appends one frame. A unit that names no open trajectory (553), a free
 * atom outside the model's atoms (596) or a failed write (914) sets the
 * error record (trv_error_get); nothing is written after the first two. */
TRV_API void trv_traj_write_set(void *model, const int *free_atoms, int nfree, int unit);
/* Closes the trajectory of `unit`; the unit is free again. A unit that
 * names no open trajectory (553) or a failed final write (914) sets the
 * error record. */
TRV_API void trv_traj_close(int unit);

TRV_END_C

#endif
