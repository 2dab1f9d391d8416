/* The library's own energy terms through the C interface, as the embedding
 * extension uses them: the GBSA solvation term on the shipped solvation
 * library and the three SOAP terms on the synthetic libraries of
 * tools/make_soap_fixtures (TRV_SOAP_FIXTURE_DIR), each created through
 * its exported creator and evaluated through trv_selection_objfunc; a
 * library that cannot be read links no term (pair, orientation-dependent)
 * or fails the first evaluation (accessibility).
 *
 * tests/data/pdb/pdb.ala_ser_ala: ALA, SER, ALA; 17 atoms. */
#include "harness.h"

#include <glib.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

static void *libs;
static int groups;

static char *fixture(const char *name)
{
  const char *dir = getenv("TRV_SOAP_FIXTURE_DIR");
  return g_strdup_printf("%s/%s", dir ? dir : ".", name);
}

static void *read_peptide(void)
{
  char *path = harness_data_path("pdb/pdb.ala_ser_ala");
  void *model = harness_read_model(libs, NULL, path);
  g_free(path);
  trv_model *m = model;
  for (int i = 0; i < m->cd.natm; ++i) {
    trv_int1_set(&m->iatttyp, i, 13);
    trv_float1_set(&m->charge, i, i % 2 == 0 ? 0.25f : -0.25f);
  }
  return model;
}

/* The number of physical groups, from the length refusal of a call with
 * an empty scale vector. */
static int group_count(void *model, void *edat, const int *all, int n)
{
  const int range[2] = {0, 99};
  float objective = 0.0f, scale = 1.0f;
  int ierr = 0, count = -1;
  trv_selection_objfunc(model, edat, libs, all, n, range, &objective, &scale, 0, &ierr);
  GError *err = trv_error_get();
  if (err) {
    const char *there = strstr(err->message, "there are");
    if (there) count = atoi(there + strlen("there are"));
    g_error_free(err);
  }
  trv_error_clear();
  harness_log_clear();
  return count;
}

/* F of the whole peptide with every group scale 1; *ierr from the call. */
static float objective(void *model, void *edat, int *ierr)
{
  int *all = NULL, n = 0;
  trv_selection_all(model, &all, &n);
  if (groups < 1) groups = group_count(model, edat, all, n);
  float *scales = g_new(float, groups > 0 ? groups : 1);
  for (int k = 0; k < groups; ++k) scales[k] = 1.0f;
  const int range[2] = {0, 99};
  float f = -7.0f;
  trv_selection_objfunc(model, edat, libs, all, n, range, &f, scales, groups, ierr);
  g_free(scales);
  g_free(all);
  return f;
}

static void each_term_evaluates_through_the_objective_function(void)
{
  void *model = read_peptide();
  char *pair = fixture("pair.h5"), *od = fixture("od.h5"), *access = fixture("access.h5");
  for (int kind = 0; kind < 4; ++kind) {
    void *edat = trv_energy_data_new();
    ((trv_energy_data *)edat)->contact_shell = -999.0f; /* unset: the terms' cutoff */
    ((trv_energy_data *)edat)->coulomb_switch[0] = 6.0f;
    ((trv_energy_data *)edat)->coulomb_switch[1] = 7.0f;
    void **list = (void **)edat;
    int status = -1, ierr = -1;
    void *term = NULL;
    if (kind == 0) {
      term = trv_gbsa_create(list, 0, 1, "${LIB}/solvation.lib", 1, 8.0f);
      HARNESS_CHECK(term != NULL && ((trv_energy_term *)term)->cutoff == 8.0f);
    } else if (kind == 1) {
      term = trv_soap_pair_create(list, 0, 1, pair, &status);
      HARNESS_CHECK_INT(status, 0);
      HARNESS_CHECK(term != NULL && fabsf(((trv_energy_term *)term)->cutoff - 7.0f) < 1e-6f);
    } else if (kind == 2) {
      term = trv_soap_od_create(list, 0, 1, od, &status);
      HARNESS_CHECK_INT(status, 0);
    } else {
      term = trv_soap_access_create(list, 0, 1, access);
      HARNESS_CHECK(term != NULL && ((trv_energy_term *)term)->cutoff == 0.0f);
    }
    HARNESS_CHECK(*list == term);
    const float f = objective(model, edat, &ierr);
    HARNESS_CHECK_INT(ierr, 0);
    HARNESS_EXPECT_NO_ERROR();
    HARNESS_CHECK(((trv_model *)model)->rsr.npairs > 0 || kind == 3);
    HARNESS_CHECK(isfinite(f) && f != 0.0f);
    trv_energy_data_free(edat);
  }
  g_free(pair);
  g_free(od);
  g_free(access);
  harness_log_clear();
  trv_model_free(model);
}

static void unreadable_libraries_are_refused(void)
{
  void *model = read_peptide(), *edat = trv_energy_data_new();
  void **list = (void **)edat;
  char *bad = fixture("bad.pair.rank2.h5"), *missing = fixture("absent.h5");
  int status = 0, ierr = 0;
  HARNESS_CHECK(trv_soap_pair_create(list, 0, 1, bad, &status) == NULL);
  HARNESS_CHECK_INT(status, 1);
  GError *err = trv_error_get();
  HARNESS_CHECK(err != NULL && err->code == TRV_FILE_FORMAT_ERROR && strstr(err->message, "3-dimensional") != NULL);
  if (err) g_error_free(err);
  trv_error_clear();
  status = 0;
  HARNESS_CHECK(trv_soap_od_create(list, 0, 1, missing, &status) == NULL);
  HARNESS_CHECK_INT(status, 1);
  trv_error_clear();
  HARNESS_CHECK(*list == NULL);

  HARNESS_CHECK(trv_soap_access_create(list, 0, 1, missing) != NULL);
  objective(model, edat, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  trv_error_clear();
  harness_log_clear();
  g_free(bad);
  g_free(missing);
  trv_energy_data_free(edat);
  trv_model_free(model);
}

int main(void)
{
  harness_start();
  libs = harness_libraries();
  each_term_evaluates_through_the_objective_function();
  unreadable_libraries_are_refused();
  trv_libraries_free(libs);
  return harness_finish();
}
