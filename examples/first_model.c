/* The stages of a first comparative model (see first_model.h). */
#include "first_model.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* ---- Small helpers ---------------------------------------------------- */

/* Prints the error record left by a failed call, clears it, returns 1. */
static int fm_failed(const char *what)
{
  GError *err = trv_error_get();
  fprintf(stderr, "%s failed: %s\n", what, err ? err->message : "(no error record)");
  if (err) g_error_free(err);
  trv_error_clear();
  return 1;
}

static int fm_read_file(const char *path, void (*reader)(void *, void *, trv_file *, int *), void *object,
                        void *other)
{
  int ierr = 0, close_err = 0;
  trv_file *fh = trv_file_open(path, "r");
  if (!fh) return fm_failed(path);
  reader(object, other, fh, &ierr);
  trv_file_close(fh, &close_err);
  return ierr || close_err ? fm_failed(path) : 0;
}

static void fm_read_libs(void *libraries, void *unused, trv_file *fh, int *ierr)
{
  (void)unused;
  trv_libraries_read_libs(libraries, fh, ierr);
}

/* The 1-based numbers of the model's atoms named `name`, in `out` (room
 * for every atom); returns their count. */
static int fm_atoms_named(trv_model *mdl, const char *name, int *out)
{
  int n = 0;
  for (int a = 0; a < mdl->cd.natm; ++a) {
    char *atom_name = trv_coordinates_atmnam_get(&mdl->cd, a);
    if (atom_name && strcmp(atom_name, name) == 0) out[n++] = a + 1;
    g_free(atom_name);
  }
  return n;
}

static int fm_count_undefined(trv_model *mdl)
{
  int n = 0;
  for (int a = 0; a < mdl->cd.natm; ++a) n += trv_float1_get(&mdl->cd.x, a) <= -999.0f;
  return n;
}

/* ---- The protocol's settings ----------------------------------------- */

void fm_protocol_default(fm_protocol *p)
{
  memset(p, 0, sizeof *p);
  /* The "default" schedule: the residue span of the picked restraints
   * grows over the steps (variable target function) while the soft-sphere
   * term grows in weight from 0 to 1. */
  p->schedule_section = 2;
  /* Distance restraints: sd = b0 + b1 x (the coefficient table's estimate
   * from identity, accessibility and distance, plus 0.6 A per residue
   * closer than 4 to a gap). The estimate is the expected deviation of the
   * target's distances from the template's (0.3 A at 100 % identity, about
   * 1 A at 40 %); taken as it is (b1 = 1), it lets the dihedral tables and
   * the force field pull the main chain away from the template, and the
   * models lose 4-7 GDT-TS points against the true structures that the
   * template itself scores. A quarter of it (b1 = 0.25) keeps the model on
   * its template where they align (within a point or two of the template's
   * GDT-TS, with lower RMS deviations) while leaving loops and side chains
   * to the other restraints; b0 = 0.1 A is a floor for the error of the
   * template's own coordinates. Left at 0 0, every deviation would be
   * 0.001 A (the estimate's floor) and the objective so stiff that no
   * minimiser could make progress on it. */
  p->distance_sd[0] = 0.1f;
  p->distance_sd[1] = 0.25f;
  /* The templates' CA-CA distances up to 10 A and N-O distances (main-
   * chain hydrogen bonds and their neighbours) up to 6 A. */
  p->ca_ca_cutoff = 10.0f;
  p->n_o_cutoff = 6.0f;
  /* A block residue (fm_block_restraints) keeps its template's shape: the
   * pairs of its atoms, and with the atoms of its chain neighbours, within
   * 6 A in a template (every 1-2, 1-3 and 1-4 pair among them, which fix a
   * rigid shape), held at 0.05 A, about as stiffly as the force field
   * holds a bond (300 kcal/mol/A^2 is 0.04 A). The shipped target's Phe 14
   * made a block keeps its bonds within 0.01 A and its angles within
   * 1 degree so; held at 0.1 A, or out to 10 A (which ties neighbouring
   * side chains that differ from the template's to the block), it bends
   * by up to 0.035 A and 3.5 degrees. The pairs within 4 A (the bonded
   * ones and their neighbours, as the 1-2, 1-3 and 1-4 exclusions are
   * elsewhere) are left out of the soft-sphere term, which would
   * otherwise push the block's links apart (by 0.44 A and 14 degrees). */
  p->block_cutoff = 6.0f;
  p->block_sd = 0.05f;
  p->block_exclusion = 4.0f;
  /* Conjugate gradients in runs of 200 evaluations until one lowers the
   * objective by less than 1 % (schedule steps, whose minima the next step
   * moves again) or 0.2 % (the final minimisation): convergence is judged
   * by the objective, not by the atomic shifts of single steps, which are
   * small on stiff objectives long before the minimum. Each run starts
   * again along the steepest descent, which on the rugged soft-sphere
   * surface often finds more than the run before it had. */
  p->cg_chunk = 200;
  p->cg_max_chunks = 25;
  p->cg_step_change = 0.01f;
  p->cg_final_change = 0.002f;
  p->min_atom_shift = 0.0f;
  /* Simulated annealing: Langevin dynamics of 4 fs steps, heated to 800 K
   * and cooled back to 300 K, 100 steps at each temperature; no atom moves
   * further than 0.39 A along an axis in one step (below the pair list's
   * update distance). The friction (0.01/fs) keeps the temperature
   * without damping the motion much. */
  p->anneal = 1;
  p->md_steps = 100;
  p->md_time_step = 4.0f;
  p->md_cap_atom_shift = 0.39f;
  p->md_friction = 0.01f;
  const float temperatures[] = {150.0f, 250.0f, 400.0f, 600.0f, 800.0f, 600.0f, 500.0f, 400.0f, 300.0f};
  p->ntemperatures = (int)(sizeof temperatures / sizeof temperatures[0]);
  memcpy(p->temperatures, temperatures, sizeof temperatures);
  p->seed = -8123;
  p->verbose = 1;
}

/* ---- Geometry of the model and the templates -------------------------- */

int fm_find_atom(const trv_coordinates *cd, int residue, const char *name)
{
  /* From the residue's first atom on, while the atoms are the residue's. */
  int first = residue >= 1 && cd->iatmr1.desc.base ? trv_int1_get(&cd->iatmr1, residue - 1) - 1 : 0;
  if (first < 0 || first >= cd->natm || trv_int1_get(&cd->iresatm, first) != residue) first = 0;
  for (int a = first; a < cd->natm; ++a) {
    const int r = trv_int1_get(&cd->iresatm, a);
    if (r != residue) {
      if (a > first && first > 0) break;
      continue;
    }
    char *atom_name = trv_coordinates_atmnam_get((void *)cd, a);
    const int same = atom_name && strcmp(atom_name, name) == 0;
    g_free(atom_name);
    if (same) return a + 1;
  }
  return 0;
}

