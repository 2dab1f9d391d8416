/* Shared helpers of the C interface tests (tests/capi/<name>.c, one program
 * and one CTest test each): start the library as the embedding extension
 * does, capture the log, check conditions and error records, make files in
 * a temporary directory, and end with the count of passed and failed
 * checks.
 *
 *   int main(void)
 *   {
 *     harness_start();
 *     void *libs = harness_libraries();
 *     ...
 *     HARNESS_EXPECT_ERROR(TRV_INDEX_ERROR, 596);
 *     trv_libraries_free(libs);
 *     return harness_finish();
 *   }
 */
#ifndef TRV_CAPI_HARNESS_H
#define TRV_CAPI_HARNESS_H

#include <tarvesse.h>

#include <stddef.h>

/* trv_start on the library-path file that the test's environment names
 * (LIBS_LIB10v6, else ROZOVEDAVO10v6/trvlib/libs.lib; CTest sets both),
 * then log capture (harness_log_*). A failed start is reported with the
 * error record and ends the program with status 1. */
void harness_start(void);

/* A new libraries record that has read the whole library set
 * (trv_libraries_read_libs over "${LIB}/restyp.lib"); ends the program
 * with status 1 when that fails. Free it with trv_libraries_free. */
void *harness_libraries(void);
/* Reads the small residue topology tests/data/topology/mini.rtf into
 * `libs`; ends the program with status 1 when that fails. */
void harness_read_mini_topology(void *libs);

/* Records one check; a failed one is reported on standard error with its
 * place and text. */
void harness_check(int passed, const char *file, int line, const char *text);
void harness_check_int(long actual, long expected, const char *file, int line, const char *text);
void harness_check_float(double actual, double expected, double tolerance, const char *file, int line,
                         const char *text);
void harness_check_str(const char *actual, const char *expected, const char *file, int line, const char *text);

#define HARNESS_CHECK(cond) harness_check((cond) != 0, __FILE__, __LINE__, #cond)
#define HARNESS_CHECK_INT(actual, expected) \
  harness_check_int((long)(actual), (long)(expected), __FILE__, __LINE__, #actual " == " #expected)
#define HARNESS_CHECK_FLOAT(actual, expected, tolerance)                                          \
  harness_check_float((double)(actual), (double)(expected), (double)(tolerance), __FILE__, __LINE__, \
                      #actual " == " #expected)
#define HARNESS_CHECK_STR(actual, expected) \
  harness_check_str((actual), (expected), __FILE__, __LINE__, #actual " == " #expected)

/* The error record: one check that it holds numbered message `number` of
 * class `error_class` (enum trv_error_class), or any text of that class
 * when `number` is 0 (failures that write no numbered message), then it is
 * cleared. */
void harness_expect_error(int error_class, int number, const char *file, int line);
#define HARNESS_EXPECT_ERROR(error_class, number) harness_expect_error((error_class), (number), __FILE__, __LINE__)
/* One check that the error record is empty. */
void harness_expect_no_error(const char *file, int line);
#define HARNESS_EXPECT_NO_ERROR() harness_expect_no_error(__FILE__, __LINE__)

/* The captured log: every record that passed its level switch since the
 * start or the last harness_log_clear. */
void harness_log_clear(void);
/* Records of numbered message `number`, whatever the routine and class. */
int harness_log_count(int number);
/* 1 when a record holds `fragment`. */
int harness_log_contains(const char *fragment);
/* Writes the captured records to standard error (for a failed check). */
void harness_log_dump(void);

/* A file of the test data directory (tests/data/<relative>), as a new text
 * (g_free). */
char *harness_data_path(const char *relative);
/* A new model read whole from the PDB file `path` with the read switches
 * of `io` (default switches when null); the read is checked to succeed.
 * Free with trv_model_free. */
void *harness_read_model(void *libs, void *io, const char *path);
/* The mini topology read into `libs`, then the model of
 * tests/data/psa/helix.pdb read with `io` (as harness_read_model). */
void *harness_read_helix(void *libs, void *io);
/* The number of restraint groups the objective function over the atoms
 * `sel` of `model` expects values for, read from its refusal of none (the
 * refusal is cleared); -1 when the refusal does not say. */
int harness_objfunc_group_count(void *model, void *edat, void *libs, const int *sel, int n);
/* A name in the program's temporary directory, as a new text (g_free); the
 * directory and its files are removed by harness_finish. */
char *harness_temp_path(const char *name);
/* Writes `length` bytes to a file of the temporary directory; its path as
 * a new text. */
char *harness_write_temp(const char *name, const char *content, size_t length);
/* Writes a host-order mode-2 MRC map of nx x ny x nz points, with cell
 * edges `cell` (voxel cell[w] / count), holding a Gaussian blob about its
 * centre, to a file of the temporary directory; its path as a new text. */
char *harness_write_blob_map(const char *name, int nx, int ny, int nz, const float cell[3]);
/* The whole content of a file as a new NUL-terminated text (g_free); NULL
 * when it cannot be read. */
char *harness_read_file(const char *path);

/* Lines of `text` that begin with `record` (0 for NULL). */
int harness_count_records(const char *text, const char *record);

/* Text element i (0-based) of a text array, without trailing blanks, into
 * `out` of `size` bytes (cut to fit, always terminated). */
void harness_text_at(const trv_array1 *array, int i, char *out, size_t size);

/* Adds a harmonic distance restraint (form 3, group 1) of mean d0 and
 * standard deviation 0.1 between atoms i and j (1-based) of `model`; the
 * addition is checked to succeed. */
void harness_add_distance(void *model, int i, int j, float d0);
/* The model of tests/data/pdb/pdb.tripeptide (its atom count checked to be
 * `atoms`) with a harmonic distance restraint of mean 1.6 between each pair
 * of consecutive atoms: a chain the optimizers can satisfy. */
void *harness_restrained_chain(void *libs, void *io, int atoms);
/* The distance between atoms i and j (1-based) of a model. */
float harness_distance(const trv_model *model, int i, int j);

/* Prints "N passed, N failed", removes the temporary directory and returns
 * the program's exit status: 0 when every check passed and at least one
 * ran, 1 otherwise. */
int harness_finish(void);

#endif
