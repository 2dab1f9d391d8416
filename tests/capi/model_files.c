/* Reading, writing, emptying and patching models through the C interface,
 * as the embedding extension does it: residue ranges, FILE_FORMAT words,
 * the completion after a read, atom lists of a write, bad files, a file
 * that could not be opened (the null handle) given to every function that
 * takes an open file, and the refusals without a residue topology.
 *
 * tests/data/pdb/pdb.peptide_ss: chain A ALA CYS GLY SER CYS ALA (the SG
 * atoms of the cysteines 2.03 Angstrom apart, each cysteine with HG1),
 * chain B GLY SER ALA; 49 atoms, 47 without the hydrogens. */
#include "harness.h"

#include <glib.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { peptide_atoms = 47, peptide_residues = 9, peptide_chains = 2 };

static void *libs;
static void *io;
static char *peptide_path;

/* The two residue texts as one block of two texts of `seglen` characters
 * (blank-padded, no terminator) in `block`. */
static void make_segment(char *block, const char *first, const char *last, int seglen)
{
  memset(block, ' ', (size_t)(2 * seglen));
  memcpy(block, first, strlen(first));
  memcpy(block + seglen, last, strlen(last));
}

/* Reads `path` into `model`: *ierr of trv_model_read2 (keep >= 0) or of
 * trv_model_read (keep < 0). */
static int read_model(void *model, const char *path, const char *format, const char *first, const char *last,
                      int seglen, int keep)
{
  char block[64];
  make_segment(block, first, last, seglen < 0 ? 0 : seglen);
  trv_file *fh = trv_file_open(path, "r");
  HARNESS_CHECK(fh != NULL);
  if (!fh) return -1;
  int ierr = -1;
  if (keep >= 0)
    trv_model_read2(model, io, libs, fh, format, block, seglen, keep, &ierr);
  else
    trv_model_read(model, io, libs, fh, format, block, seglen, &ierr);
  int close_err = 0;
  trv_file_close(fh, &close_err);
  return ierr;
}

static int read_whole(void *model, const char *path) { return read_model(model, path, "PDB", "FIRST:@", "LAST:", 7, -1); }

/* Writes `model` to `path`: *ierr of trv_model_write. */
static int write_model(void *model, const char *path, const int *atoms, int natoms, const char *format, int no_ter,
                       int all_atoms, const char *extra)
{
  trv_file *fh = trv_file_open(path, "w");
  HARNESS_CHECK(fh != NULL);
  if (!fh) return -1;
  int ierr = -1;
  trv_model_write(model, libs, atoms, natoms, fh, format, no_ter, all_atoms, extra, &ierr);
  int close_err = ierr;
  trv_file_close(fh, &close_err);
  return ierr;
}

static trv_model *as_model(void *handle) { return (trv_model *)handle; }

static void atom_name(void *model, int atom, char out[8])
{
  harness_text_at(&as_model(model)->cd.atmnam, atom - 1, out, 8);
}

/* ---- Reading --------------------------------------------------------------------------- */