void fm_position(const trv_coordinates *cd, int atom, double p[3])
{
  p[0] = trv_float1_get(&cd->x, atom - 1);
  p[1] = trv_float1_get(&cd->y, atom - 1);
  p[2] = trv_float1_get(&cd->z, atom - 1);
}

double fm_distance(const trv_coordinates *cd, int a, int b)
{
  double p[3], q[3];
  fm_position(cd, a, p);
  fm_position(cd, b, q);
  return sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
}

double fm_angle(const trv_coordinates *cd, int a, int b, int c)
{
  double p[3], q[3], s[3], u[3], v[3];
  fm_position(cd, a, p);
  fm_position(cd, b, q);
  fm_position(cd, c, s);
  for (int k = 0; k < 3; ++k) {
    u[k] = p[k] - q[k];
    v[k] = s[k] - q[k];
  }
  const double dot = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
  const double nu = sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]), nv = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  const double c_angle = dot / (nu * nv);
  return acos(c_angle > 1.0 ? 1.0 : c_angle < -1.0 ? -1.0 : c_angle) * 180.0 / 3.14159265358979323846;
}

double fm_dihedral(const trv_coordinates *cd, int a, int b, int c, int d)
{
  const int atoms[4] = {a, b, c, d};
  double p[4][3], b1[3], b2[3], b3[3], n1[3], n2[3], m[3];
  for (int k = 0; k < 4; ++k) fm_position(cd, atoms[k], p[k]);
  for (int k = 0; k < 3; ++k) {
    b1[k] = p[1][k] - p[0][k];
    b2[k] = p[2][k] - p[1][k];
    b3[k] = p[3][k] - p[2][k];
  }
  n1[0] = b1[1] * b2[2] - b1[2] * b2[1], n1[1] = b1[2] * b2[0] - b1[0] * b2[2], n1[2] = b1[0] * b2[1] - b1[1] * b2[0];
  n2[0] = b2[1] * b3[2] - b2[2] * b3[1], n2[1] = b2[2] * b3[0] - b2[0] * b3[2], n2[2] = b2[0] * b3[1] - b2[1] * b3[0];
  m[0] = n1[1] * b2[2] - n1[2] * b2[1], m[1] = n1[2] * b2[0] - n1[0] * b2[2], m[2] = n1[0] * b2[1] - n1[1] * b2[0];
  const double nb2 = sqrt(b2[0] * b2[0] + b2[1] * b2[1] + b2[2] * b2[2]);
  const double x = n1[0] * n2[0] + n1[1] * n2[1] + n1[2] * n2[2];
  const double y = (m[0] * n2[0] + m[1] * n2[1] + m[2] * n2[2]) / nb2;
  return atan2(y, x) * 180.0 / 3.14159265358979323846;
}

int fm_aligned(fm_job *job, int entry, int residue)
{
  const trv_alignment *a = (trv_alignment *)job->aln;
  const int target = a->nseq - 1;
  for (int pos = 0; pos < a->naln; ++pos)
    if (trv_int2_get(&a->ialn, pos, target) == residue) return trv_int2_get(&a->ialn, pos, entry);
  return 0;
}

int fm_template_cis(fm_job *job, int i, int j)
{
  for (int t = 0; t < job->ntemplates; ++t) {
    const int ti = fm_aligned(job, t, i), tj = fm_aligned(job, t, j);
    if (!ti || tj != ti + 1) continue;
    trv_structure *structure = (trv_structure *)trv_alignment_structure_get(job->aln, t);
    if (!structure->struc_read) continue;
    const trv_coordinates *cd = &structure->cd;
    const int ca1 = fm_find_atom(cd, ti, "CA"), c1 = fm_find_atom(cd, ti, "C"), n2 = fm_find_atom(cd, tj, "N"),
              ca2 = fm_find_atom(cd, tj, "CA");
    if (ca1 && c1 && n2 && ca2 && fabs(fm_dihedral(cd, ca1, c1, n2, ca2)) < 30.0) return 1;
  }
  return 0;
}

/* ---- 1. Libraries ----------------------------------------------------- */

int fm_start(void)
{
  int ierr = 0;
  trv_start(&ierr);
  return ierr ? fm_failed("trv_start") : 0;
}

void *fm_read_libraries(void)
{
  /* Residue types and the data files of libs.lib, then the topology and
   * parameters that live inside the libraries object. Models hold heavy
   * atoms only: the topology's default submodel. */
  void *libs = trv_libraries_new(NULL);
  void *topology = (char *)libs + TRV_LIBRARIES_TOPOLOGY_OFFSET;
  void *parameters = (char *)libs + TRV_LIBRARIES_PARAMETERS_OFFSET;
  int ierr = 0;
  if (fm_read_file("${LIB}/restyp.lib", fm_read_libs, libs, NULL) ||
      fm_read_file("${LIB}/charmm22_protein.rtf", trv_topology_read, topology, libs))
    goto failed;
  trv_topology_model_make(topology, libs, &ierr);
  if (ierr) {
    fm_failed("trv_topology_model_make");
    goto failed;
  }
  if (fm_read_file("${LIB}/charmm22_protein.prm", trv_parameters_read, parameters, topology)) goto failed;
  return libs;
failed:
  trv_libraries_free(libs);
  return NULL;
}

/* ---- 2. The alignment ------------------------------------------------- */

/* Reads the entries `codes` (ncodes blocks of `width` characters) of the
 * alignment file into job->aln. */
static int fm_read_entries(fm_job *job, const char *path, const char *codes, int width, int ncodes)
{
  trv_file *fh = trv_file_open(path, "r");
  if (!fh) return fm_failed(path);
  int ierr = 0, end_of_file = 0, close_err = 0;
  trv_alignment_clear(job->aln);
  trv_alignment_read(job->aln, job->io, job->libs, codes, width, ncodes, "", 1, 0, fh, 0, "PIR", &end_of_file, 0,
                     &ierr);
  trv_file_close(fh, &close_err);
  return ierr ? fm_failed("trv_alignment_read") : 0;
}

static int fm_superpose_templates(fm_job *job, const char *alignment_path);

