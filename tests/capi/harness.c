/* Shared helpers of the C interface tests (see harness.h). */
#include "harness.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Counts of checks; harness_finish prints both and derives the exit status from them. */
static int passed_count;
static int failed_count;
/* Made in harness_start and freed in harness_finish; each entry is its own copy, freed through the
   array's g_free free function. */
static GPtrArray *log_records; /* of char*, owned */
/* NULL until harness_temp_path first needs it, and set back to NULL by remove_temp_dir. */
static char *temp_dir;         /* made on first use */

static void collect_log(gpointer data, const char *text)
{
  (void)data;
  /* A NULL text is stored as "", so is_message and strstr never see NULL. */
  g_ptr_array_add(log_records, g_strdup(text ? text : ""));
}

/* Used when setup fails and no test can run: prints the error record's message, then exits with
   status 1. */
static void fail_start(const char *what)
{
  GError *err = trv_error_get();
  fprintf(stderr, "%s failed: %s\n", what, err ? err->message : "(no error record)");
  if (err) g_error_free(err);
  exit(1);
}

void harness_start(void)
{
  int ierr = 0;
  trv_start(&ierr);
  if (ierr) fail_start("trv_start");
  /* The array must exist before collect_log is installed, because every log record is appended to
     it. */
  log_records = g_ptr_array_new_with_free_func(g_free);
  trv_log_function_set(collect_log, NULL, NULL);
}

void *harness_libraries(void)
{
  void *libs = trv_libraries_new(NULL);
  trv_file *fh = trv_file_open("${LIB}/restyp.lib", "r");
  if (!fh) fail_start("opening ${LIB}/restyp.lib");
  int ierr = 0;
  trv_libraries_read_libs(libs, fh, &ierr);
  if (ierr) fail_start("trv_libraries_read_libs");
  trv_file_close(fh, &ierr);
  if (ierr) fail_start("closing ${LIB}/restyp.lib");
  return libs;
}

void harness_read_mini_topology(void *libs)
{
  char *rtf = harness_data_path("topology/mini.rtf");
  trv_file *fh = trv_file_open(rtf, "r");
  if (!fh) fail_start("opening topology/mini.rtf");
  int ierr = 0;
  /* The topology record sits at a fixed offset inside the libraries record. */
  trv_topology_read((char *)libs + TRV_LIBRARIES_TOPOLOGY_OFFSET, libs, fh, &ierr);
  if (ierr) fail_start("trv_topology_read");
  trv_file_close(fh, &ierr);
  g_free(rtf);
}

void harness_check(int passed, const char *file, int line, const char *text)
{
  if (passed) {
    ++passed_count;
    return;
  }
  ++failed_count;
  fprintf(stderr, "%s:%d: check failed: %s\n", file, line, text);
}

void harness_check_int(long actual, long expected, const char *file, int line, const char *text)
{
  harness_check(actual == expected, file, line, text);
  if (actual != expected) fprintf(stderr, "  actual %ld, expected %ld\n", actual, expected);
}

void harness_check_float(double actual, double expected, double tolerance, const char *file, int line,
                         const char *text)
{
  /* Passes when within the tolerance, inclusive; a NaN on either side fails because the comparison
     is false. */
  const int passed = fabs(actual - expected) <= tolerance;
  harness_check(passed, file, line, text);
  if (!passed) fprintf(stderr, "  actual %.6f, expected %.6f (tolerance %g)\n", actual, expected, tolerance);
}

void harness_check_str(const char *actual, const char *expected, const char *file, int line, const char *text)
{
  /* A NULL on either side counts as a failure. */
  const int passed = actual && expected && strcmp(actual, expected) == 0;
  harness_check(passed, file, line, text);
  if (!passed) fprintf(stderr, "  actual \"%s\", expected \"%s\"\n", actual ? actual : "(null)", expected);
}

/* Columns 8-11 of a numbered message hold its number with "_" for leading
 * blanks. */
static int is_message(const char *text, int number)
{
  char mark[8];
  /* Number 5 gives "   5", then its blanks become "___5", which must match text[7..10]. A text
     shorter than 14 characters never matches. */
  snprintf(mark, sizeof mark, "%4d", number);
  for (char *c = mark; *c == ' '; ++c) *c = '_';
  return strlen(text) >= 14 && strncmp(text + 7, mark, 4) == 0;
}

void harness_expect_error(int error_class, int number, const char *file, int line)
{
  GError *err = trv_error_get();
  /* Number 0 accepts any message of the class. */
  const int passed = err && err->code == error_class && (number == 0 || is_message(err->message, number));
  harness_check(passed, file, line, "error record");
  if (!passed) {
    fprintf(stderr, "  expected message %d of class %d, error record: ", number, error_class);
    if (err) fprintf(stderr, "class %d, \"%s\"\n", err->code, err->message);
    else fprintf(stderr, "none\n");
  }
  if (err) g_error_free(err);
  /* The record is cleared whether the check passed or not, so the next expectation starts empty. */
  trv_error_clear();
}

