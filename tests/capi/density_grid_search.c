/* The grid search through the C interface: an output file that cannot be
 * opened stops everything before the search, and a search refused for its
 * arguments, its map or its component files leaves an existing output file
 * as it was and writes no other file. */
#include "harness.h"

#include <tarvesse.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* An MRC map of nx x ny x nz points of 1 Angstrom holding a Gaussian blob
 * about its centre; read into `map` with resolution 3. */
static void read_blob_map(void *map, const char *name, int nx, int ny, int nz)
{
  const float cells[3] = {(float)nx, (float)ny, (float)nz};
  char *path = harness_write_blob_map(name, nx, ny, nz, cells);
  trv_file *fh = trv_file_open(path, "rb");
  g_free(path);
  int ierr = -1, closed = 0;
  trv_density_read(map, fh, "MRC", 0, "NONE", 0.0f, 3.0f, NULL, "GAUSS", 0, 0, 0, 1, "CCF", &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  trv_file_close(fh, &closed);
}

/* Writes the component file `name`: `n` carbon atoms about the point
 * (6, 6, 6) at `spread` Angstrom. */
static void write_component(const char *name, int n, double spread)
{
  GString *pdb = g_string_new("");
  for (int a = 1; a <= n; ++a)
    g_string_append_printf(pdb, "ATOM  %5d  CA  ALA A%4d    %8.3f%8.3f%8.3f  1.00 20.00      A   \n", a, a,
                           6.0 + spread * cos(a), 6.0 + spread * sin(a), 6.0 + 0.2 * spread * a);
  g_string_append(pdb, "END\n");
  HARNESS_CHECK(g_file_set_contents(name, pdb->str, (gssize)pdb->len, NULL));
  g_string_free(pdb, TRUE);
}

static const char earlier[] = "the progress of an earlier search\n";

struct refused_case {
  const char *what;
  int map;                  /* 0 cubic, 1 not cubic, 2 never read */
  const char *map_format;   /* of the model maps */
  int components, names;    /* names taken from the block below */
  const char *first_name;   /* the first name of a block of 8-character names */
  const char *start, *translate, *order;
  float step;
  int error_class;
  int message;              /* 0: the file layer's unnumbered message */
};

/* Each refusal of the arguments, the map and the component files comes
 * before the output file is opened: the earlier output stays whole, and no
 * result file of the component appears. */
static void refused_search_table(void)
{
  static const char names[] = "prot.pdbprot.pdbmiss.pdbnone.pdbtiny.pdb";
  static const struct refused_case cases[] = {
      {"map not cubic", 1, "MRC", 1, 1, names, "CENTER", "NONE", "INPUT", 30.0f, TRV_VALUE_ERROR, 528},
      {"map never read", 2, "MRC", 1, 1, names, "CENTER", "NONE", "INPUT", 30.0f, TRV_VALUE_ERROR, 924},
      {"no component", 0, "MRC", 0, 1, names, "CENTER", "NONE", "INPUT", 30.0f, TRV_VALUE_ERROR, 862},
      {"fewer names than components", 0, "MRC", 2, 1, names, "CENTER", "NONE", "INPUT", 30.0f, TRV_VALUE_ERROR,
       867},
      {"start word", 0, "MRC", 1, 1, names, "MIDDLE", "NONE", "INPUT", 30.0f, TRV_VALUE_ERROR, 662},
      {"translation word", 0, "MRC", 1, 1, names, "CENTER", "SIDEWAYS", "INPUT", 30.0f, TRV_VALUE_ERROR, 662},
      {"docking order word", 0, "MRC", 1, 1, names, "CENTER", "NONE", "RANDOM", 30.0f, TRV_VALUE_ERROR, 662},
      {"model map format word", 0, "PDB", 1, 1, names, "CENTER", "NONE", "INPUT", 30.0f, TRV_VALUE_ERROR, 662},
      {"empty model map format", 0, "", 1, 1, names, "CENTER", "NONE", "INPUT", 30.0f, TRV_VALUE_ERROR, 663},
      {"two components of one stem", 0, "MRC", 2, 2, names, "CENTER", "NONE", "INPUT", 30.0f, TRV_VALUE_ERROR,
       863},
      {"angular step not a number", 0, "MRC", 1, 1, names, "CENTER", "NONE", "INPUT", NAN, TRV_VALUE_ERROR, 864},
      {"component file missing", 0, "MRC", 1, 1, names + 16, "CENTER", "NONE", "INPUT", 30.0f, TRV_IO_ERROR, 0},
      {"component without atoms", 0, "MRC", 1, 1, names + 24, "CENTER", "NONE", "INPUT", 30.0f,
       TRV_FILE_FORMAT_ERROR, 865},
      {"component smaller than a voxel on ENTIRE", 0, "MRC", 1, 1, names + 32, "ENTIRE", "NONE", "INPUT", 30.0f,
       TRV_VALUE_ERROR, 864},
  };
  static const int segments[2] = {1, 1};
  void *maps[3] = {trv_density_new(NULL), trv_density_new(NULL), trv_density_new(NULL)};
  read_blob_map(maps[0], "cube.mrc", 12, 12, 12);
  read_blob_map(maps[1], "flat.mrc", 12, 12, 8);
  write_component("prot.pdb", 5, 1.5);
  write_component("tiny.pdb", 2, 0.05);
  HARNESS_CHECK(g_file_set_contents("none.pdb", "REMARK no atoms\nEND\n", -1, NULL));
  for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    const struct refused_case *row = &cases[c];
    fprintf(stderr, "case %s\n", row->what);
    HARNESS_CHECK(g_file_set_contents("out.log", earlier, -1, NULL));
    int ierr = -1;
    trv_density_grid_search(maps[row->map], row->map_format, row->components, row->order, row->start,
                            row->translate, 1, row->step, 0.0f, 2, "out.log", row->first_name, 8, row->names,
                            segments, 2, &ierr);
    HARNESS_CHECK_INT(ierr, 1);
    HARNESS_EXPECT_ERROR(row->error_class, row->message);
    char *text = harness_read_file("out.log");
    HARNESS_CHECK_STR(text, earlier);
    g_free(text);
    HARNESS_CHECK(!g_file_test("bestCC_prot", G_FILE_TEST_EXISTS));
    HARNESS_CHECK(!g_file_test("prot_init_1.pdb", G_FILE_TEST_EXISTS));
  }
  /* The same search with its arguments mended writes over the output. */
  int ierr = -1;
  trv_density_grid_search(maps[0], "MRC", 1, "INPUT", "CENTER", "NONE", 1, 30.0f, 0.0f, 2, "out.log", names, 8, 1,
                          segments, 1, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  char *text = harness_read_file("out.log");
  HARNESS_CHECK(text != NULL && strstr(text, earlier) == NULL && strstr(text, "Docking protein no. 1") != NULL);
  g_free(text);
  HARNESS_CHECK(g_file_test("bestCC_prot", G_FILE_TEST_EXISTS));
  for (int m = 0; m < 3; ++m) trv_density_free(maps[m]);
}

int main(void)
{
  harness_start();
  char *here = g_get_current_dir();
  char *marker = harness_write_temp("marker", "", 0);
  char *work = g_path_get_dirname(marker);
  HARNESS_CHECK_INT(g_chdir(work), 0);

  /* A map and a component that pass every check: the output file is what
   * fails. */
  void *map = trv_density_new(NULL);
  read_blob_map(map, "map.mrc", 12, 12, 12);
  write_component("a.pdb", 5, 1.5);
  const char names[8] = {'a', '.', 'p', 'd', 'b', 0, 0, 0};
  const int segments[1] = {1};
  int ierr = 0;
  trv_density_grid_search(map, "MRC", 1, "INPUT", "CENTER", "NONE", 1, 30.0f, 0.0f, 1,
                          "/nonexistent-directory-of-the-test/out.log", names, 8, 1, segments, 1, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  GError *err = trv_error_get();
  HARNESS_CHECK(err != NULL && err->code == TRV_IO_ERROR);
  if (err) g_error_free(err);
  trv_error_clear();
  HARNESS_CHECK(!g_file_test("bestCC_a", G_FILE_TEST_EXISTS));
  trv_density_free(map);

  refused_search_table();
  HARNESS_CHECK_INT(g_chdir(here), 0);
  g_free(work);
  g_free(marker);
  g_free(here);
  return harness_finish();
}