int fm_read_alignment(fm_job *job, void *libs, const char *path, const char *target_code, const char *atom_dir)
{
  memset(job, 0, sizeof *job);
  job->libs = libs;
  job->io = trv_io_data_new();
  char *dirs[] = {(char *)atom_dir, NULL};
  ((trv_io_data *)job->io)->atom_dirs = g_strdupv(dirs);
  job->aln = trv_alignment_new(NULL);

  /* First every entry, to learn the codes and which have a structure. */
  if (fm_read_entries(job, path, "all", 3, 1)) return 1;
  trv_alignment *a = (trv_alignment *)job->aln;
  const int target = trv_alignment_find_code(job->aln, target_code);
  if (target < 0) {
    fprintf(stderr, "%s: no entry with the code %s\n", path, target_code);
    return 1;
  }
  if (trv_alnsequence_has_structure(job->aln, target)) {
    fprintf(stderr, "%s: entry %s is a structure, not the sequence of a target\n", path, target_code);
    return 1;
  }
  /* Then again in the order the model needs: templates, then the target. */
  size_t width = strlen(target_code);
  for (int i = 0; i < a->nseq; ++i) {
    const size_t n = strlen(((trv_alnsequence *)trv_alignment_alnsequence_get(job->aln, i))->code);
    if (n > width) width = n;
  }
  GString *codes = g_string_new(NULL);
  int ncodes = 0;
  for (int i = 0; i < a->nseq; ++i) {
    if (i == target || !trv_alnsequence_has_structure(job->aln, i)) continue;
    g_string_append_printf(codes, "%-*s", (int)width, ((trv_alnsequence *)trv_alignment_alnsequence_get(job->aln, i))->code);
    ++ncodes;
  }
  if (ncodes == 0) {
    fprintf(stderr, "%s: no template (an entry with a structure) besides %s\n", path, target_code);
    g_string_free(codes, TRUE);
    return 1;
  }
  g_string_append_printf(codes, "%-*s", (int)width, target_code);
  const int failed = fm_read_entries(job, path, codes->str, (int)width, ncodes + 1);
  g_string_free(codes, TRUE);
  job->ntemplates = ncodes;
  return failed || fm_superpose_templates(job, path);
}

/* ---- 3. The model ----------------------------------------------------- */

/* A blank-padded text of `n` characters without its trailing blanks. */
static char *fm_trimmed(const char *text, size_t n)
{
  while (n > 0 && text[n - 1] == ' ') --n;
  return g_strndup(text, n);
}

/* Template `entry` (its structure read) as a model of its own. */
static void *fm_template_model(fm_job *job, int entry)
{
  trv_sequence *seq = (trv_sequence *)trv_alignment_sequence_get(job->aln, entry);
  const char *path = ((trv_alnsequence *)trv_alignment_alnsequence_get(job->aln, entry))->found_file;
  char *r1 = fm_trimmed(seq->rng_res[0], 14), *c1 = fm_trimmed(seq->rng_chain[0], 20);
  char *r2 = fm_trimmed(seq->rng_res[1], 14), *c2 = fm_trimmed(seq->rng_chain[1], 20);
  char *first = g_strdup_printf("%s:%s", r1, c1), *last = g_strdup_printf("%s:%s", r2, c2);
  const int width = (int)(strlen(first) > strlen(last) ? strlen(first) : strlen(last));
  char *segment = g_strdup_printf("%-*s%-*s", width, first, width, last);
  void *model = trv_model_new(NULL);
  int ierr = 0, close_err = 0;
  trv_file *fh = path ? trv_file_open(path, "r") : NULL;
  if (fh) {
    trv_model_read(model, job->io, job->libs, fh, "PDB", segment, width, &ierr);
    trv_file_close(fh, &close_err);
  }
  g_free(r1), g_free(c1), g_free(r2), g_free(c2), g_free(first), g_free(last), g_free(segment);
  if (!fh || ierr) {
    fm_failed(path ? path : "a template without its atom file");
    trv_model_free(model);
    return NULL;
  }
  return model;
}

/* The code of alignment entry `entry`. */
static const char *fm_code(fm_job *job, int entry)
{
  return ((trv_alnsequence *)trv_alignment_alnsequence_get(job->aln, entry))->code;
}

/* Template `entry` as a model at the coordinates its copy in the job's
 * alignment has now (the same atom file and residue range, so the same
 * atoms). */
static void *fm_template_as_aligned(fm_job *job, int entry)
{
  int ierr = 0;
  trv_structure *structure = (trv_structure *)trv_alignment_structure_get(job->aln, entry);
  if (!structure->struc_read) trv_alnstructure_read(job->aln, entry, job->io, job->libs, &ierr);
  if (ierr) {
    fm_failed("reading a template");
    return NULL;
  }
  void *model = fm_template_model(job, entry);
  if (!model) return NULL;
  trv_coordinates *cd = &((trv_model *)model)->cd;
  const trv_coordinates *acd = &structure->cd;
  if (cd->natm != acd->natm) {
    fprintf(stderr, "template %s: %d atoms read as a model, %d in the alignment\n", fm_code(job, entry), cd->natm,
            acd->natm);
    trv_model_free(model);
    return NULL;
  }
  for (int a = 0; a < cd->natm; ++a) {
    trv_float1_set(&cd->x, a, trv_float1_get(&acd->x, a));
    trv_float1_set(&cd->y, a, trv_float1_get(&acd->y, a));
    trv_float1_set(&cd->z, a, trv_float1_get(&acd->z, a));
  }
  return model;
}

int fm_fit_template(fm_job *job, const char *alignment_path, int t, int apply, fm_fit *fit)
{
  memset(fit, 0, sizeof *fit);
  /* The pair's own alignment (the first template, then this one), as the
   * file gives it, and both templates as models where they lie now. */
  const char *code1 = fm_code(job, 0), *code = fm_code(job, t);
  const int width = (int)(strlen(code1) > strlen(code) ? strlen(code1) : strlen(code));
  char *codes = g_strdup_printf("%-*s%-*s", width, code1, width, code);
  fm_job pair = *job;
  pair.aln = trv_alignment_new(NULL);
  int failed = fm_read_entries(&pair, alignment_path, codes, width, 2);
  g_free(codes);
  void *first = failed ? NULL : fm_template_as_aligned(job, 0);
  void *other = first ? fm_template_as_aligned(job, t) : NULL;
  failed = failed || !other;
  if (!failed) {
    trv_model *m1 = (trv_model *)first;
    int *ca = malloc(sizeof(int) * (size_t)(m1->cd.natm > 0 ? m1->cd.natm : 1));
    const int nca = fm_atoms_named(m1, "CA", ca);
    float drms = 0, cutoff_rms = 0, cutoff_drms = 0;
    int distances = 0, cutoff_positions = 0, cutoff_distances = 0, ierr = 0;
    /* Fit on (moves `other`, a scratch copy), all aligned CA pairs, no
     * refinement of the pairs: the fit is the least-squares one over
     * exactly the positions the alignment pairs. */
    trv_superpose(first, other, pair.aln, job->libs, ca, nca, "", "", 0.0f, 0, 1, 0, 3.5f, &fit->rms_before,
                  &fit->rms_after, &drms, fit->rotation, fit->translation, &fit->pairs, &distances, &cutoff_positions,
                  &cutoff_distances, &cutoff_rms, &cutoff_drms, &ierr);
    free(ca);
    failed = ierr ? fm_failed("trv_superpose") : 0;
  }
  if (!failed && apply && fit->pairs >= 3) {
    /* Move the alignment's copy of the template: x' = R x + t. */
    const float *r = fit->rotation, *tr = fit->translation;
    trv_coordinates *cd = &((trv_structure *)trv_alignment_structure_get(job->aln, t))->cd;
    for (int a = 0; a < cd->natm; ++a) {
      const float x = trv_float1_get(&cd->x, a), y = trv_float1_get(&cd->y, a), z = trv_float1_get(&cd->z, a);
      trv_float1_set(&cd->x, a, r[0] * x + r[1] * y + r[2] * z + tr[0]);
      trv_float1_set(&cd->y, a, r[3] * x + r[4] * y + r[5] * z + tr[1]);
      trv_float1_set(&cd->z, a, r[6] * x + r[7] * y + r[8] * z + tr[2]);
    }
    ++cd->nchange;
  }
  if (first) trv_model_free(first);
  if (other) trv_model_free(other);
  trv_alignment_free(pair.aln);
  return failed;
}

