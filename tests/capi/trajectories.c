/* DCD trajectories through the C interface: the bytes of the header and
 * the frames (all atoms free, none free, some free), the fifteen units,
 * names used as given, unopenable and unwritable files, and units that
 * name no open trajectory. */
#include "harness.h"

#include <glib.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

static void *libs;
static void *io;

/* A model of `n` alanine CA atoms, residue k (1-based) at (k, -2k, 0.5k) / 4. */
static void *model_of_atoms(int n)
{
  GString *pdb = g_string_new(NULL);
  for (int k = 1; k <= n; ++k)
    g_string_append_printf(pdb, "ATOM  %5d  CA  ALA A%4d    %8.3f%8.3f%8.3f  1.00 20.00           C\n", k, k,
                           k / 4.0, -2.0 * k / 4.0, 0.5 * k / 4.0);
  g_string_append(pdb, "END\n");
  char *path = harness_write_temp("atoms.pdb", pdb->str, pdb->len);
  g_string_free(pdb, TRUE);
  void *model = harness_read_model(libs, io, path);
  g_free(path);
  HARNESS_CHECK_INT(((trv_model *)model)->cd.natm, n);
  return model;
}

static float atom_x(void *model, int atom) { return trv_float1_get(&((trv_model *)model)->cd.x, atom - 1); }
static float atom_y(void *model, int atom) { return trv_float1_get(&((trv_model *)model)->cd.y, atom - 1); }
static float atom_z(void *model, int atom) { return trv_float1_get(&((trv_model *)model)->cd.z, atom - 1); }

/* A file's bytes; `length` 0 when it cannot be read. */
typedef struct {
  unsigned char *bytes;
  gsize length;
} file_bytes;

static file_bytes read_bytes(const char *path)
{
  file_bytes f = {NULL, 0};
  gchar *content = NULL;
  if (g_file_get_contents(path, &content, &f.length, NULL)) f.bytes = (unsigned char *)content;
  return f;
}

/* Little-endian int32 and real32 at byte offset `at`. */
static int32_t le_int(const file_bytes *f, gsize at)
{
  if (at + 4 > f->length) return INT32_MIN;
  uint32_t v = (uint32_t)f->bytes[at] | (uint32_t)f->bytes[at + 1] << 8 | (uint32_t)f->bytes[at + 2] << 16 |
               (uint32_t)f->bytes[at + 3] << 24;
  return (int32_t)v;
}

