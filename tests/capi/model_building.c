/* Building a model along an alignment from C: the peptide of
 * tests/data/pdb/pdb.peptide_ss (chain A ALA CYS GLY SER CYS ALA with the
 * SG atoms of residues 2 and 5 2.03 Angstrom apart, chain B GLY SER ALA)
 * appended twice to an alignment, as template (entry 1) and as the
 * model's sequence (entry 2); topology generation, disulfides from the
 * template and the transfer of its coordinates, on the mini topology; then
 * dihedral rotation, randomisation and unbuilding of the built model, the
 * refusals of IUPAC renaming and atom reordering, and building: refused
 * without a generated topology, complete from the internal coordinates,
 * and reproducible with the same seed. */
#include "harness.h"

#include <tarvesse/libraries.h>
#include <tarvesse/model.h>
#include <tarvesse/objects.h>
#include <tarvesse/records.h>
#include <tarvesse/selection.h>
#include <tarvesse/topology.h>

#include <glib.h>

#include <string.h>

static trv_model *as_model(void *m) { return (trv_model *)m; }

/* The positions of a model's real atoms, to restore or compare. */
typedef struct positions {
  int n;
  float *x, *y, *z;
} positions;

static positions positions_of(void *model)
{
  trv_model *m = as_model(model);
  const size_t bytes = sizeof(float) * (size_t)m->cd.natm;
  positions p = {m->cd.natm, g_memdup2(trv_float1_pt(&m->cd.x), bytes), g_memdup2(trv_float1_pt(&m->cd.y), bytes),
                 g_memdup2(trv_float1_pt(&m->cd.z), bytes)};
  return p;
}

static void restore_positions(void *model, const positions *p)
{
  trv_model *m = as_model(model);
  memcpy(trv_float1_pt(&m->cd.x), p->x, sizeof(float) * (size_t)p->n);
  memcpy(trv_float1_pt(&m->cd.y), p->y, sizeof(float) * (size_t)p->n);
  memcpy(trv_float1_pt(&m->cd.z), p->z, sizeof(float) * (size_t)p->n);
}

/* 1 when the model's atoms stand exactly at `p`. */
static int at_positions(void *model, const positions *p)
{
  trv_model *m = as_model(model);
  const size_t bytes = sizeof(float) * (size_t)p->n;
  return m->cd.natm == p->n && memcmp(trv_float1_pt(&m->cd.x), p->x, bytes) == 0 &&
         memcmp(trv_float1_pt(&m->cd.y), p->y, bytes) == 0 && memcmp(trv_float1_pt(&m->cd.z), p->z, bytes) == 0;
}

static void free_positions(positions *p)
{
  g_free(p->x);
  g_free(p->y);
  g_free(p->z);
}

/* Dihedral rotation, randomisation and unbuilding of `built` (a model
 * with its topology); `plain` has none. */