/* Templates from different entries come in coordinate frames of their
 * own, and their coordinates are averaged for the model: so each template
 * after the first is fitted on the first (rotation and translation, least
 * squares over the CA atoms of the positions the two share in the
 * alignment as given) and moved there. Each template is fitted on the
 * first alone rather than all on a common average: a template that
 * overlaps the first poorly then shows it in its own RMS, and moves no
 * other template. A fit needs three pairs; a high RMS is warned about. */
static int fm_superpose_templates(fm_job *job, const char *alignment_path)
{
  if (job->ntemplates < 2) return 0;
  const char *code1 = fm_code(job, 0);
  printf("template %s: the common frame, not superposed\n", code1);
  for (int t = 1; t < job->ntemplates; ++t) {
    const char *code = fm_code(job, t);
    fm_fit fit;
    if (fm_fit_template(job, alignment_path, t, 1, &fit)) return 1;
    if (fit.pairs < 3) {
      fprintf(stderr,
              "template %s shares %d aligned CA atom(s) with %s, too few for a fit (3 at least): not superposed, "
              "no model built\n",
              code, fit.pairs, code1);
      return 1;
    }
    printf("template %s superposed on %s: %d CA pairs, %.3f A RMS after the fit (%.3f before)\n", code, code1,
           fit.pairs, fit.rms_after, fit.rms_before);
    if (fit.rms_after > 6.0f)
      printf("warning: template %s fits %s with %.2f A RMS (above 6 A): the alignment or the template may be "
             "wrong for modelling\n",
             code, code1, fit.rms_after);
  }
  return 0;
}

int fm_build_topology(fm_job *job)
{
  int ierr = 0;
  job->model = trv_model_new(NULL);
  /* The target's topology along the alignment (its last entry) with the
   * disulfides its templates have. */
  trv_model_topology_generate(job->model, job->aln, job->io, job->libs, job->ntemplates, 1, 0, &ierr);
  if (!ierr) trv_model_patch_ss_templates(job->model, job->aln, job->io, job->libs, &ierr);
  if (ierr) return fm_failed("generating the model's topology");
  trv_model *mdl = (trv_model *)job->model;
  job->natm = mdl->cd.natm;
  job->atoms = malloc(sizeof(int) * (size_t)job->natm);
  for (int i = 0; i < job->natm; ++i) job->atoms[i] = i + 1;
  return 0;
}

int fm_build_model(fm_job *job, int verbose)
{
  int ierr = 0;
  if (fm_build_topology(job)) return 1;
  trv_model *mdl = (trv_model *)job->model;
  /* The mean coordinates of the aligned template atoms. */
  trv_transfer_xyz(job->model, job->aln, job->io, job->libs, 0.0f, "", &ierr);
  if (ierr) return fm_failed("trv_transfer_xyz");
  const int copied = mdl->cd.natm - fm_count_undefined(mdl);
  /* The atoms no template gives (side chains that differ, insertions,
   * termini), from the topology's internal coordinates. */
  trv_model_build(job->model, job->libs, "INTERNAL_COORDINATES", 0, &ierr);
  if (ierr) return fm_failed("trv_model_build");
  if (verbose) {
    printf("model: %d residues, %d atoms, %.1f%% identical to the closest of %d template(s)\n", mdl->seq.nres,
           mdl->cd.natm, mdl->seqid, job->ntemplates);
    printf("atoms copied from the templates: %d, built: %d, undefined after building: %d\n", copied,
           mdl->cd.natm - copied, fm_count_undefined(mdl));
  }
  return 0;
}

/* ---- 4. Restraints ---------------------------------------------------- */

/* The objective function's settings: a soft-sphere overlap term between
 * atoms closer than the sum of their scaled radii (stiff: 0.05 standard
 * deviation), on a pair list of atoms within 4 A kept up to date while
 * atoms move, bonded neighbours (1-2, 1-3, 1-4) and the restraints'
 * excluded pairs (fm_block_restraints) left out. */
static void *fm_energy_data(void)
{
  void *ed = trv_energy_data_new();
  trv_energy_data *s = (trv_energy_data *)ed;
  s->contact_shell = 4.0f;
  s->dynamic_sphere = 1;
  s->radii_factor = 0.82f;
  s->sphere_stdv = 0.05f;
  s->update_dynamic = 0.39f;
  s->nonbonded_sel_atoms = 1;
  s->nlogn_use = 15;             /* cell sorting above 15 atoms, */
  s->max_grid_cells = 100000000; /* on a grid of at most 1e8 cells */
  for (int k = 0; k < 4; ++k) s->excl_pairs[k] = 1;
  s->lennard_jones_switch[0] = s->coulomb_switch[0] = 6.5f;
  s->lennard_jones_switch[1] = s->coulomb_switch[1] = 7.5f;
  s->relative_dielectric = 1.0f;
  return ed;
}

/* Restraints of one kind on the `natoms` atoms of `atoms` (an internal
 * coordinate of the stereochemistry needs all its atoms among them, or
 * `min_selected` of them; between `set1` and `set2` for DISTANCE, in group
 * `group` with standard-deviation model `sd_model` and base terms
 * `sd_base`, for atom pairs within `cutoff` in some template, those within
 * `exclusion` becoming excluded pairs), local template weights, no
 * splines, residue spans within `span`. */
static int fm_restraints_on(fm_job *job, const int *atoms, int natoms, int min_selected, const char *kind,
                            const int *set1, int n1, const int *set2, int n2, const int *span, int group, int sd_model,
                            const float *sd_base, float cutoff, float exclusion)
{
  /* Side-chain terms of the standard deviation (models 3-6 only). */
  static const float side_chain_terms[3] = {0.2f, 0.4f, 4.0f};
  int ierr = 0;
  trv_restraints_make(job->model, job->ed, job->aln, job->io, job->libs, atoms, natoms, set1, n1, set2, n2, span,
                      kind, min_selected, group, "LOCAL", sd_model, cutoff, 0.0f, 0, 0, 0, 0, 0.5f, 10, 5.0f, 1, 1,
                      sd_base, side_chain_terms, 1, 6.0f, exclusion, &ierr);
  return ierr ? fm_failed(kind) : 0;
}

