/* The coordinates, residues and atoms family: element-level access to the
 * atoms (layout trv_coordinates in <tarvesse/records.h>) and residues
 * (trv_sequence) of a model or of an alignment entry's structure, dihedral
 * angles, classes and atoms, atom types, lookups of atoms and residues from
 * text, atom equivalence between residue types and side-chain B values.
 *
 * Atom and residue indices passed in are 0-based. Atom indices returned
 * (dihedral atoms, atom lookups) and the residue lookup's result are
 * 1-based, 0 for none; trv_atom_find_equiv answers a 0-based position.
 * Dihedral types are those of the dihedral library, from 1 (1 alpha, 2 phi,
 * 3 psi, 4 omega, 5..9 chi1..chi5). The atom-name, element, residue-number,
 * insertion-code and residue-id accessors refuse an index outside the
 * arrays' storage (message 214 in the error record; NULL, 0 or nothing
 * stored). The dihedral functions, trv_coordinates_atom_type_get,
 * trv_atom_find_equiv and trv_residue_sidechain_biso refuse a residue
 * outside the residues, or an atom outside the atoms, likewise (214, *ierr 1
 * where there is one, and the value given for failure); the other functions
 * without `ierr` do not check their indices: they must be in range. Strings
 * returned are new, without
 * trailing blanks; free them with g_free. Every setter first marks the
 * coordinates changed (nchange + 1). */
#ifndef TARVESSE_COORDINATES_H
#define TARVESSE_COORDINATES_H

#include <tarvesse/export.h>

TRV_BEGIN_C

/* Atom name and element (2 characters; the setter blank-pads or cuts). */
TRV_API char *trv_coordinates_atmnam_get(void *coordinates, int atom);
TRV_API char *trv_coordinates_element_get(void *coordinates, int atom);
TRV_API void trv_coordinates_element_set(void *coordinates, int atom, const char *element);
/* Residue number. */
TRV_API int trv_coordinates_resnum_get(void *coordinates, int residue);
TRV_API void trv_coordinates_resnum_set(void *coordinates, int residue, int number);
/* Insertion code: "" when blank; the setter stores the first character
 * (blank for ""). */
TRV_API char *trv_coordinates_inscode_get(void *coordinates, int residue);
TRV_API void trv_coordinates_inscode_set(void *coordinates, int residue, const char *code);
/* Residue id: number and insertion code ("12", "12A"). The setter reads a
 * decimal or hybrid-36 number ("A000" is 10000) and an optional code. */
TRV_API char *trv_coordinates_resid_get(void *coordinates, int residue);
TRV_API void trv_coordinates_resid_set(void *coordinates, int residue, const char *resid);
/* Marks what is derived from the atoms out of date (nchange + 1). */
TRV_API void trv_coordinates_mark_dirty(void *coordinates);

/* Dihedral `type` of residue `residue`, in degrees; -999.0 when the residue
 * type is invalid or has fewer dihedrals, or the angle cannot be computed
 * (the first and last are logged). *ierr is 0. */
TRV_API float trv_coordinates_dihedral_get(void *coordinates, void *sequence, void *libraries, int type, int residue,
                                           int *ierr);
/* The class of an angle (degrees) of dihedral `type` for the residue's type:
 * the first library class whose range holds it (or it plus or minus 360);
 * the library's largest class count + 1 for none or an invalid type. */
TRV_API int trv_sequence_dihclass_get(void *sequence, void *libraries, int type, float angle, int residue);
/* -1 when all four atoms of dihedral `type` of the residue exist, else 0. */
TRV_API int trv_coordinates_has_dihedral(void *coordinates, void *sequence, void *libraries, int type, int residue,
                                         int *ierr);
/* The four 1-based atoms of dihedral `type` of the residue (*count 4, a new
 * array in *atoms), or *count 0 and NULL when one is missing. */
TRV_API void trv_coordinates_dihatoms_get(void *coordinates, void *sequence, void *libraries, int type, int residue,
                                          int **atoms, int *count, int *ierr);

/* The CHARMM atom type of atom `atom` for its residue's topology entry, as
 * the 1-based position in the libraries' atom-type names (0 when absent):
 * unlike trv_atom_type_from_name, not 0-based. Without a topology entry for
 * the atom, the default type of its name. Writes no warning (it is called
 * per atom). A residue type below 1 gives 237. */
TRV_API int trv_coordinates_atom_type_get(void *coordinates, void *sequence, int atom, void *libraries, int *ierr);
/* The 1-based atom named by "name:residue id" ("CA:10:B"), 0 when none; a
 * text without ":" after its first character gives 278. */
TRV_API int trv_coordinates_find_atom(void *coordinates, void *sequence, const char *text, int *ierr);
/* As trv_coordinates_find_atom, among the residues after the residue of
 * 1-based atom `offset` (all residues for 0, none for offset >= the atom
 * count): the next such atom after 0-based position `offset`. */
TRV_API int trv_coordinates_find_atom_from_offset(void *coordinates, void *sequence, const char *text, int offset,
                                                  int *ierr);
/* The 1-based residue named by a residue id ("10:B"), 0 when none. */
TRV_API int trv_coordinates_find_residue(void *coordinates, void *sequence, const char *text);
/* The 1-based atom of that name in the residue; "+N" looks in the next
 * residue and "-C" in the previous one. 0 when none or past either end. */
TRV_API int trv_residue_find_atom(void *coordinates, void *sequence, int residue, const char *atom_name);
/* The 0-based position within residue `residue` (of coordinates_r and
 * sequence_r) of the atom equivalent to atom `atom` (of coordinates_a and
 * sequence_a): the same name for residues of one standard type, else the
 * atom the equivalence library pairs with it (SER OG and CYS SG); -1 for
 * none. */
TRV_API int trv_atom_find_equiv(int atom, void *coordinates_a, void *sequence_a, int residue, void *coordinates_r,
                                void *sequence_r, void *libraries);
/* Mean B factor and count of the residue's atoms other than
 * O OT1 OT2 OXT C CA N; mean 0.0 when there are none. */
TRV_API void trv_residue_sidechain_biso(void *coordinates, void *sequence, int residue, float *mean_biso,
                                        int *count);

TRV_END_C

#endif
