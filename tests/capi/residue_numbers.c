/* Residue numbers and chain names through the C interface: taking the
 * numbers of a template model (trv_model_res_num_from, no alignment
 * positions) and renaming chains with consecutive numbers
 * (trv_model_rename_segments). */
#include "harness.h"

#include <glib.h>

#include <limits.h>
#include <string.h>

static void *libs;
static void *io;

/* A model of two chains of CA atoms: chain A residues numbered from 1,
 * chain B from 1; residue 2 of chain A has insertion code "A". */
static void *two_chain_model(int length_a, int length_b)
{
  GString *pdb = g_string_new(NULL);
  int atom = 0;
  for (int c = 0; c < 2; ++c) {
    const int length = c == 0 ? length_a : length_b;
    for (int k = 1; k <= length; ++k) {
      ++atom;
      g_string_append_printf(pdb, "ATOM  %5d  CA  ALA %c%4d%c   %8.3f%8.3f%8.3f  1.00 20.00           C\n", atom,
                             c == 0 ? 'A' : 'B', k, c == 0 && k == 2 ? 'A' : ' ', 3.8 * atom, 0.0, 0.0);
    }
    g_string_append(pdb, "TER\n");
  }
  g_string_append(pdb, "END\n");
  char *path = harness_write_temp("chains.pdb", pdb->str, pdb->len);
  g_string_free(pdb, TRUE);
  void *model = harness_read_model(libs, io, path);
  g_free(path);
  return model;
}

static trv_model *as_model(void *handle) { return (trv_model *)handle; }
static int resnum(void *model, int r) { return trv_int1_get(&as_model(model)->cd.resnum, r); }
static char inscode(void *model, int r)
{
  char code[4];
  harness_text_at(&as_model(model)->cd.inscode, r, code, sizeof code);
  return code[0] ? code[0] : ' ';
}
static char *segid(void *model, int chain) { return trv_sequence_segid_get(&as_model(model)->seq, chain); }

static void expect_segid(void *model, int chain, const char *expected)
{
  char *id = segid(model, chain);
  HARNESS_CHECK_STR(id, expected);
  g_free(id);
}

/* ---- Renaming --------------------------------------------------------------------------- */

static void renaming_numbers_each_chain(void)
{
  void *model = two_chain_model(150, 3);
  const int starts[] = {1, -999};
  int ierr = -1;
  trv_model_rename_segments(model, "X", 1, 1, starts, 2, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK_INT(harness_log_count(615), 1);
  expect_segid(model, 0, "X");
  expect_segid(model, 1, "");
  HARNESS_CHECK_INT(resnum(model, 0), 1);
  HARNESS_CHECK_INT(resnum(model, 149), 150);
  HARNESS_CHECK_INT(resnum(model, 150), 151);
  HARNESS_CHECK_INT(resnum(model, 152), 153);
  /* Insertion codes are cleared, also where the numbers stay. */
  HARNESS_CHECK(inscode(model, 1) == ' ');
  harness_log_clear();

  /* Extra identifiers (616) and identifiers of more than 20 characters. */
  const char ids[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ" "second                    " "third                     ";
  const int late[] = {-5};
  trv_model_rename_segments(model, ids, 26, 3, late, 1, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK_INT(harness_log_count(616), 1);
  HARNESS_CHECK_INT(harness_log_count(615), 0);
  expect_segid(model, 0, "ABCDEFGHIJKLMNOPQRST");
  expect_segid(model, 1, "second");
  HARNESS_CHECK_INT(resnum(model, 0), -5);
  HARNESS_CHECK_INT(resnum(model, 149), 144);
  HARNESS_CHECK_INT(resnum(model, 150), 151);
  HARNESS_EXPECT_NO_ERROR();
  harness_log_clear();
  trv_model_free(model);
}

static void renaming_refuses_what_it_cannot_number(void)
{
  void *model = two_chain_model(2, 2);
  /* The last number of chain B would pass the 32-bit limit. */
  const int starts[] = {1, INT_MAX};
  int ierr = 0;
  trv_model_rename_segments(model, "PQ", 1, 2, starts, 2, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 915);
  expect_segid(model, 0, "A");
  HARNESS_CHECK_INT(resnum(model, 0), 1);
  HARNESS_CHECK(inscode(model, 1) == 'A');
  /* One residue fits exactly. */
  const int last[] = {INT_MAX - 1, -999};
  trv_model_rename_segments(model, "PQ", 1, 2, last, 2, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK_INT(resnum(model, 1), INT_MAX);

  void *empty = trv_model_new(NULL);
  trv_model_rename_segments(empty, "PQ", 1, 2, last, 2, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 582);
  trv_model_free(empty);
  trv_model_free(model);
}

/* ---- Numbers from a template -------------------------------------------------------------- */

static void numbers_come_from_the_template(void)
{
  void *model = two_chain_model(4, 2);
  void *template_model = two_chain_model(3, 2);
  const int starts[] = {101, 201};
  int ierr = -1;
  trv_model_rename_segments(template_model, "HL", 1, 2, starts, 2, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  void *aln = trv_alignment_new(NULL);
  void *empty = trv_model_new(NULL);

  /* An empty model or template: 582, nothing changes. */
  void *pairs[2][2] = {{empty, template_model}, {model, empty}};
  for (int k = 0; k < 2; ++k) {
    trv_model_res_num_from(pairs[k][0], pairs[k][1], aln, libs, &ierr);
    HARNESS_CHECK_INT(ierr, 1);
    HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 582);
  }
  HARNESS_CHECK_INT(resnum(model, 0), 1);
  HARNESS_CHECK(inscode(model, 1) == 'A');

  /* Residue by residue: the five template residues number model residues
   * 1-5 (the template's chain B starts at its residue 4); residue 6 keeps
   * its number. The atom lists differ in length (245). */
  harness_log_clear();
  trv_model_res_num_from(model, template_model, aln, libs, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK_INT(harness_log_count(245), 1);
  const int expected[] = {101, 102, 103, 201, 202, 2};
  for (int r = 0; r < 6; ++r) HARNESS_CHECK_INT(resnum(model, r), expected[r]);
  HARNESS_CHECK(inscode(model, 1) == ' ');
  expect_segid(model, 0, "L");
  expect_segid(model, 1, "L");
  /* The template is as it was. */
  for (int r = 0; r < 5; ++r) HARNESS_CHECK_INT(resnum(template_model, r), expected[r]);
  expect_segid(template_model, 0, "H");
  HARNESS_EXPECT_NO_ERROR();

  trv_model_free(empty);
  trv_alignment_free(aln);
  trv_model_free(template_model);
  trv_model_free(model);
}

int main(void)
{
  harness_start();
  libs = harness_libraries();
  io = trv_io_data_new();

  renaming_numbers_each_chain();
  renaming_refuses_what_it_cannot_number();
  numbers_come_from_the_template();
  HARNESS_EXPECT_NO_ERROR();

  trv_io_data_free(io);
  trv_libraries_free(libs);
  return harness_finish();
}