/* The same on every atom of the model. */
static int fm_restraints_of(fm_job *job, const char *kind, const int *set1, int n1, const int *set2, int n2,
                            const int *span, int group, int sd_model, const float *sd_base, float cutoff,
                            float exclusion)
{
  return fm_restraints_on(job, job->atoms, job->natm, 0, kind, set1, n1, set2, n2, span, group, sd_model, sd_base,
                          cutoff, exclusion);
}

/* Peptide bonds: the omega of every residue that follows another in its
 * chain gets one Gaussian at 180 degrees with the tables' 6-degree width,
 * unless a template has that bond cis. The tables' omega restraints (only
 * where templates align) keep a small cis component, and the force
 * field's peptide torsion has minima at both cis and trans, so that a
 * peptide that passes through cis while a loop closes, or while the chain
 * strains across a gap, would stay there. */
int fm_same_chain(fm_job *job, int r1, int r2)
{
  const trv_model *mdl = (trv_model *)job->model;
  for (int c = 0; c < mdl->seq.nseg; ++c)
    if (trv_int1_get(&mdl->seq.iress1, c) <= r1 && r2 <= trv_int1_get(&mdl->seq.iress2, c)) return 1;
  return 0;
}

static int fm_trans_peptides(fm_job *job)
{
  enum { OMEGA_GROUP = 13, DIHEDRAL_FEATURE = 3, GAUSSIAN = 3 };
  trv_model *mdl = (trv_model *)job->model;
  const int type = DIHEDRAL_FEATURE, modality = 1, four = 4;
  const float params[2] = {3.14159265f, 0.10472f};
  int ierr = 0;
  for (int r = 2; r <= mdl->seq.nres && !ierr; ++r) {
    const int atoms[4] = {fm_find_atom(&mdl->cd, r - 1, "CA"), fm_find_atom(&mdl->cd, r - 1, "C"),
                          fm_find_atom(&mdl->cd, r, "N"), fm_find_atom(&mdl->cd, r, "CA")};
    if (!atoms[0] || !atoms[1] || !atoms[2] || !atoms[3] || fm_template_cis(job, r - 1, r)) continue;
    if (!fm_same_chain(job, r - 1, r)) continue;
    int array = 0;
    trv_restraints_add(&mdl->rsr, GAUSSIAN, OMEGA_GROUP, &type, 1, &modality, 1, &four, 1, atoms, 4, params, 2, 0,
                       &array, &ierr);
  }
  return ierr ? fm_failed("trv_restraints_add") : 0;
}

char *fm_block_residues(fm_job *job)
{
  trv_model *mdl = (trv_model *)job->model;
  char *block = calloc((size_t)mdl->seq.nres + 2, 1);
  int *atoms = NULL, natoms = 0;
  trv_selection_no_topology(job->model, job->atoms, job->natm, &atoms, &natoms, job->libs);
  for (int k = 0; k < natoms; ++k) block[trv_int1_get(&mdl->cd.iresatm, atoms[k] - 1)] = 1;
  g_free(atoms);
  return block;
}

/* The first and last atom numbers (1-based) of residue r of the model. */
static void fm_residue_atoms(const trv_model *mdl, int r, int *first, int *last)
{
  *first = trv_int1_get(&mdl->cd.iatmr1, r - 1);
  *last = r < mdl->seq.nres ? trv_int1_get(&mdl->cd.iatmr1, r) - 1 : mdl->cd.natm;
}

/* Appends the excluded pair (a, b) to the model's restraints unless it is
 * there already. */
static void fm_exclude(fm_job *job, int a, int b)
{
  const int pair[2] = {a < b ? a : b, a < b ? b : a};
  const int n = trv_model_nexcl_get(job->model);
  for (int k = 0; k < n; ++k) {
    int *old = NULL, count = 0;
    trv_excluded_pair_get(job->model, k, &old, &count);
    const int same = count == 2 && old[0] == pair[0] && old[1] == pair[1];
    g_free(old);
    if (same) return;
  }
  trv_model_nexcl_set(job->model, n + 1);
  trv_excluded_pair_set(job->model, n, pair);
}

/* One Gaussian restraint (form 3) of one feature, distance (type 1) or
 * angle (type 2), on `natoms` atoms: mean and standard deviation in A or
 * radians. */
static int fm_gaussian(fm_job *job, int group, int feature, const int *atoms, int natoms, float mean, float sd)
{
  enum { GAUSSIAN = 3 };
  trv_model *mdl = (trv_model *)job->model;
  const int modality = 1;
  const float params[2] = {mean, sd};
  int array = 0, ierr = 0;
  trv_restraints_add(&mdl->rsr, GAUSSIAN, group, &feature, 1, &modality, 1, &natoms, 1, atoms, natoms, params, 2, 0,
                     &array, &ierr);
  return ierr ? fm_failed("trv_restraints_add") : 0;
}

/* The atoms of the peptide link of residue i to i + 1: CA, C and O of i,
 * N and CA of i + 1; 1 when the model has all five. */
static int fm_link_atoms(const trv_coordinates *cd, int i, int atoms[5])
{
  static const char *names[5] = {"CA", "C", "O", "N", "CA"};
  int all = 1;
  for (int k = 0; k < 5; ++k) all &= (atoms[k] = fm_find_atom(cd, i + k / 3, names[k])) != 0;
  return all;
}

/* The atoms of residue `r` within two bonds of its atom `root` (a bond:
 * two atoms of the residue closer than 1.9 A), at most `max`, with their
 * numbers of bonds from it (root 0); returns how many. */
static int fm_atoms_near(const trv_model *mdl, int r, int root, int *atoms, int *bonds, int max)
{
  int first, last, n = 0;
  fm_residue_atoms(mdl, r, &first, &last);
  atoms[n] = root, bonds[n++] = 0;
  for (int k = 0; k < n; ++k) {
    if (bonds[k] == 2) continue;
    for (int a = first; a <= last && n < max; ++a) {
      int known = 0;
      for (int m = 0; m < n && !known; ++m) known = atoms[m] == a;
      if (!known && fm_distance(&mdl->cd, atoms[k], a) < 1.9) atoms[n] = a, bonds[n++] = bonds[k] + 1;
    }
  }
  return n;
}

/* The peptide links of block residues (fm_block_residues): a link from or
 * to a residue without a topology has no force-field entries (the
 * stereochemistry leaves it out, fm_make_restraints), so it is held here
 * as the force field holds every other peptide bond: the C-N bond and the
 * angles at C and N of the shipped parameters (charmm22_protein.prm, NH1
 * and, before a proline, N: C-N 1.345 A and 1.300 A, CA-C-N 116.5 and
 * 112.5 degrees, O-C-N 122.5, C-N-CA 120.0 and 117.0 degrees, at the
 * standard deviations of their force constants), whatever the templates'
 * distance across the link; omega is held trans with every other
 * (fm_trans_peptides). The pairs of the two residues within three bonds
 * across the link become excluded pairs, as the topology makes those of
 * other links, which the soft-sphere term leaves out. */
