/* The volume command through the C interface: the summary in the log, the
 * cross-section file only on request, a model without atoms, libraries
 * without a residue topology, and a map file that cannot be opened.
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

static int volume(void *model, void *libraries, const char *root, const char *output, float grid, int steps)
{
  int ierr = -1;
  trv_volume(model, ed, libraries, root, output, grid, steps, 0, &ierr);
  return ierr;
}

/* The eleven summary lines; the map file only with CROSS-SECTIONS. */
static void summary_and_maps(void)
{
  char *root = harness_temp_path("helix");
  char *cav = g_strconcat(root, ".cav", NULL);
  harness_log_clear();
  HARNESS_CHECK_INT(volume(helix, libs, root, "", 1.0f, 2), 0);
  harness_expect_no_error(__FILE__, __LINE__);
  HARNESS_CHECK(harness_log_contains("volume____> NUMBER_OF_STEPS                :          2"));
  HARNESS_CHECK(harness_log_contains("volume____> Number of trials               :          8"));
  HARNESS_CHECK(harness_log_contains("volume____> Protein volume, std.err. [A^3] : "));
  HARNESS_CHECK(!g_file_test(cav, G_FILE_TEST_EXISTS));

  HARNESS_CHECK_INT(volume(helix, libs, root, "CROSS-SECTIONS", 1.0f, 1), 0);
  char *maps = harness_read_file(cav);
  HARNESS_CHECK(maps != NULL && strncmp(maps, "New cross-section:     1    1    1\n", 35) == 0);
  HARNESS_CHECK(maps != NULL && strstr(maps, "Cross-section:     1\n") != NULL);
  g_free(maps);
  g_free(cav);
  g_free(root);
}

/* A root in a missing directory: the file layer's message, nothing else. */
static void map_file_that_cannot_be_opened(void)
{
  char *root = harness_temp_path("missing/helix");
  harness_log_clear();
  HARNESS_CHECK_INT(volume(helix, libs, root, "cross-sections", 1.0f, 1), 1);
  GError *err = trv_error_get();
  HARNESS_CHECK(err != NULL && err->code == TRV_IO_ERROR && strstr(err->message, "missing/helix.cav") != NULL);
  if (err) g_error_free(err);
  HARNESS_CHECK(!harness_log_contains("volume____>"));
  trv_error_clear();
  g_free(root);
}

/* A model without atoms: 582 naming the wrapper, nothing else. Libraries
 * without a residue topology: 637 and the name typing's 280, then on. */
static void empty_model_and_bare_libraries(void)
{
  void *empty = trv_model_new(libs);
  harness_log_clear();
  HARNESS_CHECK_INT(volume(empty, libs, "", "", 1.0f, 1), 1);
  harness_expect_error(TRV_VALUE_ERROR, 582, __FILE__, __LINE__);
  HARNESS_CHECK(harness_log_contains("trv_vol_582E>"));
  HARNESS_CHECK(!harness_log_contains("volume____>"));
  trv_error_clear();
  trv_model_free(empty);

  void *bare = harness_libraries();
  harness_log_clear();
  HARNESS_CHECK_INT(volume(helix, bare, "", "", 1.0f, 1), 0);
  HARNESS_CHECK_INT(harness_log_count(637), 1);
  HARNESS_CHECK_INT(harness_log_count(280), 1);
  HARNESS_CHECK(harness_log_contains("volume____> Number of trials               :          1"));
  trv_libraries_free(bare);
}

int main(void)
{
  harness_start();
  libs = harness_libraries();
  io = trv_io_data_new();
  ed = trv_energy_data_new();
  ((trv_energy_data *)ed)->radii_factor = 1.0f;

  helix = harness_read_helix(libs, io);

  summary_and_maps();
  map_file_that_cannot_be_opened();
  empty_model_and_bare_libraries();

  trv_model_free(helix);
  trv_energy_data_free(ed);
  trv_io_data_free(io);
  trv_libraries_free(libs);
  return harness_finish();
}