void harness_expect_no_error(const char *file, int line)
{
  /* Unlike harness_expect_error, this leaves the record as it is. */
  GError *err = trv_error_get();
  harness_check(err == NULL, file, line, "no error record");
  if (err) {
    fprintf(stderr, "  error record: class %d, \"%s\"\n", err->code, err->message);
    g_error_free(err);
  }
}

/* Setting the size to 0 frees the dropped strings through the array's free function. */
void harness_log_clear(void) { g_ptr_array_set_size(log_records, 0); }

int harness_log_count(int number)
{
  int n = 0;
  for (guint k = 0; k < log_records->len; ++k)
    if (is_message(g_ptr_array_index(log_records, k), number)) ++n;
  return n;
}

int harness_log_contains(const char *fragment)
{
  for (guint k = 0; k < log_records->len; ++k)
    if (strstr(g_ptr_array_index(log_records, k), fragment)) return 1;
  return 0;
}

void harness_log_dump(void)
{
  for (guint k = 0; k < log_records->len; ++k) fprintf(stderr, "  log: %s\n", (char *)g_ptr_array_index(log_records, k));
}

char *harness_data_path(const char *relative)
{
  /* Top directory from ROZOVEDAVO10v6, else the current directory; the result is
     <top>/tests/data/<relative>. */
  const char *top = g_getenv("ROZOVEDAVO10v6");
  return g_build_filename(top ? top : ".", "tests", "data", relative, NULL);
}

void *harness_read_model(void *libs, void *io, const char *path)
{
  /* A switches record is made only when the caller gave none, and it is freed before returning. */
  void *own_io = io ? NULL : trv_io_data_new();
  void *model = trv_model_new(NULL);
  trv_file *fh = trv_file_open(path, "r");
  HARNESS_CHECK(fh != NULL);
  /* Starts at -1, so a file that could not be opened also fails the ierr check below. */
  int ierr = -1;
  if (fh) {
    trv_model_read(model, io ? io : own_io, libs, fh, "PDB", "FIRST:@LAST:  ", 7, &ierr);
    int close_err = 0;
    trv_file_close(fh, &close_err);
  }
  HARNESS_CHECK_INT(ierr, 0);
  if (own_io) trv_io_data_free(own_io);
  /* The model is returned even when the read failed; the caller frees it. */
  return model;
}

void *harness_read_helix(void *libs, void *io)
{
  harness_read_mini_topology(libs);
  char *path = harness_data_path("psa/helix.pdb");
  void *model = harness_read_model(libs, io, path);
  g_free(path);
  return model;
}

int harness_objfunc_group_count(void *model, void *edat, void *libs, const int *sel, int n)
{
  const int range[2] = {0, 99};
  float objective = 0.0f, scale = 1.0f;
  int ierr = 0;
  /* Passing no group values makes the call refuse. The count is parsed from the refusal: "there
     are" is 9 characters, so for "there are 3 groups" atoi reads " 3 groups" and gives 3. */
  trv_selection_objfunc(model, edat, libs, sel, n, range, &objective, &scale, 0, &ierr);
  GError *err = trv_error_get();
  const char *said = err ? strstr(err->message, "there are") : NULL;
  const int groups = said ? atoi(said + 9) : -1;
  if (err) g_error_free(err);
  trv_error_clear();
  return groups;
}

char *harness_temp_path(const char *name)
{
  if (!temp_dir) {
    GError *err = NULL;
    /* Made on first use; g_dir_make_tmp replaces the XXXXXX. */
    temp_dir = g_dir_make_tmp("trv-capi-XXXXXX", &err);
    if (!temp_dir) {
      fprintf(stderr, "no temporary directory: %s\n", err->message);
      exit(1);
    }
  }
  return g_build_filename(temp_dir, name, NULL);
}

char *harness_write_temp(const char *name, const char *content, size_t length)
{
  char *path = harness_temp_path(name);
  GError *err = NULL;
  if (!g_file_set_contents(path, content, (gssize)length, &err)) {
    fprintf(stderr, "cannot write %s: %s\n", path, err->message);
    exit(1);
  }
  return path;
}

char *harness_write_blob_map(const char *name, int nx, int ny, int nz, const float cell[3])
{
  const int32_t counts[3] = {nx, ny, nz};
  const size_t points = (size_t)nx * ny * nz;
  /* A 1024-byte zeroed MRC header, then 4 bytes per point. Words 0-2 and 7-9 get the counts, 10-12
     the cell edges, 13-15 angles of 90, and 16-18 axis order 1, 2, 3. */
  unsigned char *bytes = g_malloc0(1024 + 4 * points);
  for (int w = 0; w < 3; ++w) {
    const int32_t axis = w + 1;
    const float angle = 90.0f;
    memcpy(bytes + 4 * w, &counts[w], 4);
    memcpy(bytes + 4 * (7 + w), &counts[w], 4);
    memcpy(bytes + 4 * (10 + w), &cell[w], 4);
    memcpy(bytes + 4 * (13 + w), &angle, 4);
    memcpy(bytes + 4 * (16 + w), &axis, 4);
  }
  const int32_t mode = 2;
  /* Word 3 is the mode; mode 2 means 4-byte float data. */
  memcpy(bytes + 12, &mode, 4);
  memcpy(bytes + 208, "MAP ", 4);
  get_machine_stamp(bytes + 212);
  /* The centre lies at (n+1)/2 in 1-based indices (nx = 5 gives 3.0). Each value is exp(−d²/20) +
     0.01, so every point is positive; x varies fastest. */
  const float cx = 0.5f * (float)(nx + 1), cy = 0.5f * (float)(ny + 1), cz = 0.5f * (float)(nz + 1);
  size_t at = 0;
  for (int k = 1; k <= nz; ++k)
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) {
        const float d2 = (i - cx) * (i - cx) + (j - cy) * (j - cy) + (k - cz) * (k - cz);
        const float v = expf(-d2 / 20.0f) + 0.01f;
        memcpy(bytes + 1024 + 4 * at++, &v, 4);
      }
  char *path = harness_write_temp(name, (const char *)bytes, 1024 + 4 * points);
  g_free(bytes);
  return path;
}

