/* Checks the model that the example program wrote, through the public
 * header only, against bounds that follow from the example's inputs:
 *
 *   - it reads back with the target's sequence, every atom of the target's
 *     topology present, in order, at a defined position;
 *   - its bond lengths stay near the parameter file's (the stereochemical
 *     restraints hold them there): RMS deviation below 0.05 A, none beyond
 *     0.2 A;
 *   - its CA atoms superpose on the template's within 1.0 A RMS: the model
 *     of a gap-free alignment with one template follows that template;
 *   - the whole-model objective function printed after the schedule is a
 *     finite number below the one printed before it, and the model file's
 *     header records it and names the template.
 *
 * Usage: trv_example_check MODEL_PDB EXAMPLE_OUTPUT INPUT_DIR
 * (the model file, the example's standard output and its input directory).
 * Exit status 0 when every check passes, 1 otherwise. */
#include <tarvesse.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define ALIGNMENT_FILE "sp1-zif268f1.ali"
#define TEMPLATE_CODE "zif268f1"
#define TARGET_CODE "sp1"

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

static void read_with(const char *path, void (*reader)(void *, void *, trv_file *, int *), void *object, void *other)
{
  int ierr = 0;
  trv_file *fh = trv_file_open(path, "r");
  require(fh == NULL, path);
  reader(object, other, fh, &ierr);
  require(ierr, path);
  trv_file_close(fh, &ierr);
}

static void read_libs(void *libraries, void *unused, trv_file *fh, int *ierr)
{
  (void)unused;
  trv_libraries_read_libs(libraries, fh, ierr);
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

static float coordinate(trv_array1 *axis, int atom) { return trv_float1_get(axis, atom - 1); }

static double distance(trv_model *m, int a, int b)
{
  const double dx = coordinate(&m->cd.x, a) - coordinate(&m->cd.x, b);
  const double dy = coordinate(&m->cd.y, a) - coordinate(&m->cd.y, b);
  const double dz = coordinate(&m->cd.z, a) - coordinate(&m->cd.z, b);
  return sqrt(dx * dx + dy * dy + dz * dz);
}

/* The number after `label` in `text`; NaN when the label is missing. */
static double value_after(const char *text, const char *label)
{
  const char *at = strstr(text, label);
  return at ? strtod(at + strlen(label), NULL) : NAN;
}

/* Sequence, atoms and positions: the model against the target's topology
 * generated afresh from the alignment. Returns 1 when the atoms match one
 * to one, so that atom numbers of `reference` address `model` too. */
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
  check(same_atoms, "the model has every atom of the target's topology, in order");

  int defined = model->cd.natm > 0;
  for (int a = 1; defined && a <= model->cd.natm; ++a) {
    const float p[3] = {coordinate(&model->cd.x, a), coordinate(&model->cd.y, a), coordinate(&model->cd.z, a)};
    for (int k = 0; k < 3; ++k) defined = defined && isfinite(p[k]) && p[k] > -999.0f && p[k] < 9999.0f;
  }
  check(defined, "every atom has a defined position");
  return same_sequence && same_atoms;
}

/* Bond lengths of the model against those of the parameter file, which the
 * bond restraints of the reference topology carry as their means (the
 * reference takes the model's positions first). */
static void check_bonds(trv_model *model, trv_model *reference, void *ed, void *aln, void *io, void *libs)
{
  const int natm = model->cd.natm, span[2] = {0, 99999};
  int *atoms = malloc(sizeof(int) * (size_t)natm);
  for (int a = 1; a <= natm; ++a) {
    atoms[a - 1] = a;
    trv_float1_set(&reference->cd.x, a - 1, coordinate(&model->cd.x, a));
    trv_float1_set(&reference->cd.y, a - 1, coordinate(&model->cd.y, a));
    trv_float1_set(&reference->cd.z, a - 1, coordinate(&model->cd.z, a));
  }
  int ierr = 0;
  trv_restraints_make(reference, ed, aln, io, libs, atoms, natm, NULL, 0, NULL, 0, span, "BOND", 0, 1, "LOCAL", 0,
                      0.0f, 0.0f, 0, 0, 0, 0, 0.5f, 10, 5.0f, 1, 0, NULL, NULL, 1, 6.0f, 0.0f, &ierr);
  require(ierr, "making the bond restraints");
  free(atoms);
  double sum = 0.0, worst = 0.0;
  const int nbond = reference->rsr.ncsr;
  for (int k = 0; k < nbond; ++k) {
    int group = 0, nmod = 0, natoms = 0, ntypes = 0, nparams = 0;
    int *modalities = NULL, *atoms = NULL, *types = NULL;
    float *params = NULL;
    trv_restraints_get(&reference->rsr, k, &group, &modalities, &nmod, &atoms, &natoms, &types, &ntypes, &params,
                       &nparams, &ierr);
    require(ierr || natoms != 2 || nparams < 1, "reading a bond restraint");
    const double deviation = fabs(distance(model, atoms[0], atoms[1]) - params[0]);
    sum += deviation * deviation;
    if (deviation > worst) worst = deviation;
    g_free(modalities);
    g_free(atoms);
    g_free(types);
    g_free(params);
  }
  const double rms = nbond > 0 ? sqrt(sum / nbond) : INFINITY;
  char what[160];
  snprintf(what, sizeof what, "%d bond lengths deviate from the parameter file's by %.3f A RMS (< 0.05), %.3f A at most (< 0.2)",
           nbond, rms, worst);
  check(nbond > 0 && rms < 0.05 && worst < 0.2, what);
}

