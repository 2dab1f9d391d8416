/* The density restraint on its own through the C interface: after the
 * objective function has set it up for the helix and a map, two calls in a
 * row give the same energy and derivatives, a read that fails changes
 * neither, one that succeeds drops the set-up until the next, and a
 * group-37 weight of 0 gives 0 and zeroed derivatives.
 *
 * tests/data/psa/helix.pdb: a poly-alanine alpha-helix of 20 residues,
 * 101 atoms. The map: a broad Gaussian blob 1.5 Angstrom off the helix's
 * centre, 24^3 points of 1.5 Angstrom, written as MRC bytes here. */
#include "harness.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

enum { EDGE = 24 };

static void put_word(unsigned char *header, int word, int32_t value)
{
  memcpy(header + 4 * (word - 1), &value, 4);
}

static void put_real(unsigned char *header, int word, float value)
{
  memcpy(header + 4 * (word - 1), &value, 4);
}

/* A host-order mode-2 MRC map `name` of edge^3 points of `voxel` Angstrom
 * with its origin at `origin`, holding exp(-r^2 / 50) about `centre`. */
static char *write_blob_map(const char *name, int edge, const float origin[3], const float centre[3], float voxel)
{
  const size_t points = (size_t)edge * edge * edge;
  unsigned char *bytes = g_malloc0(1024 + 4 * points);
  for (int w = 1; w <= 3; ++w) {
    put_word(bytes, w, edge);
    put_word(bytes, 7 + w, edge);
    put_real(bytes, 10 + w, edge * voxel);
    put_real(bytes, 13 + w, 90.0f);
    put_word(bytes, 16 + w, w);
    put_real(bytes, 49 + w, origin[w - 1]);
  }
  put_word(bytes, 4, 2);
  memcpy(bytes + 208, "MAP ", 4);
  get_machine_stamp(bytes + 212);
  size_t at = 0;
  for (int k = 0; k < edge; ++k)
    for (int j = 0; j < edge; ++j)
      for (int i = 0; i < edge; ++i) {
        const float d[3] = {origin[0] + voxel * i - centre[0], origin[1] + voxel * j - centre[1],
                            origin[2] + voxel * k - centre[2]};
        const float v = expf(-(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) / 50.0f);
        memcpy(bytes + 1024 + 4 * at++, &v, 4);
      }
  char *path = harness_write_temp(name, (const char *)bytes, 1024 + 4 * points);
  g_free(bytes);
  return path;
}

/* The helix's schedule: one step with every group's weight 1, times
 * `scale`. */
