/* Checks the model that the example program wrote, through the public
 * header only:
 *
 *   - it reads back with the target's sequence, every atom of the target's
 *     topology present, in order;
 *   - the checks of model_checks.h on it, with the restraints the example
 *     makes: contacts, bond lengths, angles, peptide bonds and omega, an
 *     unbroken chain ending in N, CA, C, O and OXT, every atom defined, and
 *     an objective function that 200 more conjugate-gradients evaluations
 *     no longer lower by 1 %;
 *   - with one template, its CA atoms superpose on the template's aligned
 *     ones within 1.0 A RMS: a model of one template follows it;
 *   - the whole-model objective function printed after the optimisation is
 *     a finite number below the one printed before it, and the model file's
 *     header records it and names the first template.
 *
 * Usage: trv_example_check MODEL_PDB EXAMPLE_OUTPUT INPUT_DIR
 *        trv_example_check MODEL_PDB EXAMPLE_OUTPUT ALIGNMENT TARGET_CODE ATOM_FILE_DIRECTORY
 * (the model file, the example's standard output, and the example's
 * inputs). Exit status 0 when every check passes, 1 otherwise. */
#include "first_model.h"
#include "model_checks.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

static void check(int ok, const char *what)
{
  printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  failures += !ok;
}

/* Ends the run after a failed library call. */
static void require(int ierr, const char *what)
{
  if (!ierr) return;
  GError *err = trv_error_get();
  fprintf(stderr, "%s failed: %s\n", what, err ? err->message : "(no error record)");
  exit(1);
}

static void *read_pdb(void *io, void *libs, const char *path)
{
  void *model = trv_model_new(NULL);
  int ierr = 0;
  trv_file *fh = trv_file_open(path, "r");
  require(fh == NULL, path);
  trv_model_read(model, io, libs, fh, "PDB", "FIRST:@LAST:  ", 7, &ierr);
  require(ierr, path);
  trv_file_close(fh, &ierr);
  return model;
}

/* The number after `label` in `text`; NaN when the label is missing. */
static double value_after(const char *text, const char *label)
{
  const char *at = strstr(text, label);
  return at ? strtod(at + strlen(label), NULL) : NAN;
}

/* Sequence and atoms: the model against the target's topology generated
 * afresh from the alignment. Returns 1 when the atoms match one to one;
 * the reference then takes the model's positions. */
static int check_atoms(trv_model *model, trv_model *reference)
{
  int same_sequence = model->seq.nres == reference->seq.nres;
  for (int r = 0; same_sequence && r < model->seq.nres; ++r)
    same_sequence = trv_int1_get(&model->seq.irestyp, r) == trv_int1_get(&reference->seq.irestyp, r);
  check(same_sequence, "the model reads back with the target's sequence");

  int same_atoms = model->cd.natm == reference->cd.natm;
  for (int a = 0; same_atoms && a < model->cd.natm; ++a) {
    char *got = trv_coordinates_atmnam_get(&model->cd, a), *want = trv_coordinates_atmnam_get(&reference->cd, a);
    same_atoms = got && want && strcmp(got, want) == 0 &&
                 trv_int1_get(&model->cd.iresatm, a) == trv_int1_get(&reference->cd.iresatm, a);
    g_free(got);
    g_free(want);
  }
  char what[120];
  snprintf(what, sizeof what, "the model has every atom of the target's topology, in order (%d of %d)",
           model->cd.natm, reference->cd.natm);
  check(same_atoms, what);
  if (!same_sequence || !same_atoms) return 0;
  for (int a = 0; a < model->cd.natm; ++a) {
    trv_float1_set(&reference->cd.x, a, trv_float1_get(&model->cd.x, a));
    trv_float1_set(&reference->cd.y, a, trv_float1_get(&model->cd.y, a));
    trv_float1_set(&reference->cd.z, a, trv_float1_get(&model->cd.z, a));
  }
  return 1;
}

/* CA atoms of the model superposed on those of the template, residues
 * paired by the alignment (the template, then the target). */
