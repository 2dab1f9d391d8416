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

/* An MRC map of n^3 points with cell edge `cell` (voxel cell / n) holding
 * a Gaussian blob about its centre. */
static char *write_map(const char *name, int n, float cell)
{
  const float cells[3] = {cell, cell, cell};
  return harness_write_blob_map(name, n, n, n, cells);
}

/* The settings of one trv_density_read; the origin is taken from an MRC
 * file's header when `file_origin` is non-zero. */
struct read_settings {
  const char *format, *filter;
  float voxel, resolution;
  const char *density_type;
  float origin;
  int file_origin;
  const char *ccf;
};

/* Reads `path` with `how`; returns ierr. */
static int read_with(void *map, const char *path, const struct read_settings *how)
{
  const int text = g_ascii_strcasecmp(how->format, "XPLOR") == 0;
  trv_file *fh = trv_file_open(path, text ? "r" : "rb");
  const float values[2] = {0.5f, 2.0f};
  int ierr = -1, closed = 0;
  trv_density_read(map, fh, how->format, 0, how->filter, how->voxel, how->resolution, values, how->density_type,
                   how->origin, how->origin, how->origin, how->file_origin, how->ccf, &ierr);
  trv_file_close(fh, &closed);
  return ierr;
}

/* Reads `path` with the given voxel size (0: the file's) and resolution;
 * returns ierr. */
static int read_map(void *map, const char *path, float voxel, float resolution)
{
  const struct read_settings how = {"MRC", "NONE", voxel, resolution, "GAUSS", 0.0f, 1, "CCF"};
  return read_with(map, path, &how);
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

struct failed_read_case {
  const char *what;
  const char *file;   /* made in failed_read_table */
  const char *format; /* "ccp4": its copy's name is taken by a directory */
  int bad_ccf;        /* the correlation word is refused, after the others */
  int error_class;
  int message;        /* 0: the file layer's unnumbered message */
};

/* A read that fails, at any step and whatever settings it was given, leaves
 * the record as it was: the grid search on the map read before writes what
 * it wrote before. Each failure is tried with each other density type, and
 * with another filter, correlation score, resolution and origin. */
static void failed_read_table(void)
{
  static const struct failed_read_case cases[] = {
      {"correlation word refused", "other.mrc", "MRC", 1, TRV_VALUE_ERROR, 662},
      {"file voxel 0.005: kernels too wide", "fine.mrc", "MRC", 0, TRV_VALUE_ERROR, 921},
      {"file voxel 40: Gaussian misses the grid", "coarse.mrc", "MRC", 0, TRV_VALUE_ERROR, 922},
      {"MRC data cut short", "short.mrc", "MRC", 0, TRV_FILE_FORMAT_ERROR, 860},
      {"XPLOR values cut short", "short.xplor", "XPLOR", 0, TRV_EOF_ERROR, 261},
      {"copy not written", "other.mrc", "ccp4", 0, TRV_IO_ERROR, 0},
  };
  /* The reference read is MRC, NONE, GAUSS, CCF, resolution 3, the file's
   * voxel and origin. */
  static const struct read_settings variants[] = {
      {NULL, "NONE", 0.0f, 3.0f, "SPHERE", 0.0f, 1, "CCF"},
      {NULL, "NONE", 0.0f, 3.0f, "HYBRID", 0.0f, 1, "CCF"},
      {NULL, "NONE", 0.0f, 3.0f, "GAUSS_NORM", 0.0f, 1, "CCF"},
      {NULL, "NONE", 0.0f, 3.0f, "TRACE", 0.0f, 1, "CCF"},
      {NULL, "LAPLACIAN", 0.0f, 2.5f, "GAUSS", 3.0f, 0, "LCCF"},
  };
  char *here = g_get_current_dir();
  char *reference_file = write_map("reference.mrc", 20, 20.0f);
  char *work = g_path_get_dirname(reference_file);
  HARNESS_CHECK_INT(g_chdir(work), 0);
  char *made[] = {write_map("other.mrc", 24, 36.0f), write_map("fine.mrc", 20, 0.1f),
                  write_map("coarse.mrc", 20, 800.0f), write_map("short.mrc", 20, 20.0f)};
  gchar *bytes = NULL;
  gsize length = 0;
  HARNESS_CHECK(g_file_get_contents("short.mrc", &bytes, &length, NULL) && length == 1024 + 4 * 20 * 20 * 20);
  HARNESS_CHECK(g_file_set_contents("short.mrc", bytes, 1024 + 4 * 20 * 20 * 19, NULL));
  g_free(bytes);
  static const char xplor[] = "\n       1\ntitle\n"
                              "      20       0      19      20       0      19      20       0      19\n"
                              " 0.20000E+02 0.20000E+02 0.20000E+02 0.90000E+02 0.90000E+02 0.90000E+02\n"
                              "ZYX\n       0\n 0.10000E+01 0.10000E+01\n";
  HARNESS_CHECK(g_file_set_contents("short.xplor", xplor, -1, NULL));
  HARNESS_CHECK_INT(g_mkdir("EM_map.ccp4", 0700), 0);
  void *map = trv_density_new(NULL);
  HARNESS_CHECK_INT(read_map(map, reference_file, 0.0f, 3.0f), 0);
  write_component(10.5f, 10.5f, 10.5f);
  char *reference = NULL;
  HARNESS_CHECK_INT(search(map, "CENTER", &reference), 0);
  for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c)
    for (size_t v = 0; v < sizeof variants / sizeof variants[0]; ++v) {
      const struct failed_read_case *row = &cases[c];
      struct read_settings how = variants[v];
      how.format = row->format;
      if (row->bad_ccf) how.ccf = "XCF";
      fprintf(stderr, "case %s, %s %s %s\n", row->what, how.density_type, how.filter, how.ccf);
      HARNESS_CHECK_INT(read_with(map, row->file, &how), 1);
      HARNESS_EXPECT_ERROR(row->error_class, row->message);
      char *text = NULL;
      HARNESS_CHECK_INT(search(map, "CENTER", &text), 0);
      HARNESS_CHECK_STR(text, reference);
      g_free(text);
    }
  HARNESS_CHECK_INT(g_rmdir("EM_map.ccp4"), 0);
  HARNESS_CHECK_INT(g_chdir(here), 0);
  trv_density_free(map);
  for (size_t k = 0; k < sizeof made / sizeof made[0]; ++k) g_free(made[k]);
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
  failed_read_table();
  return harness_finish();
}
