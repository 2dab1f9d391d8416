/* The first comparative model: a small program that drives libtarvesse
 * through its public C header only, the way an embedding extension does.
 * It starts the library from its installation (ROZOVEDAVO10v6), shows the
 * banner, and models a target sequence on the templates it is aligned
 * with. The stages live in first_model.c, each a short function:
 *
 *   1. read the library set, the residue topology (reduced to heavy atoms)
 *      and the parameters;
 *   2. read the alignment: the target's sequence entry and every entry
 *      with a structure as a template (its atom file searched for in the
 *      atom-file directory);
 *   3. generate the target's topology along the alignment, patch the
 *      disulfides the templates have, copy the mean coordinates of the
 *      aligned template atoms and build the rest from internal
 *      coordinates;
 *   4. restrain the stereochemistry to the force field's bond lengths,
 *      angles, dihedrals and impropers, the main-chain and side-chain
 *      dihedrals to the templates' (with the shipped statistical tables)
 *      and the CA-CA and N-O distances to the templates' (and every
 *      distance within and around a block residue, a template residue
 *      copied whole, which has no topology);
 *   5. optimise: follow a schedule made for the model's size, each step
 *      picking the restraints whose residue span is within the step's
 *      range (short-range ones first, the variable target function) and
 *      minimising their objective function, the soft-sphere term on every
 *      atom pair, by conjugate gradients until it stops falling; then
 *      refine by simulated annealing (molecular dynamics heated to 800 K
 *      and cooled to 300 K on every restraint and the soft-sphere overlap
 *      term) and minimise once more;
 *   6. write the model.
 *
 * Without arguments (or with an input directory only) it models the
 * shipped example (examples/data): a zinc finger of Sp1 on the first zinc
 * finger of Zif268 (PDB entry 1ZAA), aligned without gaps, and writes
 * "target_model.pdb" in the current directory.
 *
 * Usage: trv_example [--seed N] [INPUT_DIRECTORY]
 *        trv_example [--seed N] ALIGNMENT TARGET_CODE ATOM_FILE_DIRECTORY OUTPUT
 * ALIGNMENT is a PIR file; the same seed gives the same model. */
#include "first_model.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The shipped example: its alignment file and the target's code. */
#define EXAMPLE_ALIGNMENT "sp1-zif268f1.ali"
#define EXAMPLE_TARGET "sp1"
#define EXAMPLE_OUTPUT "target_model.pdb"

static int usage(const char *program)
{
  fprintf(stderr,
          "usage: %s [--seed N] [INPUT_DIRECTORY]\n"
          "       %s [--seed N] ALIGNMENT TARGET_CODE ATOM_FILE_DIRECTORY OUTPUT\n",
          program, program);
  return 2;
}

/* The whole model's objective function, printed with `when`. */
static int print_objective(fm_job *job, const char *when)
{
  float f = 0.0f;
  if (fm_objective(job, &f)) return 1;
  printf("objective function of the whole model %s optimisation: %.1f\n", when, f);
  return 0;
}

int main(int argc, char **argv)
{
  fm_protocol protocol;
  fm_protocol_default(&protocol);
  int first = 1;
  if (argc > 2 && strcmp(argv[1], "--seed") == 0) {
    char *end = NULL;
    const long seed = strtol(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0' || seed < -2147483647L || seed > 2147483647L) return usage(argv[0]);
    protocol.seed = (int)seed;
    first = 3;
  }
  const int nargs = argc - first;
  if (nargs != 0 && nargs != 1 && nargs != 4) return usage(argv[0]);
  const char *input_dir = nargs == 1 ? argv[first] : "examples/data";
  char *alignment = nargs == 4 ? g_strdup(argv[first]) : g_build_filename(input_dir, EXAMPLE_ALIGNMENT, NULL);
  const char *target = nargs == 4 ? argv[first + 1] : EXAMPLE_TARGET;
  const char *atom_dir = nargs == 4 ? argv[first + 2] : input_dir;
  const char *output = nargs == 4 ? argv[first + 3] : EXAMPLE_OUTPUT;

  /* 1. The library and its data files. */
  if (fm_start()) return 1;
  trv_header_write();
  void *libs = fm_read_libraries();
  if (!libs) return 1;

  /* 2. The alignment; 3. the model. */
  fm_job job;
  if (fm_read_alignment(&job, libs, alignment, target, atom_dir)) return 1;
  g_free(alignment);
  printf("alignment: %d template(s) and the target %s over %d positions\n", job.ntemplates, target,
         ((trv_alignment *)job.aln)->naln);
  if (fm_build_model(&job, 1)) return 1;

  /* 4. Restraints and the schedule. */
  if (fm_make_restraints(&job, &protocol, 1)) return 1;
  printf("schedule: %d steps; random seed %d\n", ((trv_model *)job.model)->nstep, protocol.seed);

  /* 5. Optimisation. */
  if (print_objective(&job, "before")) return 1;
  if (fm_optimise(&job, &protocol)) return 1;
  if (print_objective(&job, "after")) return 1;

  /* 6. The model file: its header holds the objective function just
   * recorded, the identity to the closest template and the first
   * template's code. */
  char remark[100];
  snprintf(remark, sizeof remark, "REMARK   6 TEMPLATE: %.60s",
           ((trv_alnsequence *)trv_alignment_alnsequence_get(job.aln, 0))->code);
  if (fm_write_model(&job, output, remark)) return 1;
  printf("wrote %s\n", output);
  fflush(stdout);

  fm_free(&job);
  trv_libraries_free(libs);
  trv_end(); /* writes the total CPU time and exits with status 0 */
  return 0;  /* not reached */
}