static void reading_honours_the_residue_range(void)
{
  static const struct {
    const char *first, *last;
    int seglen, natm, nres, nseg, first_resnum, last_resnum;
  } cases[] = {
      {"FIRST:@", "LAST:", 7, peptide_atoms, peptide_residues, peptide_chains, 1, 3},
      {"FIRST:@", "LAST:@", 7, 32, 6, 1, 1, 6},
      {"2:A", "4:A", 5, 16, 3, 1, 2, 4},
      {"2:A", "4:A", 8, 16, 3, 1, 2, 4},
  };
  void *model = trv_model_new(NULL);
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    HARNESS_CHECK_INT(read_model(model, peptide_path, "PDB", cases[k].first, cases[k].last, cases[k].seglen, -1), 0);
    trv_model *m = as_model(model);
    HARNESS_CHECK_INT(m->cd.natm, cases[k].natm);
    HARNESS_CHECK_INT(m->cd.natmtot, cases[k].natm);
    HARNESS_CHECK_INT(m->seq.nres, cases[k].nres);
    HARNESS_CHECK_INT(m->seq.nseg, cases[k].nseg);
    HARNESS_CHECK_INT(trv_int1_get(&m->cd.resnum, 0), cases[k].first_resnum);
    HARNESS_CHECK_INT(trv_int1_get(&m->cd.resnum, m->seq.nres - 1), cases[k].last_resnum);
  }

  /* A negative length makes both texts blank: residue 0 of the blank
   * chain, which the two-chain file does not have. */
  HARNESS_CHECK_INT(read_model(model, peptide_path, "PDB", "FIRST:@", "LAST:", -3, -1), 4);
  HARNESS_EXPECT_ERROR(TRV_FILE_FORMAT_ERROR, 303);
  trv_model_free(model);
}

/* Three atoms of chain A in mmCIF. */
static const char peptide_cif[] =
    "data_pept\n"
    "loop_\n"
    "_atom_site.group_PDB\n_atom_site.id\n_atom_site.type_symbol\n_atom_site.label_atom_id\n"
    "_atom_site.label_alt_id\n_atom_site.label_comp_id\n_atom_site.label_asym_id\n"
    "_atom_site.label_seq_id\n_atom_site.pdbx_PDB_ins_code\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
    "_atom_site.Cartn_z\n_atom_site.occupancy\n_atom_site.B_iso_or_equiv\n_atom_site.auth_seq_id\n"
    "_atom_site.auth_asym_id\n_atom_site.pdbx_PDB_model_num\n"
    "ATOM 1 N N . ALA A 1 ? -1.200 0.600 0.000 1.00 20.00 1 A 1\n"
    "ATOM 2 C CA . ALA A 1 ? 0.000 0.000 0.000 1.00 20.00 1 A 1\n"
    "ATOM 3 C C . ALA A 1 ? 1.300 0.600 0.000 1.00 20.00 1 A 1\n";

/* The mmCIF reader or writer was reached: a build without it refuses with
 * NotImplementedError; one with it succeeds (`done` tells how). */
static void expect_mmcif_reached(int ierr, int done)
{
  if (ierr == 0) {
    HARNESS_CHECK(done);
    return;
  }
  HARNESS_CHECK_INT(ierr, 1);
  GError *err = trv_error_get();
  HARNESS_CHECK(err != NULL && err->code == TRV_NOT_IMPLEMENTED_ERROR);
  if (err) g_error_free(err);
  trv_error_clear();
}

static void file_format_words_reach_their_readers(void)
{
  void *model = trv_model_new(NULL);
  static const char *pdb_formats[] = {"PDB", "pdb", "PDB_OR_MMCIF"};
  for (size_t k = 0; k < 3; ++k) {
    HARNESS_CHECK_INT(read_model(model, peptide_path, pdb_formats[k], "FIRST:@", "LAST:", 7, -1), 0);
    HARNESS_CHECK_INT(as_model(model)->cd.natm, peptide_atoms);
  }

  /* MMCIF, and PDB_OR_MMCIF on a ".cif" name, read mmCIF. */
  char *cif = harness_write_temp("peptide.cif", peptide_cif, sizeof peptide_cif - 1);
  static const char *cif_formats[] = {"MMCIF", "PDB_OR_MMCIF"};
  for (size_t k = 0; k < 2; ++k) {
    const int ierr = read_model(model, cif, cif_formats[k], "FIRST:@", "LAST:", 7, -1);
    expect_mmcif_reached(ierr, as_model(model)->cd.natm == 3);
  }
  g_free(cif);

  /* An unknown word: the option parser's message, the model untouched. */
  HARNESS_CHECK_INT(read_model(model, peptide_path, "PDB", "FIRST:@", "LAST:", 7, -1), 0);
  trv_model *m = as_model(model);
  const int coordinates_changes = m->cd.nchange, sequence_changes = m->seq.nchange;
  HARNESS_CHECK_INT(read_model(model, peptide_path, "XYZ", "2:A", "3:A", 3, -1), 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 662);
  HARNESS_CHECK_INT(m->cd.natm, peptide_atoms);
  HARNESS_CHECK_INT(m->cd.nchange, coordinates_changes);
  HARNESS_CHECK_INT(m->seq.nchange, sequence_changes);
  HARNESS_CHECK(strncmp(m->seq.rng_res[0], "FIRST ", 6) == 0);
  trv_model_free(model);
}

