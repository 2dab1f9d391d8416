/* The density family through the C interface: option words refused by the
 * keyword parser, voxel sizes and resolutions no kernel can be made from,
 * and a table of voxel sizes and resolutions next to what the kernels can
 * use: a refused map leaves the record as it was (a grid search on it
 * writes what it wrote before), an accepted one is searched with finite
 * scores. */
#include "harness.h"

#include <tarvesse.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* A host-order mode-2 MRC map of n^3 points with cell edge `cell` (voxel
 * cell / n) holding a Gaussian blob about its centre. */
static char *write_map(const char *name, int n, float cell)
{
  const size_t points = (size_t)n * n * n;
  unsigned char *bytes = g_malloc0(1024 + 4 * points);
  for (int w = 0; w < 3; ++w) {
    const int32_t count = n, axis = w + 1;
    const float angle = 90.0f;
    memcpy(bytes + 4 * w, &count, 4);
    memcpy(bytes + 4 * (7 + w), &count, 4);
    memcpy(bytes + 4 * (10 + w), &cell, 4);
    memcpy(bytes + 4 * (13 + w), &angle, 4);
    memcpy(bytes + 4 * (16 + w), &axis, 4);
  }
  const int32_t mode = 2;
  memcpy(bytes + 12, &mode, 4);
  memcpy(bytes + 208, "MAP ", 4);
  get_machine_stamp(bytes + 212);
  const float c = 0.5f * (float)(n + 1);
  size_t at = 0;
  for (int k = 1; k <= n; ++k)
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) {
        const float d2 = (i - c) * (i - c) + (j - c) * (j - c) + (k - c) * (k - c);
        const float v = expf(-d2 / 20.0f) + 0.01f;
        memcpy(bytes + 1024 + 4 * at++, &v, 4);
      }
  char *path = harness_write_temp(name, (const char *)bytes, 1024 + 4 * points);
  g_free(bytes);
  return path;
}

/* Reads `path` with the given voxel size (0: the file's) and resolution;
 * returns ierr. */
static int read_map(void *map, const char *path, float voxel, float resolution)
{
  trv_file *fh = trv_file_open(path, "rb");
  int ierr = -1, closed = 0;
  trv_density_read(map, fh, "MRC", 0, "NONE", voxel, resolution, NULL, "GAUSS", 0, 0, 0, 1, "CCF", &ierr);
  trv_file_close(fh, &closed);
  return ierr;
}

/* A grid search of the component "prot.pdb" from its own place (SPECIFIC)
 * or the map's centre; returns ierr and the output and best-score files
 * joined, as a new text. */
static int search(void *map, const char *start, char **text)
{
  static const char names[8] = {'p', 'r', 'o', 't', '.', 'p', 'd', 'b'};
  static const int segments[1] = {1};
  int ierr = -1;
  trv_density_grid_search(map, "MRC", 1, "INPUT", start, "NONE", 1, 60.0f, 0.0f, 2, "out.log", names, 8, 1,
                          segments, 1, &ierr);
  char *out = harness_read_file("out.log"), *best = harness_read_file("bestCC_prot");
  *text = g_strconcat(out ? out : "", best ? best : "", NULL);
  g_free(best);
  g_free(out);
  return ierr;
}

/* Writes "prot.pdb": five carbon atoms about (x, y, z). */
static void write_component(float x, float y, float z)
{
  GString *pdb = g_string_new("");
  for (int a = 1; a <= 5; ++a)
    g_string_append_printf(pdb, "ATOM  %5d  CA  ALA A%4d    %8.3f%8.3f%8.3f  1.00 20.00      A   \n", a, a,
                           x + 1.5 * cos(a), y + 1.5 * sin(a), z + 0.4 * a);
  g_string_append(pdb, "END\n");
  HARNESS_CHECK(g_file_set_contents("prot.pdb", pdb->str, (gssize)pdb->len, NULL));
  g_string_free(pdb, TRUE);
}

static int finite_scores(const char *text)
{
  return strstr(text, "NaN") == NULL && strstr(text, "Inf") == NULL;
}

struct scale_case {
  const char *what;
  float cell;       /* of the 20^3 file: voxel cell / 20 */
  float voxel;      /* given; 0 takes the file's */
  float resolution;
  int message;      /* 0: accepted */
  int searched;     /* accepted and cheap enough to search */
};

/* Voxel sizes and resolutions about the kernels' bounds: half-widths
 * nint(2/v) and nint(2r/v) of at most 511, a resolution of at least
 * 0.1543 v. */
