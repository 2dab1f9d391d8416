/* The first comparative model: a small program that drives libtarvesse
 * through its public C header only, the way an embedding extension does.
 * It starts the library from its installation (ROZOVEDAVO10v6), shows the
 * banner, and models a target sequence on the template it is aligned with:
 *
 *   1. read the library set, the residue topology (reduced to heavy atoms)
 *      and the parameters;
 *   2. read the alignment of the target with its template (the template's
 *      atom file is searched for in the input directory);
 *   3. generate the target's topology along the alignment, patch the
 *      disulfides the template has, copy the coordinates of the aligned
 *      template atoms and build the rest from internal coordinates;
 *   4. restrain the stereochemistry to the force field's bond lengths,
 *      angles, dihedrals and impropers, the main-chain and side-chain
 *      dihedrals to the template's (with the shipped statistical tables)
 *      and the CA-CA and N-O distances to the template's;
 *   5. make an optimisation schedule for the model's size and follow it:
 *      each step picks the restraints whose residue span is within the
 *      step's range (short-range ones first, the variable target function)
 *      and minimises their objective function, with the step's factors,
 *      by conjugate gradients;
 *   6. write the model as "target_model.pdb" in the current directory.
 *
 * The shipped inputs (examples/data) model a zinc finger of Sp1 on the
 * first zinc finger of Zif268 (PDB entry 1ZAA), aligned without gaps.
 *
 * Usage: trv_example [input directory, default examples/data] */
#include <tarvesse.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The alignment file of the input directory, its entries (the template,
 * then the target) and the schedule section of the library used. */
#define ALIGNMENT_FILE "sp1-zif268f1.ali"
#define TEMPLATE_CODE "zif268f1"
#define TARGET_CODE "sp1"
#define SCHEDULE_SECTION 2 /* "default" */

/* Prints the error record left by a failed call and clears it. */
static void report_error(const char *what)
{
  GError *err = trv_error_get();
  fprintf(stderr, "%s failed: %s\n", what, err ? err->message : "(no error record)");
  if (err) g_error_free(err);
  trv_error_clear();
}

/* Reads the file `path` with `reader` (a libraries, topology or parameters
 * reader); 0 on success. */
static int read_file(const char *path, void (*reader)(void *, void *, trv_file *, int *), void *object,
                     void *other)
{
  int ierr = 0;
  trv_file *fh = trv_file_open(path, "r");
  if (!fh) {
    report_error(path);
    return 1;
  }
  reader(object, other, fh, &ierr);
  if (ierr) report_error(path);
  int close_err = 0;
  trv_file_close(fh, &close_err);
  return ierr || close_err;
}

static void read_libs(void *libraries, void *unused, trv_file *fh, int *ierr)
{
  (void)unused;
  trv_libraries_read_libs(libraries, fh, ierr);
}

/* What the restraint makers share: the model and the objects they read. */
typedef struct {
  void *model, *ed, *aln, *io, *libs;
} maker;

/* Restraints of one kind on the atoms `atoms` (and between the atom sets
 * `set1` and `set2` for DISTANCE, restraint group `group` with standard-
 * deviation model `sd_model`, for atom pairs that lie within `cutoff`
 * Angstrom in the template), made from the alignment's template where the
 * kind needs it: local template weights, no splines, all template
 * components kept, residue spans within `span`. 0 on success. */
static int make_restraints(const maker *m, const char *kind, const int *atoms, int n, const int *set1, int n1,
                           const int *set2, int n2, const int *span, int group, int sd_model, float cutoff)
{
  int ierr = 0;
  trv_restraints_make(m->model, m->ed, m->aln, m->io, m->libs, atoms, n, set1, n1, set2, n2, span, kind, 0, group,
                      "LOCAL", sd_model, cutoff, 0.0f, 0, 0, 0, 0, 0.5f, 10, 5.0f, 1, 1, NULL, NULL, 1, 6.0f, 0.0f,
                      &ierr);
  if (ierr) report_error(kind);
  return ierr;
}