static void coordinates_change_through_selections(void *built, void *plain, void *libs)
{
  int *all = NULL, n = 0, ierr = -1;
  trv_selection_all(built, &all, &n);
  positions start = positions_of(built), plain_start = positions_of(plain);

  /* Refusals and an empty list change nothing. */
  harness_log_clear();
  trv_rotate_dihedrals(plain, libs, all, 3, 30.0f, "RANDOMIZE", "PHI PSI ", 4, 2, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_TARVESSE_ERROR, 583);
  HARNESS_CHECK(harness_log_contains("rotate__583E>"));
  HARNESS_CHECK(at_positions(plain, &plain_start));
  harness_log_clear();
  trv_rotate_dihedrals(built, libs, all, 0, 30.0f, "RANDOMIZE", "PHI PSI ", 4, 2, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK_INT(harness_log_count(449), 1);
  const int beyond[] = {1, as_model(built)->cd.natmtot + 1};
  trv_rotate_dihedrals(built, libs, beyond, 2, 30.0f, "RANDOMIZE", "PHI PSI ", 4, 2, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_INDEX_ERROR, 596);
  HARNESS_CHECK(at_positions(built, &start));

  /* Names in any case: the same draws give the same coordinates. */
  trv_libraries_rand_seed_set(libs, -1234);
  trv_rotate_dihedrals(built, libs, all, n, 30.0f, "randomize", "phi psi ", 4, 2, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK(!at_positions(built, &start));
  positions lower = positions_of(built);
  restore_positions(built, &start);
  trv_libraries_rand_seed_set(libs, -1234);
  trv_rotate_dihedrals(built, libs, all, n, 30.0f, "RANDOMIZE", "PHI PSI ", 4, 2, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK(at_positions(built, &lower));
  free_positions(&lower);
  restore_positions(built, &start);

  /* Randomisation: nothing below the zero threshold; one seed, one result. */
  static const float nothing[] = {0.0f, 1e-6f};
  for (size_t k = 0; k < sizeof nothing / sizeof nothing[0]; ++k) {
    trv_randomize_xyz(built, libs, all, n, nothing[k], &ierr);
    HARNESS_CHECK_INT(ierr, 0);
    HARNESS_CHECK(at_positions(built, &start));
  }
  trv_libraries_rand_seed_set(libs, -777);
  trv_randomize_xyz(built, libs, all, n, 0.5f, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK(!at_positions(built, &start));
  positions first = positions_of(built);
  restore_positions(built, &start);
  trv_libraries_rand_seed_set(libs, -777);
  trv_randomize_xyz(built, libs, all, n, 0.5f, &ierr);
  HARNESS_CHECK(at_positions(built, &first));
  free_positions(&first);
  restore_positions(built, &start);
  void *empty = trv_model_new(NULL);
  harness_log_clear();
  trv_randomize_xyz(empty, libs, all, n, 0.5f, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 582);
  HARNESS_CHECK(harness_log_contains("trv_ran_582E>"));
  trv_model_free(empty);

  /* Unbuilt atoms are no longer defined. */
  static const int three[] = {1, 2, 5};
  trv_selection_unbuild(built, three, 3);
  int *defined = NULL, ndefined = -1;
  trv_selection_defined(built, three, 3, &defined, &ndefined);
  HARNESS_CHECK(defined == NULL && ndefined == 0);
  HARNESS_CHECK_FLOAT(trv_float1_get(&as_model(built)->cd.z, 4), -999.0, 0.0);
  HARNESS_CHECK_FLOAT(trv_float1_get(&as_model(built)->cd.x, 2), start.x[2], 0.0);
  restore_positions(built, &start);
  HARNESS_EXPECT_NO_ERROR();

  free_positions(&start);
  free_positions(&plain_start);
  g_free(all);
}

/* IUPAC names and atom order: refusals of a model without atoms or a
 * residue topology. */
static void renaming_and_reordering_need_atoms_and_topology(void *plain, void *libs, int topology_read)
{
  void *empty = trv_model_new(NULL);
  int ierr = -1;
  trv_model_to_iupac(empty, libs, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 582);
  trv_model_reorder_atoms(empty, libs, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 582);
  trv_model_free(empty);

  positions start = positions_of(plain);
  trv_model_reorder_atoms(plain, libs, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  /* Without a topology 583; with the all-atom one, residue 1 lacks its
   * hydrogens (490). */
  if (topology_read) {
    HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 490);
  } else {
    HARNESS_EXPECT_ERROR(TRV_TARVESSE_ERROR, 583);
  }
  HARNESS_CHECK(at_positions(plain, &start));
  /* Nothing in the peptide needs renaming. */
  trv_model_to_iupac(plain, libs, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK(at_positions(plain, &start));
  free_positions(&start);
}

int main(void)
{
  harness_start();
  void *libs = harness_libraries();
  void *io = trv_io_data_new();
  char *path = harness_data_path("pdb/pdb.peptide_ss");
  void *peptide = harness_read_model(libs, io, path);

  void *aln = trv_alignment_new(NULL);
  trv_alignment_append_model(aln, peptide, libs, "pdb.peptide_ss", "tmpl");
  trv_alignment_append_model(aln, peptide, libs, "pdb.peptide_ss", "target");
  HARNESS_EXPECT_NO_ERROR();

  int ierr = -1;
  void *mdl = trv_model_new(NULL);
  trv_model_topology_generate(mdl, aln, io, libs, 1, 1, 0, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_TARVESSE_ERROR, 589);
  renaming_and_reordering_need_atoms_and_topology(peptide, libs, 0);

  char *top_path = harness_data_path("topology/mini.rtf");
  trv_file *fh = trv_file_open(top_path, "r");
  trv_topology_read((char *)libs + TRV_LIBRARIES_TOPOLOGY_OFFSET, libs, fh, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  trv_file_close(fh, &ierr);
  g_free(top_path);

  trv_model_topology_generate(mdl, aln, io, libs, 2, 1, 0, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_INDEX_ERROR, 214);
  HARNESS_CHECK_INT(as_model(mdl)->seq.nres, 0);

  trv_model_topology_generate(mdl, aln, io, libs, 1, 1, 0, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK_INT(as_model(mdl)->seq.nres, 9);
  HARNESS_CHECK_INT(as_model(mdl)->seq.nseg, 2);

  trv_model_patch_ss_templates(mdl, aln, io, libs, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK_INT(as_model(mdl)->nss, 1);

  trv_transfer_xyz(mdl, aln, io, libs, 0.0f, "", &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK_FLOAT(as_model(mdl)->seqid, 100.0, 0.0);
  /* the first atom, N of ALA 1, takes the template's place */
  HARNESS_CHECK_FLOAT(trv_float1_get(&as_model(mdl)->cd.x, 0), -1.2, 1e-5);
  HARNESS_EXPECT_NO_ERROR();

  coordinates_change_through_selections(mdl, peptide, libs);
  renaming_and_reordering_need_atoms_and_topology(peptide, libs, 1);

  /* a model read from a file has no generated topology */
  trv_model_build(peptide, libs, "", 0, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 588);

  char *prm_path = harness_data_path("topology/mini.prm");
  fh = trv_file_open(prm_path, "r");
  trv_parameters_read((char *)libs + TRV_LIBRARIES_PARAMETERS_OFFSET, (char *)libs + TRV_LIBRARIES_TOPOLOGY_OFFSET,
                      fh, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  trv_file_close(fh, &ierr);
  g_free(prm_path);

  const int natm = as_model(mdl)->cd.natm;
  trv_model_build(mdl, libs, "INTERNAL_COORDINATES", 1, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  int undefined = 0;
  for (int a = 0; a < natm; ++a) undefined += trv_float1_get(&as_model(mdl)->cd.x, a) < -998.0f;
  HARNESS_CHECK_INT(undefined, 0);

  /* the same seed, the same random construction */
  float first[64], second[64];
  const int n = natm < 64 ? natm : 64;
  trv_libraries_rand_seed_set(libs, -4321);
  trv_model_build(mdl, libs, "3D_INTERPOLATION", 1, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  for (int a = 0; a < n; ++a) first[a] = trv_float1_get(&as_model(mdl)->cd.y, a);
  trv_libraries_rand_seed_set(libs, -4321);
  trv_model_build(mdl, libs, "3D_INTERPOLATION", 1, &ierr);
  for (int a = 0; a < n; ++a) second[a] = trv_float1_get(&as_model(mdl)->cd.y, a);
  HARNESS_CHECK(memcmp(first, second, sizeof(float) * (size_t)n) == 0);
  HARNESS_EXPECT_NO_ERROR();

  trv_model_free(mdl);
  trv_alignment_free(aln);
  trv_model_free(peptide);
  g_free(path);
  trv_io_data_free(io);
  trv_libraries_free(libs);
  return harness_finish();
}
