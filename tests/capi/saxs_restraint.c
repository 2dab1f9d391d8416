/* The SAXS restraint in the objective function through the C interface:
 * on the helix, an empty SAXS list adds nothing, a listed data set adds
 * 0.198586 chi nsaxsatm scaled by the factor of group 38, and a data set
 * with an unknown space stops the evaluation.
 *
 * tests/data/psa/helix.pdb: a poly-alanine alpha-helix of 20 residues,
 * 101 atoms. */
#include "harness.h"

#include <glib.h>

#include <math.h>
#include <string.h>

int main(void)
{
  harness_start();
  void *libs = harness_libraries();
  char *pdb = harness_data_path("psa/helix.pdb");
  void *helix = harness_read_model(libs, NULL, pdb);
  void *edat = trv_energy_data_new();
  int *all = NULL, n = 0, ierr = -1;
  trv_selection_all(helix, &all, &n);
  const int range[2] = {0, 99};
  float values[64], objective = -1.0f;
  for (int k = 0; k < 64; ++k) values[k] = 1.0f;
  const int groups = harness_objfunc_group_count(helix, edat, libs, all, n);
  HARNESS_CHECK(groups >= 38 && groups < 64);
  if (groups < 38 || groups >= 64) return harness_finish();

  trv_selection_objfunc(helix, edat, libs, all, n, range, &objective, values, groups, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  const float plain = objective;

  /* A data set whose measured profile is 1.5 times the helix's, with a
   * ripple. */
  char *atoms_file = harness_data_path("../../trvlib/saxs_atoms.lib");
  void *saxs = trv_saxsdata_new();
  trv_saxs_ini(saxs, helix, all, n, 0.0, 0.3, 31, 31, 15, "allh", atoms_file, "unity", 0.0, 0.0, 0.3,
               "reciprocal", 0.334, 0, 100, 0.5, 50, 1.0, 0, 0, 0, 0, 0, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  char *profile = harness_temp_path("helix.int");
  trv_saxs_intens(helix, saxs, profile, 0, &ierr);
  const trv_saxsdata *sx = saxs;
  const double *intensity = sx->intensity.desc.base, *s = sx->s.desc.base;
  GString *measured = g_string_new("");
  for (int i = 0; i < 31; ++i)
    g_string_append_printf(measured, "%.6f %.8g %.8g\n", s[i], intensity[i] * (1.5 + 0.05 * sin(i)),
                           0.02 * intensity[i]);
  char *measured_file = harness_write_temp("helix.dat", measured->str, measured->len);
  trv_saxs_read(saxs, measured_file, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  trv_saxsdata_pt_new(edat, 0, saxs);

  trv_selection_objfunc(helix, edat, libs, all, n, range, &objective, values, groups, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  const double term = (double)0.198586f * sx->chi * n;
  HARNESS_CHECK(sx->chi > 0.0);
  HARNESS_CHECK_FLOAT(objective - plain, term, 1e-5 * term);
  values[37] = 2.0f;
  trv_selection_objfunc(helix, edat, libs, all, n, range, &objective, values, groups, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK_FLOAT(objective - plain, 2.0 * term, 2e-5 * term);

  /* An unknown space stops the evaluation; F stays as it was. */
  memcpy(((trv_saxsdata *)saxs)->spaceflag, "fourier   ", 10);
  objective = 7.0f;
  trv_selection_objfunc(helix, edat, libs, all, n, range, &objective, values, groups, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_CHECK_FLOAT(objective, 7.0f, 0.0f);
  HARNESS_CHECK(harness_log_contains("saxs_forces: unrecognized spaceflag: fourier"));
  trv_error_clear();

  trv_saxsdata_pt_del(edat, 0);
  g_free(measured_file);
  g_string_free(measured, TRUE);
  g_free(profile);
  trv_saxsdata_free(saxs);
  g_free(atoms_file);
  g_free(all);
  trv_energy_data_free(edat);
  trv_model_free(helix);
  g_free(pdb);
  trv_libraries_free(libs);
  return harness_finish();
}
