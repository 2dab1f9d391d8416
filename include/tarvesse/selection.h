/* Operations on the atoms of a selection of a model.
 *
 * The library keeps no selection object: a selection is the model handle,
 * a caller-owned `int` array of atom numbers and its count n. Atom numbers
 * are 1-based (1 is the first atom) and pass unchanged both ways; valid
 * numbers run from 1 to the atom count including the pseudo atoms after
 * the real atoms. Lists keep their order and their duplicates. A list with
 * n of 0 or less is empty. Functions without `ierr` check no number and no
 * residue type: keeping them in range is the caller's part.
 *
 * Filters return the atoms of the input list that pass, in input order, as
 * a new array through `int **out` (free it with g_free; NULL when none
 * passes) and its count through `int *nout`. */
#ifndef TARVESSE_SELECTION_H
#define TARVESSE_SELECTION_H

#include <tarvesse/export.h>

TRV_BEGIN_C

/* ---- Filters ---------------------------------------------------------------------------- */

/* Atoms whose name, without its blanks on either side, is one of the
 * blank-separated words of `names` (exact case; "CA CB" keeps CA and CB,
 * not C or CA1; an empty or NULL list keeps nothing). */
TRV_API void trv_selection_atom_types(void *model, const int *atoms, int n, const char *names, int **out,
                                      int *nout);
/* Atoms whose residue type's 4-character CHARMM name ("BLK" outside the
 * table) is one of the words of `names`. */
TRV_API void trv_selection_residue_types(void *model, const int *atoms, int n, const char *names, int **out,
                                         int *nout, void *libraries);
/* Atoms of residues of a HETATM type. */
TRV_API void trv_selection_het_residues(void *model, const int *atoms, int n, int **out, int *nout,
                                        void *libraries);
/* Atoms of water residues (the HOH type). */
TRV_API void trv_selection_water_residues(void *model, const int *atoms, int n, int **out, int *nout,
                                          void *libraries);
/* Atoms of residues whose type has no atoms in the residue topology that
 * `libraries` holds. */
TRV_API void trv_selection_no_topology(void *model, const int *atoms, int n, int **out, int *nout,
                                       void *libraries);
/* Atoms of residues whose type is known (not 0, not BLK, a one-letter code
 * other than ".") and not a HETATM type. */
TRV_API void trv_selection_std_residues(void *model, const int *atoms, int n, int **out, int *nout,
                                        void *libraries);
/* Atoms whose x is defined (not -999.0, 9999.0 or 9999.9); y and z are not
 * looked at. */
TRV_API void trv_selection_defined(void *model, const int *atoms, int n, int **out, int *nout);
/* Every real atom of the model, in order, within `radius` of the centre
 * (squared distance at most radius squared). */
TRV_API void trv_selection_sphere(void *model, float x, float y, float z, float radius, int **out, int *nout);
/* 1, 2, ... up to the number of real atoms. */
TRV_API void trv_selection_all(void *model, int **out, int *nout);

/* ---- Rigid moves ------------------------------------------------------------------------
 * They change x, y and z of the listed atoms in place (an atom listed twice
 * moves twice) and nothing else: not even the coordinates' change counter,
 * so a caller that caches derived data calls trv_coordinates_mark_dirty. */

/* The unweighted mean position of the listed atoms; NaN in all three for
 * an empty list. */
TRV_API void trv_selection_com_get(void *model, const int *atoms, int n, float *x, float *y, float *z);
/* Adds (dx, dy, dz) to each listed atom. */
TRV_API void trv_selection_translate(void *model, const int *atoms, int n, float dx, float dy, float dz);
/* Turns the listed atoms by `angle` degrees, right-handed, about the axis
 * through the origin along (ax, ay, az), of any length. An axis shorter
 * than 1e-8 moves nothing and is reported as a warning. */
TRV_API void trv_selection_rotate_axis(void *model, const int *atoms, int n, float ax, float ay, float az,
                                       float angle);
/* Replaces each listed position p by M p, M the 3 x 3 matrix given row by
 * row in `matrix` (matrix[0..2] is the first row), as trv_superpose
 * returns its rotation. */
TRV_API void trv_selection_transform(void *model, const int *atoms, int n, const float *matrix);

/* ---- Superposition ---------------------------------------------------------------------- */

