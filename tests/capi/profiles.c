/* Profiles through the C interface: the code and protein type of a row,
 * profiles to and from alignments, and profile files in the text form (on
 * the caller's file) and the HDF5 form (on a name). */
#include "harness.h"

#include <stdio.h>
#include <string.h>

static void *libs;

static void check_code(void *prof, int row, const char *expected)
{
  char *code = trv_profile_code_get(prof, row);
  HARNESS_CHECK_STR(code, expected);
  g_free(code);
}

static void check_prottyp(void *prof, int row, const char *expected)
{
  char *type = trv_profile_prottyp_get(prof, row);
  HARNESS_CHECK_STR(type, expected);
  g_free(type);
}

/* Codes: 40 characters fit, 41 are refused (412) and change nothing. */
static void test_code_limits(void)
{
  void *aln = trv_alignment_new(NULL);
  void *prof = trv_profile_new(NULL);
  int ierr = -1;
  trv_alignment_append_sequence(aln, "ACDE", 0, libs, &ierr);
  trv_alignment_append_sequence(aln, "AC-E", 0, libs, &ierr);
  trv_profile_from_aln(prof, aln, libs, &ierr);
  HARNESS_CHECK_INT(ierr, 0);

  const char *forty = "abcdefghijabcdefghijabcdefghijabcdefghij";
  char padded[64];
  snprintf(padded, sizeof padded, "%s   ", forty);
  trv_profile_code_set(prof, 1, padded, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  check_code(prof, 1, forty);

  snprintf(padded, sizeof padded, "%sk  ", forty);
  trv_profile_code_set(prof, 1, padded, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 412);
  HARNESS_CHECK(harness_log_contains("trv_pro"));
  check_code(prof, 1, forty);

  trv_profile_code_set(prof, 0, "query", &ierr);
  check_code(prof, 0, "query");
  check_prottyp(prof, 0, "S");
  trv_profile_prottyp_set(prof, 0, "X");
  check_prottyp(prof, 0, "X");

  trv_profile_free(prof);
  trv_alignment_free(aln);
}

/* Alignment -> profile -> text file -> profile -> binary file -> profile
 * -> alignment keeps codes and residues. */
static void test_files_and_alignments(void)
{
  void *aln = trv_alignment_new(NULL);
  void *prof = trv_profile_new(NULL);
  int ierr = -1;
  trv_alignment_append_sequence(aln, "ACDEF", 0, libs, &ierr);
  trv_alignment_append_sequence(aln, "-CD-F", 0, libs, &ierr);
  trv_profile_from_aln(prof, aln, libs, &ierr);
  trv_profile_code_set(prof, 0, "first", &ierr);
  trv_profile_code_set(prof, 1, "second", &ierr);

  char *text = harness_temp_path("p.prf");
  trv_file *fh = trv_file_open(text, "w");
  trv_profile_write_text(prof, libs, fh, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  trv_file_close(fh, &ierr);
  char *content = harness_read_file(text);
  HARNESS_CHECK(content && strstr(content, "# Number of sequences:      2\n") != NULL);
  HARNESS_CHECK(content && strstr(content, "    2 second") != NULL);
  g_free(content);

  void *from_text = trv_profile_new(NULL);
  fh = trv_file_open(text, "r");
  trv_profile_read_text(from_text, libs, fh, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  trv_file_close(fh, &ierr);
  check_code(from_text, 1, "second");

  char *bin = harness_temp_path("p.h5");
  trv_profile_write_binary(from_text, libs, bin, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  void *from_bin = trv_profile_new(NULL);
  trv_profile_read_binary(from_bin, libs, bin, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  check_code(from_bin, 0, "first");

  void *back = trv_alignment_new(NULL);
  trv_profile_to_aln(from_bin, back, libs);
  const trv_alignment *a = (const trv_alignment *)back;
  HARNESS_CHECK_INT(a->nseq, 2);
  HARNESS_CHECK_INT(a->naln, 5);

  /* A text file that is not a profile: the read fails. */
  char *bad = harness_write_temp("bad.prf", "# Number of sequences:     2\n", 29);
  fh = trv_file_open(bad, "r");
  trv_profile_read_text(from_text, libs, fh, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_EOF_ERROR, 261);
  trv_file_close(fh, &ierr);

  /* No entries: 587. */
  void *empty = trv_alignment_new(NULL);
  trv_profile_from_aln(from_text, empty, libs, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 587);
  check_code(from_text, 1, "second");

  g_free(bad);
  g_free(bin);
  g_free(text);
  trv_alignment_free(empty);
  trv_alignment_free(back);
  trv_profile_free(from_bin);
  trv_profile_free(from_text);
  trv_profile_free(prof);
  trv_alignment_free(aln);
}

/* A PSSM database made from a one-profile list and read back; a scan
 * stores its settings in the query also when it then fails. */
static void test_pssmdb_and_scan(void)
{
  void *aln = trv_alignment_new(NULL);
  void *prof = trv_profile_new(NULL);
  int ierr = -1;
  trv_alignment_append_sequence(aln, "ACDEFGHIKLMNPQRSTVWY", 0, libs, &ierr);
  trv_profile_from_aln(prof, aln, libs, &ierr);
  char *prf = harness_temp_path("one.prf");
  trv_file *fh = trv_file_open(prf, "w");
  trv_profile_write_text(prof, libs, fh, &ierr);
  trv_file_close(fh, &ierr);
  char list_text[700];
  snprintf(list_text, sizeof list_text, "%s\n", prf);
  char *list = harness_write_temp("list", list_text, strlen(list_text));
  char *db_path = harness_temp_path("db.txt");
  const char *matrix = "${LIB}/blosum62.sim.mat";
  trv_pssmdb_make(libs, list, "text", matrix, 0.0f, 0.3f, db_path, "HH1", &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  void *db = trv_pssmdbobj_new(NULL);
  trv_pssmdbobj_read(db, db_path, "TEXT", &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  trv_pssmdbobj_read(db, db_path, "binary", &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 851);

  /* An unknown score type fails after the settings were stored. */
  const float gaps[2] = {-11.0f, -2.0f};
  trv_profile_scan(prof, db, libs, list, -1.5f, "text", matrix, gaps, 0.3f, 0.01f, "hit", 0, 0, 0, "", "HH1", 0, "",
                   0.0f, "NOPE", &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 662);
  char *out = harness_temp_path("settings.prf");
  fh = trv_file_open(out, "w");
  trv_profile_write_text(prof, libs, fh, &ierr);
  trv_file_close(fh, &ierr);
  char *content = harness_read_file(out);
  HARNESS_CHECK(content && strstr(content, "# GAP_PENALTIES_1D   :    -11.0    -2.0\n") != NULL);
  HARNESS_CHECK(content && strstr(content, "# MATRIX_OFFSET      :   -1.5\n") != NULL);
  HARNESS_CHECK(content && strstr(content, "blosum62.sim.mat\n") != NULL);
  g_free(content);
  g_free(out);
  g_free(db_path);
  g_free(list);
  g_free(prf);
  trv_pssmdbobj_free(db);
  trv_profile_free(prof);
  trv_alignment_free(aln);
}

/* The profile text of `prof` written to a temporary file (g_free). */
static char *profile_text(void *prof)
{
  char *out = harness_temp_path("build.prf");
  int ierr = -1;
  trv_file *fh = trv_file_open(out, "w");
  trv_profile_write_text(prof, libs, fh, &ierr);
  trv_file_close(fh, &ierr);
  char *content = harness_read_file(out);
  g_free(out);
  return content;
}

/* trv_profile_build stores its four settings before the command runs, also
 * when the command then stops at once (no chains) or fails (more than one
 * iteration without statistics); a later call replaces the matrix name. */
static void test_build(void)
{
  void *aln = trv_alignment_new(NULL);
  void *prof = trv_profile_new(NULL);
  void *db = trv_sequence_db_new(NULL);
  int ierr = -1;
  trv_alignment_append_sequence(aln, "MKTAYIAKQRQISFVKSHFSRQLEERLGLIEVQ", 0, libs, &ierr);
  trv_profile_from_aln(prof, aln, libs, &ierr);
  const float gaps[2] = {-11.0f, -5.0f};
  const char *matrix = "${LIB}/blosum62.sim.mat";

  harness_log_clear();
  trv_profile_build(prof, db, libs, gaps, -9.0f, matrix, 3, 0.001f, -3.9999f, 0, 0, "", 0, 1, "HH1", 0, "", 10, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK_INT(harness_log_count(504), 1);
  char *content = profile_text(prof);
  HARNESS_CHECK(content && strstr(content, "# N_PROF_ITERATIONS  :      3\n") != NULL);
  HARNESS_CHECK(content && strstr(content, "# GAP_PENALTIES_1D   :    -11.0    -5.0\n") != NULL);
  HARNESS_CHECK(content && strstr(content, "# MATRIX_OFFSET      :   -9.0\n") != NULL);
  HARNESS_CHECK(content && strstr(content, "blosum62.sim.mat\n") != NULL);
  HARNESS_CHECK(content && strstr(content, "# Number of sequences:      1\n") != NULL);
  g_free(content);

  static const char chains[] = ">P1;a\nsequence:a:::::::-1.00:-1.00\nMKTAYIAKQRQISFVKSHFSRQ*\n"
                               ">P1;b\nsequence:b:::::::-1.00:-1.00\nKQRQISFVKSHFSRQLEERLGLIEVQ*\n";
  char *pir = harness_write_temp("chains.pir", chains, strlen(chains));
  const int limits[2] = {0, 1000};
  trv_sequence_db_read(db, libs, "all", pir, "PIR", 0, limits, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  trv_profile_build(prof, db, libs, gaps, -8.0f, "${LIB}/../trvlib/blosum62.sim.mat", 2, 0.001f, -3.9999f, 0, 0, "", 0, 0, "HH1", 0, "", 10,
                    &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 666);
  content = profile_text(prof);
  HARNESS_CHECK(content && strstr(content, "# N_PROF_ITERATIONS  :      2\n") != NULL);
  HARNESS_CHECK(content && strstr(content, "# MATRIX_OFFSET      :   -8.0\n") != NULL);
  HARNESS_CHECK(content && strstr(content, "/../trvlib/blosum62.sim.mat\n") != NULL);
  g_free(content);

  /* One iteration without statistics appends both chains. */
  trv_profile_build(prof, db, libs, gaps, -9.0f, matrix, 1, 0.001f, -3.9999f, 0, 0, "", 0, 0, "HH1", 0, "", 10, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  content = profile_text(prof);
  HARNESS_CHECK(content && strstr(content, "# Number of sequences:      3\n") != NULL);
  g_free(content);

  g_free(pir);
  trv_sequence_db_free(db);
  trv_profile_free(prof);
  trv_alignment_free(aln);
}

int main(void)
{
  harness_start();
  libs = harness_libraries();
  test_code_limits();
  test_files_and_alignments();
  test_pssmdb_and_scan();
  test_build();
  return harness_finish();
}
