/* The analysis family: per-residue and per-atom data of a finished model,
 * written as report files and left in the model's arrays, and the volumes
 * of a model. */
#ifndef TARVESSE_ANALYSIS_H
#define TARVESSE_ANALYSIS_H

#include <tarvesse/export.h>

TRV_BEGIN_C

/* Computes the data named by the OUTPUT words of `output` (one or more of
 * PSA ATOMIC_SOL NGH DIH SSM CRV HBONDS, any case; ALL for every one) for
 * `model`, in that order, and writes each to `file_root` + ".psa"/".sol",
 * ".ngh", ".dih", ".ssm" or ".hbnds"; an empty root (trailing blanks do not
 * count) writes no file, except that HBONDS then fails.
 *
 * PSA: solvent accessibility by slices, of type `access_type` (1 contact,
 * 2 surface), with `probe_radius` (0: 1.4) and `integration_step` (0:
 * 0.05); the atom radii are the radii library's column of the topology
 * submodel times the RADII_FACTOR of `energy_data`. The atom areas go to
 * the model's atmacc. Without a residue topology in `libraries` a warning
 * is written and the atoms are typed by their names.
 *
 * The B column (biso) of every atom ends with the value of its residue of
 * the last step of PSA, NGH, DIH, SSM and CRV that ran: the accessibility
 * record column `data_column` (1..10: total sum and per cent, non-polar
 * side, polar side, side chain, main chain; clamped), or with ATOMIC_SOL
 * the atom's own area; the neighbour count; the dihedral angle
 * `data_column` (1 alpha, 2 phi, 3 psi, 4 omega, 5..9 chi1..chi5; clamped);
 * the secondary-structure code; the curvature times 0.1.
 *
 * NGH counts neighbours within `neighbour_distance`; HBONDS reads the
 * donor and acceptor library `donor_acceptor_lib` and writes root +
 * ".hbnds" (it needs a root: 405) without changing biso.
 *
 * Failures (*ierr 1): a model without atoms, OUTPUT empty or with another
 * word (nothing done); otherwise the failing step neither writes its file
 * nor changes biso, the steps before it keep their results and the later
 * ones do not run. */
TRV_API void trv_model_write_data(void *model, void *energy_data, void *libraries, int access_type,
                                  float neighbour_distance, int data_column, const char *output,
                                  const char *file_root, float probe_radius, float integration_step,
                                  const char *donor_acceptor_lib, int *ierr);

/* Protein and cavity volume of `model` on a grid of cubic bricks of edge
 * `grid_unit` (angstroms): a brick whose centre lies inside an atom sphere
 * is protein; the empty bricks that face-adjacent empty bricks do not
 * connect to the grid's boundary are cavity. The counts are averaged over
 * `number_of_steps`^3 sub-brick offsets of the grid, and the means, their
 * standard errors and the volumes are written to the log. An odd `orient`
 * first turns a copy of the atoms onto their principal axes (the model is
 * never moved).
 *
 * Atom radii are the radii library's column of the topology submodel
 * (typed as by trv_model_write_data) times the RADII_FACTOR of
 * `energy_data`. With the word CROSS-SECTIONS in `output` (any case), the
 * character map of every grid section of every trial is written to
 * `file_root` + ".cav" ('*' protein, '.' outside, 'o' cavity).
 *
 * Failures (*ierr 1): a model without atoms; an atom that cannot be typed;
 * `number_of_steps` below 1 or `grid_unit` not positive; a grid that cannot
 * be held (more than 2^31 - 1 bricks, a size that is not finite); the map
 * file that cannot be written. */
TRV_API void trv_volume(void *model, void *energy_data, void *libraries, const char *file_root, const char *output,
                        float grid_unit, int number_of_steps, int orient, int *ierr);

/* Cavity analysis of `model` with a solvent probe of radius `probe_radius`
 * (angstroms, at least 0) on the brick grid of trv_volume. Atoms are marked
 * with their scaled radii (as for trv_volume); around every atom, atom
 * surface bricks that face surface bricks of atoms within `short_cutoff`
 * across a gap narrower than two probe radii (an odd `shell`: within one
 * brick edge of two probe radii) are joined by lines of excluded bricks,
 * so that the outside space cannot enter the gap. Surface bricks shared
 * with atoms within `long_cutoff` stay with the nearer atom. Empty bricks
 * not reached from the grid's corner are cavity. The means over
 * `number_of_steps`^3 grid offsets and their standard errors are written
 * to the log; relative volumes are in per cent.
 *
 * `output` words (any case): CROSS-SECTIONS writes the character maps
 * ('*' atom, 'x' excluded, '.' outside, 'o' cavity) to `file_root` + ".cav";
 * SURF writes per trial a model of pseudo-atom records (the model's atoms,
 * surface and excluded bricks) there; INNER-CAVITY adds the cavity bricks,
 * their clusters (bricks within `cluster_distance` of each other, clusters
 * smaller than `min_cluster_volume` cubic angstroms dropped) and the
 * cluster bricks with room for a water sphere. An odd `orient` first turns
 * a copy of the atoms onto their principal axes.
 *
 * Failures (*ierr 1): a model without atoms; an atom that cannot be typed;
 * `number_of_steps` below 1 or `grid_unit` not positive; a negative probe
 * radius or a real argument that is not finite; a grid that cannot be held
 * or allocated; the file that cannot be written. */
TRV_API void trv_volume_cavity(void *model, void *energy_data, void *libraries, const char *file_root,
                               const char *output, float grid_unit, int number_of_steps, float probe_radius,
                               float short_cutoff, float long_cutoff, float min_cluster_volume,
                               float cluster_distance, int orient, int shell, int *ierr);

TRV_END_C

#endif
