/* The restraints family: filling, reading, writing and editing the
 * restraint set of a model (its member rsr, <tarvesse/records.h>).
 *
 * Handles: trv_restraints_unpick_all, trv_restraints_remove_unpicked,
 * trv_restraints_unpick_redundant, trv_restraints_add and
 * trv_restraints_get take the model's restraint set, &model->rsr; every
 * other function takes the model. Restraint indices are 0-based. Atom
 * numbers (of restraints, atom lists, excluded pairs) and residue ranges
 * are the library's 1-based numbers and pass unchanged; codes (forms,
 * feature types, groups) are values. Files are handles that the caller
 * opened (trv_file_open) in the right mode; these functions neither open
 * nor close them. */
#ifndef TARVESSE_RESTRAINTS_H
#define TARVESSE_RESTRAINTS_H

#include <tarvesse/export.h>
#include <tarvesse/file.h>

TRV_BEGIN_C

/* Empties the model's restraint set: no restraints, picked restraints,
 * excluded pairs or parameter arrays, empty atom and parameter pools, no
 * pseudo atoms, symmetry pairs or segments, no rigid bodies; the pseudo
 * atoms are then re-attached (natmtot becomes natm). The pool of integer
 * blocks keeps its used length (nitcsr): later restraints are appended
 * after the old blocks, so it grows across clear-and-add cycles. Arrays
 * keep their storage. */
TRV_API void trv_restraints_clear(void *model);

/* Unpicks every restraint (npick 0). */
TRV_API void trv_restraints_unpick_all(void *restraints);

/* Appends one restraint and picks it. `form` and `group` are codes; the
 * `nfeat` features have their feature types, modalities and atom counts in
 * `feature_types`, `modalities` and `atoms_per_feature` (`ntypes` and
 * `nmodalities` entries, both equal to nfeat); `atoms` holds the `natoms`
 * atom numbers, feature after feature, and `params` the `nparams`
 * parameters.
 *
 * A cubic spline (form 10) may be given with its grid values, from which
 * its derivative values are computed and stored after them, or by
 * reference: one parameter v naming parameter array v (1..narrays), whose
 * number comes back in *array_number. With `separate_array` non-zero a
 * spline given with its values is moved into a new parameter array, the
 * restraint keeps that array's number as its single parameter, and the
 * number comes back in *array_number; otherwise *array_number is 0.
 *
 * Refused before anything changes, with *ierr 1: counts that disagree,
 * nfeat below 1, a negative count, a form 1..8 with other than one feature
 * or a binormal (form 9) with other than two, a feature with fewer atoms
 * than its type reads (691); the separate-array switch on a form other
 * than 10 (692); a parameter-array number out of range (673); an unknown
 * form, group or feature type, wrong spline counts (309-312), a spline grid
 * the spline cannot be computed on (688, 689); an atom number below 1 or
 * above the model's atoms including pseudo atoms (333). */
TRV_API void trv_restraints_add(void *restraints, int form, int group, const int *feature_types, int ntypes,
                                const int *modalities, int nmodalities, const int *atoms_per_feature, int nfeat,
                                const int *atoms, int natoms, const float *params, int nparams, int separate_array,
                                int *array_number, int *ierr);

/* Restraint `index` (0-based: 0 .. number of restraints - 1) of the set:
 * its group, the modality and feature type of each feature (as many as it
 * has features), its atoms (1-based) and its parameters, each a new array
 * with its count (g_free them; NULL when the count is 0). A spline kept in
 * a parameter array gives that array's values. The form is not returned.
 * Every output is first set to 0 or NULL; an index out of range gives 214
 * and *ierr 1. */
TRV_API void trv_restraints_get(void *restraints, int index, int *group, int **modalities, int *nmodalities,
                                int **atoms, int *natoms, int **feature_types, int *ntypes, float **params,
                                int *nparams, int *ierr);

/* Appends the restraints, excluded pairs, parameter arrays, symmetry
 * segments, pseudo atoms and rigid bodies of a restraints file; the new
 * restraints are picked. The pseudo atoms are re-attached after the real
 * atoms whether the read succeeds or not (a failing line keeps the records
 * before it). A model without atoms is refused (582). */
TRV_API void trv_restraints_read(void *model, trv_file *fh, int *ierr);

/* Writes the model's restraints file: header, parameter arrays, the picked
 * restraints in picked order, excluded pairs, symmetry segments, pseudo
 * atoms and rigid bodies. A model without atoms is refused (582). */
