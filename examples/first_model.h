/* The stages of a first comparative model, driven through the public C
 * header only: shared by the example program (example.c), its checker
 * (check_model.c) and the benchmark (bench/first_model_bench.cpp).
 *
 * A model is built in this order:
 *
 *   fm_read_libraries     residue types, heavy-atom topology, parameters;
 *   fm_read_alignment     the templates (entries with a structure, fitted
 *                         on the first when there are several) and
 *                         the target's sequence entry, target last;
 *   fm_build_model        topology along the alignment, disulfides of the
 *                         templates, mean template coordinates, the rest
 *                         from internal coordinates;
 *   fm_make_restraints    stereochemistry, template dihedrals and CA-CA and
 *                         N-O template distances (and for block residues
 *                         their peptide links and the distances within
 *                         and around the template residue each was made
 *                         from);
 *   fm_optimise           variable target function, simulated annealing by
 *                         molecular dynamics, final conjugate gradients;
 *   fm_write_model        the model as a PDB file.
 *
 * Every function returns 0 on success; on failure it prints what failed
 * (with the library's error record) to standard error and returns 1. */
#ifndef FIRST_MODEL_H
#define FIRST_MODEL_H

#include <tarvesse.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The settings of the optimisation protocol (fm_protocol_default). */
typedef struct {
  int schedule_section;      /* section of the schedule library (2 "default") */
  float distance_sd[2];      /* base terms b0, b1 of the distance restraints' standard deviations */
  float ca_ca_cutoff;        /* CA-CA pairs closer than this in some template are restrained (A) */
  float n_o_cutoff;          /* N-O pairs likewise */
  float block_cutoff;        /* atom pairs of a block residue (and with its chain neighbours) closer than this
                                in some template are restrained (A) */
  float block_sd;            /* ... with this standard deviation (A) */
  float block_exclusion;     /* ... and left out of the soft-sphere term when closer than this (A) */
  int cg_chunk;              /* counted evaluations of one conjugate-gradients run */
  int cg_max_chunks;         /* runs at most per schedule step or final minimisation */
  float cg_step_change;      /* a schedule step has converged when a run lowers its objective by less
                                than this fraction */
  float cg_final_change;     /* likewise the final minimisation */
  float min_atom_shift;      /* shift limit of each conjugate-gradients run */
  int anneal;                /* non-zero: refine by simulated annealing after the schedule */
  int md_steps;              /* time steps at each temperature of the annealing */
  float md_time_step;        /* fs */
  float md_cap_atom_shift;   /* Angstrom per axis and step */
  float md_friction;         /* Langevin friction, 1/fs */
  int ntemperatures;         /* heating and cooling: the temperatures of the runs in order */
  float temperatures[16];    /* K */
  int seed;                  /* seed of the library's random numbers (negative: from the clock) */
  int verbose;               /* non-zero: print the objective after each stage */
} fm_protocol;

/* The protocol of the example: see first_model.c for why. */
void fm_protocol_default(fm_protocol *p);

/* One model under construction: the objects of the library it uses. */
typedef struct {
  void *libs, *io, *aln, *model, *ed;
  int ntemplates;   /* entries 0 .. ntemplates-1 are the templates, the target is the last */
  int *atoms;       /* 1 .. natm, every atom of the model */
  int natm;
  int ngroups;      /* physical restraint groups */
  float *factors;   /* the schedule factors of the last step */
  float *no_filter; /* -999 per group: no violation filter when picking */
  int iterations;   /* conjugate-gradients iterations and dynamics steps of the optimisation */
} fm_job;

/* Starts the library (from its installation, ROZOVEDAVO10v6). */
int fm_start(void);

/* The residue types, the heavy-atom topology and the parameters, in a new
 * libraries object (NULL after a failure). */
void *fm_read_libraries(void);

/* Starts the job with the libraries `libs` (not freed by fm_free) and
 * reads the PIR alignment file `path`: the entry `target_code` is the
 * target (a sequence), every other entry with a structure a template, its
 * atom file searched for in `atom_dir`; other sequence entries are left
 * out. The alignment is kept with the templates first, in file order, and
 * the target last. Several templates are superposed on the first
 * (fm_fit_template), each fit printed; a template that shares fewer than
 * three aligned CA atoms with the first fails the call. */
