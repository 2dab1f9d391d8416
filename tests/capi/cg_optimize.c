/* Conjugate-gradients runs through the C interface, as the embedding
 * extension makes them: a model read from a file, distance restraints
 * added with the restraint-set functions, a run that satisfies them, an
 * action that stops a run with its own code, and refused arguments.
 *
 * tests/data/pdb/pdb.tripeptide: chain A ALA GLY SER, 15 atoms. */
#include "harness.h"

#include <glib.h>

enum { atoms = 15 };

static void *libs;
static void *io;

static trv_model *as_model(void *handle) { return (trv_model *)handle; }

static int stop_with_five(void *data, void *owner)
{
  (void)owner;
  return ++*(int *)data == 2 ? 5 : 0;
}

int main(void)
{
  harness_start();
  libs = harness_libraries();
  io = trv_io_data_new();
  void *ed = trv_energy_data_new();
  void *cg = trv_cg_optimizer_new(NULL);
  void *model = harness_restrained_chain(libs, io, atoms);
  int list[atoms];
  for (int a = 0; a < atoms; ++a) list[a] = a + 1;
  const int range[2] = {0, 99999};
  float energy = -1.0f;
  int ierr = -1;

  /* The chain of restraints is satisfied. */
  trv_cg_optimize(cg, model, ed, libs, list, atoms, 1e-6f, 2000, range, "NO_REPORT", &energy, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK(energy < 1e-3f);
  HARNESS_CHECK_FLOAT(as_model(model)->last_energy, energy, 0.0);
  for (int a = 1; a < atoms; ++a) HARNESS_CHECK_FLOAT(harness_distance(as_model(model), a, a + 1), 1.6, 2e-3);
  HARNESS_CHECK_INT(as_model(model)->rsr.span_range[1], 99999);

  /* An action's result comes back unchanged, with no error record. */
  int calls = 0;
  trv_optimizer_action_new(cg, stop_with_five, NULL, &calls, 1, 1, 1);
  for (int a = 1; a <= atoms; ++a) trv_float1_set(&as_model(model)->cd.x, a - 1, 1.1f * (float)a);
  trv_cg_optimize(cg, model, ed, libs, list, atoms, 1e-6f, 2000, range, "NO_REPORT", &energy, &ierr);
  HARNESS_CHECK_INT(ierr, 5);
  HARNESS_CHECK_INT(calls, 2);
  HARNESS_EXPECT_NO_ERROR();
  trv_optimizer_actions_free(cg);

  /* Refused: no OUTPUT words, an atom number 0. */
  trv_cg_optimize(cg, model, ed, libs, list, atoms, 1e-6f, 10, range, NULL, &energy, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 663);
  list[3] = 0;
  trv_cg_optimize(cg, model, ed, libs, list, atoms, 1e-6f, 10, range, "REPORT", &energy, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_INDEX_ERROR, 596);

  trv_model_free(model);
  trv_cg_optimizer_free(cg);
  trv_energy_data_free(ed);
  trv_io_data_free(io);
  return harness_finish();
}
