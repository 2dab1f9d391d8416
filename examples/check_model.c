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
 *   - with one template, its CA atoms lie within 1.0 A RMS of the
 *     template's aligned ones, measured in place (the model is built in its
 *     template's frame): a model of one template follows it; --ca-rms A
 *     sets another bound (where the target skips a template residue
 *     inside a hairpin, closing the gap shifts the strands);
 *   - with several templates, each fit on the first that the example
 *     printed was applied and is optimal: fitting the superposed template
 *     once more on the same CA pairs moves it by less than 0.01 A, over as
 *     many pairs and with the RMS printed; with --copies (the templates are
 *     copies of one structure in different frames) every superposed
 *     template lies on the first within 0.01 A;
 *   - with --copied R, target residue R, which has no topology of its own
 *     and is built from its template residue, keeps that residue's
 *     geometry: every bond with an atom in it (a pair of atoms closer than
 *     1.9 A in the template) within 0.05 A of the template's length, and
 *     every angle between two such bonds within 5 degrees (--copied-angles
 *     D: D degrees; right after a skipped template residue, the closure of
 *     the gap opens the residue's N-CA-C angle as it opens a plain
 *     residue's, by up to 11 degrees);
 *   - with --copied-last R, target residue R, built from several template
 *     residues, is made of the last of them (the one that gave it its
 *     type): it holds exactly that residue's atom names and keeps its
 *     geometry as with --copied;
 *   - the whole-model objective function printed after the optimisation is
 *     a finite number below the one printed before it, and the model file's
 *     header records it and names the first template.
 *
 * Usage: trv_example_check [OPTIONS] MODEL_PDB EXAMPLE_OUTPUT INPUT_DIR
 *        trv_example_check [OPTIONS] MODEL_PDB EXAMPLE_OUTPUT ALIGNMENT TARGET_CODE ATOM_FILE_DIRECTORY
 * OPTIONS: --copies, --copied R, --copied-last R, --copied-angles D, --ca-rms A
 * (the model file, the example's standard output, and the example's
 * inputs). Exit status 0 when every check passes, 1 otherwise. */
#include "first_model.h"
#include "model_checks.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

/* The bounds of the CA RMS deviation from a single template (A) and of a
 * copied residue's angles (degrees). */
static double ca_rms_bound = 1.0, copied_angle_bound = 5.0;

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

/* CA atoms of the model against those of the template, residues paired
 * by the alignment (the template, then the target), measured in place:
 * trv_superpose with the fit off only measures, and a model of one
 * template is built in the template's frame. */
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
  char what[140];
  snprintf(what, sizeof what,
           "%d aligned CA atoms lie within %.3f A RMS of the template's, measured in place (< %.1f)", positions,
           after, ca_rms_bound);
  check(positions > 0 && after < ca_rms_bound, what);
  free(ca);
}

/* The coordinates of entry `entry` of the alignment (a template's). */
static trv_coordinates *template_coordinates(fm_job *job, int entry)
{
  return &((trv_structure *)trv_alignment_structure_get(job->aln, entry))->cd;
}

/* Each template after the first, as fm_read_alignment left it, fitted on
 * the first once more: the fit the example applied was optimal when this
 * one moves no atom by 0.01 A or more, and it is the one printed when the
 * pairs and the RMS agree with the example's line for the template. */
static void check_template_fits(fm_job *job, const char *alignment, const char *output)
{
  const char *code1 = ((trv_alnsequence *)trv_alignment_alnsequence_get(job->aln, 0))->code;
  for (int t = 1; t < job->ntemplates; ++t) {
    const char *code = ((trv_alnsequence *)trv_alignment_alnsequence_get(job->aln, t))->code;
    char *label = g_strdup_printf("template %s superposed on %s: ", code, code1);
    const char *at = strstr(output, label);
    int printed_pairs = -1;
    float printed_rms = NAN;
    if (at) sscanf(at + strlen(label), "%d CA pairs, %f A RMS after the fit", &printed_pairs, &printed_rms);
    g_free(label);
    fm_fit fit;
    require(fm_fit_template(job, alignment, t, 0, &fit), "fitting a superposed template again");
    const trv_coordinates *cd = template_coordinates(job, t);
    double moved = 0.0;
    for (int a = 0; a < cd->natm; ++a) {
      const float x = trv_float1_get(&cd->x, a), y = trv_float1_get(&cd->y, a), z = trv_float1_get(&cd->z, a);
      const float *r = fit.rotation, *tr = fit.translation;
      const double dx = r[0] * x + r[1] * y + r[2] * z + tr[0] - x, dy = r[3] * x + r[4] * y + r[5] * z + tr[1] - y,
                   dz = r[6] * x + r[7] * y + r[8] * z + tr[2] - z;
      moved = fmax(moved, sqrt(dx * dx + dy * dy + dz * dz));
    }
    char what[200];
    snprintf(what, sizeof what, "template %s fitted on %s once more moves by %.4f A (< 0.01)", code, code1, moved);
    check(fit.pairs >= 3 && moved < 0.01, what);
    snprintf(what, sizeof what, "... over %d CA pairs at %.3f A RMS, as printed (%d pairs, %.3f A)", fit.pairs,
             fit.rms_after, printed_pairs, printed_rms);
    check(fit.pairs == printed_pairs && fabsf(fit.rms_after - printed_rms) <= 0.002f, what);
  }
}

