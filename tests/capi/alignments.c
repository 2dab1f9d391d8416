/* Alignments through the C interface, as the embedding extension uses
 * them: entries and their records, comments, residue types, gaps of one
 * entry, the insertion and deletion walks, deleting entries, structure
 * writing, and the file, editing and appending commands.
 *
 * Entries given as texts are appended with trv_alignment_append_sequence
 * ("-" gap, "/" chain break). tests/data/pdb/pdb.peptide_ss: chain A
 * ALA CYS GLY SER CYS ALA, chain B GLY SER ALA; 47 atoms without hydrogens. */
#include "harness.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The nine residues are chain A's six plus chain B's three, and the model appends as that many
   alignment positions. */
enum { peptide_atoms = 47, peptide_residues = 9 };

/* These are shared by every test. main sets them once before the first test and releases them
   after the last, so the tests only borrow them. */
static void *libs;
static void *io;
static char *peptide_path;

/* Alignment and model handles travel as void pointers through the C interface, so these casts give
   the tests typed access to the fields they check. */
static trv_alignment *as_aln(void *handle) { return (trv_alignment *)handle; }
static trv_model *as_model(void *handle) { return (trv_model *)handle; }

/* The character of a text-1 cell (0-based position and entry). */
static char cell(const trv_array2 *array, int i, int j)
{
  /* The array is addressed by its own lower bounds and strides. A 0-based index becomes i + 1 -
     lower, so with lower 1 the first cell sits at offset 0 whatever the stride. */
  const char *base = (const char *)array->desc.base;
  return base[(i + 1 - array->dim[0].lower) * array->dim[0].stride +
              (j + 1 - array->dim[1].lower) * array->dim[1].stride];
}

/* Entry j's characters over the alignment's positions, into `out`. */
static const char *row(void *aln, int j, char *out, size_t size)
{
  const trv_alignment *a = as_aln(aln);
  size_t n = 0;
  /* At most size - 1 characters are copied, so out is always terminated. A small buffer cuts the
     row short: size 4 keeps three characters. */
  for (int p = 0; p < a->naln && n + 1 < size; ++p) out[n++] = cell(&a->caln, p, j);
  out[n] = '\0';
  return out;
}

/* A new alignment holding the given texts as entries. */
static void *alignment_of(const char *const *texts, int n)
{
  /* Texts are appended in order, so entry k of the result is texts[k]. */
  void *aln = trv_alignment_new(NULL);
  for (int k = 0; k < n; ++k) {
    /* -1 is not a success value, so the check below fails if the call never sets ierr. */
    int ierr = -1;
    trv_alignment_append_sequence(aln, texts[k], 0, libs, &ierr);
    HARNESS_CHECK_INT(ierr, 0);
  }
  return aln;
}

/* Each call reads a fresh model that the caller must release with trv_model_free. */
static void *read_peptide(void) { return harness_read_model(libs, io, peptide_path); }

