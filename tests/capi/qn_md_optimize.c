/* Quasi-Newton and molecular-dynamics runs through the C interface, as the
 * embedding extension makes them: a model read from a file with distance
 * restraints added through the restraint-set functions, a quasi-Newton
 * run that satisfies them, a dynamics run, and refused settings.
 *
 * tests/data/pdb/pdb.tripeptide: chain A ALA GLY SER, 15 atoms. */
#include "harness.h"

#include <glib.h>

enum { atoms = 15 };

static trv_model *as_model(void *handle) { return (trv_model *)handle; }

int main(void)
{
  harness_start();
  void *libs = harness_libraries();
  void *io = trv_io_data_new();
  void *ed = trv_energy_data_new();
  void *qn = trv_qn_optimizer_new(NULL);
  void *md = trv_md_optimizer_new(NULL);
  void *model = harness_restrained_chain(libs, io, atoms);
  int list[atoms];
  for (int a = 0; a < atoms; ++a) list[a] = a + 1;
  const int range[2] = {0, 99999};
  float energy = -1.0f;
  int ierr = -1;

  /* Quasi-Newton satisfies the chain of restraints. */
  trv_qn_optimize(qn, model, ed, libs, list, atoms, 1e-6f, 0.5f, 500, range, "NO_REPORT", &energy, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK(energy < 1e-2f);
  HARNESS_CHECK_FLOAT(as_model(model)->last_energy, energy, 0.0);
  for (int a = 1; a < atoms; ++a) HARNESS_CHECK_FLOAT(harness_distance(as_model(model), a, a + 1), 1.6, 1e-2);

  /* A negative step cap is refused. */
  trv_qn_optimize(qn, model, ed, libs, list, atoms, 1e-6f, -1.0f, 500, range, "NO_REPORT", &energy, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 951);

  /* Dynamics from the minimum at 300 K keeps the chain together. */
  trv_md_optimize(md, model, ed, libs, list, atoms, 1, 300.0f, 1.0f, 0.39f, 10, 50, range, "FINAL", 0.0f, 0.0f,
                  0.0f, "NO_REPORT", &energy, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_EXPECT_NO_ERROR();
  HARNESS_CHECK_FLOAT(as_model(model)->last_energy, energy, 0.0);
  for (int a = 1; a < atoms; ++a) HARNESS_CHECK_FLOAT(harness_distance(as_model(model), a, a + 1), 1.6, 0.5);

  /* Refused settings and a time step too small. */
  trv_md_optimize(md, model, ed, libs, list, atoms, 1, -5.0f, 1.0f, 0.39f, 10, 50, range, "FINAL", 0.0f, 0.0f, 0.0f,
                  "NO_REPORT", &energy, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 951);
  trv_md_optimize(md, model, ed, libs, list, atoms, 1, 300.0f, 0.00001f, 0.39f, 10, 50, range, "FINAL", 0.0f, 0.0f,
                  0.0f, "NO_REPORT", &energy, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 609);
  HARNESS_CHECK_FLOAT(as_model(model)->last_energy, energy, 0.0);

  trv_model_free(model);
  trv_qn_optimizer_free(qn);
  trv_md_optimizer_free(md);
  trv_energy_data_free(ed);
  trv_io_data_free(io);
  return harness_finish();
}