static void a_read_completes_the_model(void)
{
  void *model = trv_model_new(NULL);
  HARNESS_CHECK_INT(read_whole(model, peptide_path), 0);
  trv_model *m = as_model(model);
  int classes = 0;
  for (int i = 0; i < m->cd.natm; ++i) classes += trv_int1_get(&m->iatta, i) != 0;
  HARNESS_CHECK_INT(classes, 0);

  /* phi (dihedral type 2) of residue 3: C of residue 2, then N, CA, C. */
  static const char *phi[4] = {"C", "N", "CA", "C"};
  static const int phi_residue[4] = {2, 3, 3, 3};
  for (int a = 0; a < 4; ++a) {
    const int atom = trv_int3_get(&m->idihres, a, 1, 2);
    char name[8];
    atom_name(model, atom, name);
    HARNESS_CHECK_STR(name, phi[a]);
    HARNESS_CHECK_INT(trv_int1_get(&m->cd.iresatm, atom - 1), phi_residue[a]);
  }
  trv_model_free(model);
}

/* ---- Writing --------------------------------------------------------------------------- */

static void write_lists_choose_the_atoms(void)
{
  void *model = trv_model_new(NULL);
  HARNESS_CHECK_INT(read_whole(model, peptide_path), 0);
  char *out = harness_temp_path("written.pdb");

  /* all_atoms: the list is not read. */
  static const int ignored[3] = {0, -7, 1000000};
  HARNESS_CHECK_INT(write_model(model, out, ignored, 3, "PDB", 0, 1, ""), 0);
  char *text = harness_read_file(out);
  HARNESS_CHECK_INT(harness_count_records(text, "ATOM  "), peptide_atoms);
  HARNESS_CHECK_INT(harness_count_records(text, "TER"), 2);
  g_free(text);

  /* A list: its atoms in its order, serials from 1. */
  static const int picked[3] = {5, 3, 9};
  static const char *picked_lines[3] = {"ATOM      1  CB  ALA A   1", "ATOM      2  C   ALA A   1",
                                        "ATOM      3  O   CYS A   2"};
  HARNESS_CHECK_INT(write_model(model, out, picked, 3, "pdb", 1, 0, "REMARK   6 WRITTEN BY THE C TEST"), 0);
  text = harness_read_file(out);
  HARNESS_CHECK_INT(harness_count_records(text, "ATOM  "), 3);
  const char *at = text;
  for (int k = 0; k < 3 && at; ++k) {
    at = strstr(at, picked_lines[k]);
    HARNESS_CHECK(at != NULL);
  }
  HARNESS_CHECK_INT(harness_count_records(text, "TER"), 0);
  HARNESS_CHECK_INT(harness_count_records(text, "REMARK   6 WRITTEN BY THE C TEST"), 1);
  g_free(text);

  /* mmCIF output takes the extra header text too. */
  char *cif = harness_temp_path("written.cif");
  const int cif_ierr = write_model(model, cif, NULL, 0, "MMCIF", 0, 1, "WRITTEN BY THE C TEST");
  text = harness_read_file(cif);
  expect_mmcif_reached(cif_ierr, text && strstr(text, "WRITTEN BY THE C TEST") != NULL);
  g_free(text);
  g_free(cif);

  /* An empty list: the header and END only. */
  HARNESS_CHECK_INT(write_model(model, out, NULL, 0, "PDB", 0, 0, ""), 0);
  text = harness_read_file(out);
  HARNESS_CHECK_INT(harness_count_records(text, "ATOM  "), 0);
  HARNESS_CHECK_INT(harness_count_records(text, "EXPDTA"), 1);
  HARNESS_CHECK_INT(harness_count_records(text, "END"), 1);
  g_free(text);

  /* Bad lists are refused before anything is written. */
  static const int zero[1] = {0}, beyond[1] = {peptide_atoms + 1};
  static const struct {
    const int *atoms;
    int count, number;
  } bad[] = {{zero, 1, 596}, {beyond, 1, 596}, {picked, peptide_atoms + 1, 591}};
  for (size_t k = 0; k < sizeof bad / sizeof bad[0]; ++k) {
    HARNESS_CHECK_INT(write_model(model, out, bad[k].atoms, bad[k].count, "PDB", 0, 0, ""), 1);
    HARNESS_EXPECT_ERROR(TRV_INDEX_ERROR, bad[k].number);
    text = harness_read_file(out);
    HARNESS_CHECK(text != NULL && text[0] == '\0');
    g_free(text);
  }

  /* A model without atoms. */
  void *empty = trv_model_new(NULL);
  HARNESS_CHECK_INT(write_model(empty, out, NULL, 0, "PDB", 0, 1, ""), 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 582);
  HARNESS_CHECK(harness_log_contains("write_m_582E>"));
  text = harness_read_file(out);
  HARNESS_CHECK(text != NULL && text[0] == '\0');
  g_free(text);
  trv_model_free(empty);
  g_free(out);
  trv_model_free(model);
}

