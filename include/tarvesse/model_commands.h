/* The other model commands: attaching group restraints, two searches over
 * a model's residues, the fast RMSD of two models, a random compact region,
 * colouring by an alignment, symmetry segments, the rigid bodies of the
 * model and the excluded atom pairs of its restraints (the record layouts
 * are in <tarvesse/records.h>).
 *
 * Residues and atoms exchanged here are 1-based and pass unchanged, 0
 * standing for none; only the rigid body and excluded pair indices are
 * 0-based. Functions without `ierr` check no index or count: keep them in
 * range. Arrays returned are new copies; free them with g_free. */
#ifndef TARVESSE_MODEL_COMMANDS_H
#define TARVESSE_MODEL_COMMANDS_H

#include <tarvesse/export.h>

TRV_BEGIN_C

/* Attaches the group restraints `gprsr` to the model (the model
 * does not own them: detach them before freeing them) and recomputes every
 * atom's class from their atom classes; `trv_model_gprsr_unset` detaches
 * them and sets every class to 0. */
TRV_API void trv_model_gprsr_set(void *model, void *libraries, void *gprsr);
TRV_API void trv_model_gprsr_unset(void *model, void *libraries);

/* The first residue at or after `start` named `residue_name` ("*" for any)
 * in which every one of the `count` atoms exists: name k of the block
 * `names` (`width` characters each, blank-padded, no terminator) in that
 * residue plus `offsets[k]` (one offset per name; `noffsets` is not read).
 * *found is that residue and *atoms the `count` atom numbers (*natoms =
 * count; NULL when count is 0, and then *found is 1). When no residue
 * qualifies, *found is 0 and the atoms are those of the last residue
 * tried, 0 where missing. */
TRV_API void trv_model_find_atoms(void *model, const char *residue_name, const char *names, int width, int count,
                                  const int *offsets, int noffsets, int start, int *found, int **atoms, int *natoms,
                                  void *libraries);
/* The same search for the four atoms of dihedral type `type` (1 to 9, in the
 * order of the dihedral library) of the residue; *natoms is always 4 and
 * the four atoms are 0 when *found is 0. A type outside 1 to 9 gives
 * *found 0, NULL and *natoms 0, with message 214 in the error record. */
TRV_API void trv_model_find_dihedrals(void *model, const char *residue_name, int type, int start, int *found,
                                      int **atoms, int *natoms, void *libraries);

/* The RMS deviation of the N, CA, C and O atoms of `model2` from those of
 * `model` after their optimal superposition (residue i with residue i);
 * neither model changes. Fails for different residue counts (697). */
TRV_API void trv_model_fast_rmsd(void *model, void *model2, float *rmsd, int *ierr);

/* Moves the model onto its principal axes of inertia: centroid at the
 * origin, x, y and z along the axes of decreasing moment (every atom with
 * unit mass, atoms at -999.0 included), right-handed. `rotation` receives
 * the 3 x 3 matrix R row by row and `translation` the negated centroid t,
 * so that each new position is R (old + t). Fails with 582 for a model
 * without atoms and 247 for coordinates that are not finite (or whose
 * squares overflow), changing nothing and leaving the outputs untouched. */
TRV_API void trv_model_orient(void *model, float *rotation, float *translation, int *ierr);

/* Picks a random compact patch of `size` atoms among those whose
 * accessibility (atmacc) exceeds `threshold`: a seed drawn with the random
 * numbers of `libraries`, then each time the qualifying atom nearest the
 * patch's centroid. Their B values become 1.0, the others 0.0; note 646
 * gives the size, the seed and the patch's accessibility. Fails for a
 * model without atoms (582) and, changing no B value, when fewer atoms
 * qualify or none does (647). */
TRV_API void trv_model_make_region(void *model, void *libraries, float threshold, int size, int *ierr);
/* Sets each atom's B value to the status of its residue in the two-entry
 * `alignment` (entry 1 the model): 0 aligned, 2 unaligned (a gap of entry
 * 2), 1 beside a gap of entry 1 (either side). Fails, changing no B value,
 * for a model without atoms (582), an alignment without two entries or
 * positions (345), and an entry 1 whose residue count (346) or a residue
 * type (347) differs from the model's. */
TRV_API void trv_model_color(void *model, void *alignment, int *ierr);

/* Adds the atom pairs (atoms1[k], atoms2[k]) with `weight` to the model's
 * symmetry definition: flags[0] 0 empties the definition first, flags[1] 0
 * starts a new segment (non-zero continues the current one). Lists of
 * different lengths (595) and a model without atoms (582) are refused,
 * changing nothing. */
TRV_API void trv_symmetry_define(void *model, const int *atoms1, int n1, const int *atoms2, int n2,
                                 const int *flags, float weight, int *ierr);

/* Rigid body i (0-based, below trv_model_nrigid_get) of the model: a new
 * array of its atoms (NULL when it has none) with *count, and its
 * rotation scale factor. An i that names no body (message 214 in the error
 * record) gives NULL and count 0; trv_rigid_body_set then changes nothing. */
TRV_API void trv_rigid_body_get(void *model, int i, int **atoms, int *count, float *scale);
/* Makes the `count` atoms the atoms of body i and sets its scale factor to
 * the larger of |scale| and 1e-10. */
TRV_API void trv_rigid_body_set(void *model, int i, const int *atoms, int count, float scale);
TRV_API int trv_model_nrigid_get(void *model);
/* Keeps the first n rigid bodies, or appends empty bodies of scale 1.0
 * until there are n; 0 removes every body. */
TRV_API void trv_model_nrigid_set(void *model, int n);

/* Excluded pair i (0-based) of the model's restraints: a new array of its
 * two atoms, smaller first, with *count 2; NULL and 0, with message 214 in
 * the error record, for an i outside the pairs (outside the capacity for
 * trv_excluded_pair_set, which then changes nothing). */
TRV_API void trv_excluded_pair_get(void *model, int i, int **pair, int *count);
/* Stores the two atoms of `pair` as pair i, smaller first. */
TRV_API void trv_excluded_pair_set(void *model, int i, const int *pair);
TRV_API int trv_model_nexcl_get(void *model);
/* Sets the number of excluded pairs; growing the capacity keeps the pairs
 * and makes the new ones (0, 0). */
TRV_API void trv_model_nexcl_set(void *model, int n);
/* The number of pairs of the model's dynamic non-bonded pair list, as the
 * last rebuild left it (0 after an evaluation set-up). */
TRV_API int trv_model_npairs_get(void *model);

TRV_END_C

#endif