static void scale_table(void)
{
  static const struct scale_case cases[] = {
      {"file voxel 0.01 (cell 0.2 over 20)", 0.2f, 0.0f, 3.0f, 921, 0},
      {"given voxel 0.01", 20.0f, 0.01f, 3.0f, 921, 0},
      {"given voxel 1e-30", 20.0f, 1e-30f, 3.0f, 921, 0},
      {"2r/v = 512.8", 20.0f, 0.0117f, 3.0f, 921, 0},
      {"2r/v = 508.5", 20.0f, 0.0118f, 3.0f, 0, 0},
      {"2/v = 512.8 at a resolution 0.001", 20.0f, 0.0039f, 0.001f, 921, 0},
      {"resolution 0.01, voxel 1", 20.0f, 0.0f, 0.01f, 922, 0},
      {"resolution 0.154, voxel 1", 20.0f, 0.0f, 0.154f, 922, 0},
      {"resolution 0.155, voxel 1", 20.0f, 0.0f, 0.155f, 0, 1},
      {"voxel 0.3, resolution 2", 6.0f, 0.0f, 2.0f, 0, 1},
      {"voxel 10, resolution 2", 200.0f, 0.0f, 2.0f, 0, 1},
      {"voxel 0.1 (file), resolution 2", 2.0f, 0.0f, 2.0f, 0, 1},
  };
  char *here = g_get_current_dir();
  char *reference_file = write_map("reference.mrc", 20, 20.0f);
  char *work = g_path_get_dirname(reference_file);
  HARNESS_CHECK_INT(g_chdir(work), 0);
  void *map = trv_density_new(NULL);
  HARNESS_CHECK_INT(read_map(map, reference_file, 0.0f, 3.0f), 0);
  write_component(10.5f, 10.5f, 10.5f);
  char *reference = NULL;
  HARNESS_CHECK_INT(search(map, "CENTER", &reference), 0);
  HARNESS_CHECK(finite_scores(reference) && strstr(reference, "Solution  1") != NULL);
  for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    const struct scale_case *row = &cases[c];
    fprintf(stderr, "case %s\n", row->what);
    char name[32];
    snprintf(name, sizeof name, "case%zu.mrc", c);
    char *file = write_map(name, 20, row->cell);
    const int ierr = read_map(map, file, row->voxel, row->resolution);
    char *text = NULL;
    if (row->message != 0) {
      HARNESS_CHECK_INT(ierr, 1);
      HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, row->message);
      /* The record is as it was: the same search writes the same. */
      HARNESS_CHECK_INT(search(map, "CENTER", &text), 0);
      HARNESS_CHECK_STR(text, reference);
    } else {
      HARNESS_CHECK_INT(ierr, 0);
      HARNESS_EXPECT_NO_ERROR();
      if (row->searched) {
        HARNESS_CHECK_INT(search(map, "CENTER", &text), 0);
        HARNESS_EXPECT_NO_ERROR();
        HARNESS_CHECK(finite_scores(text) && strstr(text, "Solution  1") != NULL);
      }
      HARNESS_CHECK_INT(read_map(map, reference_file, 0.0f, 3.0f), 0);
    }
    g_free(text);
    g_free(file);
  }
  /* The component far outside the map: no model density on it, and scores
   * of 0, not 0/0. */
  write_component(500.0f, 500.0f, 500.0f);
  char *outside = NULL;
  HARNESS_CHECK_INT(search(map, "SPECIFIC", &outside), 0);
  HARNESS_CHECK(finite_scores(outside) && strstr(outside, "Solution  1         0.0000") != NULL);
  g_free(outside);
  HARNESS_CHECK_INT(g_chdir(here), 0);
  trv_density_free(map);
  g_free(reference);
  g_free(work);
  g_free(reference_file);
  g_free(here);
}

int main(void)
{
  harness_start();
  void *map = trv_density_new(NULL);
  const float values[2] = {0.0f, 0.0f};
  char *path = harness_write_temp("map.mrc", "not read", 8);
  trv_file *fh = trv_file_open(path, "rb");
  int ierr = 0;
  trv_density_read(map, fh, "PDB", 0, "NONE", 0.0f, 3.0f, values, "GAUSS", 0, 0, 0, 0, "CCF", &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 662);
  trv_density_read(map, fh, "MRC", 0, "", 0.0f, 3.0f, values, "GAUSS", 0, 0, 0, 0, "CCF", &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 663);
  /* A resolution of 0, a negative voxel size: refused before the file is read. */
  trv_density_read(map, fh, "MRC", 0, "NONE", 0.0f, 0.0f, values, "GAUSS", 0, 0, 0, 0, "CCF", &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 924);
  trv_density_read(map, fh, "MRC", 0, "NONE", -1.0f, 3.0f, values, "GAUSS", 0, 0, 0, 0, "CCF", &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 924);
  trv_file_close(fh, &ierr);

  /* A 2 x 2 x 2 MRC map whose cell words are 0, read with voxel size 0 (take
   * the file's): the voxel size in effect is 0. */
  unsigned char image[1024 + 32];
  memset(image, 0, sizeof image);
  const int32_t words[][2] = {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {16, 1}, {17, 2}, {18, 3}};
  for (size_t k = 0; k < sizeof words / sizeof words[0]; ++k) memcpy(image + 4 * words[k][0], &words[k][1], 4);
  char *zero_cell = harness_write_temp("zero_cell.mrc", (const char *)image, sizeof image);
  fh = trv_file_open(zero_cell, "rb");
  trv_density_read(map, fh, "MRC", 0, "NONE", 0.0f, 3.0f, values, "GAUSS", 0, 0, 0, 0, "CCF", &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 924);
  trv_file_close(fh, &ierr);
  g_free(zero_cell);
  g_free(path);
  trv_density_free(map);
  scale_table();
  return harness_finish();
}