static void a_written_model_reads_back(void)
{
  void *model = trv_model_new(NULL), *again = trv_model_new(NULL);
  HARNESS_CHECK_INT(read_whole(model, peptide_path), 0);
  char *out = harness_temp_path("round_trip.pdb");
  HARNESS_CHECK_INT(write_model(model, out, NULL, 0, "PDB", 0, 1, ""), 0);
  HARNESS_CHECK_INT(read_whole(again, out), 0);
  trv_model *a = as_model(model), *b = as_model(again);
  HARNESS_CHECK_INT(b->cd.natm, a->cd.natm);
  HARNESS_CHECK_INT(b->seq.nres, a->seq.nres);
  HARNESS_CHECK_INT(b->seq.nseg, a->seq.nseg);
  int same_names = 1, same_numbers = 1;
  double largest = 0.0;
  for (int i = 0; i < a->cd.natm && i < b->cd.natm; ++i) {
    char na[8], nb[8];
    atom_name(model, i + 1, na);
    atom_name(again, i + 1, nb);
    same_names &= strcmp(na, nb) == 0;
    const trv_array1 *xyz_a[3] = {&a->cd.x, &a->cd.y, &a->cd.z}, *xyz_b[3] = {&b->cd.x, &b->cd.y, &b->cd.z};
    for (int c = 0; c < 3; ++c) {
      const double d = trv_float1_get(xyz_a[c], i) - trv_float1_get(xyz_b[c], i);
      if (d > largest) largest = d;
      if (-d > largest) largest = -d;
    }
  }
  for (int r = 0; r < a->seq.nres && r < b->seq.nres; ++r)
    same_numbers &= trv_int1_get(&a->cd.resnum, r) == trv_int1_get(&b->cd.resnum, r);
  HARNESS_CHECK(same_names);
  HARNESS_CHECK(same_numbers);
  HARNESS_CHECK_FLOAT(largest, 0.0, 0.0005);
  g_free(out);
  trv_model_free(again);
  trv_model_free(model);
}

/* ---- Bad files ------------------------------------------------------------------------- */

/* The peptide text with every line changed by `edit` (NULL: unchanged)
 * and the lines ended by `eol`, written to a temporary file. */
