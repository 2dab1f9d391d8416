/* The cavity command through the C interface: the cavity file with the
 * model's atom records, a model without atoms, and a file that cannot be
 * opened.
 *
 * tests/data/psa/helix.pdb: a poly-alanine alpha-helix of 20 residues,
 * 101 atoms. */
#include "harness.h"

#include <glib.h>

#include <stdio.h>
#include <string.h>

static void *libs; /* has read the mini residue topology */
static void *io;
static void *ed;
static void *helix;

static int cavity(void *model, const char *root, const char *output, float probe)
{
  int ierr = -1;
  trv_volume_cavity(model, ed, libs, root, output, 1.0f, 1, probe, 4.0f, 8.0f, 1.0f, 1.4f, 0, 0, &ierr);
  return ierr;
}

/* The file begins with the MODEL line and holds the model's atoms; the
 * summary goes to the log. */
static void cavity_file(void)
{
  char *root = harness_temp_path("helix");
  char *cav = g_strconcat(root, ".cav", NULL);
  harness_log_clear();
  HARNESS_CHECK_INT(cavity(helix, root, "SURF INNER-CAVITY", 1.4f), 0);
  harness_expect_no_error(__FILE__, __LINE__);
  HARNESS_CHECK(harness_log_contains("volume_c__> PROBE_RADIUS                           :      1.400"));
  HARNESS_CHECK(harness_log_contains("volume_c__> Number of trials                       :          1"));
  char *text = harness_read_file(cav);
  HARNESS_CHECK(text != NULL && strncmp(text, "MODEL             1\n", 20) == 0);
  HARNESS_CHECK(text != NULL && strstr(text, "\nATOM      1  N   ALA P   1 ") != NULL);
  HARNESS_CHECK(text != NULL && strstr(text, "\nATOM    101 ") != NULL);
  HARNESS_CHECK(text != NULL && strstr(text, " SRF S ") != NULL);
  g_free(text);
  g_free(cav);
  g_free(root);
}

/* A model without atoms: 582 naming the wrapper. A root in a missing
 * directory: the file layer's message and nothing else. */
static void refusals(void)
{
  void *empty = trv_model_new(libs);
  harness_log_clear();
  HARNESS_CHECK_INT(cavity(empty, "", "", 1.4f), 1);
  harness_expect_error(TRV_VALUE_ERROR, 582, __FILE__, __LINE__);
  HARNESS_CHECK(harness_log_contains("trv_vol_582E>"));
  trv_error_clear();
  trv_model_free(empty);

  char *root = harness_temp_path("missing/helix");
  harness_log_clear();
  HARNESS_CHECK_INT(cavity(helix, root, "surf", 1.4f), 1);
  GError *err = trv_error_get();
  HARNESS_CHECK(err != NULL && err->code == TRV_IO_ERROR && strstr(err->message, "missing/helix.cav") != NULL);
  if (err) g_error_free(err);
  HARNESS_CHECK(!harness_log_contains("volume_c__>"));
  trv_error_clear();
  g_free(root);

  harness_log_clear();
  HARNESS_CHECK_INT(cavity(helix, "", "", -1.0f), 1);
  harness_expect_error(TRV_VALUE_ERROR, 916, __FILE__, __LINE__);
  trv_error_clear();
}

int main(void)
{
  harness_start();
  libs = harness_libraries();
  io = trv_io_data_new();
  ed = trv_energy_data_new();
  ((trv_energy_data *)ed)->radii_factor = 1.0f;

  helix = harness_read_helix(libs, io);

  cavity_file();
  refusals();

  trv_model_free(helix);
  trv_energy_data_free(ed);
  trv_io_data_free(io);
  trv_libraries_free(libs);
  return harness_finish();
}
