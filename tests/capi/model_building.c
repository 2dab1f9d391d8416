/* Building a model along an alignment from C: the peptide of
 * tests/data/pdb/pdb.peptide_ss (chain A ALA CYS GLY SER CYS ALA with the
 * SG atoms of residues 2 and 5 2.03 Angstrom apart, chain B GLY SER ALA)
 * appended twice to an alignment, as template (entry 1) and as the
 * model's sequence (entry 2); topology generation, disulfides from the
 * template and the transfer of its coordinates, on the mini topology;
 * then building: refused without a generated topology, complete from the
 * internal coordinates, and reproducible with the same seed. */
#include "harness.h"

#include <tarvesse/libraries.h>
#include <tarvesse/model.h>
#include <tarvesse/objects.h>
#include <tarvesse/records.h>
#include <tarvesse/topology.h>

#include <string.h>

static trv_model *as_model(void *m) { return (trv_model *)m; }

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