/* CA atoms of the model superposed on those of the template, residues
 * paired by the alignment (template first, then the target). */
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
  snprintf(what, sizeof what, "%d CA atoms superpose on the template's within %.3f A RMS (< 1.0)", positions, after);
  check(positions == n && n == ((trv_model *)model)->seq.nres && after < 1.0f, what);
  free(ca);
}

int main(int argc, char **argv)
{
  if (argc != 4) {
    fprintf(stderr, "usage: %s MODEL_PDB EXAMPLE_OUTPUT INPUT_DIR\n", argv[0]);
    return 1;
  }
  const char *model_path = argv[1], *output_path = argv[2], *input_dir = argv[3];
  int ierr = 0;
  trv_start(&ierr);
  require(ierr, "trv_start");

  void *libs = trv_libraries_new(NULL);
  void *topology = (char *)libs + TRV_LIBRARIES_TOPOLOGY_OFFSET;
  read_with("${LIB}/restyp.lib", read_libs, libs, NULL);
  read_with("${LIB}/charmm22_protein.rtf", trv_topology_read, topology, libs);
  trv_topology_model_make(topology, libs, &ierr);
  require(ierr, "trv_topology_model_make");
  read_with("${LIB}/charmm22_protein.prm", trv_parameters_read, (char *)libs + TRV_LIBRARIES_PARAMETERS_OFFSET,
            topology);

  void *io = trv_io_data_new();
  char *dirs[] = {(char *)input_dir, NULL};
  ((trv_io_data *)io)->atom_dirs = g_strdupv(dirs);
  void *aln = trv_alignment_new(NULL);
  char *aln_path = g_build_filename(input_dir, ALIGNMENT_FILE, NULL);
  trv_file *fh = trv_file_open(aln_path, "r");
  require(fh == NULL, aln_path);
  char codes[2 * 8 + 1];
  snprintf(codes, sizeof codes, "%-8s%-8s", TEMPLATE_CODE, TARGET_CODE);
  int end_of_file = 0;
  trv_alignment_read(aln, io, libs, codes, 8, 2, "", 1, 0, fh, 0, "PIR", &end_of_file, 0, &ierr);
  require(ierr, "trv_alignment_read");
  trv_file_close(fh, &ierr);
  g_free(aln_path);

  /* The target's topology, generated as the example generates it. */
  void *reference = trv_model_new(NULL);
  trv_model_topology_generate(reference, aln, io, libs, 1, 1, 0, &ierr);
  if (!ierr) trv_model_patch_ss_templates(reference, aln, io, libs, &ierr);
  require(ierr, "generating the target's topology");
  void *model = read_pdb(io, libs, model_path);
  char *template_path = g_build_filename(input_dir, TEMPLATE_CODE ".pdb", NULL);
  void *template_model = read_pdb(io, libs, template_path);
  g_free(template_path);

  if (check_atoms(model, reference)) {
    void *ed = trv_energy_data_new();
    check_bonds(model, reference, ed, aln, io, libs);
    trv_energy_data_free(ed);
  }
  check_ca_rmsd(template_model, model, aln, libs);

  char *output = NULL, *pdb = NULL;
  if (!g_file_get_contents(output_path, &output, NULL, NULL)) output = g_strdup("");
  if (!g_file_get_contents(model_path, &pdb, NULL, NULL)) pdb = g_strdup("");
  const double before = value_after(output, "whole model before the schedule:");
  const double after = value_after(output, "whole model after the schedule:");
  char what[160];
  snprintf(what, sizeof what, "the whole-model objective function falls from %.1f to %.1f", before, after);
  check(isfinite(before) && isfinite(after) && after < before, what);
  const double recorded = value_after(pdb, "TARVESSE OBJECTIVE FUNCTION:");
  check(fabs(recorded - after) <= 0.05 + 1e-4 * fabs(after), "the model file records that objective function");
  check(strstr(pdb, "TEMPLATE: " TEMPLATE_CODE) != NULL, "the model file names the template");
  g_free(output);
  g_free(pdb);

  trv_model_free(template_model);
  trv_model_free(model);
  trv_model_free(reference);
  trv_alignment_free(aln);
  trv_io_data_free(io);
  trv_libraries_free(libs);
  return failures ? 1 : 0;
}