/* Appends every entry of a text in `format` with trv_alignment_read_one. */
static void append_entries(void *aln, const char *name, const char *text, const char *format)
{
  /* The text is written to a temporary file first because trv_alignment_read_one takes only an
     open file handle. */
  char *path = harness_write_temp(name, text, strlen(text));
  trv_file *fh = trv_file_open(path, "r");
  int eof = 0, ierr = 0;
  while (!eof && ierr == 0) trv_alignment_read_one(aln, fh, io, libs, 0, format, 0, &eof, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  trv_file_close(fh, &ierr);
  g_free(path);
}

/* A new alignment of every entry of a FASTA text. */
static void *read_fasta(const char *name, const char *text)
{
  void *aln = trv_alignment_new(NULL);
  append_entries(aln, name, text, "FASTA");
  return aln;
}

static void entries_codes_comments_and_types(void)
{
  /* find_code gives the 0-based entry index. The checks show the match is exact and
     case-sensitive, and that an unknown code or NULL gives -1. */
  void *aln = read_fasta("codes.fasta", ">one\nACDEF\n>two\nAC-EF\n");
  HARNESS_CHECK_INT(trv_alignment_find_code(aln, "two"), 1);
  HARNESS_CHECK_INT(trv_alignment_find_code(aln, "one"), 0);
  HARNESS_CHECK_INT(trv_alignment_find_code(aln, "TWO"), -1);
  HARNESS_CHECK_INT(trv_alignment_find_code(aln, "three"), -1);
  HARNESS_CHECK_INT(trv_alignment_find_code(aln, NULL), -1);

  /* Capacity follows the requested comment count as checked here: 3 gives 10, 25 gives exactly 25,
     and 26 gives 50. */
  const int counts[] = {3, 25, 26}, capacities[] = {10, 25, 50};
  for (int k = 0; k < 3; ++k) {
    trv_alignment_ncomment_set(aln, counts[k]);
    HARNESS_CHECK_INT(as_aln(aln)->ncomment, counts[k]);
    HARNESS_CHECK_INT(as_aln(aln)->maxcomment, capacities[k]);
  }
  /* The text is 85 letters cycling a to z. Only the first 80 survive, so the stored line is a
     prefix of it. */
  char long_text[86];
  for (int k = 0; k < 85; ++k) long_text[k] = (char)('a' + k % 26);
  long_text[85] = '\0';
  trv_alignment_comment_set(aln, 2, long_text);
  /* The returned line is a new string and the caller frees it with g_free. */
  char *line = trv_alignment_comment_get(aln, 2);
  HARNESS_CHECK_INT(strlen(line), 80);
  HARNESS_CHECK(strncmp(line, long_text, 80) == 0);
  g_free(line);
  /* A NULL comment reads back as an empty string, not NULL. */
  trv_alignment_comment_set(aln, 1, NULL);
  line = trv_alignment_comment_get(aln, 1);
  HARNESS_CHECK_STR(line, "");
  g_free(line);

  /* seq stays valid across the type change below, so nchange can be compared before and after. */
  trv_sequence *seq = (trv_sequence *)trv_alignment_sequence_get(aln, 1);
  const int before = seq->nchange;
  /* trp holds the type code of entry 0's first residue, A. */
  const int trp = trv_int1_get(&((trv_sequence *)trv_alignment_sequence_get(aln, 0))->irestyp, 0);
  int w = 0;
  { /* the type of W: append it once and read it back */
    /* The probe gets the type code of W from the interface itself rather than from a hard-coded
       number. The check after it ensures the change below is visible. */
    void *probe = alignment_of((const char *const[]){"W"}, 1);
    w = trv_int1_get(&((trv_sequence *)trv_alignment_sequence_get(probe, 0))->irestyp, 0);
    trv_alignment_free(probe);
  }
  HARNESS_CHECK(w != trp);
  char text[64];
  /* The call (1, 2) lands on the second cell of entry index 1, turning AC-EF into AW-EF. The
     second call (0, 2) lands on the first cell of the same entry. */
  trv_alnresidue_type_set(aln, 1, 2, w, libs);
  HARNESS_CHECK_INT(trv_int1_get(&seq->irestyp, 1), w);
  HARNESS_CHECK_STR(row(aln, 1, text, sizeof text), "AW-EF");
  HARNESS_CHECK_INT(seq->nchange, before + 1);
  /* The out-of-range type 9999 shows as '.' in the row. */
  trv_alnresidue_type_set(aln, 0, 2, 9999, libs);
  HARNESS_CHECK_STR(row(aln, 1, text, sizeof text), ".W-EF");

  trv_alnsequence *entry = (trv_alnsequence *)trv_alignment_alnsequence_get(aln, 1);
  HARNESS_CHECK_STR(entry->code, "two");
  /* Entry 0 came from FASTA text, so it has no structure. The model appended below becomes entry
     2. */
  HARNESS_CHECK_INT(trv_alnsequence_has_structure(aln, 0), 0);
  void *model = read_peptide();
  trv_alignment_append_model(aln, model, libs, "pdb.peptide_ss", "pep");
  HARNESS_EXPECT_NO_ERROR();
  HARNESS_CHECK(trv_alnsequence_has_structure(aln, 2) != 0);
  int ierr = -1;
  /* ierr is not reset before the second call; that call itself changes it from 0 to 1. */
  trv_alnsequence_check_model(aln, 2, model, libs, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  /* Entry 0 (ACDEF) does not match the peptide model, so the call fails and records error 340 of
     the mismatch class. */
  trv_alnsequence_check_model(aln, 0, model, libs, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_SEQUENCE_MISMATCH_ERROR, 340);
  trv_model_free(model);
  trv_alignment_free(aln);
}

/* Gap changes: the entries, the call, the rows, length and invaln after. */
struct gap_case {
  const char *first, *second;
  int add;       /* 1 add, 0 remove */
  int ires, ngap;
  const char *row1, *row2;
  int naln;
};

static void gaps_of_one_entry(void)
{
  /* In the first case, three gaps before residue 0 of ACD-- move ACD to 0-based positions 3 to 5.
     That needs 6 positions, so the first entry is padded with one trailing gap. */
  static const struct gap_case cases[] = {
      {"ACDEF", "ACD--", 1, 0, 3, "ACDEF-", "---ACD", 6},
      {"ACDEF", "ACD--", 1, 3, 2, "ACDEF", "ACD--", 5},   /* after the last residue: nothing */
      {"ACDEF", "A-C-D", 0, 1, 2, "ACDEF", "A-C-D", 5},   /* one cell holds a residue: nothing */
      {"ACD--", "--ACD", 0, 0, 2, "ACD", "ACD", 3},        /* the longest entry shortens */
      {"ACDEF", "AC-DE", 1, 0, 0, "ACDEF", "AC-DE", 5},
  };
  char text[64];
  /* Each case gets a fresh alignment, so no case depends on another. */
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    const struct gap_case *c = &cases[k];
    void *aln = alignment_of((const char *const[]){c->first, c->second}, 2);
    if (c->add)
      trv_alnresidue_add_gaps(aln, c->ires, 2, c->ngap);
    else
      trv_alnresidue_remove_gaps(aln, c->ires, 2, c->ngap);
    HARNESS_CHECK_STR(row(aln, 0, text, sizeof text), c->row1);
    HARNESS_CHECK_STR(row(aln, 1, text, sizeof text), c->row2);
    HARNESS_CHECK_INT(as_aln(aln)->naln, c->naln);
    trv_alignment_free(aln);
  }

  /* After three gaps are inserted, the second entry's residues sit at positions 4, 5 and 6
     counting from 1; invaln maps (residue, entry) to that position. Removing the same three gaps
     restores both rows and the length 5. */
  void *aln = alignment_of((const char *const[]){"ACDEF", "ACD--"}, 2);
  trv_alnresidue_add_gaps(aln, 0, 2, 3);
  for (int r = 0; r < 3; ++r) HARNESS_CHECK_INT(trv_int2_get(&as_aln(aln)->invaln, r, 1), 4 + r);
  trv_alnresidue_remove_gaps(aln, 0, 2, 3);
  HARNESS_CHECK_STR(row(aln, 0, text, sizeof text), "ACDEF");
  HARNESS_CHECK_STR(row(aln, 1, text, sizeof text), "ACD--");
  HARNESS_CHECK_INT(as_aln(aln)->naln, 5);
  /* growth beyond the capacity keeps the other entry */
  trv_alnresidue_add_gaps(aln, 1, 1, 40);
  HARNESS_CHECK_INT(as_aln(aln)->naln, 45);
  HARNESS_CHECK_INT(trv_int2_get(&as_aln(aln)->invaln, 1, 0), 42);
  HARNESS_CHECK_STR(row(aln, 1, text, 4), "ACD");
  trv_alignment_free(aln);
}

/* target_of is entry 0 and target is entry 1. insert picks next_insert over next_delete; shortest
   and longest bound the insertion length; widening is passed to both walks. The first_ fields are
   the expected result of the first call. */
struct walk_case {
  const char *target_of; /* the other entry */
  const char *target;
  int insert, shortest, longest, widening;
  int first_pos, first_start, first_end;
};

static void insertion_and_deletion_walks(void)
{
  /* Entry 0's two gaps face DE at positions 3 and 4 counting from 1. Widening 1 reports 2 to 5 and
     widening 0 reports 3 to 4. In the deletion cases, widening 1 reports 2 to 3 and widening 2
     reports 1 to 4. Every first call returns 5 for insertions and 4 for deletions. */
  static const struct walk_case cases[] = {
      {"AC--F", "ACDEF", 1, 2, 4, 1, 5, 2, 5},
      {"AC--F", "ACDEF", 1, 1, 10, 0, 5, 3, 4},
      {"ACDEF", "AC-EF", 0, 0, 0, 1, 4, 2, 3},
      {"ACDEF", "AC-EF", 0, 0, 0, 2, 4, 1, 4},
  };
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    const struct walk_case *c = &cases[k];
    void *aln = alignment_of((const char *const[]){c->target_of, c->target}, 2);
    /* -7 is not a value any walk result is expected to take, so the checks show the call wrote
       every output. */
    int next = -7, start = -7, end = -7;
    int pos = c->insert ? trv_alignment_next_insert(aln, 0, &next, &start, &end, c->shortest, c->longest, c->widening)
                        : trv_alignment_next_delete(aln, 0, &next, &start, &end, c->widening);
    HARNESS_CHECK_INT(pos, c->first_pos);
    /* The returned position is also stored in *next. */
    HARNESS_CHECK_INT(next, c->first_pos);
    HARNESS_CHECK_INT(start, c->first_start);
    HARNESS_CHECK_INT(end, c->first_end);
    /* Each pair holds a single gap run, so a walk resumed from the found position returns -1 and
       sets start and end to 0. */
    pos = c->insert ? trv_alignment_next_insert(aln, pos, &next, &start, &end, c->shortest, c->longest, c->widening)
                    : trv_alignment_next_delete(aln, pos, &next, &start, &end, c->widening);
    HARNESS_CHECK_INT(pos, -1);
    HARNESS_CHECK_INT(start, 0);
    HARNESS_CHECK_INT(end, 0);
    trv_alignment_free(aln);
  }
}