/* Templates that are copies of one structure in different frames lie,
 * superposed, on the first: every atom within 0.01 A. */
static void check_copies(fm_job *job)
{
  const trv_coordinates *first = template_coordinates(job, 0);
  for (int t = 1; t < job->ntemplates; ++t) {
    const trv_coordinates *cd = template_coordinates(job, t);
    double worst = cd->natm == first->natm && cd->natm > 0 ? 0.0 : INFINITY;
    for (int a = 0; a < cd->natm && a < first->natm; ++a) {
      const double dx = trv_float1_get(&cd->x, a) - trv_float1_get(&first->x, a),
                   dy = trv_float1_get(&cd->y, a) - trv_float1_get(&first->y, a),
                   dz = trv_float1_get(&cd->z, a) - trv_float1_get(&first->z, a);
      worst = fmax(worst, sqrt(dx * dx + dy * dy + dz * dz));
    }
    char what[160];
    snprintf(what, sizeof what, "the superposed copy %s lies on the first template within %.4f A (< 0.01)",
             ((trv_alnsequence *)trv_alignment_alnsequence_get(job->aln, t))->code, worst);
    check(worst < 0.01, what);
  }
}

/* Target residue `residue` of `model` against the residue of template
 * `entry` aligned with it, with the neighbours on either side that the
 * alignment pairs too: the bonds with an atom in the residue and the
 * angles between two of them, model against template. */
static void check_copied_residue(fm_job *job, const trv_coordinates *model, int residue, int entry)
{
  const trv_coordinates *tcd = template_coordinates(job, entry);
  const int tres = fm_aligned(job, entry, residue);
  enum { MAXP = 64, MAXB = 64 };
  int tatom[MAXP], matom[MAXP], centre[MAXP], np = 0;
  for (int off = -1; off <= 1 && tres > 0; ++off) {
    if (fm_aligned(job, entry, residue + off) != tres + off) continue;
    for (int a = 0; a < tcd->natm && np < MAXP; ++a) {
      if (trv_int1_get(&tcd->iresatm, a) != tres + off) continue;
      char *name = trv_coordinates_atmnam_get((void *)tcd, a);
      const int m = name ? fm_find_atom(model, residue + off, name) : 0;
      g_free(name);
      if (m) tatom[np] = a + 1, matom[np] = m, centre[np++] = off == 0;
    }
  }
  int bond[MAXB][2], nb = 0;
  double worst_bond = 0.0, worst_angle = 0.0;
  for (int i = 0; i < np; ++i)
    for (int j = i + 1; j < np && nb < MAXB; ++j) {
      if (!(centre[i] || centre[j])) continue;
      const double t = fm_distance(tcd, tatom[i], tatom[j]);
      if (t >= 1.9) continue;
      worst_bond = fmax(worst_bond, fabs(fm_distance(model, matom[i], matom[j]) - t));
      bond[nb][0] = i, bond[nb][1] = j, ++nb;
    }
  int nangles = 0;
  for (int p = 0; p < nb; ++p)
    for (int q = p + 1; q < nb; ++q)
      for (int e = 0; e < 4; ++e) {
        const int v = bond[p][e / 2], w = bond[q][e % 2];
        if (v != w) continue;
        const int a = bond[p][1 - e / 2], c = bond[q][1 - e % 2];
        const double t = fm_angle(tcd, tatom[a], tatom[v], tatom[c]);
        worst_angle = fmax(worst_angle, fabs(fm_angle(model, matom[a], matom[v], matom[c]) - t));
        ++nangles;
      }
  char what[200];
  snprintf(what, sizeof what,
           "residue %d, built from template residue %d, keeps its %d bonds within %.3f A (< 0.05) and its %d angles "
           "within %.2f degrees (< %g)",
           residue, tres, nb, worst_bond, nangles, worst_angle, copied_angle_bound);
  check(nb >= 3 && nangles >= 3 && worst_bond < 0.05 && worst_angle < copied_angle_bound, what);
}

/* The atom names of residue `residue` of `cd`, sorted and joined by
 * blanks, into `out` (room for `size` bytes). */
static void residue_atom_names(const trv_coordinates *cd, int residue, char *out, size_t size)
{
  enum { MAXN = 64 };
  char *names[MAXN];
  int n = 0;
  for (int a = 0; a < cd->natm && n < MAXN; ++a)
    if (trv_int1_get(&cd->iresatm, a) == residue) names[n++] = trv_coordinates_atmnam_get((void *)cd, a);
  for (int i = 1; i < n; ++i)
    for (int j = i; j > 0 && strcmp(names[j - 1] ? names[j - 1] : "", names[j] ? names[j] : "") > 0; --j) {
      char *swap = names[j];
      names[j] = names[j - 1], names[j - 1] = swap;
    }
  out[0] = '\0';
  for (int i = 0; i < n; ++i) {
    if (i) g_strlcat(out, " ", size);
    g_strlcat(out, names[i] ? names[i] : "?", size);
    g_free(names[i]);
  }
}

