/* The model family: reading and writing models, emptying a model,
 * patching its topology, residue numbers and chain names. Files are
 * handles that the caller opened (trv_file_open) in the right mode; these
 * functions neither open nor close them. The record layouts are in
 * <tarvesse/records.h>. */
#ifndef TARVESSE_MODEL_H
#define TARVESSE_MODEL_H

#include <tarvesse/export.h>
#include <tarvesse/file.h>

TRV_BEGIN_C

/* Reads the model from `fh` in the format named by `file_format` (PDB,
 * CHARMM, UHBD, MMCIF or PDB_OR_MMCIF, which picks mmCIF for a ".cif"
 * file name; any case) and completes it: pseudo atoms re-attached after the
 * new atoms, atom classes from the attached group restraints (all 0 with
 * none), the dihedral atom table idihres.
 *
 * `model_segment` is a block of two residue identifiers of `seglen`
 * characters each, blank-padded, without terminator: the first and last
 * residue to read ("FIRST:@", "LAST:", "10:A"); a negative `seglen` counts
 * as 0, so both are blank.
 *
 * Disulfide pairs patched into the model before survive the read only with
 * `keep_disulfides` non-zero (for the atom classes and a later PDB write);
 * pairs naming residues that the new model lacks are dropped with a
 * warning. *ierr: 0 on success, 4 when no atom lay in the file or the
 * range (message 303), 1 on any other failure (the model then holds what
 * the reader left); a pseudo-atom definition naming an atom beyond the new
 * atoms is message 581. */
TRV_API void trv_model_read2(void *model, void *io_data, void *libraries, trv_file *fh, const char *file_format,
                             const char *model_segment, int seglen, int keep_disulfides, int *ierr);
/* trv_model_read2 with keep_disulfides 0. */
TRV_API void trv_model_read(void *model, void *io_data, void *libraries, trv_file *fh, const char *file_format,
                            const char *model_segment, int seglen, int *ierr);

/* Writes the model to `fh` in the formats of `file_format` (PDB, MMCIF,
 * GRASP, CHARMM, UHBD; any case). With `all_atoms` non-zero every real atom
 * is written in index order and `atoms` is not read; otherwise the `natoms`
 * 1-based atom indices of `atoms`, in their order (a negative count counts
 * as 0). PDB output takes `no_ter` (non-zero: no TER records) and
 * `extra_data` (when not empty, one more header line). A model without
 * atoms (582), an index outside the atoms or a list longer than the atoms
 * is refused before anything is written. */
TRV_API void trv_model_write(void *model, void *libraries, const int *atoms, int natoms, trv_file *fh,
                             const char *file_format, int no_ter, int all_atoms, const char *extra_data, int *ierr);

/* Gives `model` the residue numbers, insertion codes and chain
 * identifiers of `template_model`. With alignment positions, entry 1 of
 * `alignment` is the template and entry 2 the model: each must have its
 * model's residue count (340; 339 reports differing residue types), and a
 * model residue opposite a gap follows the previous one with the next
 * insertion code ("27", then "27A", "27B"; the first residue becomes 1,
 * 341). Without positions residue i takes the numbers of template residue
 * i, up to the shorter of the two, and differing atom names are reported
 * (245, 246). A chain takes the identifier of the template chain of its
 * last aligned residue. Residues of one chain left with one identifier are
 * reported (342). Both models must hold atoms (582); the template is never
 * changed, nor the model when the call fails. */
TRV_API void trv_model_res_num_from(void *model, void *template_model, void *alignment, void *libraries, int *ierr);

/* Empties the model: no real atoms, residues or chains, no bonds, angles,
 * dihedrals or impropers, no internal coordinates. The pseudo-atom
 * definitions stay and are re-attached after the (now empty) real atoms. */
TRV_API void trv_model_topology_clear(void *model);

/* Applies the topology patch `patch_name` of the residue topology that
 * `libraries` holds to the `nresidues` 1-based residue indices of
 * `residues` ("DISU" records the pair in the model's disulfide list), then
 * re-attaches the pseudo atoms and refills idihres. Fails with 583 when no
 * residue topology has been read, and before any change for a bad residue
 * list or an unknown patch. */
TRV_API void trv_model_patch(void *model, void *libraries, const char *patch_name, const int *residues,
                             int nresidues, int *ierr);

/* Patches a disulfide between every two cysteines whose SG atoms lie
 * closer than 2.5 Angstrom, then re-attaches the pseudo atoms (also after
 * a failure of the patching). Fails with 583 when no residue topology has
 * been read. */
TRV_API void trv_model_patch_ss(void *model, void *libraries, int *ierr);

/* Renames the chains and renumbers their residues: chain i (0-based)
 * gets text i of `ids`, a block of `id_count` texts of `id_width`
 * characters each without terminator (cut to 20 characters; a blank
 * identifier beyond the block, warning 615 when there are fewer texts than
 * chains, 616 when there are more), and its residues consecutive numbers
 * from starts[i] with blank insertion codes; from the chain's first
 * residue's 1-based index in the model when i >= start_count or starts[i]
 * is -999. A model without atoms (582) or a chain whose numbers would pass
 * 2147483647 (915) is refused before anything changes. */
TRV_API void trv_model_rename_segments(void *model, const char *ids, int id_width, int id_count, const int *starts,
                                       int start_count, int *ierr);