static char *edited_copy(const char *name, void (*edit)(GString *line), const char *eol)
{
  char *text = harness_read_file(peptide_path);
  char **lines = g_strsplit(text, "\n", -1);
  GString *out = g_string_new(NULL);
  for (char **line = lines; *line && **line; ++line) {
    GString *one = g_string_new(*line);
    if (edit) edit(one);
    g_string_append(out, one->str);
    g_string_append(out, eol);
    g_string_free(one, TRUE);
  }
  char *path = harness_write_temp(name, out->str, out->len);
  g_string_free(out, TRUE);
  g_strfreev(lines);
  g_free(text);
  return path;
}

static void lengthen(GString *line) { g_string_append(line, "   past column eighty, to be cut off by the reader"); }

static void spoil_x_of_atom_7(GString *line)
{
  if (strncmp(line->str, "ATOM      7 ", 12) == 0) memcpy(line->str + 30, "   3.8x0", 8);
}

static void bad_files_give_messages(void)
{
  void *model = trv_model_new(NULL);

  /* CR LF reads like LF; lines beyond 80 characters are cut with a
   * warning and the read goes on. */
  char *crlf = edited_copy("crlf.pdb", NULL, "\r\n");
  char *long_lines = edited_copy("long.pdb", lengthen, "\n");
  const char *same_paths[2] = {crlf, long_lines};
  for (int k = 0; k < 2; ++k) {
    harness_log_clear();
    HARNESS_CHECK_INT(read_whole(model, same_paths[k]), 0);
    HARNESS_CHECK_INT(as_model(model)->cd.natm, peptide_atoms);
    HARNESS_CHECK_INT(as_model(model)->seq.nres, peptide_residues);
    HARNESS_CHECK_FLOAT(trv_float1_get(&as_model(model)->cd.x, 6), 3.8, 1e-6);
  }
  HARNESS_CHECK(harness_log_contains("will only read the first 80 characters"));

  /* An unreadable coordinate: 702, *ierr 1. */
  char *bad_x = edited_copy("bad_x.pdb", spoil_x_of_atom_7, "\n");
  HARNESS_CHECK_INT(read_whole(model, bad_x), 1);
  HARNESS_EXPECT_ERROR(TRV_FILE_FORMAT_ERROR, 702);

  /* No atom: 303, *ierr 4; the same for binary content. A file cut in the
   * middle of an atom line ends with that atom, its missing columns read
   * as blank fields (0.0). */
  static const char no_atoms[] = "REMARK   1 NOTHING HERE\nEND\n";
  static const char binary[] = "\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0\x01\0\0\0\xff\xfe\n\0ATOM";
  char *no_atom_path = harness_write_temp("no_atoms.pdb", no_atoms, sizeof no_atoms - 1);
  char *binary_path = harness_write_temp("binary.pdb", binary, sizeof binary - 1);
  const char *empty_paths[2] = {no_atom_path, binary_path};
  for (int k = 0; k < 2; ++k) {
    HARNESS_CHECK_INT(read_whole(model, empty_paths[k]), 4);
    HARNESS_EXPECT_ERROR(TRV_FILE_FORMAT_ERROR, 303);
  }
  char *text = harness_read_file(peptide_path);
  const char *cut = strstr(text, "ATOM      3 ");
  char *truncated = harness_write_temp("truncated.pdb", text, (size_t)(cut - text) + 40);
  HARNESS_CHECK_INT(read_whole(model, truncated), 0);
  HARNESS_CHECK_INT(as_model(model)->cd.natm, 3);
  HARNESS_CHECK_FLOAT(trv_float1_get(&as_model(model)->cd.y, 2), 0.0, 0.0);

  g_free(text);
  g_free(truncated);
  g_free(binary_path);
  g_free(no_atom_path);
  g_free(bad_x);
  g_free(long_lines);
  g_free(crlf);
  trv_model_free(model);
}

