/* Sequence databases through the C interface: reading PIR and FASTA text
 * into memory, the chain fetch and the window readers of a database held in
 * memory, closing, refused format words, the summary in the log, and the
 * binary form: conversion, reading it back window by window, and writing
 * it out as text. */
#include "harness.h"

#include <glib.h>

#include <string.h>

/* Set once in main and shared by every test, including the residue type lookups. */
static void *libs;

/* The chains hold 9 (ACDEFG and HIK, joined across lines), 5 and 3 residues. That gives 17
   residues and a longest chain of 9, which the log checks expect. */
static const char pir_text[] =
    ">P1;first\nsequence:first:::::::-1.00:-1.00\nACDEFG\nHIK*\n"
    ">P1;second\nstructureX:1abc:1:A:5:A:name:source:2.50:0.19\nLMNPQ*\n"
    ">P1;third\nsequence:third::::::::\nRST*\n";

static void check_string(char *actual, const char *expected, const char *text)
{
  /* Each getter's result is freed here, so the test owns the returned string. */
  harness_check_str(actual, expected, __FILE__, __LINE__, text);
  g_free(actual);
}

/* The error record holds class `error_class`; it is cleared. */
static void expect_error_class(int error_class, const char *text)
{
  GError *err = trv_error_get();
  harness_check(err != NULL && err->code == error_class, __FILE__, __LINE__, text);
  /* The GError it was handed is freed, then the record is cleared, so the next call starts with no
     error. */
  if (err) g_error_free(err);
  trv_error_clear();
}

