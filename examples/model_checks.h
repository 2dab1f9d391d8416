/* The checks that structural biologists apply to a model, through the
 * public C header only: shared by the example's checker (check_model.c)
 * and the benchmark (bench/first_model_bench.cpp).
 *
 *   - contacts: no two heavy atoms more than three bonds apart (a
 *     disulfide's SG-SG and the restraints' excluded pairs, those of a
 *     block residue held by template distances, aside) closer than 2.2 A;
 *     at most one pair per 50 residues closer than 2.5 A (2.3 A for two N
 *     or O atoms, which hydrogen bonds bring close);
 *   - stereochemistry: bond lengths within 0.02 A RMS of the parameter
 *     file's, angles within 2.5 degrees RMS, every peptide link (C of a
 *     residue, N of the next in its chain) restrained as a bond and within
 *     0.1 A of 1.33 A (whatever the restraint's mean), every omega within
 *     30 degrees of 180 (a cis-proline where the template has one
 *     excepted);
 *   - the chain: consecutive CA atoms at most 4.2 A apart, every atom at a
 *     defined position, the last residue of each chain with N, CA, C, O
 *     and OXT;
 *   - convergence: 200 more conjugate-gradients evaluations lower the
 *     whole objective function by less than 1 %. */
#ifndef MODEL_CHECKS_H
#define MODEL_CHECKS_H

#include "first_model.h"

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  int residues, chains, atoms;
  int undefined;              /* atoms without a defined position */
  int terminal_missing;       /* of N, CA, C, O, OXT of each chain's last residue, those absent */
  char terminal_text[64];     /* the first absent one */
  int contacts_clash;         /* non-bonded pairs closer than 2.2 A */
  int contacts_close;         /* ... closer than 2.5 A (2.3 A for N/O pairs) */
  int contacts_close_allowed; /* one per 50 residues */
  double closest;             /* distance of the closest non-bonded pair */
  char closest_pair[48];      /* its atoms */
  int bonds;
  double bond_rms;            /* A */
  int angles;
  double angle_rms;           /* degrees */
  int links;                  /* peptide links: C of a residue, N of the next in its chain */
  int peptides;               /* ... restrained as bonds */
  double peptide_worst;       /* largest |C-N - 1.33 A| of the links, A */
  double omega_worst;         /* largest deviation of omega from 180, degrees */
  int omega_worst_residue;    /* the residue after that peptide bond */
  int cis_prolines;           /* excepted cis X-Pro bonds */
  double ca_ca_worst;         /* longest CA-CA of consecutive residues, A */
  float objective;            /* whole objective function */
  float objective_further;    /* after 200 more evaluations */
} mc_report;

/* Measures the model of `job` (after fm_make_restraints: its bond and
 * angle restraints give the parameters and the bonded neighbours). With
 * `minimise` non-zero the convergence check runs too, which moves the
 * model. 0 on success. */
int mc_measure(fm_job *job, int minimise, mc_report *r);

/* Prints one line per check ("ok: ..." or "FAILED: ...") to `out`;
 * returns the number of failed checks. The convergence check is printed
 * only when it was measured. */
int mc_print(const mc_report *r, int minimised, FILE *out);

#ifdef __cplusplus
}
#endif

#endif
