/* The topology, parameter, group-restraint and atom-class families: the
 * residue topology and the force-field parameters held in a libraries
 * record, and the group restraints with their atom classes.
 *
 * The topology and parameters handles are the parts of a libraries record
 * (its `topology` and `parameters` members); a group_restraints record
 * begins with its atom classes, so one handle serves both. Files are
 * handles that the caller opened (trv_file_open) in the right mode; these
 * functions neither open nor close them. Atom types, classes and class
 * entries are 0-based. Strings returned are new, without trailing blanks
 * and never NULL; free them with g_free. Functions without `ierr` do not
 * check their indices: they must be in range. */
#ifndef TARVESSE_TOPOLOGY_H
#define TARVESSE_TOPOLOGY_H

#include <tarvesse/export.h>
#include <tarvesse/file.h>

TRV_BEGIN_C

/* Byte offsets of the topology and parameters parts in a libraries record:
 * `(char *)libraries + TRV_LIBRARIES_TOPOLOGY_OFFSET` is the topology
 * handle. */
#define TRV_LIBRARIES_TOPOLOGY_OFFSET 113000
#define TRV_LIBRARIES_PARAMETERS_OFFSET 113328

/* ---- Topology ---------------------------------------------------------- */

/* Empties the topology: no residue or patch entries (every default patch
 * "NONE"), none read. The next read adds to the empty topology. */
TRV_API void trv_topology_clear(void *topology, void *libraries);
/* -1 when a residue topology has been read (and not cleared), else 0. */
TRV_API int trv_topology_in_memory(void *topology);
/* Reads a residue topology file; its entries add to those read since the
 * last clear. A malformed file fails with the reader's message; what was
 * read before the failing line stays. */
TRV_API void trv_topology_read(void *topology, void *libraries, trv_file *fh, int *ierr);
/* Writes the topology as a residue topology file. Fails with 589, writing
 * nothing, when none has been read. */
TRV_API void trv_topology_model_write(void *topology, void *libraries, trv_file *fh, int *ierr);
/* Reduces the topology to its submodel (topology.submodel) with the
 * submodel definition file of the library settings (MODELS_LIB). Fails
 * with 589 when no topology has been read and with 585 when the file's
 * submodel columns differ from the radii library's radius sets; nothing
 * is removed then. */
TRV_API void trv_topology_model_make(void *topology, void *libraries, int *ierr);
/* The element symbol (2 characters) of atom type `type`; the setter stores
 * it blank-padded or cut to 2 characters ("FE2" is stored as "FE"). A type
 * outside the storage: message 214 in the error record, NULL, nothing
 * stored. */
TRV_API char *trv_topology_element_get(void *topology, int type);
TRV_API void trv_topology_element_set(void *topology, int type, const char *element);

/* ---- Parameters ---------------------------------------------------------- */

/* No bond, angle, dihedral or improper parameters. */
TRV_API void trv_parameters_clear(void *parameters);
/* -1 when bond, angle or dihedral parameters are held, else 0. */
TRV_API int trv_parameters_in_memory(void *parameters);
/* Reads the parameter sections of a parameter file (MODE sections are
 * refused); atom types are named through the topology. */
TRV_API void trv_parameters_read(void *parameters, void *topology, trv_file *fh, int *ierr);

/* ---- Group restraints and atom classes ------------------------------------------ */

/* Reads the MODE sections of a parameter file into the group restraints
 * (parameter sections are refused; no parameters are kept). */
TRV_API void trv_group_restraints_read(void *group_restraints, void *topology, trv_file *fh, int *ierr);
/* No class restraints: the three counts 0 and the class-pair table 0. */
TRV_API void trv_group_restraints_clear(void *group_restraints);

/* Reads an atom-classes file into the atom classes of the group
 * restraints, replacing the classes held:
 *
 *   # comment                 also block comments
 *   ATMGRP 'C1'               starts class C1 (keywords in any case)
 *   ATOM 'ALA' 'CB'           adds (residue ALA, atom CB) to the class
 *
 * Names are quoted and cut to 30 characters. A token out of place, an ATOM
 * before the first ATMGRP or an atom name of two or more characters
 * starting with "+" or "-" stops the read with ierr 1; what was complete
 * before it stays. */
TRV_API void trv_atom_classes_read(void *group_restraints, trv_file *fh, int *ierr);
/* Sizes every array of the group restraints to its recorded capacity (at
 * least its count), keeping the contents. */
TRV_API void trv_group_restraints_redim(void *group_restraints);

/* The name of class `cls`, and the residue and atom names of class entry
 * `entry`. The setters store blank-padded or cut to 30 characters. An index
 * outside the storage: message 214 in the error record, NULL, nothing
 * stored. */
TRV_API char *trv_atom_classes_name_get(void *atom_classes, int cls);
TRV_API void trv_atom_classes_name_set(void *atom_classes, int cls, const char *name);
TRV_API char *trv_atom_classes_residue_get(void *atom_classes, int entry);
TRV_API void trv_atom_classes_residue_set(void *atom_classes, int entry, const char *residue);
TRV_API char *trv_atom_classes_atom_get(void *atom_classes, int entry);
TRV_API void trv_atom_classes_atom_set(void *atom_classes, int entry, const char *atom);

TRV_END_C

#endif
