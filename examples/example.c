/* A small program that drives libtarvesse through its public C header only,
 * the way an embedding extension does. It starts the library from its
 * installation (ROZOVEDAVO10v6), shows the banner, and builds a first model
 * of a target sequence from the template it is aligned with:
 *
 *   1. read the library set, the residue topology (reduced to heavy atoms)
 *      and the parameters;
 *   2. read the alignment of the target with its template (the template's
 *      atom file is searched for in the input directory);
 *   3. generate the target's topology along the alignment, copy the
 *      coordinates of the aligned template atoms and build the rest from
 *      internal coordinates;
 *   4. restrain its stereochemistry to the force field's bond lengths,
 *      angles, dihedrals and impropers, its main-chain and side-chain
 *      dihedrals to the template's (with the shipped statistical tables),
 *      and minimise by conjugate gradients;
 *   5. write the model as "target_model.pdb" in the current directory.
 *
 * Usage: trv_example [input directory, default examples/data] */
#include <tarvesse.h>
#include <stdio.h>
#include <stdlib.h>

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

/* Restraints of one kind on the atoms `atoms`, made from the alignment's
 * templates where the kind needs them: local template weights, the
 * standard-deviation model 0, no splines, all template components kept. */
static void make_restraints(void *model, void *ed, void *aln, void *io, void *libs, const int *atoms, int n,
                            const int *span, const char *kind, int *ierr)
{
  trv_restraints_make(model, ed, aln, io, libs, atoms, n, NULL, 0, NULL, 0, span, kind, 0, 1, "LOCAL", 0, 0.0f, 0.0f,
                      0, 0, 0, 0, 0.5f, 10, 5.0f, 1, 0, NULL, NULL, 1, 6.0f, 0.0f, ierr);
}

static int count_undefined(trv_model *mdl)
{
  int n = 0;
  for (int a = 0; a < mdl->cd.natm; ++a) n += trv_float1_get(&mdl->cd.x, a) <= -999.0f;
  return n;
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

  /* 2. The alignment: template "hlh" (a structure) and the target. */
  void *io = trv_io_data_new();
  char *dirs[] = {(char *)input_dir, NULL};
  ((trv_io_data *)io)->atom_dirs = g_strdupv(dirs);
  void *aln = trv_alignment_new(NULL);
  char *aln_path = g_build_filename(input_dir, "target-hlh.ali", NULL);
  trv_file *fh = trv_file_open(aln_path, "r");
  g_free(aln_path);
  if (!fh) {
    report_error("opening the alignment");
    return 1;
  }
  int end_of_file = 0;
  trv_alignment_read(aln, io, libs, "hlh   target", 6, 2, "", 1, 0, fh, 0, "PIR", &end_of_file, 0, &ierr);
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

  /* 4. Stereochemical restraints on every atom, and a soft-sphere overlap
   * term between atoms closer than the sum of their scaled radii; then
   * conjugate gradients (a first run of 0 iterations only evaluates the
   * start). */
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
  const int natm = mdl->cd.natm;
  int *atoms = malloc(sizeof(int) * (size_t)natm);
  for (int i = 0; i < natm; ++i) atoms[i] = i + 1;
  const int span[2] = {0, 99999};
  make_restraints(model, ed, aln, io, libs, atoms, natm, span, "STEREO", &ierr);
  if (ierr) {
    report_error("trv_restraints_make");
    return 1;
  }
  printf("stereochemical restraints: %d\n", mdl->rsr.ncsr);
  /* Main-chain and side-chain dihedral restraints from the template's
   * angles and the shipped statistical tables. */
  const char *homology[] = {"PHI-PSI_BINORMAL", "OMEGA_DIHEDRAL", "CHI1_DIHEDRAL", "CHI2_DIHEDRAL"};
  for (int k = 0; k < 4; ++k) {
    make_restraints(model, ed, aln, io, libs, atoms, natm, span, homology[k], &ierr);
    if (ierr) {
      report_error(homology[k]);
      return 1;
    }
  }
  printf("restraints with those from the template: %d\n", mdl->rsr.ncsr);
  void *cg = trv_cg_optimizer_new(NULL);
  float start = 0.0f, energy = 0.0f;
  trv_cg_optimize(cg, model, ed, libs, atoms, natm, 0.001f, 0, span, "NO_REPORT", &start, &ierr);
  if (!ierr) trv_cg_optimize(cg, model, ed, libs, atoms, natm, 0.001f, 500, span, "NO_REPORT", &energy, &ierr);
  if (ierr) {
    report_error("trv_cg_optimize");
    return 1;
  }
  printf("objective function: %.1f before and %.1f after minimisation\n", start, energy);
  trv_cg_optimizer_free(cg);
  free(atoms);

  /* 5. The model file. */
  fh = trv_file_open("target_model.pdb", "w");
  if (!fh) {
    report_error("opening target_model.pdb");
    return 1;
  }
  trv_model_write(model, libs, NULL, 0, fh, "PDB", 0, 1, "", &ierr);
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