static int fm_block_links(fm_job *job)
{
  enum { BOND_GROUP = 1, ANGLE_GROUP = 2, DISTANCE_FEATURE = 1, ANGLE_FEATURE = 2, NEAR = 16 };
  /* Bond, angle CA-C-N, O-C-N, C-N-CA: mean (A, degrees), force constant
   * (kcal/mol/A^2 or /rad^2). */
  static const float amide[4][2] = {{1.345f, 370.0f}, {116.5f, 80.0f}, {122.5f, 80.0f}, {120.0f, 50.0f}};
  static const float imide[4][2] = {{1.300f, 260.0f}, {112.5f, 20.0f}, {122.5f, 80.0f}, {117.0f, 60.0f}};
  const float deg = 3.14159265f / 180.0f;
  trv_model *mdl = (trv_model *)job->model;
  char *block = fm_block_residues(job);
  int failed = 0;
  for (int i = 1; i < mdl->seq.nres && !failed; ++i) {
    int l[5];
    if (!(block[i] || block[i + 1]) || !fm_same_chain(job, i, i + 1) || !fm_link_atoms(&mdl->cd, i, l)) continue;
    char *code = trv_residue_code_from_type(trv_int1_get(&mdl->seq.irestyp, i), job->libs);
    const float(*v)[2] = code && strcmp(code, "P") == 0 ? imide : amide;
    g_free(code);
    const int bond[2] = {l[1], l[3]}, angles[3][3] = {{l[0], l[1], l[3]}, {l[2], l[1], l[3]}, {l[1], l[3], l[4]}};
    failed = fm_gaussian(job, BOND_GROUP, DISTANCE_FEATURE, bond, 2, v[0][0], 0.54318464f / sqrtf(v[0][1]));
    for (int k = 0; k < 3 && !failed; ++k)
      failed = fm_gaussian(job, ANGLE_GROUP, ANGLE_FEATURE, angles[k], 3, v[k + 1][0] * deg,
                           0.54318464f / sqrtf(v[k + 1][1]));
    int before[NEAR], before_bonds[NEAR], after[NEAR], after_bonds[NEAR];
    const int nb = fm_atoms_near(mdl, i, l[1], before, before_bonds, NEAR);
    const int na = fm_atoms_near(mdl, i + 1, l[3], after, after_bonds, NEAR);
    for (int a = 0; a < nb; ++a)
      for (int b = 0; b < na; ++b)
        if (before_bonds[a] + after_bonds[b] <= 2) fm_exclude(job, before[a], after[b]);
  }
  free(block);
  return failed;
}

/* Whether atoms a and b of the model form the C-N bond or an angle of the
 * peptide link between their residues that fm_block_links holds. */
static int fm_link_pair(fm_job *job, const char *block, int a, int b)
{
  const trv_coordinates *cd = &((trv_model *)job->model)->cd;
  int ra = trv_int1_get(&cd->iresatm, a - 1), rb = trv_int1_get(&cd->iresatm, b - 1);
  if (ra > rb) {
    const int atom = a, residue = ra;
    a = b, b = atom;
    ra = rb, rb = residue;
  }
  int l[5];
  if (rb != ra + 1 || !(block[ra] || block[rb]) || !fm_link_atoms(cd, ra, l)) return 0;
  /* C-N, CA-N, O-N and C-CA'. */
  return (b == l[3] && (a == l[1] || a == l[0] || a == l[2])) || (a == l[1] && b == l[4]);
}

int fm_source_template(fm_job *job, int r, int *tres)
{
  for (int t = job->ntemplates - 1; t >= 0; --t) {
    const int tr = fm_aligned(job, t, r);
    if (tr && ((trv_structure *)trv_alignment_structure_get(job->aln, t))->struc_read) {
      *tres = tr;
      return t;
    }
  }
  return -1;
}

/* Whether residues ti and ti + 1 of template `entry` follow each other in
 * one of its chains, bonded where both have the atoms of a peptide bond
 * (C-N at most 2 A: no residues missing between them). */
static int fm_template_consecutive(fm_job *job, int entry, int ti)
{
  const trv_sequence *seq = (trv_sequence *)trv_alignment_sequence_get(job->aln, entry);
  int chain = 0;
  for (int c = 0; c < seq->nseg && !chain; ++c)
    chain = trv_int1_get(&seq->iress1, c) <= ti && ti + 1 <= trv_int1_get(&seq->iress2, c);
  if (!chain) return 0;
  const trv_coordinates *cd = &((trv_structure *)trv_alignment_structure_get(job->aln, entry))->cd;
  const int c = fm_find_atom(cd, ti, "C"), n = fm_find_atom(cd, ti + 1, "N");
  return !c || !n || fm_distance(cd, c, n) <= 2.0;
}

/* Block residues: a target residue aligned with a template residue that
 * the alignment writes "." takes that residue's atoms, with the undefined
 * atom type, and a type without a topology: it has no bonds, angles or
 * dihedrals of its own, and the non-bonded terms leave pairs of its atoms
 * alone. Its links to its chain neighbours are peptide bonds
 * (fm_block_links); the rest of it is held by the distances of the one
 * template residue it was made from (fm_source_template), each pair of atoms
 * once: the pairs of its own atoms and those with the atoms of the
 * residues before and after it in its chain (a preceding block residue
 * has made its pairs with it already), within p->block_cutoff in that
 * template, held at those distances with the standard deviation
 * p->block_sd, in the group of template side-chain distances. A neighbour
 * counts only where the template's residue aligned with it is that
 * residue's neighbour in the template too: across a residue that the
 * template has and the target skips, the template's distances are those
 * of a gap, not of a link. Several templates would each hold the residue
 * at their own distances, which disagree wherever the templates' residues
 * differ. The pairs within p->block_exclusion in the template become
 * excluded pairs, which the soft-sphere term leaves out. */
