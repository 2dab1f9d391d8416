/* The distance-distribution command through the C interface: the helix
 * set up for real space with a measured P(r) grid, the P(r) file written
 * into a temporary directory and its rows checked against p_r_resamp.
 *
 * tests/data/psa/helix.pdb: a poly-alanine alpha-helix of 20 residues,
 * 101 atoms. */
#include "harness.h"

#include <glib.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(void)
{
  harness_start();
  void *libs = harness_libraries();
  char *pdb = harness_data_path("psa/helix.pdb");
  void *helix = harness_read_model(libs, NULL, pdb);
  int *all = NULL, n = 0, ierr = -1;
  trv_selection_all(helix, &all, &n);
  char *atoms_file = harness_data_path("../../trvlib/saxs_atoms.lib");
  void *saxs = trv_saxsdata_new();
  trv_saxs_ini(saxs, helix, all, n, 0.0, 0.5, 51, 51, 15, "heav", atoms_file, "unity", 0.0, 0.0, 0.5, "real", 0.334,
               0, 200, 0.25, 30, 1.0, 0, 0, 0, 0, 1, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  /* A measured P(r) on a 1 Angstrom grid of 36 points. */
  GString *measured = g_string_new("# r P(r)\n");
  for (int i = 0; i < 36; ++i) g_string_append_printf(measured, "%d.0 %g\n", i, (double)(i * (36 - i)));
  char *measured_file = harness_write_temp("helix.pr", measured->str, measured->len);
  trv_saxs_pr_read(saxs, measured_file, &ierr);
  HARNESS_CHECK_INT(ierr, 0);

  char *out = harness_temp_path("helix_model.pr");
  trv_saxs_pr(helix, saxs, out, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_EXPECT_NO_ERROR();
  const trv_saxsdata *sx = saxs;
  HARNESS_CHECK_INT(sx->nr_exp, 36);
  HARNESS_CHECK_INT((int)sx->p_r_resamp.dim[0].extent, 36);
  const double *resampled = sx->p_r_resamp.desc.base;
  char *text = harness_read_file(out);
  HARNESS_CHECK(text != NULL && strncmp(text, "# r_max=        35.000 sample_dr= 1.00000\n", 42) == 0);
  int rows = 0;
  for (char *line = text ? strchr(text, '\n') : NULL; line && line[1]; line = strchr(line + 1, '\n')) {
    double r = -1.0, p = -1.0;
    if (sscanf(line + 1, "%lf %lf", &r, &p) != 2) break;
    HARNESS_CHECK_FLOAT(r, (double)rows, 1e-9);
    HARNESS_CHECK_FLOAT(p, resampled[rows], 5e-6 + 1e-9 * (resampled[rows] > 0 ? resampled[rows] : 0));
    ++rows;
  }
  HARNESS_CHECK_INT(rows, 36);
  HARNESS_CHECK(resampled[5] > 0.0);

  g_free(text);
  g_free(out);
  g_free(measured_file);
  g_string_free(measured, TRUE);
  trv_saxsdata_free(saxs);
  g_free(atoms_file);
  g_free(all);
  trv_model_free(helix);
  g_free(pdb);
  trv_libraries_free(libs);
  return harness_finish();
}