/* ---- A file that could not be opened --------------------------------------------------- */

/* The objects the functions below are given along with the null handle. */
static void *null_case_model, *null_case_aln, *null_case_density, *null_case_profile, *null_case_gr;
static char *null_case_h5; /* an HDF5 file name that must not come to exist */

static void *topology_of_libs(void) { return (char *)libs + TRV_LIBRARIES_TOPOLOGY_OFFSET; }
static void *parameters_of_libs(void) { return (char *)libs + TRV_LIBRARIES_PARAMETERS_OFFSET; }
static trv_model *null_case_mdl(void) { return as_model(null_case_model); }

/* null_<function>: calls the function with NULL for its open file, which
 * is what trv_file_open gives for a file it cannot open, and gives 1 when
 * the call gave its failure result: *ierr 1 (BY_FLAG), or the result
 * `failed` (BY_RESULT; ierr starts at -1 so that a function without a flag
 * passes on its result alone). */
#define BY_FLAG(fn, ...)   \
  static int null_##fn(void) \
  {                          \
    int ierr = 0;            \
    fn(__VA_ARGS__);         \
    return ierr == 1;        \
  }
#define BY_RESULT(fn, failed, ...)                     \
  static int null_##fn(void)                             \
  {                                                      \
    int ierr = -1;                                       \
    return fn(__VA_ARGS__) == (failed) && ierr != 0;     \
  }

static const char whole_segment[] = "FIRST:@LAST:  ";
static int32_t int_value = 7;
static float float_value = 7.0f;
static double double_value = 7.0;

BY_FLAG(trv_alnstructure_write, &null_case_mdl()->cd, &null_case_mdl()->seq, NULL, libs, &ierr)
BY_FLAG(trv_alignment_read, null_case_aln, io, libs, "code", 4, 1, "", 1, 0, NULL, 0, "PIR", NULL, 0, &ierr)
BY_FLAG(trv_alignment_read_one, null_case_aln, NULL, io, libs, 0, "PIR", 0, NULL, &ierr)
BY_FLAG(trv_alignment_write, null_case_aln, libs, NULL, "PIR", "", 0, 0, &ierr)
BY_FLAG(trv_alnstructure_read_pdb, NULL, null_case_aln, 0, io, libs, &ierr)
BY_FLAG(trv_density_read, null_case_density, NULL, "XPLOR", 0, "NONE", 1.0f, 2.0f, NULL, "SPHERE", 0.0f, 0.0f, 0.0f,
        0, "NCC", &ierr)