int fm_read_alignment(fm_job *job, void *libs, const char *path, const char *target_code, const char *atom_dir);

/* The least-squares fit of one template on the first. */
typedef struct {
  int pairs;              /* CA pairs fitted */
  float rms_before;       /* their RMS deviation before the fit, A */
  float rms_after;        /* ... and after it */
  float rotation[9];      /* R, row by row, and t: x' = R x + t */
  float translation[3];
} fm_fit;

/* Fits template `t` of the job, where its coordinates in the alignment
 * lie now, on the first template by the CA atoms of the positions the two
 * share in the alignment file `alignment_path` (as given, not realigned).
 * With `apply` non-zero and at least three pairs, moves the template's
 * coordinates in the alignment by the fit. */
int fm_fit_template(fm_job *job, const char *alignment_path, int t, int apply, fm_fit *fit);

/* The target's topology along the alignment with the templates'
 * disulfides, in a new job->model without coordinates. */
int fm_build_topology(fm_job *job);

/* The target's model: fm_build_topology, then the mean coordinates of
 * the aligned template atoms and the rest built from internal
 * coordinates. Prints a summary when `verbose`. */
int fm_build_model(fm_job *job, int verbose);

/* The objective function's settings and the restraints; prints their
 * counts when `verbose`. Also makes the schedule for the model's size. */
int fm_make_restraints(fm_job *job, const fm_protocol *p, int verbose);

/* The objective function of the whole model (every restraint, the last
 * schedule step's factors) into *f. */
int fm_objective(fm_job *job, float *f);

/* Minimises the whole model's objective function by conjugate gradients
 * for at most `evaluations` counted evaluations (no shift limit); *f
 * receives the final value. */
int fm_minimise_whole(fm_job *job, int evaluations, float *f);

/* The protocol: schedule, annealing, final minimisation. */
int fm_optimise(fm_job *job, const fm_protocol *p);

/* Writes the model as PDB to `path`, with the header line `remark` (may be
 * NULL). */
int fm_write_model(fm_job *job, const char *path, const char *remark);

/* The atom named `name` of residue `residue` (1-based, as iresatm
 * numbers them) in `cd`, as a 1-based atom number; 0 when absent. */
int fm_find_atom(const trv_coordinates *cd, int residue, const char *name);

/* The position of the 1-based atom `atom` of `cd` into p. */
void fm_position(const trv_coordinates *cd, int atom, double p[3]);

/* The distance of the 1-based atoms a and b of `cd`, in A. */
double fm_distance(const trv_coordinates *cd, int a, int b);

/* The angle a-b-c of the 1-based atoms of `cd`, in degrees (0 to 180). */
double fm_angle(const trv_coordinates *cd, int a, int b, int c);

/* The dihedral angle of the 1-based atoms a-b-c-d of `cd`, in degrees
 * (-180 to 180). */
double fm_dihedral(const trv_coordinates *cd, int a, int b, int c, int d);

/* The residue of alignment entry `entry` (0-based; the templates come
 * first) aligned with target residue `residue` (1-based), or 0. */
int fm_aligned(fm_job *job, int entry, int residue);

/* Whether residues r1 <= r2 (1-based) of the job's model lie in one chain. */
int fm_same_chain(fm_job *job, int r1, int r2);

/* The block residues of the job's model, residues whose type has no
 * topology (a template residue written "." in the alignment, its atoms
 * copied from the templates): a new array (free it) with a non-zero entry
 * r for each, 1 <= r <= number of residues. */
char *fm_block_residues(fm_job *job);

/* The template that gives target residue r (1-based) its atoms and type
 * when r has no topology of its own: the last with a residue aligned with
 * r and its structure read (its 0-based alignment entry, -1 when none),
 * that residue in *tres. */
int fm_source_template(fm_job *job, int r, int *tres);

/* Whether a template has a cis peptide bond (omega within 30 degrees of 0)
 * between the residues aligned with target residues i and i + 1 = j. */
int fm_template_cis(fm_job *job, int i, int j);

/* Frees what the job holds but the libraries. */
void fm_free(fm_job *job);

#ifdef __cplusplus
}
#endif

#endif