static void one_step_schedule(void *model, int groups, const float *scale)
{
  GString *text = g_string_new("-\n1 1 9999");
  for (int g = 0; g < groups; ++g) g_string_append(text, " 1.0");
  g_string_append(text, "\n");
  char *path = harness_write_temp("one.sch", text->str, text->len);
  int ierr = -1;
  trv_top_read_schedule(model, path, scale, groups, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  ((trv_model *)model)->istep = 1;
  g_free(path);
  g_string_free(text, TRUE);
}

static float *derivatives(const trv_model *m)
{
  const int n = m->cd.natm;
  float *d = g_new(float, 3 * (size_t)n);
  memcpy(d, m->dvx.desc.base, 4 * (size_t)n);
  memcpy(d + n, m->dvy.desc.base, 4 * (size_t)n);
  memcpy(d + 2 * n, m->dvz.desc.base, 4 * (size_t)n);
  return d;
}

int main(void)
{
  harness_start();
  void *libs = harness_libraries();
  char *pdb = harness_data_path("psa/helix.pdb");
  void *helix = harness_read_model(libs, NULL, pdb);
  trv_model *m = helix;
  const int natm = m->cd.natm;
  const float *x = m->cd.x.desc.base, *y = m->cd.y.desc.base, *z = m->cd.z.desc.base;
  float centre[3] = {0, 0, 0};
  for (int a = 0; a < natm; ++a) {
    centre[0] += x[a] / natm;
    centre[1] += y[a] / natm;
    centre[2] += z[a] / natm;
  }
  const float voxel = 1.5f;
  const float origin[3] = {centre[0] - 0.5f * EDGE * voxel, centre[1] - 0.5f * EDGE * voxel,
                           centre[2] - 0.5f * EDGE * voxel};
  const float blob[3] = {centre[0] + 1.5f, centre[1], centre[2]};
  char *map_file = write_blob_map("blob.mrc", EDGE, origin, blob, voxel);

  /* The map is read in the temporary directory, which receives its copy. */
  char *here = g_get_current_dir();
  char *work = g_path_get_dirname(map_file);
  HARNESS_CHECK_INT(g_chdir(work), 0);
  void *map = trv_density_new(NULL);
  trv_file *fh = trv_file_open(map_file, "rb");
  int ierr = -1;
  trv_density_read(map, fh, "MRC", 0, "NONE", 0.0f, 5.0f, NULL, "GAUSS", 0, 0, 0, 1, "CCF", &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  trv_file_close(fh, &ierr);

  /* The set-up: an evaluation of the objective function with the map
   * attached (the group count from the length refusal). */
  void *edat = trv_energy_data_new();
  trv_energy_data_density_set(edat, map);
  int *all = NULL, n = 0;
  trv_selection_all(helix, &all, &n);
  const int range[2] = {0, 99};
  float values[64], objective = -1.0f;
  for (int k = 0; k < 64; ++k) values[k] = 1.0f;
  const int groups = harness_objfunc_group_count(helix, edat, libs, all, n);
  HARNESS_CHECK(groups >= 37 && groups < 64);
  if (groups < 37 || groups >= 64) return harness_finish();
  trv_selection_objfunc(helix, edat, libs, all, n, range, &objective, values, groups, &ierr);
  HARNESS_CHECK_INT(ierr, 0);

  /* Two calls in a row: the same energy and derivatives. */
  one_step_schedule(helix, groups, values);
  float e1 = 0.0f, e2 = -1.0f;
  ((float *)m->dvx.desc.base)[0] = 99.0f;
  trv_density_forces(map, helix, &e1);
  HARNESS_EXPECT_NO_ERROR();
  float *first = derivatives(m);
  trv_density_forces(map, helix, &e2);
  float *second = derivatives(m);
  HARNESS_CHECK(e1 > 0.0f);
  HARNESS_CHECK(e1 == e2);
  HARNESS_CHECK(memcmp(first, second, 12 * (size_t)natm) == 0);
  double along_x = 0;
  for (int a = 0; a < natm; ++a) along_x += first[a];
  HARNESS_CHECK(along_x != 0.0);

  /* A read that fails leaves the map as it was, whatever kernel, filter,
   * resolution, origin and score it was given: the same energy and
   * derivatives. The blob's cell words made 40 Angstrom a voxel (922), and
   * its values cut short (860). */
  gchar *bytes = NULL;
  gsize length = 0;
  HARNESS_CHECK(g_file_get_contents(map_file, &bytes, &length, NULL));
  for (int w = 11; w <= 13; ++w) put_real((unsigned char *)bytes, w, EDGE * 40.0f);
  char *coarse = harness_write_temp("coarse.mrc", bytes, length);
  g_free(bytes);
  HARNESS_CHECK(g_file_get_contents(map_file, &bytes, &length, NULL));
  char *cut = harness_write_temp("cut.mrc", bytes, length - 4);
  g_free(bytes);
  const struct {
    const char *file;
    int error_class, message;
  } failures[] = {{coarse, TRV_VALUE_ERROR, 922}, {cut, TRV_FILE_FORMAT_ERROR, 860}};
  /* The map was read with NONE, GAUSS, CCF, resolution 5 and the file's origin. */
  const struct {
    const char *filter, *density_type, *ccf;
    float resolution, origin;
  } variants[] = {{"NONE", "SPHERE", "CCF", 5.0f, 0.0f},     {"NONE", "HYBRID", "CCF", 5.0f, 0.0f},
                  {"NONE", "GAUSS_NORM", "CCF", 5.0f, 0.0f}, {"NONE", "TRACE", "CCF", 5.0f, 0.0f},
                  {"LAPLACIAN", "GAUSS", "LCCF", 2.5f, 1.0f}};
  const float filter_values[2] = {0.5f, 2.0f};
  for (size_t f = 0; f < sizeof failures / sizeof failures[0]; ++f)
    for (size_t v = 0; v < sizeof variants / sizeof variants[0]; ++v) {
      fprintf(stderr, "failed read %zu, %s %s %s\n", f, variants[v].density_type, variants[v].filter,
              variants[v].ccf);
      const float o = variants[v].origin;
      fh = trv_file_open(failures[f].file, "rb");
      trv_density_read(map, fh, "MRC", 0, variants[v].filter, 0.0f, variants[v].resolution, filter_values,
                       variants[v].density_type, o, o, o, o == 0.0f, variants[v].ccf, &ierr);
      HARNESS_CHECK_INT(ierr, 1);
      HARNESS_EXPECT_ERROR(failures[f].error_class, failures[f].message);
      trv_file_close(fh, &ierr);
      float again = -1.0f;
      trv_density_forces(map, helix, &again);
      HARNESS_EXPECT_NO_ERROR();
      float *after = derivatives(m);
      HARNESS_CHECK(again == e1);
      HARNESS_CHECK(memcmp(after, first, 12 * (size_t)natm) == 0);
      g_free(after);
    }
  g_free(cut);
  g_free(coarse);

  /* A read that succeeds drops the set-up made for the map before (its
   * normaliser and model density): the restraint refuses to score, and after
   * the next set-up it scores as a record just read from the same file. The
   * new map: the blob 6 Angstrom further along x, on the same grid or
   * another, scored by CCF or LCCF (which reads the model density grid). */
  const struct {
    int edge;
    const char *ccf;
  } rereads[] = {{EDGE, "CCF"}, {EDGE - 4, "LCCF"}, {EDGE, "CCF"}};
  const float moved[3] = {blob[0] + 6.0f, blob[1], blob[2]};
  for (size_t r = 0; r < sizeof rereads / sizeof rereads[0]; ++r) {
    fprintf(stderr, "successful re-read %zu: edge %d, %s\n", r, rereads[r].edge, rereads[r].ccf);
    char *moved_file = write_blob_map("moved.mrc", rereads[r].edge, origin, moved, voxel);
    void *fresh = trv_density_new(NULL);
    void *maps[2] = {fresh, map};
    for (int k = 0; k < 2; ++k) {
      fh = trv_file_open(moved_file, "rb");
      trv_density_read(maps[k], fh, "MRC", 0, "NONE", 0.0f, 5.0f, NULL, "GAUSS", 0, 0, 0, 1, rereads[r].ccf, &ierr);
      HARNESS_CHECK_INT(ierr, 0);
      trv_file_close(fh, &ierr);
    }
    float stale = -1.0f;
    ((float *)m->dvx.desc.base)[0] = 99.0f;
    trv_density_forces(map, helix, &stale);
    HARNESS_CHECK(stale == 0.0f);
    GError *err = trv_error_get();
    HARNESS_CHECK(err != NULL && err->code == TRV_TARVESSE_ERROR);
    if (err) g_error_free(err);
    trv_error_clear();
    float *dropped = derivatives(m);
    HARNESS_CHECK(dropped[0] == 0.0f);
    g_free(dropped);
    /* The set-up on the fresh record, then again on the one read twice, which
     * the next row reads over. */
    void *fresh_edat = trv_energy_data_new();
    trv_energy_data_density_set(fresh_edat, fresh);
    void *edats[2] = {fresh_edat, edat};
    float objectives[2] = {-1.0f, -2.0f}, energies[2] = {-1.0f, -2.0f};
    float *forces[2];
    for (int k = 0; k < 2; ++k) {
      trv_selection_objfunc(helix, edats[k], libs, all, n, range, &objectives[k], values, groups, &ierr);
      HARNESS_CHECK_INT(ierr, 0);
      trv_density_forces(maps[k], helix, &energies[k]);
      HARNESS_EXPECT_NO_ERROR();
      forces[k] = derivatives(m);
    }
    HARNESS_CHECK(energies[1] != 0.0f && energies[1] != e1);
    HARNESS_CHECK(energies[0] == energies[1]);
    HARNESS_CHECK(objectives[0] == objectives[1]);
    HARNESS_CHECK(memcmp(forces[0], forces[1], 12 * (size_t)natm) == 0);
    g_free(forces[0]);
    g_free(forces[1]);
    trv_energy_data_density_unset(fresh_edat);
    trv_energy_data_free(fresh_edat);
    trv_density_free(fresh);
    g_free(moved_file);
  }

  /* Group 37 weighed 0: 0 and every derivative 0. */
  values[36] = 0.0f;
  one_step_schedule(helix, groups, values);
  ((float *)m->dvy.desc.base)[3] = 5.0f;
  trv_density_forces(map, helix, &e1);
  HARNESS_CHECK(e1 == 0.0f);
  float *zero = derivatives(m);
  int nonzero = 0;
  for (int k = 0; k < 3 * natm; ++k) nonzero += zero[k] != 0.0f;
  HARNESS_CHECK_INT(nonzero, 0);

  HARNESS_CHECK_INT(g_chdir(here), 0);
  g_free(zero);
  g_free(second);
  g_free(first);
  g_free(all);
  trv_energy_data_density_unset(edat);
  trv_energy_data_free(edat);
  trv_density_free(map);
  g_free(work);
  g_free(here);
  g_free(map_file);
  trv_model_free(helix);
  g_free(pdb);
  trv_libraries_free(libs);
  return harness_finish();
}