static void text_database_in_memory(void)
{
  char *file = harness_write_temp("db.pir", pir_text, strlen(pir_text));
  void *db = trv_sequence_db_new(NULL);
  const int limits[2] = {0, 1000};
  int ierr = -1;
  harness_log_clear();
  /* The lower-case "pir" is accepted, and limits 0..1000 keep all three chains. */
  trv_sequence_db_read(db, libs, "all", file, "pir", 0, limits, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK(harness_log_contains("Number of sequences       :            3"));
  HARNESS_CHECK(harness_log_contains("Length of longest sequence:            9"));

  const trv_sequence_db *rec = (const trv_sequence_db *)db;
  HARNESS_CHECK_INT(rec->nchains, 3);
  HARNESS_CHECK_INT(rec->nresidues, 17);
  /* A database read from text is held in memory: it has no hdf, and its window already exists. */
  HARNESS_CHECK(rec->hdf == NULL);
  HARNESS_CHECK(rec->window != NULL);

  void *window = trv_sequence_db_window_new(db);
  /* For an in-memory database, window_new hands back the database's own window. */
  HARNESS_CHECK(window == rec->window);
  for (int chain = 0; chain < 3; ++chain) {
    /* The return value is the chain's slot in the window. In memory every chain is held, so chain
       k is at k. */
    HARNESS_CHECK_INT(trv_sequence_db_chain_get(chain, db, window, 1, &ierr), chain);
    HARNESS_CHECK_INT(ierr, 0);
  }
  check_string(trv_sequence_db_code_get(window, 1), "second", "code of the second chain");
  check_string(trv_sequence_db_prottyp_get(window, 1), "X", "protein type of the second chain");
  check_string(trv_sequence_db_prottyp_get(window, 2), "S", "protein type of the third chain");
  /* Residue 0 of the third chain is R, residue 2 is T. */
  HARNESS_CHECK_INT(trv_sequence_db_restype_get(window, 2, 0), trv_residue_type_from_code("R", libs));
  HARNESS_CHECK_INT(trv_sequence_db_restype_get(window, 2, 2), trv_residue_type_from_code("T", libs));
  /* Nseqdb holds each chain's length; the first chain has 9. */
  HARNESS_CHECK_INT(trv_int1_get(&rec->nseqdb, 0), 9);
  trv_sequence_db_window_free(window, db);
  /* Freeing the database's own window leaves rec->window pointing at it. */
  HARNESS_CHECK(rec->window == window); /* the database's own window stays */

  trv_sequence_db_close(db, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK_INT(rec->nchains, 0);
  HARNESS_CHECK(rec->window == NULL);
  /* Close drops the chains and the window but keeps nseqdb; the third chain still has length 3. */
  HARNESS_CHECK_INT(trv_int1_get(&rec->nseqdb, 2), 3); /* lengths stay */
  trv_sequence_db_free(db);
  g_free(file);
}

static void refused_reads(void)
{
  /* 6 is the length of ">a\nAC\n". */
  char *file = harness_write_temp("db.fasta", ">a\nAC\n", 6);
  void *db = trv_sequence_db_new(NULL);
  const int limits[2] = {0, 1000};
  int ierr = 0;
  trv_sequence_db_read(db, libs, "all", file, "GenBank", 0, limits, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 662);

  /* A NULL format is refused as well, with its own error code. */
  trv_sequence_db_read(db, libs, "all", file, NULL, 0, limits, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 663);

  trv_sequence_db_read(db, libs, NULL, file, "FASTA", 1, limits, &ierr);
  HARNESS_CHECK_INT(ierr, 1); /* a null chain list names the file "" */
  expect_error_class(TRV_IO_ERROR, "a chain-list file that cannot be opened");

  /* After the three refusals, the same object still reads the file: one chain. */
  trv_sequence_db_read(db, libs, "all", file, "FASTA", 1, limits, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK_INT(((const trv_sequence_db *)db)->nchains, 1);
  trv_sequence_db_free(db);
  g_free(file);
}

static void binary_database_through_c(void)
{
  /* The chains have 5, 8 and 3 residues. Limits {4, 100} drop "three", so 2 remain. */
  static const char fasta[] = ">one\nACDEF\n>two\nGHIKLMNP\n>three\nQRS\n";
  char *file = harness_write_temp("db.fa", fasta, strlen(fasta));
  char *binary = harness_temp_path("db.h5");
  void *db = trv_sequence_db_new(NULL);
  const trv_sequence_db *rec = (const trv_sequence_db *)db;
  const int limits[2] = {4, 100};
  int ierr = -1;

  trv_sequence_db_convert(db, libs, "all", file, "FASTA", binary, 0, limits, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  /* Convert only writes the binary file; the object is left without chains. */
  HARNESS_CHECK_INT(rec->nchains, 0);
  HARNESS_CHECK(harness_log_contains("Filtered number of sequences       :         2"));

  trv_sequence_db_read(db, libs, "all", binary, "BINARY", 0, limits, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK_INT(rec->nchains, 2);
  /* A binary read keeps the chains in the file: hdf is set and there is no window until one is
     asked for. */
  HARNESS_CHECK(rec->window == NULL && rec->hdf != NULL);
  void *window = trv_sequence_db_window_new(db);
  /* With a window of 1, chain 1 lands in slot 0, so the getters use index 0. Residue 7 of GHIKLMNP
     is P. */
  HARNESS_CHECK_INT(trv_sequence_db_chain_get(1, db, window, 1, &ierr), 0);
  check_string(trv_sequence_db_code_get(window, 0), "two", "code of the second chain");
  HARNESS_CHECK_INT(trv_sequence_db_restype_get(window, 0, 7), trv_residue_type_from_code("P", libs));
  /* With a window of 5, chain 0 and chain 1 sit in slots 0 and 1. */
  HARNESS_CHECK_INT(trv_sequence_db_chain_get(0, db, window, 5, &ierr), 0);
  HARNESS_CHECK_INT(trv_sequence_db_chain_get(1, db, window, 5, &ierr), 1);
  trv_sequence_db_window_free(window, db);

  char *pir = harness_temp_path("out.pir");
  char *list = harness_temp_path("out.list");
  trv_sequence_db_write(db, libs, list, pir, "PIR", 1, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  char *codes = harness_read_file(list);
  /* Only the two chains kept by the length limits are written. */
  HARNESS_CHECK_STR(codes, "one\ntwo\n");
  g_free(codes);
  char *text = harness_read_file(pir);
  HARNESS_CHECK_INT(harness_count_records(text, ">P1;"), 2);
  g_free(text);

  /* Writing in BINARY form is refused as not implemented. */
  trv_sequence_db_write(db, libs, NULL, binary, "BINARY", 1, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_NOT_IMPLEMENTED_ERROR, 411);

  trv_sequence_db_close(db, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK(rec->hdf == NULL);
  /* Closing releases hdf, but the lengths stay; chain 1 still has 8 residues. */
  HARNESS_CHECK_INT(trv_int1_get(&rec->nseqdb, 1), 8);
  trv_sequence_db_free(db);
  g_free(list);
  g_free(pir);
  g_free(binary);
  g_free(file);
}

static void clustering_through_c(void)
{
  char *planted = harness_data_path("seqdb/planted_families.pir");
  /* The matrix file is found under the directory named by the ROZOVEDAVO10v6 environment variable. */
  char *matrix = g_build_filename(g_getenv("ROZOVEDAVO10v6"), "trvlib", "blosum62.sim.mat", NULL);
  char *groups = harness_temp_path("groups");
  char *reps = harness_temp_path("reps");
  void *db = trv_sequence_db_new(NULL);
  const int limits[2] = {0, 100000};
  const int gaps[2] = {-11, -1};
  int ierr = -1;
  trv_sequence_db_read(db, libs, "all", planted, "PIR", 0, limits, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  trv_sequence_db_filter(db, libs, gaps, 0.0f, matrix, 70, 30, groups, reps, 5, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  char *group_text = harness_read_file(groups);
  char *rep_text = harness_read_file(reps);
  HARNESS_CHECK(group_text != NULL && rep_text != NULL);
  if (group_text && rep_text) {
    /* As many groups as representatives, every chain in one of them. */
    int lines = 0, reps_lines = 0, words = 0;
    /* This counts the newline-ended lines of each file. Words count the non-empty tokens of the
       groups file other than ":". */
    for (const char *c = group_text; *c; ++c) lines += *c == '\n';
    for (const char *c = rep_text; *c; ++c) reps_lines += *c == '\n';
    gchar **split = g_strsplit_set(group_text, " \n", -1);
    for (gchar **w = split; *w; ++w) words += **w != '\0' && strcmp(*w, ":") != 0;
    g_strfreev(split);
    HARNESS_CHECK_INT(lines, reps_lines);
    /* Subtracting one word per line leaves the chain words, 25 in all. */
    HARNESS_CHECK_INT(words - lines, 25);
  }
  g_free(group_text);
  g_free(rep_text);

  /* An absent matrix file fails with ierr 1; the error is cleared without checking its class. */
  trv_sequence_db_filter(db, libs, gaps, 0.0f, "absent.mat", 70, 30, groups, reps, 5, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  trv_error_clear();
  trv_sequence_db_free(db);
  g_free(reps);
  g_free(groups);
  g_free(matrix);
  g_free(planted);
}

/* The search through the C interface, on the planted families in memory
 * and in binary form: the report, the groups of the top chains read into
 * the alignment, and failures reported through ierr (the window made for
 * the search is freed either way). */
static void search_through_c(void)
{
  char *planted = harness_data_path("seqdb/planted_families.pir");
  char *matrix = g_build_filename(g_getenv("ROZOVEDAVO10v6"), "trvlib", "blosum62.sim.mat", NULL);
  char *groups = harness_temp_path("search.grp");
  char *reps = harness_temp_path("search.rep");
  char *binary = harness_temp_path("search.h5");
  static const char target_text[] =
      ">P1;target\nsequence:target:::::::-1.00:-1.00\n"
      "PTGARYVQHIAGLSVGMEANMDFVLGFAGDHDPLPTVFTPCADDIIAKGGVWQFTILEKQ\n"
      "IMDSIGASVHWIESAAFTILISLYCQKPVMILCVWMQAAAWRDSLAEGLYYGKGHASLPV*\n";
  char *target = harness_write_temp("target.pir", target_text, strlen(target_text));
  void *db = trv_sequence_db_new(NULL);
  void *io = trv_io_data_new();
  const int limits[2] = {0, 100000};
  const int gaps[2] = {-11, -1};
  const float gap_penalties[2] = {-11.0f, -1.0f};
  const float cutoffs[2] = {1.0f, 3.0f};
  int ierr = -1, eof = 0;
  trv_sequence_db_read(db, libs, "all", planted, "PIR", 0, limits, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  trv_sequence_db_filter(db, libs, gaps, 0.0f, matrix, 70, 30, groups, reps, 5, &ierr);
  HARNESS_CHECK_INT(ierr, 0);

  /* Pass 0 searches the database in memory, and pass 1 searches the binary copy made at the end of
     pass 0. The groups file written by the filter serves both passes. */
  for (int pass = 0; pass < 2; ++pass) {
    void *aln = trv_alignment_new(NULL);
    trv_file *fh = trv_file_open(target, "r");
    /* A fresh alignment holding only the target is read on each pass, because the search adds
       chains to it (nseq >= 2). */
    trv_alignment_read(aln, io, libs, "target", 6, 1, NULL, 0, 0, fh, 0, "PIR", &eof, 0, &ierr);
    HARNESS_CHECK_INT(ierr, 0);
    trv_file_close(fh, &ierr);
    harness_log_clear();
    trv_sequence_db_search(db, aln, io, libs, 0, 25, 100, 0, gap_penalties, cutoffs, matrix, -1.0f, 1.0f, 0, groups,
                           "", "", "", planted, 1, 1, 5, &ierr);
    HARNESS_CHECK_INT(ierr, 0);
    HARNESS_CHECK(harness_log_contains("RELATED_SEQUENCES"));
    HARNESS_CHECK(harness_log_count(370) >= 1);
    const trv_alignment *rec = (const trv_alignment *)aln;
    HARNESS_CHECK(rec->nseq >= 2);

    /* A missing groups file fails once a chain qualifies. */
    trv_sequence_db_search(db, aln, io, libs, 0, 25, 100, 0, gap_penalties, cutoffs, matrix, -1.0f, 1.0f, 0,
                           "absent.grp", "", "", "", planted, 1, 1, 5, &ierr);
    HARNESS_CHECK_INT(ierr, 1);
    trv_error_clear();
    trv_alignment_free(aln);

    /* The second pass searches the binary copy. */
    if (pass == 0) {
      /* The read replaces the in-memory chains with the binary file, so pass 1 runs on rec->hdf. */
      trv_sequence_db_convert(db, libs, "all", planted, "PIR", binary, 0, limits, &ierr);
      HARNESS_CHECK_INT(ierr, 0);
      trv_sequence_db_read(db, libs, "all", binary, "BINARY", 0, limits, &ierr);
      HARNESS_CHECK_INT(ierr, 0);
    }
  }

  /* A window size below 1 on a binary database. */
  void *aln = trv_alignment_new(NULL);
  trv_file *fh = trv_file_open(target, "r");
  trv_alignment_read(aln, io, libs, "target", 6, 1, NULL, 0, 0, fh, 0, "PIR", &eof, 0, &ierr);
  trv_file_close(fh, &ierr);
  /* The same search as before, except that the last argument is 0 instead of 5. */
  trv_sequence_db_search(db, aln, io, libs, 0, 25, 100, 0, gap_penalties, cutoffs, matrix, -1.0f, 1.0f, 0, groups, "",
                         "", "", planted, 1, 1, 0, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 951);
  trv_alignment_free(aln);

  trv_io_data_free(io);
  trv_sequence_db_free(db);
  g_free(target);
  g_free(binary);
  g_free(reps);
  g_free(groups);
  g_free(matrix);
  g_free(planted);
}

int main(void)
{
  /* The tests run in this order on the one shared libs. */
  harness_start();
  libs = harness_libraries();
  text_database_in_memory();
  refused_reads();
  binary_database_through_c();
  clustering_through_c();
  search_through_c();
  return harness_finish();
}