static int count_undefined(trv_model *mdl)
{
  int n = 0;
  for (int a = 0; a < mdl->cd.natm; ++a) n += trv_float1_get(&mdl->cd.x, a) <= -999.0f;
  return n;
}

/* The 1-based numbers of the model's atoms named `name`, in `out` (room
 * for every atom); returns their count. */
static int atoms_named(trv_model *mdl, const char *name, int *out)
{
  int n = 0;
  for (int a = 0; a < mdl->cd.natm; ++a) {
    char *atom_name = trv_coordinates_atmnam_get(&mdl->cd, a);
    if (atom_name && strcmp(atom_name, name) == 0) out[n++] = a + 1;
    g_free(atom_name);
  }
  return n;
}

/* Picks exactly the restraints whose residue span lies within `range`. */
static int pick_span(trv_model *mdl, const int *atoms, int n, const int *range, const float *no_filter, int ngroups)
{
  int ierr = 0;
  trv_restraints_unpick_all(&mdl->rsr);
  trv_restraints_pick(mdl, atoms, n, range, n, no_filter, ngroups, &ierr);
  if (ierr) report_error("trv_restraints_pick");
  return ierr;
}

/* Prints the whole model's objective function under the range and factors
 * of the schedule's last step (its restraints picked by that range), with
 * `when` in the line; 0 on success. */
static int whole_objective(trv_model *mdl, void *ed, void *libs, const int *atoms, int n, const float *no_filter,
                           int ngroups, const char *when)
{
  const int last = mdl->nstep - 1;
  float *factors = malloc(sizeof(float) * (size_t)ngroups);
  for (int g = 0; g < ngroups; ++g) factors[g] = trv_float2_get(&mdl->scaln, g, last);
  float objective = 0.0f;
  int ierr = pick_span(mdl, atoms, n, mdl->rsrrng[last], no_filter, ngroups);
  if (!ierr) {
    trv_selection_objfunc(mdl, ed, libs, atoms, n, mdl->rsrrng[last], &objective, factors, ngroups, &ierr);
    if (ierr) report_error("trv_selection_objfunc");
  }
  free(factors);
  if (!ierr) printf("objective function of the whole model %s the schedule: %.1f\n", when, objective);
  return ierr;
}

