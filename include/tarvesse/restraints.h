/* The restraints family: filling, reading, writing and editing the
 * restraint set of a model (its member rsr, <tarvesse/records.h>).
 *
 * Handles: trv_restraints_unpick_all, trv_restraints_remove_unpicked,
 * trv_restraints_unpick_redundant and trv_restraints_add take the model's
 * restraint set, &model->rsr; every other function takes the model. Atom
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