char *harness_read_file(const char *path)
{
  char *content = NULL;
  /* The content length is not returned; NULL on any failure. */
  return g_file_get_contents(path, &content, NULL, NULL) ? content : NULL;
}

int harness_count_records(const char *text, const char *record)
{
  int n = 0;
  const size_t length = strlen(record);
  /* A NULL or empty text gives 0, and a last line without a newline is still checked. */
  for (const char *line = text; line && *line;) {
    if (strncmp(line, record, length) == 0) ++n;
    line = strchr(line, '\n');
    if (line) ++line;
  }
  return n;
}

void harness_text_at(const trv_array1 *array, int i, char *out, size_t size)
{
  const trv_array_descriptor *d = &array->desc;
  /* The element's address is base + (i+1 − lower) × stride, which maps 0-based i onto the array's
     own lower bound: with lower 1, i = 0 is at offset 0. */
  const char *text = (const char *)d->base + (int64_t)(i + 1 - array->dim[0].lower) * array->dim[0].stride;
  /* At most size−1 bytes are copied; trailing blanks are trimmed before the terminator. */
  size_t n = (size_t)d->elem_len < size - 1 ? (size_t)d->elem_len : size - 1;
  memcpy(out, text, n);
  while (n > 0 && out[n - 1] == ' ') --n;
  out[n] = '\0';
}

static void remove_temp_dir(void)
{
  if (!temp_dir) return;
  /* Only the entries directly in the directory are removed, then the directory itself. */
  GDir *dir = g_dir_open(temp_dir, 0, NULL);
  if (dir) {
    const char *name;
    while ((name = g_dir_read_name(dir)) != NULL) {
      char *path = g_build_filename(temp_dir, name, NULL);
      g_remove(path);
      g_free(path);
    }
    g_dir_close(dir);
  }
  g_rmdir(temp_dir);
  g_free(temp_dir);
  temp_dir = NULL;
}

int harness_finish(void)
{
  printf("%d passed, %d failed\n", passed_count, failed_count);
  /* The log function is unset before the array is freed, so no later log record reaches freed
     memory. */
  trv_log_function_set(NULL, NULL, NULL);
  if (log_records) g_ptr_array_free(log_records, TRUE);
  log_records = NULL;
  remove_temp_dir();
  /* A run with no checks at all is a failure: 0 passed and 0 failed returns 1. */
  return failed_count == 0 && passed_count > 0 ? 0 : 1;
}

void harness_add_distance(void *model, int i, int j, float d0)
{
  /* One distance feature (type 1, modality 0) on two atoms, with two parameters: mean d0 and
     standard deviation 0.1. */
  const int type = 1, modality = 0, per_feature = 2;
  const int pair[2] = {i, j};
  const float params[2] = {d0, 0.1f};
  int number = -1, ierr = -1;
  trv_restraints_add(&((trv_model *)model)->rsr, 3, 1, &type, 1, &modality, 1, &per_feature, 1, pair, 2, params, 2,
                     0, &number, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
}

void *harness_restrained_chain(void *libs, void *io, int atoms)
{
  char *path = harness_data_path("pdb/pdb.tripeptide");
  void *model = harness_read_model(libs, io, path);
  g_free(path);
  HARNESS_CHECK_INT(((trv_model *)model)->cd.natm, atoms);
  /* Restrains atoms a and a+1 for a = 1 … atoms−1, so 10 atoms give 9 restraints. */
  for (int a = 1; a < atoms; ++a) harness_add_distance(model, a, a + 1, 1.6f);
  return model;
}

float harness_distance(const trv_model *model, int i, int j)
{
  /* i and j are 1-based while the coordinate arrays are 0-based, hence the −1. */
  const float dx = trv_float1_get(&model->cd.x, i - 1) - trv_float1_get(&model->cd.x, j - 1);
  const float dy = trv_float1_get(&model->cd.y, i - 1) - trv_float1_get(&model->cd.y, j - 1);
  const float dz = trv_float1_get(&model->cd.z, i - 1) - trv_float1_get(&model->cd.z, j - 1);
  return sqrtf(dx * dx + dy * dy + dz * dz);
}
