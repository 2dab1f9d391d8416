/* SAXS set-up through the C interface: the helix with the shipped
 * heavy-atom form factors, members read in place, the SAXS list of an
 * energy_data, and a form-factor file that cannot be opened.
 *
 * tests/data/psa/helix.pdb: a poly-alanine alpha-helix of 20 residues,
 * 101 atoms. */
#include "harness.h"

#include <glib.h>

#include <math.h>
#include <string.h>

static int setup(void *saxs, void *model, const int *isel, int nsel, const char *file)
{
  int ierr = -1;
  trv_saxs_ini(saxs, model, isel, nsel, 0.0, 0.5, 60, 51, 15, "heav", file, "unity", 0.0, 0.0, 0.5, "real",
               0.334, 1, 100, 0.5, 50, 1.0, 0, 0, 0, 0, 0, &ierr);
  return ierr;
}

int main(void)
{
  harness_start();
  void *libs = harness_libraries();
  char *pdb = harness_data_path("psa/helix.pdb");
  void *helix = harness_read_model(libs, NULL, pdb);
  const trv_model *m = helix;
  const int natm = m->cd.natm;
  HARNESS_CHECK_INT(natm, 101);
  int *isel = g_new(int, natm);
  for (int i = 0; i < natm; ++i) isel[i] = i + 1;

  char *atoms_file = harness_data_path("../../trvlib/saxs_atoms.lib");
  void *saxs = trv_saxsdata_new();
  HARNESS_CHECK_INT(setup(saxs, helix, isel, natm, atoms_file), 0);
  HARNESS_EXPECT_NO_ERROR();
  const trv_saxsdata *sx = saxs;
  HARNESS_CHECK_INT(sx->ns, 51);
  HARNESS_CHECK_INT(sx->maxns, 60);
  HARNESS_CHECK_INT(sx->nsaxsatm, natm);
  HARNESS_CHECK_INT(sx->lookup_density, 500);
  HARNESS_CHECK_INT(sx->nr, 100);
  HARNESS_CHECK_INT(sx->use_lookup & 1, 1);
  HARNESS_CHECK(strncmp(sx->spaceflag, "real ", 5) == 0);
  HARNESS_CHECK(strncmp(sx->represtyp, "heav ", 5) == 0);
  HARNESS_CHECK_FLOAT(((const double *)sx->s.desc.base)[50], 0.5, 1e-12);
  /* Atom 2 is an alanine CA (group 2, CH); every atom scatters. */
  char name[8];
  harness_text_at(&m->cd.atmnam, 1, name, sizeof name);
  HARNESS_CHECK_STR(name, "CA");
  const int *rows = sx->atmindx.desc.base;
  HARNESS_CHECK_INT(rows[1], 2);
  for (int i = 0; i < natm; ++i) HARNESS_CHECK(rows[i] >= 1 && rows[i] <= 14);
  /* Its form factor at s = 0: f0(C) + f0(H) - rho (V_C + V_H). */
  const double *ff = sx->formfactor.desc.base;
  const long row_stride = sx->formfactor.dim[1].stride / (long)sizeof(double);
  const double f_c = 4.297983 + 2.657506 + 1.078079 + 1.490909 - 4.24107 + 0.713791;
  const double f_h = 0.000049 + 0.413048 + 0.294953 + 0.187491 + 0.080701 + 0.023736;
  HARNESS_CHECK_FLOAT(ff[1], f_c + f_h - (double)0.334 * (16.44 + 5.15), 1e-4);
  HARNESS_CHECK_INT(row_stride, 16);

  /* The SAXS list. */
  void *ed = trv_energy_data_new();
  const trv_energy_data *e = ed;
  void *other = trv_saxsdata_new();
  trv_saxsdata_pt_new(ed, 0, saxs);
  trv_saxsdata_pt_new(ed, 5, other);
  const trv_saxsdata_pt *head = e->saxs_list;
  HARNESS_CHECK(head != NULL && head->saxs == saxs && head->next != NULL && head->next->saxs == other);
  trv_saxsdata_pt_del(ed, 0);
  head = e->saxs_list;
  HARNESS_CHECK(head != NULL && head->saxs == other && head->next == NULL);
  trv_saxsdata_pt_del(ed, 3);
  HARNESS_CHECK(e->saxs_list == NULL);

  /* A form-factor file that cannot be opened. */
  HARNESS_CHECK_INT(setup(other, helix, isel, natm, "/nonexistent/saxs_atoms.lib"), 1);
  GError *err = trv_error_get();
  HARNESS_CHECK(err != NULL && err->code == TRV_IO_ERROR);
  trv_error_clear();

  trv_energy_data_free(ed);
  trv_saxsdata_free(other);
  trv_saxsdata_free(saxs);
  g_free(atoms_file);
  g_free(isel);
  trv_model_free(helix);
  g_free(pdb);
  trv_libraries_free(libs);
  return harness_finish();
}
