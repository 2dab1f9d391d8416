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

TRV_END_C

#endif