int main(int argc, char **argv)
{
  const char *input_dir = argc > 1 ? argv[1] : "examples/data";
  int ierr = 0;
  trv_start(&ierr);
  if (ierr) {
    report_error("trv_start");
    return 1;
  }
  trv_header_write();

  /* 1. Libraries: residue types and the data files of libs.lib, then the
   * topology and parameters that live inside the libraries object. */
  void *libs = trv_libraries_new(NULL);
  void *topology = (char *)libs + TRV_LIBRARIES_TOPOLOGY_OFFSET;
  void *parameters = (char *)libs + TRV_LIBRARIES_PARAMETERS_OFFSET;
  if (read_file("${LIB}/restyp.lib", read_libs, libs, NULL) ||
      read_file("${LIB}/charmm22_protein.rtf", trv_topology_read, topology, libs))
    return 1;
  /* Models hold heavy atoms only: the topology's default submodel. */
  trv_topology_model_make(topology, libs, &ierr);
  if (ierr) {
    report_error("trv_topology_model_make");
    return 1;
  }
  if (read_file("${LIB}/charmm22_protein.prm", trv_parameters_read, parameters, topology)) return 1;

  /* 2. The alignment: the template (a structure) and the target. Codes are
   * handed over as a block of fixed-width texts. */
  void *io = trv_io_data_new();
  char *dirs[] = {(char *)input_dir, NULL};
  ((trv_io_data *)io)->atom_dirs = g_strdupv(dirs);
  void *aln = trv_alignment_new(NULL);
  char *aln_path = g_build_filename(input_dir, ALIGNMENT_FILE, NULL);
  trv_file *fh = trv_file_open(aln_path, "r");
  g_free(aln_path);
  if (!fh) {
    report_error("opening the alignment");
    return 1;
  }
  char codes[2 * 8 + 1];
  snprintf(codes, sizeof codes, "%-8s%-8s", TEMPLATE_CODE, TARGET_CODE);
  int end_of_file = 0;
  trv_alignment_read(aln, io, libs, codes, 8, 2, "", 1, 0, fh, 0, "PIR", &end_of_file, 0, &ierr);
  int close_err = 0;
  trv_file_close(fh, &close_err);
  if (ierr) {
    report_error("trv_alignment_read");
    return 1;
  }
  trv_alignment *a = (trv_alignment *)aln;
  printf("alignment: %d entries over %d positions\n", a->nseq, a->naln);

  /* 3. The model: topology of the target (the last entry, index 1 from
   * 0), disulfides of the template, template coordinates, then the atoms
   * the template does not give, from internal coordinates. */
  void *model = trv_model_new(NULL);
  trv_model *mdl = (trv_model *)model;
  trv_model_topology_generate(model, aln, io, libs, 1, 1, 0, &ierr);
  if (!ierr) trv_model_patch_ss_templates(model, aln, io, libs, &ierr);
  if (!ierr) trv_transfer_xyz(model, aln, io, libs, 0.0f, "", &ierr);
  if (ierr) {
    report_error("generating the model");
    return 1;
  }
  printf("model: %d residues, %d atoms, %.1f%% identical to the template\n", mdl->seq.nres, mdl->cd.natm,
         mdl->seqid);
  printf("atoms copied from the template: %d, left to build: %d\n", mdl->cd.natm - count_undefined(mdl),
         count_undefined(mdl));
  trv_model_build(model, libs, "INTERNAL_COORDINATES", 0, &ierr);
  if (ierr) {
    report_error("trv_model_build");
    return 1;
  }
  printf("undefined atoms after building: %d\n", count_undefined(mdl));

  /* The objective function's settings: a soft-sphere overlap term between
   * atoms closer than the sum of their scaled radii, on a pair list kept
   * up to date while atoms move. */
  void *ed = trv_energy_data_new();
  trv_energy_data *settings = (trv_energy_data *)ed;
  settings->contact_shell = 4.0f;
  settings->dynamic_sphere = 1;
  settings->radii_factor = 0.82f;
  settings->sphere_stdv = 0.05f;
  settings->update_dynamic = 0.39f;
  settings->nonbonded_sel_atoms = 1;
  settings->nlogn_use = 15;             /* cell sorting above 15 atoms, */
  settings->max_grid_cells = 100000000; /* on a grid of at most 1e8 cells */
  for (int k = 0; k < 3; ++k) settings->excl_pairs[k] = 1; /* no 1-2, 1-3, 1-4 pairs */
  settings->lennard_jones_switch[0] = settings->coulomb_switch[0] = 6.5f;
  settings->lennard_jones_switch[1] = settings->coulomb_switch[1] = 7.5f;
  settings->relative_dielectric = 1.0f;

  /* 4. Restraints on every atom: stereochemistry, then the template's
   * dihedrals (weighed with the statistical tables) and distances: CA-CA
   * pairs within 10 A and N-O pairs within 6 A in the template, at least
   * two residues apart. */
  const int natm = mdl->cd.natm;
  int *atoms = malloc(sizeof(int) * (size_t)natm);
  int *set1 = malloc(sizeof(int) * (size_t)natm);
  int *set2 = malloc(sizeof(int) * (size_t)natm);
  for (int i = 0; i < natm; ++i) atoms[i] = i + 1;
  const int all_spans[2] = {0, 99999}, long_spans[2] = {2, 99999};
  const maker m = {model, ed, aln, io, libs};
  if (make_restraints(&m, "STEREO", atoms, natm, NULL, 0, NULL, 0, all_spans, 1, 0, 0.0f)) return 1;
  printf("stereochemical restraints: %d\n", mdl->rsr.ncsr);
  const char *dihedrals[] = {"PHI-PSI_BINORMAL", "OMEGA_DIHEDRAL", "CHI1_DIHEDRAL", "CHI2_DIHEDRAL"};
  for (int k = 0; k < 4; ++k)
    if (make_restraints(&m, dihedrals[k], atoms, natm, NULL, 0, NULL, 0, all_spans, 1, 0, 0.0f)) return 1;
  printf("with the template's dihedrals: %d\n", mdl->rsr.ncsr);
  int n1 = atoms_named(mdl, "CA", set1);
  if (make_restraints(&m, "DISTANCE", atoms, natm, set1, n1, set1, n1, long_spans, 9, 1, 10.0f)) return 1;
  n1 = atoms_named(mdl, "N", set1);
  const int n2 = atoms_named(mdl, "O", set2);
  if (make_restraints(&m, "DISTANCE", atoms, natm, set1, n1, set2, n2, long_spans, 10, 2, 6.0f)) return 1;
  printf("with the template's distances: %d\n", mdl->rsr.ncsr);
  free(set1);
  free(set2);

  /* 5. The schedule: a section of the schedule library, cut to the
   * model's size, each factor scaled by 1. The model's schedule has one
   * row of factors per physical restraint group. */
  const int ngroups = (int)mdl->scaln.dim[0].extent;
  float *ones = malloc(sizeof(float) * (size_t)ngroups);
  float *no_filter = malloc(sizeof(float) * (size_t)ngroups);
  for (int g = 0; g < ngroups; ++g) {
    ones[g] = 1.0f;
    no_filter[g] = -999.0f;
  }
  trv_top_make_schedule(model, SCHEDULE_SECTION, all_spans, ones, ngroups, &ierr);
  if (ierr) {
    report_error("trv_top_make_schedule");
    return 1;
  }
  printf("schedule: %d steps\n", mdl->nstep);

  if (whole_objective(mdl, ed, libs, atoms, natm, no_filter, ngroups, "before")) return 1;

  void *cg = trv_cg_optimizer_new(NULL);
  const int use_step[2] = {-999, -999}; /* the current step's range */
  for (int step = 1; step <= mdl->nstep; ++step) {
    mdl->istep = step;
    trv_schedule_check(&mdl->scaln, &ierr);
    if (ierr) {
      report_error("trv_schedule_check");
      return 1;
    }
    const int method = trv_schedule_optimizer_get(&mdl->scaln);
    if (method != 1) {
      fprintf(stderr, "schedule step %d: method %d is not conjugate gradients\n", step, method);
      return 1;
    }
    int range[2];
    trv_schedule_update(&mdl->scaln, use_step, &range[0], &range[1], &ierr);
    if (ierr) {
      report_error("trv_schedule_update");
      return 1;
    }
    float energy = 0.0f;
    if (pick_span(mdl, atoms, natm, range, no_filter, ngroups)) return 1;
    trv_cg_optimize(cg, model, ed, libs, atoms, natm, 0.001f, 200, range, "NO_REPORT", &energy, &ierr);
    if (ierr) {
      report_error("trv_cg_optimize");
      return 1;
    }
    printf("step %2d: residue spans %d-%d, %d restraints, objective function %.1f\n", step, range[0], range[1],
           mdl->rsr.npick, energy);
  }
  trv_cg_optimizer_free(cg);

  if (whole_objective(mdl, ed, libs, atoms, natm, no_filter, ngroups, "after")) return 1;
  free(no_filter);
  free(ones);
  free(atoms);

  /* 6. The model file: its header holds the objective function just
   * recorded, the identity to the template and the template's name. */
  fh = trv_file_open("target_model.pdb", "w");
  if (!fh) {
    report_error("opening target_model.pdb");
    return 1;
  }
  trv_model_write(model, libs, NULL, 0, fh, "PDB", 0, 1, "REMARK   6 TEMPLATE: " TEMPLATE_CODE, &ierr);
  trv_file_close(fh, &close_err);
  if (ierr || close_err) {
    report_error("trv_model_write");
    return 1;
  }
  printf("wrote target_model.pdb\n");
  fflush(stdout);

  trv_model_free(model);
  trv_energy_data_free(ed);
  trv_alignment_free(aln);
  trv_io_data_free(io);
  trv_libraries_free(libs);
  trv_end(); /* writes the total CPU time and exits with status 0 */
  return 0;  /* not reached */
}