static float le_float(const file_bytes *f, gsize at)
{
  int32_t bits = le_int(f, at);
  float value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

/* Checks the record at byte `*at`: its two byte counts equal `payload`;
 * moves *at past it and returns the offset of its payload. */
static gsize expect_record(const file_bytes *f, gsize *at, int32_t payload)
{
  const gsize start = *at + 4;
  HARNESS_CHECK_INT(le_int(f, *at), payload);
  HARNESS_CHECK_INT(le_int(f, start + (gsize)payload), payload);
  *at = start + (gsize)payload + 4;
  return start;
}

/* Checks the three coordinate records of a frame at byte `*at`: x, y and
 * z of `atoms` (1-based; all `n` atoms in order when null). */
static void expect_frame(const file_bytes *f, gsize *at, void *model, const int *atoms, int n)
{
  float (*coordinate[3])(void *, int) = {atom_x, atom_y, atom_z};
  for (int c = 0; c < 3; ++c) {
    const gsize start = expect_record(f, at, 4 * n);
    for (int k = 0; k < n; ++k) {
      const int atom = atoms ? atoms[k] : k + 1;
      HARNESS_CHECK_FLOAT(le_float(f, start + 4 * (gsize)k), coordinate[c](model, atom), 0.0);
    }
  }
}

/* Checks records 1 to 3 of the header and moves *at past them. */
static void expect_header(const file_bytes *f, gsize *at, int interval, int natm, int nfree)
{
  const gsize control = expect_record(f, at, 84);
  HARNESS_CHECK(f->length >= 8 && memcmp(f->bytes + control, "CORD", 4) == 0);
  for (int word = 1; word <= 20; ++word) {
    int expected = 0;
    if (word == 3) expected = interval;
    if (word == 8) expected = 3 * nfree;
    if (word == 9) expected = natm - nfree;
    if (word == 11) expected = 2;
    HARNESS_CHECK_INT(le_int(f, control + 4 * (gsize)word), expected);
  }
  const gsize title = expect_record(f, at, 84);
  HARNESS_CHECK_INT(le_int(f, title), 1);
  char expected_title[81];
  snprintf(expected_title, sizeof expected_title, "%-80s", "Trajectory output by TARVESSE");
  HARNESS_CHECK(f->length >= title + 84 && memcmp(f->bytes + title + 4, expected_title, 80) == 0);
  const gsize count = expect_record(f, at, 4);
  HARNESS_CHECK_INT(le_int(f, count), natm);
}

/* ---- Bytes ------------------------------------------------------------------------------ */

static void all_free_atoms_give_full_frames(void)
{
  void *model = model_of_atoms(100);
  int all[100];
  for (int k = 0; k < 100; ++k) all[k] = k + 1;
  char *path = harness_temp_path("all.dcd");
  int unit = -1, ierr = -1;
  trv_traj_write_header(model, path, 7, all, 100, &unit, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK_INT(unit, 15);
  file_bytes f = read_bytes(path);
  HARNESS_CHECK_INT(f.length, 1420);
  gsize at = 0;
  expect_header(&f, &at, 7, 100, 100);
  expect_frame(&f, &at, model, NULL, 100);
  HARNESS_CHECK_INT(at, 1420);
  g_free(f.bytes);

  trv_float1_set(&((trv_model *)model)->cd.y, 41, 12.5f);
  trv_traj_write_set(model, all, 100, unit);
  trv_traj_write_set(model, all, 100, unit);
  trv_traj_close(unit);
  HARNESS_EXPECT_NO_ERROR();

  /* The first frame stays as it was; the two new ones hold the changed y. */
  f = read_bytes(path);
  HARNESS_CHECK_INT(f.length, 1420 + 2 * 1224);
  HARNESS_CHECK_FLOAT(le_float(&f, 92 + 92 + 12 + 408 + 4 + 41 * 4), -2.0f * 42 / 4, 0.0);
  at = 1420;
  for (int frame = 0; frame < 2; ++frame) expect_frame(&f, &at, model, NULL, 100);
  HARNESS_CHECK_INT(at, f.length);
  HARNESS_CHECK_FLOAT(le_float(&f, 1420 + 408 + 4 + 41 * 4), 12.5f, 0.0);
  g_free(f.bytes);
  g_free(path);
  trv_model_free(model);
}

static void fixed_atoms_list_the_free_ones(void)
{
  void *model = model_of_atoms(10);
  static const struct {
    const char *name;
    int nfree;
    int free_atoms[3];
  } cases[] = {{"none.dcd", 0, {0}}, {"some.dcd", 3, {5, 2, 9}}};
  for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    char *path = harness_temp_path(cases[c].name);
    const int nfree = cases[c].nfree;
    const int *list = nfree > 0 ? cases[c].free_atoms : NULL;
    int unit = -1, ierr = -1;
    trv_traj_write_header(model, path, 1, list, nfree, &unit, &ierr);
    HARNESS_CHECK_INT(ierr, 0);
    trv_traj_write_set(model, list, nfree, unit);
    trv_traj_close(unit);
    HARNESS_EXPECT_NO_ERROR();

    file_bytes f = read_bytes(path);
    HARNESS_CHECK_INT(f.length, 92 + 92 + 12 + (4 * nfree + 8) + 3 * 48 + 3 * (4 * nfree + 8));
    gsize at = 0;
    expect_header(&f, &at, 1, 10, nfree);
    const gsize listed = expect_record(&f, &at, 4 * nfree);
    for (int k = 0; k < nfree; ++k) HARNESS_CHECK_INT(le_int(&f, listed + 4 * (gsize)k), list[k]);
    expect_frame(&f, &at, model, NULL, 10);
    expect_frame(&f, &at, model, list, nfree);
    HARNESS_CHECK_INT(at, f.length);
    g_free(f.bytes);
    g_free(path);
  }
  trv_model_free(model);
}

/* ---- Units and names -------------------------------------------------------------------- */

static void the_sixteenth_trajectory_gets_no_unit(void)
{
  void *model = model_of_atoms(2);
  int units[15];
  for (int k = 0; k < 15; ++k) {
    char name[32];
    snprintf(name, sizeof name, "open%d.dcd", k);
    char *path = harness_temp_path(name);
    int ierr = -1;
    trv_traj_write_header(model, path, 1, NULL, 2, &units[k], &ierr);
    HARNESS_CHECK_INT(ierr, 0);
    HARNESS_CHECK_INT(units[k], 15 + k);
    g_free(path);
  }
  char *path = harness_temp_path("sixteenth.dcd");
  int unit = -1, ierr = -1;
  trv_traj_write_header(model, path, 1, NULL, 2, &unit, &ierr);
  HARNESS_CHECK_INT(unit, 0);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_EXPECT_ERROR(TRV_IO_ERROR, 678);
  HARNESS_CHECK(!g_file_test(path, G_FILE_TEST_EXISTS));

  /* A closed unit is the next one taken. */
  trv_traj_close(units[3]);
  trv_traj_write_header(model, path, 1, NULL, 2, &unit, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK_INT(unit, 18);
  units[3] = unit;
  for (int k = 0; k < 15; ++k) trv_traj_close(units[k]);
  HARNESS_EXPECT_NO_ERROR();
  g_free(path);
  trv_model_free(model);
}

static void names_are_used_as_given(void)
{
  void *model = model_of_atoms(2);
  const char *names[] = {"t.dcd.gz", "$(LIB)", "${JOB}.dcd"};
  for (size_t k = 0; k < sizeof names / sizeof names[0]; ++k) {
    char *path = harness_temp_path(names[k]);
    int unit = -1, ierr = -1;
    trv_traj_write_header(model, path, 1, NULL, 0, &unit, &ierr);
    HARNESS_CHECK_INT(ierr, 0);
    trv_traj_close(unit);
    file_bytes f = read_bytes(path);
    HARNESS_CHECK_INT(f.length, 92 + 92 + 12 + 8 + 3 * 16);
    HARNESS_CHECK(f.length > 8 && le_int(&f, 0) == 84 && memcmp(f.bytes + 4, "CORD", 4) == 0);
    g_free(f.bytes);
    g_free(path);
  }
  HARNESS_EXPECT_NO_ERROR();
  trv_model_free(model);
}

static void bad_files_and_units_are_reported(void)
{
  void *model = model_of_atoms(3);
  const int one[] = {1};

  /* A directory that does not exist: 228 and the open's status. */
  char *missing = harness_temp_path("no-such-directory/t.dcd");
  int unit = -1, ierr = 0;
  trv_traj_write_header(model, missing, 1, NULL, 3, &unit, &ierr);
  HARNESS_CHECK(ierr != 0);
  HARNESS_CHECK_INT(unit, 15);
  HARNESS_EXPECT_ERROR(TRV_IO_ERROR, 228);
  HARNESS_CHECK(harness_log_contains("no-such-directory/t.dcd"));
  /* Nothing is open on the unit tried. */
  trv_traj_write_set(model, NULL, 3, unit);
  HARNESS_EXPECT_ERROR(TRV_IO_ERROR, 553);
  g_free(missing);

  /* Units that name no open trajectory: nothing written, the error record set. */
  const int not_open[] = {0, 14, 15, 29, 30, -1};
  for (size_t k = 0; k < sizeof not_open / sizeof not_open[0]; ++k) {
    trv_traj_write_set(model, one, 1, not_open[k]);
    HARNESS_EXPECT_ERROR(TRV_IO_ERROR, 553);
    trv_traj_close(not_open[k]);
    HARNESS_EXPECT_ERROR(TRV_IO_ERROR, 553);
  }

  /* A free atom outside the model: refused before the file is opened. */
  char *path = harness_temp_path("bad-atom.dcd");
  const int outside[] = {1, 4};
  trv_traj_write_header(model, path, 1, outside, 2, &unit, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_CHECK_INT(unit, 0);
  HARNESS_EXPECT_ERROR(TRV_INDEX_ERROR, 596);
  HARNESS_CHECK(!g_file_test(path, G_FILE_TEST_EXISTS));

  /* ... and by a frame, which then writes nothing. */
  trv_traj_write_header(model, path, 1, one, 1, &unit, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  const int zero[] = {0};
  trv_traj_write_set(model, zero, 1, unit);
  HARNESS_EXPECT_ERROR(TRV_INDEX_ERROR, 596);
  trv_traj_close(unit);
  file_bytes f = read_bytes(path);
  HARNESS_CHECK_INT(f.length, 92 + 92 + 12 + 12 + 3 * 20);
  g_free(f.bytes);
  g_free(path);

  /* A full disk: the header call fails and frees its unit. */
  if (g_file_test("/dev/full", G_FILE_TEST_EXISTS)) {
    trv_traj_write_header(model, "/dev/full", 1, NULL, 3, &unit, &ierr);
    HARNESS_CHECK_INT(ierr, 1);
    HARNESS_EXPECT_ERROR(TRV_IO_ERROR, 914);
    HARNESS_CHECK(harness_log_contains("/dev/full"));
    trv_traj_close(unit);
    HARNESS_EXPECT_ERROR(TRV_IO_ERROR, 553);
  }
  trv_model_free(model);
}

int main(void)
{
  harness_start();
  libs = harness_libraries();
  io = trv_io_data_new();

  all_free_atoms_give_full_frames();
  fixed_atoms_list_the_free_ones();
  the_sixteenth_trajectory_gets_no_unit();
  names_are_used_as_given();
  bad_files_and_units_are_reported();
  HARNESS_EXPECT_NO_ERROR();

  trv_io_data_free(io);
  trv_libraries_free(libs);
  return harness_finish();
}
