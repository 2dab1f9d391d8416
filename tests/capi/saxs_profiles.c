/* SAXS profiles through the C interface on the helix: the intensity file
 * with and without a fit, a measured profile, the chi command over two
 * data sets, a measured profile on another grid, and a measured file that
 * cannot be opened.
 *
 * tests/data/psa/helix.pdb: a poly-alanine alpha-helix of 20 residues,
 * 101 atoms. */
#include "harness.h"

#include <glib.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void setup(void *saxs, void *model, const int *isel, int nsel, const char *file)
{
  int ierr = -1;
  trv_saxs_ini(saxs, model, isel, nsel, 0.0, 0.4, 41, 41, 15, "allh", file, "unity", 0.0, 0.0, 0.4, "reciprocal",
               0.334, 0, 100, 0.5, 50, 1.0, 0, 0, 0, 0, 0, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
}

int main(void)
{
  harness_start();
  void *libs = harness_libraries();
  char *pdb = harness_data_path("psa/helix.pdb");
  void *helix = harness_read_model(libs, NULL, pdb);
  const int natm = ((const trv_model *)helix)->cd.natm;
  int *isel = g_new(int, natm);
  for (int i = 0; i < natm; ++i) isel[i] = i + 1;
  char *atoms_file = harness_data_path("../../trvlib/saxs_atoms.lib");
  void *saxs = trv_saxsdata_new();
  void *other = trv_saxsdata_new();
  setup(saxs, helix, isel, natm, atoms_file);
  setup(other, helix, isel, natm, atoms_file);
  const trv_saxsdata *sx = saxs;

  /* The model profile, then a measured one of three times its values. */
  char *plain = harness_temp_path("helix.int");
  int ierr = -1;
  trv_saxs_intens(helix, saxs, plain, 0, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  char *text = harness_read_file(plain);
  HARNESS_CHECK(text != NULL && strncmp(text, "#  nmesh=     41 meshdens=     0.0100000\n", 41) == 0);
  HARNESS_CHECK_INT(harness_count_records(text, "   "), 41);
  GString *measured = g_string_new("# s I sigma\n");
  const double *intensity = sx->intensity.desc.base;
  const double *s = sx->s.desc.base;
  for (int i = 0; i < 41; ++i) g_string_append_printf(measured, "%.6f %.6g %.6g\n", s[i], 3.0 * intensity[i], 0.1 * intensity[i]);
  char *measured_file = harness_write_temp("helix.dat", measured->str, measured->len);
  trv_saxs_read(saxs, measured_file, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  trv_saxs_read(other, measured_file, &ierr);
  HARNESS_CHECK_INT(ierr, 0);

  char *fitted = harness_temp_path("helix.fit");
  trv_saxs_intens(helix, saxs, fitted, 1, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK_FLOAT(sx->scale, 3.0, 1e-4);
  char *fit_text = harness_read_file(fitted);
  HARNESS_CHECK(fit_text != NULL && strstr(fit_text, "\n 0.0100  ") != NULL);

  /* The chi command over both sets. */
  void *ed = trv_energy_data_new();
  trv_saxsdata_pt_new(ed, 0, saxs);
  trv_saxsdata_pt_new(ed, 1, other);
  trv_saxs_chifun(ed, helix, 0, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK(sx->chi >= 0.0 && sx->chi < 1e-6);
  HARNESS_CHECK_FLOAT(((const trv_saxsdata *)other)->scale, 3.0, 1e-4);

  /* A measured profile of 21 points over the same range: its s values
   * replace the grid, but the set-up's form factors and weights belong to
   * the 41 points, so every fit against it is refused, naming both grids. */
  GString *coarse = g_string_new("");
  for (int i = 0; i < 41; i += 2) g_string_append_printf(coarse, "%.6f %.6g\n", s[i], 2.0 * intensity[i]);
  char *coarse_file = harness_write_temp("coarse.dat", coarse->str, coarse->len);
  trv_saxs_read(other, coarse_file, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  trv_saxs_chifun(ed, helix, 0, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 923);
  trv_saxs_intens(helix, other, fitted, 1, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 923);
  g_free(coarse_file);
  g_string_free(coarse, TRUE);

  /* A measured file that cannot be opened. */
  trv_saxs_read(saxs, "/nonexistent/helix.dat", &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  GError *err = trv_error_get();
  HARNESS_CHECK(err != NULL && err->code == TRV_IO_ERROR);
  trv_error_clear();

  /* The committed measured profile tests/data/saxs/helix_measured.dat:
   * twice an independent numpy Debye profile of the helix on this grid
   * (tools/make_saxs_fixtures.py). The fit finds the factor 2, and the
   * files the command writes equal their golden copies, helix_model.int
   * (set-up grid, no fit) and helix_fit.int (the fixture's grid, fitted). */
  void *golden = trv_saxsdata_new();
  setup(golden, helix, isel, natm, atoms_file);
  const struct {
    const char *golden;
    int fit;
  } outputs[] = {{"saxs/helix_model.int", 0}, {"saxs/helix_fit.int", 1}};
  for (int k = 0; k < 2; ++k) {
    if (outputs[k].fit) {
      char *fixture = harness_data_path("saxs/helix_measured.dat");
      trv_saxs_read(golden, fixture, &ierr);
      HARNESS_CHECK_INT(ierr, 0);
      g_free(fixture);
    }
    char *written = harness_temp_path("golden.int");
    trv_saxs_intens(helix, golden, written, outputs[k].fit, &ierr);
    HARNESS_CHECK_INT(ierr, 0);
    char *expected_path = harness_data_path(outputs[k].golden);
    char *expected = harness_read_file(expected_path);
    char *got = harness_read_file(written);
    HARNESS_CHECK(expected != NULL && got != NULL && strcmp(expected, got) == 0);
    g_free(got);
    g_free(expected);
    g_free(expected_path);
    g_free(written);
  }
  HARNESS_CHECK_FLOAT(((const trv_saxsdata *)golden)->scale, 2.0, 2e-6);
  trv_saxsdata_free(golden);

  trv_energy_data_free(ed);
  g_free(fit_text);
  g_free(fitted);
  g_free(measured_file);
  g_string_free(measured, TRUE);
  g_free(text);
  g_free(plain);
  trv_saxsdata_free(other);
  trv_saxsdata_free(saxs);
  g_free(atoms_file);
  g_free(isel);
  trv_model_free(helix);
  g_free(pdb);
  trv_libraries_free(libs);
  return harness_finish();
}