BY_FLAG(trv_read_restyp_lib, libs, NULL, &ierr)
BY_FLAG(trv_libraries_read_libs, libs, NULL, &ierr)
BY_FLAG(trv_model_read2, null_case_model, io, libs, NULL, "PDB", whole_segment, 7, 0, &ierr)
BY_FLAG(trv_model_read, null_case_model, io, libs, NULL, "PDB", whole_segment, 7, &ierr)
BY_FLAG(trv_model_write, null_case_model, libs, NULL, 0, NULL, "PDB", 0, 1, "", &ierr)
BY_FLAG(trv_profile_read_text, null_case_profile, libs, NULL, &ierr)
BY_FLAG(trv_profile_write_text, null_case_profile, libs, NULL, &ierr)
BY_FLAG(trv_restraints_read, null_case_model, NULL, &ierr)
BY_FLAG(trv_restraints_write, null_case_model, NULL, &ierr)
BY_FLAG(trv_chain_write, &null_case_mdl()->seq, &null_case_mdl()->cd, 0, NULL, "", "code", "", "PIR", 0, libs, &ierr)
BY_FLAG(trv_topology_read, topology_of_libs(), libs, NULL, &ierr)
BY_FLAG(trv_topology_model_write, topology_of_libs(), libs, NULL, &ierr)
BY_FLAG(trv_parameters_read, parameters_of_libs(), topology_of_libs(), NULL, &ierr)
BY_FLAG(trv_group_restraints_read, null_case_gr, topology_of_libs(), NULL, &ierr)
BY_FLAG(trv_atom_classes_read, null_case_gr, NULL, &ierr)
BY_FLAG(trv_file_check_errors, NULL, &ierr)
BY_RESULT(trv_serialize_int, 0, NULL, &int_value, 1, &ierr)
BY_RESULT(trv_serialize_float, 0, NULL, &float_value, 1, &ierr)
BY_RESULT(trv_serialize_double, 0, NULL, &double_value, 1, &ierr)
/* A count of 0 transfers nothing, but the handle is still checked. */
BY_RESULT(trv_unserialize_int, 0, NULL, &int_value, 0, &ierr)
BY_RESULT(trv_unserialize_float, 0, NULL, &float_value, 0, &ierr)
BY_RESULT(trv_unserialize_double, 0, NULL, &double_value, 0, &ierr)
BY_RESULT(trv_libraries_serialize, 0, NULL, libs, &ierr)
BY_RESULT(trv_libraries_unserialize, 0, NULL, libs, &ierr)
BY_RESULT(trv_hdf_create, -1, null_case_h5, 0, 0, 0, NULL)
BY_RESULT(trv_hdf_open, -1, null_case_h5, 0, 0, NULL)
BY_RESULT(trv_hdf_close, -1, 0, NULL)
BY_RESULT(trv_file_read_buffer, 0, NULL, &int_value, sizeof int_value, &ierr)
BY_RESULT(trv_file_write_buffer, 0, NULL, &int_value, sizeof int_value, &ierr)
BY_RESULT(trv_file_read_contents, 0, NULL, NULL, NULL)
BY_RESULT(trv_file_read_line, 0, NULL, NULL, NULL)
static int null_trv_file_clear_errors(void)
{
  trv_file_clear_errors(NULL);
  return 1;
}

static void a_null_file_is_refused_everywhere(void)
{
  static const struct {
    const char *name;
    int (*call)(void);
  } cases[] = {
#define CASE(fn) {#fn, null_##fn}
      CASE(trv_alnstructure_write),    CASE(trv_alignment_read),       CASE(trv_alignment_read_one),
      CASE(trv_alignment_write),       CASE(trv_alnstructure_read_pdb), CASE(trv_density_read),
      CASE(trv_read_restyp_lib),       CASE(trv_libraries_read_libs),  CASE(trv_model_read2),
      CASE(trv_model_read),            CASE(trv_model_write),          CASE(trv_profile_read_text),
      CASE(trv_profile_write_text),    CASE(trv_restraints_read),      CASE(trv_restraints_write),
      CASE(trv_chain_write),           CASE(trv_topology_read),        CASE(trv_topology_model_write),
      CASE(trv_parameters_read),       CASE(trv_group_restraints_read), CASE(trv_atom_classes_read),
      CASE(trv_serialize_int),         CASE(trv_serialize_float),      CASE(trv_serialize_double),
      CASE(trv_unserialize_int),       CASE(trv_unserialize_float),    CASE(trv_unserialize_double),
      CASE(trv_libraries_serialize),   CASE(trv_libraries_unserialize), CASE(trv_hdf_create),
      CASE(trv_hdf_open),              CASE(trv_hdf_close),            CASE(trv_file_check_errors),
      CASE(trv_file_clear_errors),     CASE(trv_file_read_buffer),     CASE(trv_file_write_buffer),
      CASE(trv_file_read_contents),    CASE(trv_file_read_line),
#undef CASE
  };
  null_case_model = trv_model_new(NULL);
  null_case_aln = trv_alignment_new(NULL);
  null_case_density = trv_density_new(NULL);
  null_case_profile = trv_profile_new(NULL);
  null_case_gr = trv_group_restraints_new(NULL);
  null_case_h5 = harness_temp_path("never.h5");
  HARNESS_CHECK_INT(read_whole(null_case_model, peptide_path), 0);

  HARNESS_CHECK(trv_file_open(null_case_h5, "r") == NULL); /* the handle the cases stand for */
  trv_error_clear();
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    harness_check(cases[k].call(), __FILE__, __LINE__, cases[k].name);
    harness_expect_error(TRV_VALUE_ERROR, 920, cases[k].name, __LINE__);
  }
  /* Refused before anything was touched: the model keeps what it read. */
  HARNESS_CHECK_INT(null_case_mdl()->cd.natm, peptide_atoms);
  HARNESS_CHECK_INT(null_case_mdl()->seq.nres, peptide_residues);
  HARNESS_CHECK(!g_file_test(null_case_h5, G_FILE_TEST_EXISTS));
  int ierr = 0;
  trv_file_close(NULL, &ierr); /* closing what was never opened does nothing */
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_EXPECT_NO_ERROR();

  g_free(null_case_h5);
  trv_group_restraints_free(null_case_gr);
  trv_profile_free(null_case_profile);
  trv_density_free(null_case_density);
  trv_alignment_free(null_case_aln);
  trv_model_free(null_case_model);
}