TRV_API void trv_restraints_write(void *model, trv_file *fh, int *ierr);

/* Adds to the picked restraints those that pass three tests: strong enough
 * for their physical group (`filter`: one value per physical group,
 * `nfilter` of them; -999 switches a group's test off), a residue span
 * inside `span_range` (first, last; stored in the set), and atoms in the
 * `natoms` atom numbers of `atoms`: all of them, or at least
 * `min_selected`. A filter of the wrong length (683) changes nothing. */
TRV_API void trv_restraints_pick(void *model, const int *atoms, int natoms, const int *span_range, int min_selected,
                                 const float *filter, int nfilter, int *ierr);

/* Keeps only the picked restraints, renumbered in picked order. */
TRV_API void trv_restraints_remove_unpicked(void *restraints);

/* Unpicks every cosine dihedral restraint whose atoms a later picked
 * dihedral restraint outside group 4 also restrains; *n_unpicked gets
 * their number. */
TRV_API void trv_restraints_unpick_redundant(void *restraints, int *n_unpicked);

/* Unpicks every picked restraint whose atoms are exactly the `natoms`
 * atom numbers of `atoms`, in any order. */
TRV_API void trv_restraints_unpick(void *model, const int *atoms, int natoms, int *ierr);

/* Appends one item named by atom ids ("CA:1", "N:10:A"): `atom_ids` is a
 * block of `natom_ids` texts of `id_width` characters each, blank-padded,
 * without terminator (a negative width counts as 0). By the `n_values`
 * reals of `values`: a first value 0 is the excluded pair of the two atoms;
 * three values (pseudo-atom number, kind, number of defining atoms) a
 * pseudo atom, re-attached after the real atoms at once; otherwise a
 * restraint, picked: its seven block words (form, modality, feature type,
 * group, atoms, parameters, features) then its parameters. Counts that
 * disagree (399), unknown atoms (442; 445 naming "1" or "2" for a pair)
 * and malformed ids (278) add nothing. */
TRV_API void trv_restraints_top_add(void *model, const float *values, int n_values, const char *atom_ids,
                                    int id_width, int natom_ids, int *ierr);

/* Renumbers the model's restraints, made on the atoms of `other` (a model
 * of the same residues with its atoms in another order), to the model's
 * own atoms by residue and atom name; exactly the restraints whose atoms
 * all have a match are then picked. */
TRV_API void trv_restraints_reindex(void *model, void *other, int *ierr);

/* Makes one kind of restraint for the model and picks the new restraints
 * after those picked before. `restraint_type` is one word of
 * PHI_DIHEDRAL PSI_DIHEDRAL OMEGA_DIHEDRAL CHI1_DIHEDRAL ... CHI5_DIHEDRAL
 * PHI-PSI_BINORMAL DISTANCE STEREO BOND ANGLE IMPROPER DIHEDRAL MRFP_STEREO
 * MRFP_BOND MRFP_ANGLE MRFP_DIHEDRAL SPHERE SPHERE14 LJ LJ14 COULOMB
 * COULOMB14 ONE_ATOM, in any case; a text holding any of STEREO, BOND,
 * ANGLE, IMPROPER, DIHEDRAL as whole words makes those stereochemical
 * restraints ("BOND ANGLE": bonds and angles). `basis_pdf_weight` is
 * "LOCAL" or "GLOBAL".
 *
 * `atoms` (natoms numbers) selects the atoms of every kind; `set1` and
 * `set2` are the two atom sets of DISTANCE; `span_range` (first, last
 * residue separation) is stored in the restraint set. Stereochemistry
 * takes an internal coordinate whose atoms are all selected, or at least
 * `min_selected_atoms` of them, and invents missing parameter entries from
 * the current geometry, keeping them in the parameters of `libraries` for
 * later calls. The non-bonded kinds read CONTACT_SHELL, RADII_FACTOR and
 * NONBONDED_SEL_ATOMS from `energy_data`; `signed_span` measures spans as
 * residue of the second atom minus that of the first, `inter_chain` pairs
 * atoms of different chains too. ONE_ATOM copies the class restraints of
 * the attached group restraints. `distance_sd_table_1` holds 2 reals and
 * `distance_sd_table_2` 3 (null reads as zeros).
 *
 * The template-derived kinds (the dihedral kinds, PHI-PSI_BINORMAL and
 * DISTANCE) take the templates of `alignment`, whose last entry is the
 * model's sequence (584: no entry; 477: DISTANCE with fewer than 2; 340:
 * the model's residues differ in number from that entry); the dihedral
 * and binormal kinds read their MDT table and bin file from the MDT list
 * of `libraries`. Refused: a model without atoms (582) or without topology (421); a word
 * outside its list (662); stereochemistry without a residue topology or
 * parameters read into `libraries` (419, 420); ONE_ATOM without group
 * restraints (679). A generator that fails keeps the restraints it made
 * before the failure, unpicked. */