static void check_ca_rmsd(void *template_model, void *model, void *aln, void *libs)
{
  trv_model *t = (trv_model *)template_model;
  int *ca = malloc(sizeof(int) * (size_t)t->cd.natm);
  int n = 0;
  for (int a = 0; a < t->cd.natm; ++a) {
    char *name = trv_coordinates_atmnam_get(&t->cd, a);
    if (name && strcmp(name, "CA") == 0) ca[n++] = a + 1;
    g_free(name);
  }
  float before = 0.0f, after = NAN, drms = 0.0f, cutoff_rms = 0.0f, cutoff_drms = 0.0f, rotation[9], translation[3];
  int positions = 0, distances = 0, cutoff_positions = 0, cutoff_distances = 0, ierr = 0;
  trv_superpose(template_model, model, aln, libs, ca, n, "", "", 0.0f, 0, 0, 0, 3.5f, &before, &after, &drms,
                rotation, translation, &positions, &distances, &cutoff_positions, &cutoff_distances, &cutoff_rms,
                &cutoff_drms, &ierr);
  require(ierr, "trv_superpose");
  char what[120];
  snprintf(what, sizeof what, "%d aligned CA atoms superpose on the template's within %.3f A RMS (< 1.0)", positions,
           after);
  check(positions > 0 && after < 1.0f, what);
  free(ca);
}

int main(int argc, char **argv)
{
  if (argc != 4 && argc != 6) {
    fprintf(stderr,
            "usage: %s MODEL_PDB EXAMPLE_OUTPUT INPUT_DIR\n"
            "       %s MODEL_PDB EXAMPLE_OUTPUT ALIGNMENT TARGET_CODE ATOM_FILE_DIRECTORY\n",
            argv[0], argv[0]);
    return 1;
  }
  const char *model_path = argv[1], *output_path = argv[2];
  char *alignment = argc == 6 ? g_strdup(argv[3]) : g_build_filename(argv[3], "sp1-zif268f1.ali", NULL);
  const char *target = argc == 6 ? argv[4] : "sp1", *atom_dir = argc == 6 ? argv[5] : argv[3];

  if (fm_start()) return 1;
  void *libs = fm_read_libraries();
  if (!libs) return 1;
  fm_job job;
  fm_protocol protocol;
  fm_protocol_default(&protocol);
  if (fm_read_alignment(&job, libs, alignment, target, atom_dir) || fm_build_topology(&job)) return 1;
  g_free(alignment);

  /* The model file against the target's topology; the checks on the
   * topology with the model's positions and the example's restraints. */
  void *model = read_pdb(job.io, libs, model_path);
  if (check_atoms(model, job.model)) {
    if (fm_make_restraints(&job, &protocol, 0)) return 1;
    mc_report report;
    if (mc_measure(&job, 1, &report)) return 1;
    failures += mc_print(&report, 1, stdout);
  }
  if (job.ntemplates == 1) {
    char *template_path = ((trv_alnsequence *)trv_alignment_alnsequence_get(job.aln, 0))->found_file;
    void *template_model = read_pdb(job.io, libs, template_path);
    check_ca_rmsd(template_model, model, job.aln, libs);
    trv_model_free(template_model);
  }

  char *output = NULL, *pdb = NULL;
  if (!g_file_get_contents(output_path, &output, NULL, NULL)) output = g_strdup("");
  if (!g_file_get_contents(model_path, &pdb, NULL, NULL)) pdb = g_strdup("");
  const double before = value_after(output, "whole model before optimisation:");
  const double after = value_after(output, "whole model after optimisation:");
  char what[160];
  snprintf(what, sizeof what, "the whole-model objective function falls from %.1f to %.1f", before, after);
  check(isfinite(before) && isfinite(after) && after < before, what);
  const double recorded = value_after(pdb, "TARVESSE OBJECTIVE FUNCTION:");
  check(fabs(recorded - after) <= 0.05 + 1e-4 * fabs(after), "the model file records that objective function");
  char *first_template = g_strdup_printf("TEMPLATE: %s",
                                         ((trv_alnsequence *)trv_alignment_alnsequence_get(job.aln, 0))->code);
  check(strstr(pdb, first_template) != NULL, "the model file names the first template");
  g_free(first_template);
  g_free(output);
  g_free(pdb);

  trv_model_free(model);
  fm_free(&job);
  trv_libraries_free(libs);
  return failures ? 1 : 0;
}