/* ---- Emptying and patching ------------------------------------------------------------- */

static void clearing_empties_the_model(void)
{
  void *model = trv_model_new(NULL);
  HARNESS_CHECK_INT(read_whole(model, peptide_path), 0);
  trv_model_topology_clear(model);
  trv_model *m = as_model(model);
  HARNESS_CHECK_INT(m->cd.natm, 0);
  HARNESS_CHECK_INT(m->cd.natmtot, 0);
  HARNESS_CHECK_INT(m->seq.nres, 0);
  HARNESS_CHECK_INT(m->seq.nseg, 0);
  HARNESS_CHECK_INT(m->topo.nbond + m->topo.nangle + m->topo.ndihe + m->topo.nimpr, 0);
  HARNESS_CHECK_INT(m->intcoor.size, 0);
  trv_model_free(model);
}

static void patching_needs_a_residue_topology(void)
{
  void *model = trv_model_new(NULL), *bare = trv_libraries_new(NULL);
  HARNESS_CHECK_INT(read_whole(model, peptide_path), 0);
  trv_model *m = as_model(model);
  float *x = trv_float1_pt(&m->cd.x);
  float before[peptide_atoms];
  memcpy(before, x, sizeof before);

  static const int pair[2] = {2, 5};
  int ierr = -1;
  trv_model_patch(model, bare, "DISU", pair, 2, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_TARVESSE_ERROR, 583);
  HARNESS_CHECK(harness_log_contains("trv_mod_583E>"));
  ierr = -1;
  trv_model_patch_ss(model, bare, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_TARVESSE_ERROR, 583);

  HARNESS_CHECK_INT(m->cd.natm, peptide_atoms);
  HARNESS_CHECK_INT(m->seq.nres, peptide_residues);
  HARNESS_CHECK_INT(m->nss, 0);
  HARNESS_CHECK(memcmp(before, trv_float1_pt(&m->cd.x), sizeof before) == 0);
  trv_libraries_free(bare);
  trv_model_free(model);
}

int main(void)
{
  harness_start();
  libs = harness_libraries();
  io = trv_io_data_new();
  peptide_path = harness_data_path("pdb/pdb.peptide_ss");

  reading_honours_the_residue_range();
  file_format_words_reach_their_readers();
  a_read_completes_the_model();
  write_lists_choose_the_atoms();
  a_written_model_reads_back();
  bad_files_give_messages();
  a_null_file_is_refused_everywhere();
  clearing_empties_the_model();
  patching_needs_a_residue_topology();
  HARNESS_EXPECT_NO_ERROR();

  g_free(peptide_path);
  trv_io_data_free(io);
  trv_libraries_free(libs);
  return harness_finish();
}