/* Target residue `residue`, built from the residues of several templates,
 * against the last template aligned with it (the one that gave it its
 * type): the same atom names, none of the other templates' added, and that
 * residue's bonds and angles. */
static void check_copied_from_last(fm_job *job, const trv_coordinates *model, int residue)
{
  int tres = 0;
  const int entry = fm_source_template(job, residue, &tres);
  if (entry < 0) {
    check(0, "the residue to compare is aligned with a read template");
    return;
  }
  char want[512], got[512], what[1200];
  residue_atom_names(template_coordinates(job, entry), tres, want, sizeof want);
  residue_atom_names(model, residue, got, sizeof got);
  const char *code = ((trv_alnsequence *)trv_alignment_alnsequence_get(job->aln, entry))->code;
  snprintf(what, sizeof what, "residue %d holds the atoms of residue %d of the last template aligned with it, %s: %s"
           " (%s)", residue, tres, code, got, want);
  check(tres > 0 && strcmp(got, want) == 0, what);
  check_copied_residue(job, model, residue, entry);
}

int main(int argc, char **argv)
{
  const char *program = argv[0];
  int copies = 0, copied = 0, copied_last = 0;
  for (; argc > 1 && strncmp(argv[1], "--", 2) == 0; ++argv, --argc) {
    if (strcmp(argv[1], "--copies") == 0) {
      copies = 1;
    } else if (strcmp(argv[1], "--copied") == 0 && argc > 2) {
      copied = atoi(argv[2]);
      ++argv, --argc;
    } else if (strcmp(argv[1], "--copied-last") == 0 && argc > 2) {
      copied_last = atoi(argv[2]);
      ++argv, --argc;
    } else if (strcmp(argv[1], "--copied-angles") == 0 && argc > 2) {
      copied_angle_bound = atof(argv[2]);
      ++argv, --argc;
    } else if (strcmp(argv[1], "--ca-rms") == 0 && argc > 2) {
      ca_rms_bound = atof(argv[2]);
      ++argv, --argc;
    } else {
      argc = 0;
    }
  }
  if (argc != 4 && argc != 6) {
    fprintf(stderr,
            "usage: %s [OPTIONS] MODEL_PDB EXAMPLE_OUTPUT INPUT_DIR\n"
            "       %s [OPTIONS] MODEL_PDB EXAMPLE_OUTPUT ALIGNMENT TARGET_CODE ATOM_FILE_DIRECTORY\n"
            "OPTIONS: --copies, --copied R, --copied-last R, --copied-angles D, --ca-rms A\n",
            program, program);
    return 1;
  }
  const char *model_path = argv[1], *output_path = argv[2];
  char *alignment = argc == 6 ? g_strdup(argv[3]) : g_build_filename(argv[3], "sp1-zif268f1.ali", NULL);
  const char *target = argc == 6 ? argv[4] : "sp1", *atom_dir = argc == 6 ? argv[5] : argv[3];
  char *output = NULL, *pdb = NULL;
  if (!g_file_get_contents(output_path, &output, NULL, NULL)) output = g_strdup("");
  if (!g_file_get_contents(model_path, &pdb, NULL, NULL)) pdb = g_strdup("");

  if (fm_start()) return 1;
  void *libs = fm_read_libraries();
  if (!libs) return 1;
  fm_job job;
  fm_protocol protocol;
  fm_protocol_default(&protocol);
  if (fm_read_alignment(&job, libs, alignment, target, atom_dir)) return 1;
  /* The templates as fm_read_alignment superposed them, before the model. */
  if (job.ntemplates > 1) check_template_fits(&job, alignment, output);
  if (copies) check_copies(&job);
  g_free(alignment);
  /* The example's restraints, made on the model as the example starts it:
   * an entry that the stereochemistry invents for atoms without one holds
   * the starting geometry there, not the model's. */
  if (fm_build_model(&job, 0) || fm_make_restraints(&job, &protocol, 0)) return 1;

  /* The model file against the target's topology; the checks on the
   * topology with the model's positions and the example's restraints. */
  void *model = read_pdb(job.io, libs, model_path);
  if (check_atoms(model, job.model)) {
    mc_report report;
    if (mc_measure(&job, 1, &report)) return 1;
    failures += mc_print(&report, 1, stdout);
  }
  /* With several templates the model follows none of them alone (their
   * mean and all their restraints), so no single template bounds its CA
   * deviation; the soundness checks above and the fit checks stand for it. */
  if (job.ntemplates == 1) {
    char *template_path = ((trv_alnsequence *)trv_alignment_alnsequence_get(job.aln, 0))->found_file;
    void *template_model = read_pdb(job.io, libs, template_path);
    check_ca_rmsd(template_model, model, job.aln, libs);
    trv_model_free(template_model);
  }
  if (copied) check_copied_residue(&job, &((trv_model *)model)->cd, copied, 0);
  if (copied_last) check_copied_from_last(&job, &((trv_model *)model)->cd, copied_last);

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