/* Writes the structure of entry i to a temporary file: *ierr, and the
 * file's text in *content (g_free). */
static int write_structure(void *aln, int i, const char *name, char **content)
{
  /* The file is closed before it is read back, so content holds everything the write produced. A
     close error does not change the returned value. */
  char *path = harness_temp_path(name);
  trv_file *fh = trv_file_open(path, "w");
  trv_structure *struc = (trv_structure *)trv_alignment_structure_get(aln, i);
  int ierr = -1, close_err = 0;
  trv_alnstructure_write(&struc->cd, trv_alignment_sequence_get(aln, i), fh, libs, &ierr);
  trv_file_close(fh, &close_err);
  *content = harness_read_file(path);
  g_free(path);
  return ierr;
}

static void deleting_entries_moves_the_rest(void)
{
  /* The peptide model is appended as entry 2, after the two sequence entries. */
  void *aln = alignment_of((const char *const[]){"ACDEFGHIK", "ACD-FGHIK"}, 2);
  void *model = read_peptide();
  trv_alignment_append_model(aln, model, libs, "pdb.peptide_ss", "pep");
  /* x0 is the model's first coordinate, used to show the atoms moved with their entry. */
  const float x0 = trv_float1_get(&as_model(model)->cd.x, 0);
  /* The list holds a duplicate and an index past the entries. Only index 1 is removed: nseq drops
     from 3 to 2 and the model entry moves to index 1. */
  const int del[] = {1, 1, 7};
  trv_alnsequence_del(aln, del, 3);
  HARNESS_CHECK_INT(as_aln(aln)->nseq, 2);
  trv_alnsequence *moved = (trv_alnsequence *)trv_alignment_alnsequence_get(aln, 1);
  HARNESS_CHECK_STR(moved->code, "pep");
  trv_structure *struc = (trv_structure *)trv_alignment_structure_get(aln, 1);
  HARNESS_CHECK_INT(struc->cd.natm, peptide_atoms);
  HARNESS_CHECK_FLOAT(trv_float1_get(&struc->cd.x, 0), x0, 0.0);
  HARNESS_CHECK_INT(((trv_sequence *)trv_alignment_sequence_get(aln, 1))->nres, peptide_residues);
  HARNESS_CHECK_INT(trv_alignment_find_code(aln, "pep"), 1);

  /* the written structure reads back with the same names and places */
  char *content = NULL;
  HARNESS_CHECK_INT(write_structure(aln, 1, "moved.pdb", &content), 0);
  HARNESS_CHECK_INT(harness_count_records(content, "ATOM"), peptide_atoms);
  g_free(content);
  void *back = trv_model_new(NULL);
  char *path = harness_temp_path("moved.pdb");
  trv_file *fh = trv_file_open(path, "r");
  int ierr = -1;
  /* The written file is read back as a new model so that atom names and z coordinates can be
     compared atom by atom with the source. */
  trv_model_read(back, io, libs, fh, "PDB", "FIRST:@LAST:  ", 7, &ierr);
  trv_file_close(fh, &ierr);
  HARNESS_CHECK_INT(as_model(back)->cd.natm, peptide_atoms);
  int same = 1;
  for (int a = 0; a < peptide_atoms; ++a) {
    char n1[8], n2[8];
    harness_text_at(&as_model(back)->cd.atmnam, a, n1, sizeof n1);
    harness_text_at(&as_model(model)->cd.atmnam, a, n2, sizeof n2);
    same &= strcmp(n1, n2) == 0;
    /* z is compared after scaling by 1000 and rounding, the same way on both sides, so differences
       below a thousandth are not counted. */
    same &= (int)(trv_float1_get(&as_model(back)->cd.z, a) * 1000.0f + 0.5f) ==
            (int)(trv_float1_get(&as_model(model)->cd.z, a) * 1000.0f + 0.5f);
  }
  HARNESS_CHECK(same);
  g_free(path);
  trv_model_free(back);

  /* the vacated slot keeps the atom count but not the atoms: refused */
  HARNESS_CHECK_INT(write_structure(aln, 2, "vacated.pdb", &content), 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 582);
  HARNESS_CHECK_INT(harness_count_records(content, "ATOM"), 0);
  g_free(content);

  /* the freed slots take new entries */
  trv_alignment_append_sequence(aln, "ACDEF", 0, libs, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  trv_alignment_append_model(aln, model, libs, "pdb.peptide_ss", "pep2");
  HARNESS_CHECK_INT(as_aln(aln)->nseq, 4);
  HARNESS_CHECK_INT(((trv_sequence *)trv_alignment_sequence_get(aln, 2))->nres, 5);
  HARNESS_CHECK_INT(((trv_structure *)trv_alignment_structure_get(aln, 3))->cd.natm, peptide_atoms);
  /* Invalidation clears the read flag of entry 3's structure. */
  trv_alnstructure_invalidate(aln, 3);
  HARNESS_CHECK_INT(((trv_structure *)trv_alignment_structure_get(aln, 3))->struc_read, 0);
  HARNESS_EXPECT_NO_ERROR();
  trv_model_free(model);
  trv_alignment_free(aln);
}

static void files_and_appending(void)
{
  /* no entries: 584 and an empty file */
  void *aln = trv_alignment_new(NULL);
  char *path = harness_temp_path("empty.pir");
  trv_file *fh = trv_file_open(path, "w");
  int ierr = -1;
  trv_alignment_write(aln, libs, fh, "PIR", "", 0, 0, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 584);
  trv_file_close(fh, &ierr);
  char *content = harness_read_file(path);
  HARNESS_CHECK_STR(content, "");
  g_free(content);
  g_free(path);

  /* one entry per call, in file order; the flag at the end */
  static const char fasta[] = ">A\nACDEF\n>B\nAC-EF\n>C\nACDEE\n";
  char *fasta_path = harness_write_temp("three.fasta", fasta, strlen(fasta));
  fh = trv_file_open(fasta_path, "r");
  const char *codes[] = {"A", "B", "C"};
  const int flags[] = {0, 0, 1};
  /* Each call appends exactly one entry in file order. The end flag is 0 after A and B and 1 only
     on the call that returns C. */
  for (int k = 0; k < 3; ++k) {
    int eof = -1;
    trv_alignment_read_one(aln, fh, io, libs, 0, "FASTA", 0, &eof, &ierr);
    HARNESS_CHECK_INT(ierr, 0);
    HARNESS_CHECK_INT(as_aln(aln)->nseq, k + 1);
    HARNESS_CHECK_STR(((trv_alnsequence *)trv_alignment_alnsequence_get(aln, k))->code, codes[k]);
    HARNESS_CHECK_INT(eof, flags[k]);
  }
  trv_file_close(fh, &ierr);
  trv_alignment_free(aln);

  /* codes B, A over a file holding A then B: B first */
  aln = trv_alignment_new(NULL);
  fh = trv_file_open(fasta_path, "r");
  int eof = -1;
  /* The entries come back in the order of the requested codes, not the file's order: B is index 0
     and A is index 1. */
  trv_alignment_read(aln, io, libs, "B A ", 2, 2, NULL, 0, 0, fh, 0, "FASTA", &eof, 0, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  trv_file_close(fh, &ierr);
  HARNESS_CHECK_INT(as_aln(aln)->nseq, 2);
  HARNESS_CHECK_STR(((trv_alnsequence *)trv_alignment_alnsequence_get(aln, 0))->code, "B");
  HARNESS_CHECK_INT(trv_alignment_find_code(aln, "A"), 1);

  /* PIR written and read back, with an empty comment line (written as an
   * empty line: no zero-length write reaches the file) */
  trv_alignment_ncomment_set(aln, 1);
  trv_alignment_comment_set(aln, 0, "");
  path = harness_temp_path("back.pir");
  fh = trv_file_open(path, "w");
  trv_alignment_write(aln, libs, fh, "PIR", "", 0, 0, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  trv_file_close(fh, &ierr);
  void *back = trv_alignment_new(NULL);
  fh = trv_file_open(path, "r");
  /* Reading the same codes in the same order must reproduce each entry's row and code. */
  trv_alignment_read(back, io, libs, "B A ", 2, 2, NULL, 0, 0, fh, 0, "PIR", &eof, 0, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  trv_file_close(fh, &ierr);
  char a[32], b[32];
  for (int k = 0; k < 2; ++k) {
    HARNESS_CHECK_STR(row(back, k, a, sizeof a), row(aln, k, b, sizeof b));
    HARNESS_CHECK_STR(((trv_alnsequence *)trv_alignment_alnsequence_get(back, k))->code,
                      ((trv_alnsequence *)trv_alignment_alnsequence_get(aln, k))->code);
  }
  trv_alignment_free(back);
  g_free(path);
  trv_alignment_free(aln);
  g_free(fasta_path);

  /* chain breaks take a position unless asked not to */
  aln = trv_alignment_new(NULL);
  /* By default the chain break takes its own position, so AC/DE spans 5 positions. */
  trv_alignment_append_sequence(aln, "AC/DE", 0, libs, &ierr);
  HARNESS_CHECK_INT(as_aln(aln)->naln, 5);
  /* The capacity is recorded before clearing, to show that clear keeps it. */
  const int capacity = as_aln(aln)->maxseq;
  trv_alignment_clear(aln);
  HARNESS_CHECK_INT(as_aln(aln)->nseq, 0);
  /* With the flag set to 1 the break takes no position: the length is 4 and the sequence has 2
     segments. */
  trv_alignment_append_sequence2(aln, "AC/DE", 0, 1, libs, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK_INT(as_aln(aln)->nseq, 1); /* the cleared slot is reused */
  HARNESS_CHECK_INT(as_aln(aln)->maxseq, capacity);
  HARNESS_CHECK_INT(as_aln(aln)->naln, 4);
  HARNESS_CHECK_INT(((trv_sequence *)trv_alignment_sequence_get(aln, 0))->nseg, 2);
  trv_alignment_free(aln);

  /* a model entry: its residues, type and atoms */
  aln = trv_alignment_new(NULL);
  void *model = read_peptide();
  /* With an empty code the entry takes the atom-file name as its code. The model's nine residues
     give a length of 9. */
  trv_alignment_append_model(aln, model, libs, "pdb.peptide_ss", "");
  HARNESS_CHECK_INT(as_aln(aln)->naln, peptide_residues);
  trv_sequence *seq = (trv_sequence *)trv_alignment_sequence_get(aln, 0);
  HARNESS_CHECK_STR(seq->prottyp, "structureX");
  HARNESS_CHECK_STR(((trv_alnsequence *)trv_alignment_alnsequence_get(aln, 0))->code, "pdb.peptide_ss");
  trv_structure *struc = (trv_structure *)trv_alignment_structure_get(aln, 0);
  HARNESS_CHECK(struc->struc_read != 0);
  HARNESS_CHECK_INT(struc->cd.natm, peptide_atoms);
  trv_model_free(model);
  trv_alignment_free(aln);
}

static void editing_and_transfer(void)
{
  char last[101], rest[101];
  /* last cycles through twenty residue letters. rest copies last only at positions 10 to 89, so it
     has ten gap columns at each end relative to last. */
  for (int k = 0; k < 100; ++k) {
    last[k] = "ACDEFGHIKLMNPQRSTVWY"[k % 20];
    rest[k] = k >= 10 && k < 90 ? last[k] : '-';
  }
  last[100] = rest[100] = '\0';
  const int overhangs[] = {0, 3}, removed[] = {10, 7};
  /* With overhang 0, ten positions are expected removed at each end. With overhang 3 the count is
     10 - 3 = 7. */
  for (int k = 0; k < 2; ++k) {
    void *aln = alignment_of((const char *const[]){rest, last}, 2);
    int *result = NULL, nresult = -1, ierr = -1;
    /* Each name is followed by its length ("last" and "rest" are both 4). The result is a new
       array of nresult integers that the caller frees with g_free. */
    trv_alignment_edit(aln, io, libs, overhangs[k], "last", 4, 1, "rest", 4, 1, 1, 0, &result, &nresult, &ierr);
    HARNESS_CHECK_INT(ierr, 0);
    HARNESS_CHECK_INT(nresult, 2);
    if (result && nresult == 2) {
      HARNESS_CHECK_INT(result[0], removed[k]);
      HARNESS_CHECK_INT(result[1], removed[k]);
    }
    g_free(result);
    trv_alignment_free(aln);
  }

  void *aln = alignment_of((const char *const[]){"AC/DE", "AC/DE"}, 2);
  int *result = NULL, nresult = -1, ierr = -1;
  /* "all" (length 3) is refused with error 509. The result stays NULL and ierr is 1. */
  trv_alignment_edit(aln, io, libs, 0, "all", 3, 1, "rest", 4, 1, 1, 1, &result, &nresult, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_CHECK(result == NULL);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 509);
  /* The same two-entry alignment with "last" and a final argument of 1 gives four result values. */
  trv_alignment_edit(aln, io, libs, 0, "last", 4, 1, "rest", 4, 1, 1, 1, &result, &nresult, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK_INT(nresult, 4);
  g_free(result);

  /* an entry outside the alignment is refused through the error record */
  trv_error_clear();
  trv_transfer_res_prop(aln, 5);
  HARNESS_CHECK(trv_error_get() != NULL);
  trv_error_clear();
  trv_alignment_free(aln);
}

/* Reads codes A and B from a text in `format`: *ierr. */
static int read_two(void *aln, const char *name, const char *text, size_t length, const char *format,
                    int remove_gaps)
{
  /* The length is passed explicitly so that texts with embedded NUL bytes are written whole. */
  char *path = harness_write_temp(name, text, length);
  trv_file *fh = trv_file_open(path, "r");
  int eof = -1, ierr = -1, close_err = 0;
  /* Codes A and B are requested in that order. remove_gaps is passed straight through to the
     reader. */
  trv_alignment_read(aln, io, libs, "A B ", 2, 2, NULL, 0, 0, fh, remove_gaps, format, &eof, 0, &ierr);
  trv_file_close(fh, &close_err);
  g_free(path);
  return ierr;
}

static void gap_columns_and_bad_files(void)
{
  static const char gapped[] = ">A\nA-C\n>B\nA-D\n";
  /* The second column of gapped holds gaps in both entries. Removing gaps drops it, so the length
     is 2 instead of 3. */
  for (int remove = 0; remove <= 1; ++remove) {
    void *aln = trv_alignment_new(NULL);
    HARNESS_CHECK_INT(read_two(aln, "gapped.fasta", gapped, strlen(gapped), "FASTA", remove), 0);
    HARNESS_CHECK_INT(as_aln(aln)->naln, remove ? 2 : 3);
    trv_alignment_free(aln);
  }

  /* With CRLF line ends the carriage returns must not become residues, so the row reads exactly
     AC-EF. */
  static const char crlf[] = ">A\r\nACDEF\r\n>B\r\nAC-EF\r\n";
  void *aln = trv_alignment_new(NULL);
  HARNESS_CHECK_INT(read_two(aln, "crlf.fasta", crlf, strlen(crlf), "FASTA", 0), 0);
  char text[32];
  HARNESS_CHECK_STR(row(aln, 1, text, sizeof text), "AC-EF");
  trv_alignment_free(aln);

  struct bad_case {
    const char *text;
    int number; /* 0: any refusal */
  };
  /* The cases are a header with no sequence line (261), a sequence without its terminating '*'
     (672), and the same fault in the second entry only (672). */
  static const struct bad_case cases[] = {
      {">P1;A\n", 261},
      {">P1;A\nsequence:A:::::::0.00: 0.00\nACD", 672},
      {">P1;A\nsequence:A:::::::0.00: 0.00\nACD*\n>P1;B\nsequence:B:::::::0.00: 0.00\nAC", 672},
  };
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    aln = trv_alignment_new(NULL);
    HARNESS_CHECK_INT(read_two(aln, "bad.pir", cases[k].text, strlen(cases[k].text), "PIR", 0), 1);
    /* A number of 0 accepts any refusal. The error record and the log are cleared after each case
       so the next case counts only its own messages. */
    HARNESS_CHECK_INT(harness_log_count(cases[k].number) > 0 || cases[k].number == 0, 1);
    trv_error_clear();
    harness_log_clear();
    trv_alignment_free(aln);
  }

  /* a header of 10,000 colons and binary bytes: refused, nothing more */
  size_t length = 10000 + 32;
  char *colons = g_malloc(length);
  strcpy(colons, ">P1;A\n");
  memset(colons + 6, ':', 10000);
  strcpy(colons + 10006, "\nACD*\n");
  static const char binary[] = ">P1;A\n\x01\xff\x00\x7f:::\x80\nA\x00C*\n";
  const char *texts[] = {colons, binary};
  /* The binary text contains NUL bytes, so its length comes from sizeof and not strlen, which
     would stop at the first NUL. */
  const size_t lengths[] = {strlen(colons), sizeof binary - 1};
  for (int k = 0; k < 2; ++k) {
    aln = trv_alignment_new(NULL);
    HARNESS_CHECK_INT(read_two(aln, "odd.pir", texts[k], lengths[k], "PIR", 0), 1);
    trv_error_clear();
    trv_alignment_free(aln);
  }
  g_free(colons);
}

/* PAP conservation row: block size 0 with the block flag marks every
 * column; without it only identical residues. */
static void pap_conservation_follows_the_layout(void)
{
  const int flags[] = {1, 0};
  /* Entries AC and AD agree only in the first column. With the flag set both columns are marked;
     without it only the first is. */
  const char *expected[] = {" _consrvd **", " _consrvd *"};
  for (int k = 0; k < 2; ++k) {
    void *aln = alignment_of((const char *const[]){"AC", "AD"}, 2);
    char *path = harness_temp_path("cons.pap");
    trv_file *fh = trv_file_open(path, "w");
    int ierr = -1, close_err = 0;
    trv_alignment_write(aln, libs, fh, "PAP", "CONSERVATION", 0, flags[k], &ierr);
    HARNESS_CHECK_INT(ierr, 0);
    trv_file_close(fh, &close_err);
    char *content = harness_read_file(path);
    const char *line = content ? strstr(content, " _consrvd") : NULL;
    HARNESS_CHECK(line != NULL);
    if (line) {
      const char *end = strchr(line, '\n');
      char got[64];
      /* The line is cut at its newline and copied into at most 63 characters. The length check
         then rules out extra characters after the expected marks. */
      const size_t n = end ? (size_t)(end - line) : strlen(line);
      snprintf(got, sizeof got, "%.*s", (int)n, line);
      HARNESS_CHECK_INT(strchr(got, '*') != NULL, 1);
      HARNESS_CHECK_INT(harness_count_records(got, expected[k]), 1);
      HARNESS_CHECK_INT((int)strlen(got), (int)strlen(expected[k]));
    }
    g_free(content);
    g_free(path);
    trv_alignment_free(aln);
  }
}

/* ---- template structures -------------------------------------------------
 * The atom files are found in tests/data/templates (on io's atom-file
 * directory list): helix12.pdb holds 12 ALA residues (61 atoms),
 * hairpin12.pdb TVTVSNGKTVTV (84 atoms). */

enum { helix_atoms = 61, hairpin_atoms = 84 };

/* These are PIR texts whose structure line names the atom file, the first residue and chain, and
   the last residue and chain. hairpin_b_pir is hairpin_pir under the code B. */
static const char helix_pir[] = ">P1;tmpl\nstructureX:helix12:1:A:12:A::::\nAAAAAAAAAAAA*\n";
static const char hairpin_pir[] = ">P1;tmpl\nstructureX:hairpin12:1:A:12:A::::\nTVTVSNGKTVTV*\n";
static const char hairpin_b_pir[] = ">P1;B\nstructureX:hairpin12:1:A:12:A::::\nTVTVSNGKTVTV*\n";

static trv_structure *structure_of(void *aln, int i) { return (trv_structure *)trv_alignment_structure_get(aln, i); }

/* trv_alnstructure_read of entry i: *ierr. */
static int read_structure(void *aln, int i)
{
  /* -1 is not a success value, so a call that never sets ierr fails the caller's checks. */
  int ierr = -1;
  trv_alnstructure_read(aln, i, io, libs, &ierr);
  return ierr;
}

static void template_structures_read_once(void)
{
  void *aln = trv_alignment_new(NULL);
  append_entries(aln, "helix.pir", helix_pir, "PIR");
  trv_structure *struc = structure_of(aln, 0);
  /* The first read must raise nchange and set the read flag. */
  int changes = struc->cd.nchange;
  HARNESS_CHECK_INT(read_structure(aln, 0), 0);
  HARNESS_CHECK_INT(struc->cd.natm, helix_atoms);
  HARNESS_CHECK(struc->struc_read != 0);
  HARNESS_CHECK(struc->cd.nchange > changes);
  const float x0 = trv_float1_get(&struc->cd.x, 0);

  /* read already: a change in place stays */
  trv_float1_set(&struc->cd.x, 0, 99.0f);
  HARNESS_CHECK_INT(read_structure(aln, 0), 0);
  HARNESS_CHECK_FLOAT(trv_float1_get(&struc->cd.x, 0), 99.0, 0.0);
  /* After invalidation the next read reloads the file and restores x0. */
  trv_alnstructure_invalidate(aln, 0);
  HARNESS_CHECK_INT(read_structure(aln, 0), 0);
  HARNESS_CHECK_FLOAT(trv_float1_get(&struc->cd.x, 0), x0, 0.0);

  /* from the caller's handle: the same atoms, kept by the next read */
  trv_float1_set(&struc->cd.x, 0, 99.0f);
  char *path = harness_data_path("templates/helix12.pdb");
  trv_file *fh = trv_file_open(path, "r");
  changes = struc->cd.nchange;
  int ierr = -1;
  /* Reading from the caller's file handle loads the same atoms and leaves lookup_flag at 0. The
     entry then counts as read, so the later read_structure keeps the 99. */
  trv_alnstructure_read_pdb(fh, aln, 0, io, libs, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  trv_file_close(fh, &ierr);
  g_free(path);
  HARNESS_CHECK_INT(struc->lookup_flag, 0);
  HARNESS_CHECK_INT(struc->cd.natm, helix_atoms);
  HARNESS_CHECK_FLOAT(trv_float1_get(&struc->cd.x, 0), x0, 0.0);
  HARNESS_CHECK(struc->cd.nchange > changes);
  trv_float1_set(&struc->cd.x, 0, 99.0f);
  HARNESS_CHECK_INT(read_structure(aln, 0), 0);
  HARNESS_CHECK_FLOAT(trv_float1_get(&struc->cd.x, 0), 99.0, 0.0);

  /* a sequence entry reads nothing */
  int err = -1;
  /* A sequence entry has no atom file, so reading it succeeds without setting its read flag or
     recording an error. */
  trv_alignment_append_sequence(aln, "AAAAAAAAAAAA", 0, libs, &err);
  HARNESS_CHECK_INT(err, 0);
  HARNESS_CHECK_INT(read_structure(aln, 1), 0);
  HARNESS_CHECK_INT(structure_of(aln, 1)->struc_read, 0);
  HARNESS_EXPECT_NO_ERROR();
  trv_alignment_free(aln);
}

static void a_template_that_does_not_match_is_refused(void)
{
  void *aln = trv_alignment_new(NULL);
  /* The sequence has G at the fifth residue against the all-ALA helix12, so the read is refused
     with message 288. */
  append_entries(aln, "mismatch.pir", ">P1;bad\nstructureX:helix12:1:A:12:A::::\nAAAAGAAAAAAA*\n", "PIR");
  trv_structure *struc = structure_of(aln, 0);
  const int changes = struc->cd.nchange;
  harness_log_clear();
  HARNESS_CHECK_INT(read_structure(aln, 0), 1);
  HARNESS_CHECK(harness_log_count(288) > 0);
  HARNESS_CHECK(trv_error_get() != NULL);
  trv_error_clear();
  HARNESS_CHECK_INT(struc->struc_read, 0);
  /* nchange still rises while the read flag stays 0, and write_structure below then finds no atoms
     to write. */
  HARNESS_CHECK(struc->cd.nchange > changes);

  /* the released atoms are not written */
  char *content = NULL;
  HARNESS_CHECK_INT(write_structure(aln, 0, "unread.pdb", &content), 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 582);
  HARNESS_CHECK_INT(harness_count_records(content, "ATOM"), 0);
  g_free(content);
  trv_alignment_free(aln);
}

/* The read flag of a reused slot does not stand for the entry now in it. */
static void reused_slots_read_their_own_structures(void)
{
  /* cleared, then a template of the same code naming another atom file */
  void *aln = trv_alignment_new(NULL);
  /* Both templates use the code tmpl. After clear, the reused slot must load hairpin12 (84 atoms)
     rather than keep the helix. */
  append_entries(aln, "helix.pir", helix_pir, "PIR");
  HARNESS_CHECK_INT(read_structure(aln, 0), 0);
  trv_alignment_clear(aln);
  append_entries(aln, "hairpin.pir", hairpin_pir, "PIR");
  HARNESS_CHECK_INT(read_structure(aln, 0), 0);
  HARNESS_CHECK_INT(structure_of(aln, 0)->cd.natm, hairpin_atoms);
  trv_alignment_free(aln);

  /* of templates A, B the first deleted, B appended again */
  aln = trv_alignment_new(NULL);
  append_entries(aln, "ab.pir",
                 ">P1;A\nstructureX:helix12:1:A:12:A::::\nAAAAAAAAAAAA*\n"
                 ">P1;B\nstructureX:hairpin12:1:A:12:A::::\nTVTVSNGKTVTV*\n",
                 "PIR");
  HARNESS_CHECK_INT(read_structure(aln, 0), 0);
  HARNESS_CHECK_INT(read_structure(aln, 1), 0);
  const int first[] = {0};
  /* Deleting A moves the already-read B to index 0, and B appended again lands at index 1. Both
     slots must hold hairpin12's atoms. */
  trv_alnsequence_del(aln, first, 1);
  append_entries(aln, "b.pir", hairpin_b_pir, "PIR");
  HARNESS_CHECK_INT(as_aln(aln)->nseq, 2);
  for (int i = 0; i < 2; ++i) {
    HARNESS_CHECK_INT(read_structure(aln, i), 0);
    HARNESS_CHECK_INT(structure_of(aln, i)->cd.natm, hairpin_atoms);
  }
  trv_alignment_free(aln);

  /* a model under an atom-file name found nowhere, moved down: kept */
  aln = trv_alignment_new(NULL);
  append_entries(aln, "helix.pir", helix_pir, "PIR");
  HARNESS_CHECK_INT(read_structure(aln, 0), 0);
  void *model = read_peptide();
  /* The model's structure counts as read, so after it moves from index 1 to 0 the read keeps its
     47 atoms. It does not try to open the atom file, which exists nowhere. */
  trv_alignment_append_model(aln, model, libs, "no_such_atom_file", "pep");
  trv_model_free(model);
  trv_alnsequence_del(aln, first, 1);
  HARNESS_CHECK_INT(read_structure(aln, 0), 0);
  HARNESS_CHECK_INT(structure_of(aln, 0)->cd.natm, peptide_atoms);
  HARNESS_CHECK(structure_of(aln, 0)->struc_read != 0);
  HARNESS_EXPECT_NO_ERROR();
  trv_alignment_free(aln);
}

/* trv_alignment_describe: a template and a sequence logged; an empty
 * alignment refused. */
static void describing_the_entries(void)
{
  void *aln = trv_alignment_new(NULL);
  append_entries(aln, "hairpin.pir", hairpin_pir, "PIR");
  int ierr = -1;
  trv_alignment_append_sequence(aln, "CVTVSNGKTVDV", 0, libs, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  harness_log_clear();
  ierr = -1;
  /* The checks look for fixed-width report lines: one for the template, one for the sequence, its
     charge, a residue row and the chain-break line. */
  trv_alignment_describe(aln, io, libs, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK(harness_log_contains("Characterization of structure:    1 hairpin12"));
  HARNESS_CHECK(harness_log_contains("Characterization of sequence :    2"));
  HARNESS_CHECK(harness_log_contains("Total charge                 :     1"));
  HARNESS_CHECK(harness_log_contains("               1           C"));
  HARNESS_CHECK(harness_log_contains(">> Chain breaks [A]:     5.00"));
  HARNESS_EXPECT_NO_ERROR();
  trv_alignment_free(aln);

  aln = trv_alignment_new(NULL);
  harness_log_clear();
  /* An empty alignment logs message 587 exactly once and no characterization. */
  trv_alignment_describe(aln, io, libs, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_CHECK_INT(harness_log_count(587), 1);
  HARNESS_CHECK_INT(harness_log_contains("Characterization"), 0);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 587);
  trv_alignment_free(aln);
}

int main(void)
{
  harness_start();
  libs = harness_libraries();
  io = trv_io_data_new();
  peptide_path = harness_data_path("pdb/pdb.peptide_ss");
  /* The list is NULL-terminated as g_strdupv requires. The copy owns its own strings, so the local
     path can be freed at once. atom_dirs must be set before the template tests run. */
  char *template_dirs[] = {harness_data_path("templates"), NULL};
  ((trv_io_data *)io)->atom_dirs = g_strdupv(template_dirs);
  g_free(template_dirs[0]);

  entries_codes_comments_and_types();
  gaps_of_one_entry();
  insertion_and_deletion_walks();
  deleting_entries_moves_the_rest();
  files_and_appending();
  editing_and_transfer();
  gap_columns_and_bad_files();
  pap_conservation_follows_the_layout();
  template_structures_read_once();
  a_template_that_does_not_match_is_refused();
  reused_slots_read_their_own_structures();
  describing_the_entries();
  /* Every test clears what it expects, so any error left in the record fails the run here. */
  HARNESS_EXPECT_NO_ERROR();

  g_free(peptide_path);
  trv_io_data_free(io);
  trv_libraries_free(libs);
  /* The harness result becomes the exit status. */
  return harness_finish();
}
