/* The GA341 assessment through the C interface, with the shipped potentials:
 * ubiquitin (tests/data/ga341/1ubi.pdb, PDB entry 1UBI), a protein whose
 * chains the potentials were not derived from, at 40 % identity. */
#include "harness.h"

#include <glib.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

int main(void)
{
  harness_start();
  void *libs = harness_libraries();
  void *io = trv_io_data_new();
  char *path = harness_data_path("ga341/1ubi.pdb");
  trv_model *ubi = (trv_model *)harness_read_model(libs, io, path);
  g_free(path);
  ubi->seqid = 40.0f;

  float r[8] = {0};
  int ierr = -1;
  harness_log_clear();
  trv_assess_ga341(ubi, libs, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5], &r[6], &r[7], &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  harness_expect_no_error(__FILE__, __LINE__);
  for (int i = 0; i < 8; ++i) HARNESS_CHECK(isfinite(r[i]));
  HARNESS_CHECK(r[0] >= 0.0f && r[0] <= 1.0f);
  HARNESS_CHECK(r[5] < 0.0f); /* the native sequence beats its shuffles */
  HARNESS_CHECK(r[6] < 0.0f);
  HARNESS_CHECK(harness_log_contains("Sequence length          :           76"));
  HARNESS_CHECK(harness_log_contains("ga341_pair.lib"));

  /* The method by name gives a score of the same assessment. */
  float score = -1.0f;
  trv_assess_model(ubi, libs, "GA341", &score, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK(score >= 0.0f && score <= 1.0f);

  /* No template identity: refused, nothing written. */
  ubi->seqid = -999.0f;
  score = -1.0f;
  trv_assess_model(ubi, libs, "GA341", &score, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_CHECK(score == -1.0f);
  trv_error_clear();

  trv_model_free(ubi);
  trv_io_data_free(io);
  trv_libraries_free(libs);
  return harness_finish();
}