/* Superposes `model2` onto `model` by least squares over the listed atoms
 * of `model` that have an equivalent in `model2`. Residues are paired by
 * the alignment (entry 1 `model`, entry 2 `model2`) or, when it has no
 * positions, residue i with residue i. `swap_residues` lists the one-letter
 * codes of residues whose symmetric side-chain atoms of `model2` may be
 * exchanged to lower the deviation ("" for none); `reference_atom` (blank
 * for none) with `reference_cutoff` counts a pair within the cut-off only
 * when the reference atoms of its residues are that close. The switches
 * are non-zero for on: `refine_equivalences` refits on the pairs within
 * `cutoff`, `fit` moves `model2`, `refine_locally` lets the first fit
 * search local substructures.
 *
 * Out: the RMS deviations before and after, the DRMS, the rotation R (nine
 * values, row by row, as trv_selection_transform takes it) and the
 * translation t (three values) with x_new = R x + t, the aligned positions
 * m and distances m (m - 1) / 2, the positions and distances within the
 * cut-off and their RMS and DRMS. The outputs are written only on success.
 * Fails without moving anything for a model without atoms (582), an atom
 * number out of range (596), an alignment that does not match its models
 * and a coordinate that is not a finite number (247). */
TRV_API void trv_superpose(void *model, void *model2, void *alignment, void *libraries, const int *atoms, int n,
                           const char *swap_residues, const char *reference_atom, float reference_cutoff,
                           int refine_equivalences, int fit, int refine_locally, float cutoff, float *rms_before,
                           float *rms_after, float *drms, float *rotation, float *translation,
                           int *aligned_positions, int *aligned_distances, int *cutoff_positions,
                           int *cutoff_distances, float *cutoff_rms, float *cutoff_drms, int *ierr);

/* Sets the residue type of every residue of `model` that holds one of the
 * `count` atoms (1-based indices) to the type whose CHARMM residue name is
 * `name` in `libraries`. Only residue types change. Fails, changing nothing,
 * for an unknown name or an atom index outside 1..number of atoms. */
TRV_API void trv_selection_mutate(void *model, void *libraries, const int *atoms, int count, const char *name,
                                  int *ierr);

/* Moves the `n` listed atoms at random, drawing from the random state of
 * `libraries`: first every rigid body that holds a listed atom, whole, then
 * each other listed atom once, in increasing index order. A positive
 * `deviation` adds a uniform shift of up to `deviation` angstrom per axis
 * (at most 0.5 for atoms of TYR, PHE, TRP, HIS, HSD, HSE and HSP); a
 * negative one places the atoms anywhere within |deviation| of the origin
 * on each axis; below 1.2e-6 in magnitude nothing changes and nothing is
 * drawn. Atoms at -999.0 move too. Fails, changing nothing, for a model
 * without atoms (582) and an atom outside 1..atoms including pseudo atoms
 * (596). */
TRV_API void trv_randomize_xyz(void *model, void *libraries, const int *atoms, int n, float deviation, int *ierr);

/* Marks the `n` listed atoms as not built: x, y and z become -999.0.
 * Every number must lie in 1..atoms including pseudo atoms; on a bad one
 * nothing changes and the error record holds 596. n <= 0 changes nothing. */
TRV_API void trv_selection_unbuild(void *model, const int *atoms, int n);

/* Changes dihedral angles of every residue that holds one of the `n`
 * listed atoms, by rigid rotation of the atoms beyond the central bond.
 * The dihedral types are those of the dihedral library of `libraries` whose
 * names occur (any case) in the block `names` of `count` texts of `width`
 * characters each (blank-padded, no terminator). With the word RANDOMIZE in
 * `change` each is turned by a uniform random angle within +-`deviation`
 * degrees (random state of `libraries`); otherwise each is set to the most
 * probable value of the model's restraint on it. PRO residues change only
 * omega, CYS residues never chi2 and beyond. Fails, changing nothing, for a
 * model without atoms (582) or topology (583) and an atom outside
 * 1..atoms including pseudo atoms (596); an empty list writes 449 and
 * changes nothing. */
TRV_API void trv_rotate_dihedrals(void *model, void *libraries, const int *atoms, int n, float deviation,
                                  const char *change, const char *names, int width, int count, int *ierr);

TRV_END_C

#endif