static int fm_block_restraints(fm_job *job, const fm_protocol *p)
{
  enum { BLOCK_GROUP = 26, DISTANCE_FEATURE = 1 };
  trv_model *mdl = (trv_model *)job->model;
  const int nres = mdl->seq.nres;
  int failed = 0;
  char *block = fm_block_residues(job);
  for (int r = 1; r <= nres && !failed; ++r) {
    int tr = 0;
    const int t = block[r] ? fm_source_template(job, r, &tr) : -1;
    if (t < 0) continue;
    const trv_coordinates *tcd = &((trv_structure *)trv_alignment_structure_get(job->aln, t))->cd;
    /* The residues paired with r: itself and its neighbours, by offset. */
    int with[3] = {0}, nwith = 0;
    with[nwith++] = 0;
    if (r > 1 && !block[r - 1] && fm_same_chain(job, r - 1, r) && fm_aligned(job, t, r - 1) == tr - 1 &&
        fm_template_consecutive(job, t, tr - 1))
      with[nwith++] = -1;
    if (r < nres && fm_same_chain(job, r, r + 1) && fm_aligned(job, t, r + 1) == tr + 1 &&
        fm_template_consecutive(job, t, tr))
      with[nwith++] = 1;
    int first, last;
    fm_residue_atoms(mdl, r, &first, &last);
    for (int a = first; a <= last && !failed; ++a) {
      char *name = trv_coordinates_atmnam_get(&mdl->cd, a - 1);
      const int ta = name ? fm_find_atom(tcd, tr, name) : 0;
      g_free(name);
      for (int w = 0; w < nwith && ta && !failed; ++w) {
        int lo, hi;
        fm_residue_atoms(mdl, r + with[w], &lo, &hi);
        for (int b = with[w] == 0 ? a + 1 : lo; b <= hi && !failed; ++b) {
          char *other = trv_coordinates_atmnam_get(&mdl->cd, b - 1);
          const int tb = other ? fm_find_atom(tcd, tr + with[w], other) : 0;
          g_free(other);
          if (!tb || fm_link_pair(job, block, a, b)) continue;
          const double d = fm_distance(tcd, ta, tb);
          if (d >= p->block_cutoff) continue;
          const int pair[2] = {a, b};
          failed = fm_gaussian(job, BLOCK_GROUP, DISTANCE_FEATURE, pair, 2, (float)d, p->block_sd);
          if (d < p->block_exclusion) fm_exclude(job, a, b);
        }
      }
    }
  }
  free(block);
  return failed;
}

int fm_make_restraints(fm_job *job, const fm_protocol *p, int verbose)
{
  trv_model *mdl = (trv_model *)job->model;
  job->ed = fm_energy_data();
  const int all_spans[2] = {0, 99999}, long_spans[2] = {2, 99999};
  /* Stereochemistry: bond lengths, angles, dihedrals and impropers of the
   * force field, on the internal coordinates whose atoms all lie outside
   * block residues (5 atoms selected at least: more than any internal
   * coordinate has), and the peptide links of block residues. A block
   * residue has no topology of its own; the entries of its links, which
   * its undefined atoms lack, would be invented from the starting
   * geometry. */
  char *block = fm_block_residues(job);
  int *outside = malloc(sizeof(int) * (size_t)(job->natm > 0 ? job->natm : 1)), noutside = 0;
  for (int a = 1; a <= job->natm; ++a)
    if (!block[trv_int1_get(&mdl->cd.iresatm, a - 1)]) outside[noutside++] = a;
  free(block);
  const int stereo_failed = fm_restraints_on(job, outside, noutside, 5, "STEREO", NULL, 0, NULL, 0, all_spans, 1, 0,
                                             p->distance_sd, 0.0f, 0.0f) ||
                            fm_block_links(job);
  free(outside);
  if (stereo_failed) return 1;
  const int stereo = mdl->rsr.ncsr;
  /* Main-chain and side-chain dihedrals, weighed from the templates' with
   * the shipped statistical tables. */
  const char *dihedrals[] = {"PHI-PSI_BINORMAL", "OMEGA_DIHEDRAL", "CHI1_DIHEDRAL", "CHI2_DIHEDRAL"};
  for (int k = 0; k < 4; ++k)
    if (fm_restraints_of(job, dihedrals[k], NULL, 0, NULL, 0, all_spans, 1, 0, p->distance_sd, 0.0f, 0.0f)) return 1;
  if (fm_trans_peptides(job)) return 1;
  const int dihedral = mdl->rsr.ncsr - stereo;
  /* The templates' distances: CA-CA and N-O pairs within the protocol's
   * cut-offs, at least two residues apart. */
  int *set1 = malloc(sizeof(int) * (size_t)job->natm), *set2 = malloc(sizeof(int) * (size_t)job->natm);
  int n1 = fm_atoms_named(mdl, "CA", set1);
  int failed = fm_restraints_of(job, "DISTANCE", set1, n1, set1, n1, long_spans, 9, 1, p->distance_sd, p->ca_ca_cutoff,
                                0.0f);
  if (!failed) {
    n1 = fm_atoms_named(mdl, "N", set1);
    const int n2 = fm_atoms_named(mdl, "O", set2);
    failed = fm_restraints_of(job, "DISTANCE", set1, n1, set2, n2, long_spans, 10, 2, p->distance_sd, p->n_o_cutoff,
                              0.0f);
  }
  free(set1);
  free(set2);
  if (failed || fm_block_restraints(job, p)) return 1;
  if (verbose)
    printf("restraints: %d stereochemical, %d dihedral, %d distance\n", stereo, dihedral,
           mdl->rsr.ncsr - stereo - dihedral);

  /* The schedule: a section of the schedule library cut to the model's
   * size, factors as given; one row of factors per physical group. */
  job->ngroups = (int)mdl->scaln.dim[0].extent;
  float *ones = malloc(sizeof(float) * (size_t)job->ngroups);
  job->no_filter = malloc(sizeof(float) * (size_t)job->ngroups);
  job->factors = malloc(sizeof(float) * (size_t)job->ngroups);
  for (int g = 0; g < job->ngroups; ++g) {
    ones[g] = 1.0f;
    job->no_filter[g] = -999.0f;
  }
  int ierr = 0;
  trv_top_make_schedule(job->model, p->schedule_section, all_spans, ones, job->ngroups, &ierr);
  free(ones);
  if (ierr) return fm_failed("trv_top_make_schedule");
  for (int g = 0; g < job->ngroups; ++g) job->factors[g] = trv_float2_get(&mdl->scaln, g, mdl->nstep - 1);
  return 0;
}

/* ---- 5. Optimisation -------------------------------------------------- */

/* Picks exactly the restraints whose residue span lies within `range`. */
static int fm_pick(fm_job *job, const int *range)
{
  int ierr = 0;
  trv_model *mdl = (trv_model *)job->model;
  trv_restraints_unpick_all(&mdl->rsr);
  trv_restraints_pick(job->model, job->atoms, job->natm, range, job->natm, job->no_filter, job->ngroups, &ierr);
  return ierr ? fm_failed("trv_restraints_pick") : 0;
}

/* Makes schedule step `step` current; its residue-span range in `range`. */
static int fm_use_step(fm_job *job, int step, int *range)
{
  trv_model *mdl = (trv_model *)job->model;
  const int use_step[2] = {-999, -999};
  int ierr = 0;
  mdl->istep = step;
  trv_schedule_update(&mdl->scaln, use_step, &range[0], &range[1], &ierr);
  if (ierr) return fm_failed("trv_schedule_update");
  return fm_pick(job, range);
}