/* Appends to the model the chains of entry `entry` (0-based) of
 * `alignment`, generated from the residue topology that `libraries` holds
 * (`patch_default` non-zero: the default terminal patches), names the
 * chains (one chain with `blank_single_chain` non-zero: blank; otherwise
 * A-Z, 0-9, a-z, then blank) and re-attaches the pseudo atoms. Residue
 * types without topology take their atoms from the structures of the
 * other entries, read then from the atom-file directories of `io_data`.
 * Fails with 589 when no residue topology has been read, 214 for an entry
 * outside the alignment (both changing nothing), 477 for a residue
 * without topology in a one-entry alignment and 590 (the entry's code)
 * when the model ends with no chain; chains generated before a failure
 * stay. */
TRV_API void trv_model_topology_generate(void *model, void *alignment, void *io_data, void *libraries, int entry,
                                         int patch_default, int blank_single_chain, int *ierr);

/* Patches a disulfide ("DISU") between two model cysteines wherever the SG
 * atoms of the template residues aligned with them lie closer than 2.5
 * Angstrom. The templates are entries 1 to n-1 of `alignment` (read from
 * the atom-file directories of `io_data` when needed), the model is entry
 * n. A cysteine joins at most one bridge: the first template, and within
 * it the first bridge, decides. Then the pseudo atoms are re-attached
 * (also after a failure) and idihres refilled. Fails with 583 when no
 * residue topology has been read, 582 for a model without atoms and 336
 * for fewer than two entries. */
TRV_API void trv_model_patch_ss_templates(void *model, void *alignment, void *io_data, void *libraries, int *ierr);

/* Gives every atom of the model the mean coordinates, B factor and
 * occupancy of the same-named atom in the template residues aligned with
 * its residue (templates: entries 1 to n-1 of `alignment`, read from the
 * atom-file directories of `io_data` when needed; the model: entry n), and
 * sets the model's seqid, its sequence identity to the closest template.
 * No superposition is made. Atoms that no template covers get -999.0
 * coordinates and B 0.0 and keep their occupancy.
 *
 * With `cluster_cut` > 0 the templates must have the model's atoms and
 * residues; each residue is averaged over the largest cluster of templates
 * closer than the cut at that residue (`cluster_method` "RMSD" or
 * "MAXIMAL_DISTANCE"), and the files "nmemb.dat" and "occupancy.dat" are
 * written into the CURRENT DIRECTORY, replacing files of those names.
 *
 * Fails with 336 (fewer than two entries), 507 (the model and entry n
 * differ in length), 337 (clustering: a template differs from the model)
 * and the messages of the template reader, the option and the files, all
 * before any coordinate changes. */
TRV_API void trv_transfer_xyz(void *model, void *alignment, void *io_data, void *libraries, float cluster_cut,
                              const char *cluster_method, int *ierr);

/* Builds the undefined atoms of the model (an atom is undefined when its x
 * is -999.0, 9999 or 9999.9). `build_method` "INTERNAL_COORDINATES" builds
 * from the internal coordinates of the model's topology, then places main-
 * chain N and C atoms from CA positions, and finally invents the atoms that
 * still lack coordinates next to a neighbour; "3D_INTERPOLATION" (also for
 * an empty value), "ONE_STICK" and "TWO_STICKS" spread each run of
 * undefined atoms along one or two straight sticks from its flanking atoms.
 * Random draws come from the generator of `libraries`: the same seed gives
 * the same coordinates. A non-zero `initialize_xyz` first makes every atom
 * undefined. On success the model has no pseudo atoms. Fails with 588
 * (residues with a topology, but no model topology or no parameters) and
 * the option reader's message for an unknown method, before any change. */
TRV_API void trv_model_build(void *model, void *libraries, const char *build_method, int initialize_xyz, int *ierr);

/* One internal-coordinate build of the undefined atoms (the first step of
 * trv_model_build with INTERNAL_COORDINATES, nothing invented). Missing
 * bond lengths and angles of the entries are filled from the parameters
 * and kept. On success the model has no pseudo atoms. Fails with 588, or
 * 299 for a seed atom outside the model. */
TRV_API void trv_model_build_ic(void *model, void *libraries, int initialize_xyz, int *ierr);

/* Puts the atoms of every residue into the order of its residue-topology
 * entry, matching by name; the last residue may hold one extra atom (it
 * ends up last) and may lack O (warning 488). Then refills idihres. Atom
 * indices held elsewhere are NOT renumbered (bonded lists, internal
 * coordinates, restraints, rigid bodies, pseudo-atom definitions): reorder
 * before generating a topology or making restraints. Fails with 582 for a
 * model without atoms, 583 when no residue topology has been read, and
 * with 255, 489 or 490 at the first residue that cannot be ordered; the
 * residues before it stay ordered and idihres is then not refilled. */
TRV_API void trv_model_reorder_atoms(void *model, void *libraries, int *ierr);

/* Exchanges the coordinates (not the names) of the symmetric side-chain
 * atom pairs of PHE, TYR, ASP, GLU and ARG whose deciding dihedral lies
 * outside -90 to 90 degrees, so that the atoms follow the IUPAC names;
 * hydrogens take part when the topology submodel is 2 or less. Fails with
 * 582 for a model without atoms. */
TRV_API void trv_model_to_iupac(void *model, void *libraries, int *ierr);

TRV_END_C

#endif
