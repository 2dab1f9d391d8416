/* Profiles through the C interface: the code and protein type of a row,
 * profiles to and from alignments, and profile files in the text form (on
 * the caller's file) and the HDF5 form (on a name). */
#include "harness.h"

#include <stdio.h>
#include <string.h>

static void *libs;

static void check_code(void *prof, int row, const char *expected)
{
  /* Asks for the code of row `row` as a new string, compares it with `expected` and frees it with
     g_free, so no caller holds the string afterwards. */
  char *code = trv_profile_code_get(prof, row);
  HARNESS_CHECK_STR(code, expected);
  g_free(code);
}

static void check_prottyp(void *prof, int row, const char *expected)
{
  /* Does the same for the protein type of the row, which is also handed out as a new string to be
     freed by the caller. */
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
  /* Two entries of four columns, the second with one gap, so the profile built from them below has
     rows 0 and 1; ierr starts at -1 so the check after the build shows that the calls set it. */
  trv_alignment_append_sequence(aln, "ACDE", 0, libs, &ierr);
  trv_alignment_append_sequence(aln, "AC-E", 0, libs, &ierr);
  trv_profile_from_aln(prof, aln, libs, &ierr);
  HARNESS_CHECK_INT(ierr, 0);

  const char *forty = "abcdefghijabcdefghijabcdefghijabcdefghij";
  char padded[64];
  /* The 40 characters plus three trailing blanks are accepted and read back as the 40 alone, so
     trailing blanks do not count toward the limit. */
  snprintf(padded, sizeof padded, "%s   ", forty);
  trv_profile_code_set(prof, 1, padded, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  check_code(prof, 1, forty);

  /* An added 'k' makes 41 characters before the blanks, which is refused with 412 while the stored
     code stays at the earlier 40. */
  snprintf(padded, sizeof padded, "%sk  ", forty);
  trv_profile_code_set(prof, 1, padded, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 412);
  /* The refusal must also leave a log message that contains this text. */
  HARNESS_CHECK(harness_log_contains("trv_pro"));
  check_code(prof, 1, forty);

  trv_profile_code_set(prof, 0, "query", &ierr);
  check_code(prof, 0, "query");
  /* Right after trv_profile_from_aln the protein type of row 0 reads as "S";
     trv_profile_prottyp_set takes no ierr, so only the read-back shows that it took effect. */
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
  /* Five columns, the second entry with gaps at columns 1 and 4; the codes set below are what the
     round trip is checked by. */
  trv_alignment_append_sequence(aln, "ACDEF", 0, libs, &ierr);
  trv_alignment_append_sequence(aln, "-CD-F", 0, libs, &ierr);
  trv_profile_from_aln(prof, aln, libs, &ierr);
  trv_profile_code_set(prof, 0, "first", &ierr);
  trv_profile_code_set(prof, 1, "second", &ierr);

  char *text = harness_temp_path("p.prf");
  trv_file *fh = trv_file_open(text, "w");
  /* The text form goes through a trv_file handle that the caller opens and closes, and the file's
     content is read only after the close. */
  trv_profile_write_text(prof, libs, fh, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  trv_file_close(fh, &ierr);
  char *content = harness_read_file(text);
  /* The exact spacing of the header is checked, so any change to the text layout breaks these
     checks. */
  HARNESS_CHECK(content && strstr(content, "# Number of sequences:      2\n") != NULL);
  /* The row with index 1 appears numbered 2 in front of its code. */
  HARNESS_CHECK(content && strstr(content, "    2 second") != NULL);
  g_free(content);

  void *from_text = trv_profile_new(NULL);
  fh = trv_file_open(text, "r");
  trv_profile_read_text(from_text, libs, fh, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  trv_file_close(fh, &ierr);
  check_code(from_text, 1, "second");

  char *bin = harness_temp_path("p.h5");
  /* Unlike the text form, the binary form takes a file name and opens the file itself. */
  trv_profile_write_binary(from_text, libs, bin, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  void *from_bin = trv_profile_new(NULL);
  trv_profile_read_binary(from_bin, libs, bin, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  check_code(from_bin, 0, "first");

  void *back = trv_alignment_new(NULL);
  /* trv_profile_to_aln has no ierr; the cast below reads the sizes straight from the alignment:
     both entries and all five columns come back. */
  trv_profile_to_aln(from_bin, back, libs);
  const trv_alignment *a = (const trv_alignment *)back;
  HARNESS_CHECK_INT(a->nseq, 2);
  HARNESS_CHECK_INT(a->naln, 5);

  /* A text file that is not a profile: the read fails. */
  char *bad = harness_write_temp("bad.prf", "# Number of sequences:     2\n", 29);
  /* The file holds only a header line of 29 bytes, so reading it as a profile runs into the end of
     the file and fails with 261. */
  fh = trv_file_open(bad, "r");
  trv_profile_read_text(from_text, libs, fh, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_EOF_ERROR, 261);
  trv_file_close(fh, &ierr);

  /* No entries: 587. */
  void *empty = trv_alignment_new(NULL);
  /* An alignment with no entries is refused with 587, and the profile keeps its earlier rows, as
     the code of row 1 shows. */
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
  /* One entry of 20 residues; its profile is written as text and its path becomes the single line
     of the list file. */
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
  /* Builds a database in the text form at db_path from the profiles named in the list; the matrix
     name is passed on as written, with ${LIB} in it. */
  trv_pssmdb_make(libs, list, "text", matrix, 0.0f, 0.3f, db_path, "HH1", &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  void *db = trv_pssmdbobj_new(NULL);
  /* The format name is accepted in upper case here although the database was made with "text". */
  trv_pssmdbobj_read(db, db_path, "TEXT", &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  /* Reading the same text file as the binary form fails with 851. */
  trv_pssmdbobj_read(db, db_path, "binary", &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 851);

  /* An unknown score type fails after the settings were stored. */
  const float gaps[2] = {-11.0f, -2.0f};
  /* The score type "NOPE" makes the scan fail with 662, yet the profile written afterwards carries
     the scan's gap penalties, matrix offset and matrix name. */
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
  /* Each call asks for the same temporary name, so a later call writes over the file of an earlier
     one; only the returned text, to be freed with g_free, stays with the caller. */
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

  /* The log is cleared so the count of message 504 below covers this build alone; the database has
     no chains yet, so the build stops at once and still answers ierr 0. */
  harness_log_clear();
  trv_profile_build(prof, db, libs, gaps, -9.0f, matrix, 3, 0.001f, -3.9999f, 0, 0, "", 0, 1, "HH1", 0, "", 10, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK_INT(harness_log_count(504), 1);
  char *content = profile_text(prof);
  /* The iteration count, the gaps, the offset and the matrix are in the profile although nothing
     was searched, and the profile still has its single sequence. */
  HARNESS_CHECK(content && strstr(content, "# N_PROF_ITERATIONS  :      3\n") != NULL);
  HARNESS_CHECK(content && strstr(content, "# GAP_PENALTIES_1D   :    -11.0    -5.0\n") != NULL);
  HARNESS_CHECK(content && strstr(content, "# MATRIX_OFFSET      :   -9.0\n") != NULL);
  HARNESS_CHECK(content && strstr(content, "blosum62.sim.mat\n") != NULL);
  HARNESS_CHECK(content && strstr(content, "# Number of sequences:      1\n") != NULL);
  g_free(content);

  /* Two chains named a and b, each a piece of the query sequence and each ending in '*', read into
     the database in the PIR format. */
  static const char chains[] = ">P1;a\nsequence:a:::::::-1.00:-1.00\nMKTAYIAKQRQISFVKSHFSRQ*\n"
                               ">P1;b\nsequence:b:::::::-1.00:-1.00\nKQRQISFVKSHFSRQLEERLGLIEVQ*\n";
  char *pir = harness_write_temp("chains.pir", chains, strlen(chains));
  const int limits[2] = {0, 1000};
  trv_sequence_db_read(db, libs, "all", pir, "PIR", 0, limits, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  /* Two iterations with this setting fail with 666, yet the new iteration count, offset and matrix
     path are stored, the path replacing the one from the first call. */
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

/* The accessors that take an index into the storage of an alignment, a
 * profile or a sequence-database window, at -1 and at the storage's size:
 * each refuses with 214 (*ierr 1 where there is one), gives NULL, 0 or
 * nothing, and the run goes on. Each call answers 1 for a refusal. */
typedef struct {
  /* The handles the wrappers below index into; io is used only by the two structure reads. */
  void *aln, *prof, *window, *io;
} index_records;

/* Frees whatever the accessor gave, since g_free does nothing with NULL, and answers 1 only when
   it gave NULL. */
static int refused_text(char *text)
{
  g_free(text);
  return text == NULL;
}
/* The wrappers start ierr at -1, so a call that leaves it unset counts as not refused. */
static int refused_flag(int ierr) { return ierr == 1; }

static int sequence_get(const index_records *r, int i) { return trv_alignment_sequence_get(r->aln, i) == NULL; }
static int structure_get(const index_records *r, int i) { return trv_alignment_structure_get(r->aln, i) == NULL; }
static int alnsequence_get(const index_records *r, int i) { return trv_alignment_alnsequence_get(r->aln, i) == NULL; }
static int comment_get(const index_records *r, int i) { return refused_text(trv_alignment_comment_get(r->aln, i)); }
/* The setter gives no result, so it answers 1 in every case and the refusal shows only as the 214
   message the loop expects; invalidate and the residue-type, gap and protein-type setters work the
   same way. */
static int comment_set(const index_records *r, int i)
{
  trv_alignment_comment_set(r->aln, i, "stored");
  return 1;
}
static int check_model(const index_records *r, int i)
{
  int ierr = -1;
  trv_alnsequence_check_model(r->aln, i, NULL, libs, &ierr);
  return refused_flag(ierr);
}
/* A refused call answers 0 here, the same value as an entry without a structure. */
static int has_structure(const index_records *r, int i) { return trv_alnsequence_has_structure(r->aln, i) == 0; }
static int invalidate(const index_records *r, int i)
{
  trv_alnstructure_invalidate(r->aln, i);
  return 1;
}
static int structure_read(const index_records *r, int i)
{
  int ierr = -1;
  trv_alnstructure_read(r->aln, i, r->io, libs, &ierr);
  return refused_flag(ierr);
}
static int structure_read_pdb(const index_records *r, int i)
{
  int ierr = -1;
  trv_alnstructure_read_pdb(NULL, r->aln, i, r->io, libs, &ierr);
  return refused_flag(ierr);
}
/* Entries of the residue-type and gap functions count from 1. */
static int type_set_entry(const index_records *r, int i)
{
  /* Shifting by one turns -1 into entry 0 and the entry count into one past the last entry, both
     outside 1..nseq. */
  trv_alnresidue_type_set(r->aln, 0, i + 1, 1, libs);
  return 1;
}
static int type_set_residue(const index_records *r, int i)
{
  trv_alnresidue_type_set(r->aln, i, 1, 1, libs);
  return 1;
}
static int add_gaps_entry(const index_records *r, int i)
{
  trv_alnresidue_add_gaps(r->aln, 0, i + 1, 1);
  return 1;
}
static int add_gaps_residue(const index_records *r, int i)
{
  trv_alnresidue_add_gaps(r->aln, i, 1, 1);
  return 1;
}
static int remove_gaps_residue(const index_records *r, int i)
{
  trv_alnresidue_remove_gaps(r->aln, i, 1, 1);
  return 1;
}
static int code_get(const index_records *r, int i) { return refused_text(trv_profile_code_get(r->prof, i)); }
static int code_set(const index_records *r, int i)
{
  int ierr = -1;
  trv_profile_code_set(r->prof, i, "stored", &ierr);
  return refused_flag(ierr);
}
static int prottyp_get(const index_records *r, int i) { return refused_text(trv_profile_prottyp_get(r->prof, i)); }
static int prottyp_set(const index_records *r, int i)
{
  trv_profile_prottyp_set(r->prof, i, "X");
  return 1;
}
static int db_code_get(const index_records *r, int i) { return refused_text(trv_sequence_db_code_get(r->window, i)); }
static int db_prottyp_get(const index_records *r, int i)
{
  return refused_text(trv_sequence_db_prottyp_get(r->window, i));
}
static int db_restype_position(const index_records *r, int i)
{
  /* The first form puts the outside index in the chain position and the second in the residue
     position; a refused call answers 0. */
  return trv_sequence_db_restype_get(r->window, i, 0) == 0;
}
static int db_restype_residue(const index_records *r, int i)
{
  return trv_sequence_db_restype_get(r->window, 0, i) == 0;
}

static void test_indices_outside_the_records(void)
{
  void *aln = trv_alignment_new(NULL);
  void *prof = trv_profile_new(NULL);
  void *db = trv_sequence_db_new(NULL);
  void *io = trv_io_data_new();
  int ierr = -1;
  trv_alignment_append_sequence(aln, "ACDE", 0, libs, &ierr);
  trv_alignment_append_sequence(aln, "AC-E", 0, libs, &ierr);
  /* Gives the alignment one comment, so the comment accessors have storage to index. */
  trv_alignment_ncomment_set(aln, 1);
  trv_profile_from_aln(prof, aln, libs, &ierr);
  static const char chains[] = ">P1;a\nsequence:a:::::::-1.00:-1.00\nMKTAYIAK*\n";
  char *pir = harness_write_temp("one_chain.pir", chains, strlen(chains));
  const int limits[2] = {0, 1000};
  trv_sequence_db_read(db, libs, "all", pir, "PIR", 0, limits, &ierr);
  /* The window is filled with a chain from the database before its sizes are read below, and the
     call must neither fail nor log anything. */
  void *window = trv_sequence_db_window_new(db);
  HARNESS_CHECK_INT(trv_sequence_db_chain_get(0, db, window, 1, &ierr), 0);
  HARNESS_EXPECT_NO_ERROR();

  /* The counts come from the storage sizes, so each index equal to a count lies one past the last
     slot. */
  const trv_alignment *a = (const trv_alignment *)aln;
  const trv_sequence_db_window *w = (const trv_sequence_db_window *)window;
  const index_records records = {aln, prof, window, io};
  /* A profile made from two entries holds two rows; entry 1 has 4 residues
   * (gaps go after 0 to 4 of them). */
  const struct {
    const char *name;
    int (*call)(const index_records *, int);
    int count;
  } cases[] = {{"trv_alignment_sequence_get", sequence_get, a->maxseq},
               {"trv_alignment_structure_get", structure_get, a->maxseq},
               {"trv_alignment_alnsequence_get", alnsequence_get, a->maxseq},
               {"trv_alignment_comment_get", comment_get, a->maxcomment},
               {"trv_alignment_comment_set", comment_set, a->maxcomment},
               {"trv_alnsequence_check_model", check_model, a->maxseq},
               {"trv_alnsequence_has_structure", has_structure, a->maxseq},
               {"trv_alnstructure_invalidate", invalidate, a->maxseq},
               {"trv_alnstructure_read", structure_read, a->maxseq},
               {"trv_alnstructure_read_pdb", structure_read_pdb, a->maxseq},
               {"trv_alnresidue_type_set entry", type_set_entry, a->nseq},
               {"trv_alnresidue_type_set residue", type_set_residue, 4},
               {"trv_alnresidue_add_gaps entry", add_gaps_entry, a->nseq},
               {"trv_alnresidue_add_gaps residue", add_gaps_residue, 5},
               {"trv_alnresidue_remove_gaps residue", remove_gaps_residue, 5},
               {"trv_profile_code_get", code_get, 2},
               {"trv_profile_code_set", code_set, 2},
               {"trv_profile_prottyp_get", prottyp_get, 2},
               {"trv_profile_prottyp_set", prottyp_set, 2},
               {"trv_sequence_db_code_get", db_code_get, w->maxchains},
               {"trv_sequence_db_prottyp_get", db_prottyp_get, w->maxchains},
               {"trv_sequence_db_restype_get position", db_restype_position, w->maxchains},
               {"trv_sequence_db_restype_get residue", db_restype_residue, (int)w->maxresidues}};
  /* Each of the 23 cases is called at -1 and at its count, prints its name when a call is not
     refused, and must leave a 214 index error before the next call. */
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    const int outside[2] = {-1, cases[k].count};
    for (int j = 0; j < 2; ++j) {
      const int refused = cases[k].call(&records, outside[j]);
      if (!refused) fprintf(stderr, "  %s(%d) not refused\n", cases[k].name, outside[j]);
      HARNESS_CHECK(refused);
      HARNESS_EXPECT_ERROR(TRV_INDEX_ERROR, 214);
    }
  }
  /* The records read as before. */
  HARNESS_CHECK_INT(a->nseq, 2);
  /* The refused gap calls added no column, so the four columns remain. */
  HARNESS_CHECK_INT(a->naln, 4);
  char *code = trv_sequence_db_code_get(window, 0);
  HARNESS_CHECK_STR(code, "a");
  g_free(code);
  /* The window still answers for its first residue, the M that starts chain a. */
  HARNESS_CHECK_INT(trv_sequence_db_restype_get(window, 0, 0), trv_residue_type_from_code("M", libs));

  /* The window is freed together with its database before the database itself is freed. */
  trv_sequence_db_window_free(window, db);
  g_free(pir);
  trv_io_data_free(io);
  trv_sequence_db_free(db);
  trv_profile_free(prof);
  trv_alignment_free(aln);
}

int main(void)
{
  harness_start();
  /* Must be set before the tests, since each of them passes it to the library calls. */
  libs = harness_libraries();
  test_code_limits();
  test_files_and_alignments();
  test_pssmdb_and_scan();
  test_build();
  test_indices_outside_the_records();
  /* The harness's result becomes the exit status of the run. */
  return harness_finish();
}