int fm_objective(fm_job *job, float *f)
{
  trv_model *mdl = (trv_model *)job->model;
  int range[2], ierr = 0;
  if (fm_use_step(job, mdl->nstep, range)) return 1;
  trv_selection_objfunc(job->model, job->ed, job->libs, job->atoms, job->natm, range, f, job->factors, job->ngroups,
                        &ierr);
  return ierr ? fm_failed("trv_selection_objfunc") : 0;
}

/* Counts the iterations of a run (an optimizer action). */
static int fm_count_step(void *data, void *owner)
{
  (void)owner;
  ++*(int *)data;
  return 0;
}

/* Conjugate gradients on the current step's restraints, in runs of
 * p->cg_chunk evaluations, until a run lowers the objective by less than
 * the relative change `change` (or p->cg_max_chunks runs). *f receives the
 * final value. */
static int fm_minimise(fm_job *job, const fm_protocol *p, float change, const int *range, float *f)
{
  void *cg = trv_cg_optimizer_new(NULL);
  int iterations = 0, ierr = 0;
  trv_optimizer_action_new(cg, fm_count_step, NULL, &iterations, 1, 0, 0);
  float before = NAN;
  for (int run = 0; run < p->cg_max_chunks; ++run) {
    trv_cg_optimize(cg, job->model, job->ed, job->libs, job->atoms, job->natm, p->min_atom_shift, p->cg_chunk, range,
                    "NO_REPORT", f, &ierr);
    if (ierr) break;
    if (run > 0 && before - *f < change * fabsf(before)) break;
    before = *f;
  }
  trv_cg_optimizer_free(cg);
  job->iterations += iterations;
  return ierr ? fm_failed("trv_cg_optimize") : 0;
}

int fm_minimise_whole(fm_job *job, int evaluations, float *f)
{
  trv_model *mdl = (trv_model *)job->model;
  int range[2], ierr = 0;
  if (fm_use_step(job, mdl->nstep, range)) return 1;
  void *cg = trv_cg_optimizer_new(NULL);
  trv_cg_optimize(cg, job->model, job->ed, job->libs, job->atoms, job->natm, 0.0f, evaluations, range, "NO_REPORT", f,
                  &ierr);
  trv_cg_optimizer_free(cg);
  return ierr ? fm_failed("trv_cg_optimize") : 0;
}

/* The variable target function: each step of the schedule picks the
 * restraints whose residue span lies within the step's range (short-range
 * ones first, so that local structure forms before the long-range
 * restraints pull on it) and minimises their objective function with the
 * step's factors (the soft-sphere term growing in weight). The soft-sphere
 * term takes the atom pairs of every residue span from the first step on
 * (the minimiser's range is all of them; the picked restraints stay the
 * step's): cut to the step's range, it would let atoms further apart in
 * the chain pass through one another while the short-range restraints move
 * it, as when they close the gap where the target skips a template
 * residue, and a main chain that passed through an aromatic ring there
 * would stay threaded through it once the range reached the pair. */
static int fm_variable_target(fm_job *job, const fm_protocol *p)
{
  trv_model *mdl = (trv_model *)job->model;
  const int all_spans[2] = {0, 99999};
  for (int step = 1; step <= mdl->nstep; ++step) {
    int range[2], ierr = 0;
    if (fm_use_step(job, step, range)) return 1;
    trv_schedule_check(&mdl->scaln, &ierr);
    if (ierr) return fm_failed("trv_schedule_check");
    if (trv_schedule_optimizer_get(&mdl->scaln) != 1) {
      fprintf(stderr, "schedule step %d: not conjugate gradients\n", step);
      return 1;
    }
    float f = 0.0f;
    if (fm_minimise(job, p, p->cg_step_change, all_spans, &f)) return 1;
    if (p->verbose)
      printf("step %2d: residue spans %d-%d, %d restraints, objective function %.1f\n", step, range[0], range[1],
             mdl->rsr.npick, f);
  }
  return 0;
}

/* Simulated annealing: molecular dynamics on all restraints with the
 * soft-sphere term (the last schedule step), the temperature raised and
 * lowered again run by run, so that the model can leave the local
 * minimum the minimiser found (a side chain trapped on the wrong side of
 * another, a strained loop) and settle into a lower one as it cools. The
 * velocities are drawn once (from the seeded random numbers) and carried
 * from run to run; each run ends at its final point. */
static int fm_anneal(fm_job *job, const fm_protocol *p)
{
  trv_model *mdl = (trv_model *)job->model;
  int range[2], ierr = 0;
  if (fm_use_step(job, mdl->nstep, range)) return 1;
  void *md = trv_md_optimizer_new(NULL);
  float f = 0.0f;
  for (int k = 0; k < p->ntemperatures && !ierr; ++k) {
    trv_md_optimize(md, job->model, job->ed, job->libs, job->atoms, job->natm, k == 0, p->temperatures[k],
                    p->md_time_step, p->md_cap_atom_shift, 10, p->md_steps, range, "FINAL", 0.0f, 0.0f,
                    p->md_friction, "NO_REPORT", &f, &ierr);
    job->iterations += p->md_steps;
  }
  trv_md_optimizer_free(md);
  if (ierr) return fm_failed("trv_md_optimize");
  if (p->verbose) printf("simulated annealing: %d runs up to %.0f K and down to %.0f K, objective function %.1f\n",
                         p->ntemperatures, p->temperatures[p->ntemperatures / 2],
                         p->temperatures[p->ntemperatures - 1], f);
  return 0;
}

int fm_optimise(fm_job *job, const fm_protocol *p)
{
  trv_libraries_rand_seed_set(job->libs, p->seed);
  if (fm_variable_target(job, p)) return 1;
  if (p->anneal) {
    if (fm_anneal(job, p)) return 1;
    /* The final minimisation, on everything, to convergence. */
    trv_model *mdl = (trv_model *)job->model;
    int range[2];
    float f = 0.0f;
    if (fm_use_step(job, mdl->nstep, range) || fm_minimise(job, p, p->cg_final_change, range, &f)) return 1;
    if (p->verbose) printf("final conjugate gradients: objective function %.1f\n", f);
  }
  return 0;
}

/* ---- 6. The model file ------------------------------------------------ */

int fm_write_model(fm_job *job, const char *path, const char *remark)
{
  int ierr = 0, close_err = 0;
  trv_file *fh = trv_file_open(path, "w");
  if (!fh) return fm_failed(path);
  trv_model_write(job->model, job->libs, NULL, 0, fh, "PDB", 0, 1, remark ? remark : "", &ierr);
  trv_file_close(fh, &close_err);
  return ierr || close_err ? fm_failed("trv_model_write") : 0;
}

void fm_free(fm_job *job)
{
  if (job->model) trv_model_free(job->model);
  if (job->ed) trv_energy_data_free(job->ed);
  if (job->aln) trv_alignment_free(job->aln);
  if (job->io) trv_io_data_free(job->io);
  free(job->atoms);
  free(job->factors);
  free(job->no_filter);
  memset(job, 0, sizeof *job);
}
