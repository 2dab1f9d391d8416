/* The pseudo-atom family: points of a model computed from its real atoms
 * (gravity centres and hydrogen-like constructions) that restraints can
 * name like atoms. Pseudo atom k (from 1) of a model with n real atoms is
 * atom n + k; its definitions are the model's `psd` part (trv_pseudo_atoms
 * in <tarvesse/records.h>).
 *
 * Types: 1 gravity centre of 1 or more atoms; 2 a hydrogen on an atom with
 * three heavy neighbours (4 atoms: the atom, then the neighbours); 3 a
 * hydrogen on a planar atom, 4 the centre of the two hydrogens of a CH2
 * group, 5 one hydrogen of a CH2 group, 7 a point 1.0758121 Angstrom from
 * the atom on the side of its neighbours (3 atoms each: the atom, then its
 * two neighbours); 6 the centre of the three hydrogens of a methyl group
 * (2 atoms: the carbon, then its neighbour). Defining atoms are 1-based
 * indices of real atoms. */
#ifndef TARVESSE_PSEUDO_ATOM_H
#define TARVESSE_PSEUDO_ATOM_H

#include <tarvesse/export.h>

TRV_BEGIN_C

/* Appends a pseudo atom of `type` defined by the `count` atoms of `atoms`
 * (a null list or a count below 1 defines none) and re-attaches the pseudo
 * atoms after the real atoms (atom name "PSD", element "X", the residue of
 * the first defining atom; no position yet). Returns its 1-based atom
 * number. Nothing is checked here: a type outside 1 to 7, a count that
 * does not fit the type or a defining atom that is no real atom writes its
 * message now and makes the next evaluation set-up and position update
 * fail. */
TRV_API int trv_pseudo_atom_append(void *model, int type, const int *atoms, int count);

/* The type and a new copy of the defining atoms (g_free; NULL when there
 * are none) of 0-based pseudo atom `i`. An `i` that names no pseudo atom
 * gives type and count 0 and NULL, with message 214 in the error record. */
TRV_API void trv_pseudo_atom_get(void *model, int i, int *type, int **atoms, int *count);

/* Computes the position of the pseudo atom with 1-based atom number `atom`
 * from the current positions of its defining atoms; no other coordinate
 * changes. Fails with nothing changed for a number that is no pseudo
 * atom's (214), a bad definition (235, 333, 843) and a construction
 * without a direction (844: its atoms coincide or, for type 5, lie on one
 * line). */
TRV_API void trv_pseudo_atom_update(void *model, int atom, int *ierr);

TRV_END_C

#endif