TRV_API void trv_restraints_make(void *model, void *energy_data, void *alignment, void *io_data, void *libraries,
                                 const int *atoms, int natoms, const int *set1, int nset1, const int *set2,
                                 int nset2, const int *span_range, const char *restraint_type,
                                 int min_selected_atoms, int distance_group, const char *basis_pdf_weight,
                                 int distance_sd_mode, float distance_cutoff, float component_weight_ratio,
                                 int make_splines, int signed_span, int inter_chain, int skip_templates,
                                 float spline_step, int spline_min_grid, float spline_spread, int binormal_weights,
                                 int accessibility_option, const float *distance_sd_table_1,
                                 const float *distance_sd_table_2, int accessibility_type, float neighbour_cutoff,
                                 float exclusion_cutoff, int *ierr);

/* Helix restraints over residues residues[0]..residues[1] (1-based; a last
 * below the first makes nothing): class-A phi/psi binormals, O(i)-N(i+4)
 * hydrogen bonds and the CA-CA, O-O and O-CA distances of an ideal helix,
 * picked. Residues outside the model (757) or a main-chain class string
 * without "A" (428) add nothing. */
TRV_API void trv_restraints_make_alpha(void *model, const int *residues, void *libraries, int *ierr);

/* Strand restraints over residues residues[0] to residues[1] (walking down
 * when the second is smaller): phi/psi binormals of class "B", "P" for
 * prolines, picked. Residues outside the model (757) or a class string
 * without "B" (430) or "P" (431) add nothing. */
TRV_API void trv_restraints_make_strand(void *model, const int *residues, void *libraries, int *ierr);

/* Sheet hydrogen bonds: atoms[0] and atoms[1] are the 1-based numbers of
 * the N and O atoms (either order) of the first hydrogen bond of two
 * paired strands; n_bonds > 0 pairs parallel strands (mean 2.92 A),
 * n_bonds <= 0 antiparallel ones (2.91 A), and |n_bonds| - 1 further bonds
 * follow along the strands, picked. Atoms that are not an N-O pair (433),
 * atoms outside the model or a walk that leaves its residues (757) add
 * nothing. */
TRV_API void trv_restraints_make_sheet(void *model, const int *atoms, int n_bonds, int *ierr);

/* Converts to cubic splines every picked restraint whose form, first
 * feature type and physical group are triple[0], triple[1], triple[2]: each
 * is tabulated at scale 1 on a grid of step dx (in its feature's unit)
 * over its range (the mean -/+ s standard deviations of a harmonic
 * restraint or of the outer Gaussians of a multi-Gaussian one, low at
 * least 0 for a distance; [-pi, pi] for an angular feature; a spline's own
 * range; a user form's range callback), with at least `min_grid` points,
 * unpicked (it stays in the set), and replaced in the picked list by a new
 * picked spline restraint on the same atoms (the unconverted picked
 * restraints first, in their order, then the new ones). The restraints'
 * residue-span range is set to 0..99999 first. `output` (may be null)
 * holds option words; "SPLINE" writes two plot files per conversion into
 * the working directory, named spl.S<c>0001 and spl.I<c>0001 with a
 * counter c of at least four digits that rises across the process.
 *
 * Refused with *ierr 1: bounds, Lennard-Jones, Coulomb, cosine (on a
 * feature that is not angular) and factor restraints (202); restraints of
 * several features, binormal ones included (407); a step that is not a
 * finite positive number, a spread that is negative or not finite, a range
 * that is not finite or ends below its start, or a grid of fewer than 2 or
 * more than 10^6 points (406). Restraints converted before a failure keep
 * their splines; the picked list never keeps a converted source. */
TRV_API void trv_restraints_spline(void *model, void *energy_data, void *libraries, float dx, float s,
                                   const int *triple, int min_grid, const char *output, int *ierr);

TRV_END_C

#endif
