/* Residue-type, topology, parameter and atom-class look-ups through the C
 * interface, as the embedding extension and the C code of other subsystems
 * use them: residue names and codes, flags and groups of the shipped
 * residue-type and residue-group libraries; reading, clearing, writing and
 * reducing the mini residue topology (tests/data/topology/mini.rtf with
 * its submodel file, the MODELS_LIB of the test libs.lib); the mini
 * parameter file; element symbols and atom-class names. */
#include "harness.h"

#include <glib.h>

#include <stdio.h>
#include <string.h>

static void *libs;
static void *topology;
static void *parameters;

/* Checks a returned string and frees it. */
static void check_string(char *actual, const char *expected, const char *text)
{
  harness_check_str(actual, expected, __FILE__, __LINE__, text);
  g_free(actual);
}

/* ---- Residue types ------------------------------------------------------------------ */

static void residue_names_codes_and_flags(void)
{
  const int ala = trv_residue_type_from_name("ALA", libs);
  HARNESS_CHECK_INT(ala, 1);
  static const struct {
    int type;
    const char *name, *pdbnam, *code;
  } cases[] = {{1, "ALA", "ALA", "A"}, {10000, "BLK", "BLK", "."}, {0, "BLK", "BLK", "."}};
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    check_string(trv_residue_name_from_type(cases[k].type, libs), cases[k].name, cases[k].name);
    check_string(trv_residue_pdbnam_from_type(cases[k].type, libs), cases[k].pdbnam, cases[k].pdbnam);
    check_string(trv_residue_code_from_type(cases[k].type, libs), cases[k].code, cases[k].code);
  }

  /* A code is looked up only when it is one character without its blanks. */
  HARNESS_CHECK_INT(trv_residue_type_from_code("", libs), 0);
  HARNESS_CHECK_INT(trv_residue_type_from_code(NULL, libs), 0);
  HARNESS_CHECK_INT(trv_residue_type_from_code("AB", libs), 0);
  HARNESS_CHECK_INT(trv_residue_type_from_code("A  ", libs), ala);
  HARNESS_CHECK_INT(trv_residue_type_from_name("ZZZZ", libs), 0);

  /* The look-ups by name invert the getters for every type of the table. */
  for (int t = 1;; ++t) {
    char *name = trv_residue_name_from_type(t, libs);
    char *pdbnam = trv_residue_pdbnam_from_type(t, libs);
    const int end = strcmp(name, "BLK") == 0 && strcmp(pdbnam, "BLK") == 0;
    if (!end) {
      const int by_name = trv_residue_type_from_name(name, libs);
      const int by_pdbnam = trv_residue_type_from_pdbnam(pdbnam, libs);
      char *again = trv_residue_name_from_type(by_name, libs);
      char *again_pdb = trv_residue_pdbnam_from_type(by_pdbnam, libs);
      HARNESS_CHECK_STR(again, name);
      HARNESS_CHECK_STR(again_pdb, pdbnam);
      g_free(again);
      g_free(again_pdb);
    }
    g_free(name);
    g_free(pdbnam);
    if (end || t > 1000) break;
  }

  const int hoh = trv_residue_type_from_pdbnam("HOH", libs);
  HARNESS_CHECK(hoh > 0);
  HARNESS_CHECK_INT(trv_residue_is_hetatm(hoh, libs), -1);
  HARNESS_CHECK_INT(trv_residue_is_hetatm(ala, libs), 0);
  const int mse = trv_residue_type_from_pdbnam("MSE", libs);
  HARNESS_CHECK(mse > 0);
  HARNESS_CHECK_INT(trv_residue_standard_type(mse, libs), trv_residue_type_from_code("M", libs));
  HARNESS_CHECK_INT(trv_residue_standard_type(ala, libs), ala);
}

static void residue_groups(void)
{
  /* Grouping 0 puts each residue alone, in the order A C D ...; MSE's code
   * "m" and water's "w" are in no class. */
  static const struct {
    const char *code;
    int grouping, group;
  } cases[] = {{"A", 0, 1}, {"C", 0, 2}, {"Y", 0, 20}, {"m", 0, 0}, {"w", 0, 0}};
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    const int type = trv_residue_type_from_code(cases[k].code, libs);
    HARNESS_CHECK(type > 0);
    HARNESS_CHECK_INT(trv_residue_group_from_type(type, cases[k].grouping, libs), cases[k].group);
  }
}

/* ---- Topology and parameters -------------------------------------------------------------- */

static int read_topology(const char *path)
{
  trv_file *fh = trv_file_open(path, "r");
  HARNESS_CHECK(fh != NULL);
  if (!fh) return -1;
  int ierr = -1;
  trv_topology_read(topology, libs, fh, &ierr);
  int close_err = 0;
  trv_file_close(fh, &close_err);
  return ierr;
}

/* *ierr of trv_topology_model_write to `path`. */
static int write_topology(const char *path)
{
  trv_file *fh = trv_file_open(path, "w");
  HARNESS_CHECK(fh != NULL);
  if (!fh) return -1;
  int ierr = -1;
  trv_topology_model_write(topology, libs, fh, &ierr);
  int close_err = 0;
  trv_file_close(fh, &close_err);
  return ierr;
}

/* Lines of `text` that begin with `record` and hold `word` as a word. */
static int count_lines(const char *text, const char *record, const char *word)
{
  int n = 0;
  const size_t length = strlen(record);
  for (const char *line = text; line && *line;) {
    const char *end = strchr(line, '\n');
    const size_t line_length = end ? (size_t)(end - line) : strlen(line);
    if (strncmp(line, record, length) == 0) {
      char *copy = g_strndup(line, line_length);
      char **words = g_strsplit_set(copy, " ", -1);
      for (char **w = words; *w; ++w)
        if (strcmp(*w, word) == 0) {
          ++n;
          break;
        }
      g_strfreev(words);
      g_free(copy);
    }
    line = end ? end + 1 : NULL;
  }
  return n;
}

static void topology_read_write_clear_and_make(void)
{
  char *mini = harness_data_path("topology/mini.rtf");
  char *first = harness_temp_path("first.rtf");
  char *second = harness_temp_path("second.rtf");
  char *reduced = harness_temp_path("reduced.rtf");

  HARNESS_CHECK_INT(trv_topology_in_memory(topology), 0);

  /* Nothing to write or reduce before a read: 589, and no file written. */
  HARNESS_CHECK_INT(write_topology(first), 1);
  HARNESS_EXPECT_ERROR(TRV_TARVESSE_ERROR, 589);
  char *empty = harness_read_file(first);
  HARNESS_CHECK(empty != NULL && empty[0] == '\0');
  g_free(empty);
  int ierr = -1;
  trv_topology_model_make(topology, libs, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_TARVESSE_ERROR, 589);

  /* Round trip: the file written from the re-read topology is the first
   * file again. */
  HARNESS_CHECK_INT(read_topology(mini), 0);
  HARNESS_CHECK_INT(trv_topology_in_memory(topology), -1);
  HARNESS_CHECK_INT(write_topology(first), 0);
  trv_topology_clear(topology, libs);
  HARNESS_CHECK_INT(trv_topology_in_memory(topology), 0);
  HARNESS_CHECK_INT(read_topology(first), 0);
  HARNESS_CHECK_INT(write_topology(second), 0);
  char *first_text = harness_read_file(first);
  char *second_text = harness_read_file(second);
  HARNESS_CHECK(first_text && second_text && strcmp(first_text, second_text) == 0);
  HARNESS_CHECK_INT(count_lines(first_text, "RESI", "ALA"), 1);
  HARNESS_CHECK(count_lines(first_text, "ATOM", "HN") > 0);

  /* The heavy-atom submodel (the default) drops HN. */
  trv_topology_model_make(topology, libs, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK_INT(write_topology(reduced), 0);
  char *reduced_text = harness_read_file(reduced);
  HARNESS_CHECK_INT(count_lines(reduced_text, "ATOM", "HN"), 0);
  HARNESS_CHECK_INT(count_lines(reduced_text, "ATOM", "CA"), count_lines(first_text, "ATOM", "CA"));

  /* A clear leaves nothing to write. */
  trv_topology_clear(topology, libs);
  HARNESS_CHECK_INT(write_topology(second), 1);
  HARNESS_EXPECT_ERROR(TRV_TARVESSE_ERROR, 589);

  g_free(first_text);
  g_free(second_text);
  g_free(reduced_text);
  g_free(mini);
  g_free(first);
  g_free(second);
  g_free(reduced);
}

static void topology_elements(void)
{
  trv_topology_element_set(topology, 0, "FE2");
  check_string(trv_topology_element_get(topology, 0), "FE", "element FE2 cut to FE");
  trv_topology_element_set(topology, 0, "C");
  check_string(trv_topology_element_get(topology, 0), "C", "element C");
  trv_topology_element_set(topology, 0, NULL);
  check_string(trv_topology_element_get(topology, 0), "", "element NULL");
}

static void parameters_read_and_clear(void)
{
  char *mini = harness_data_path("topology/mini.prm");
  HARNESS_CHECK_INT(trv_parameters_in_memory(parameters), 0);
  trv_file *fh = trv_file_open(mini, "r");
  int ierr = -1;
  trv_parameters_read(parameters, topology, fh, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  trv_file_close(fh, &ierr);
  HARNESS_CHECK_INT(trv_parameters_in_memory(parameters), -1);
  trv_parameters_clear(parameters);
  HARNESS_CHECK_INT(trv_parameters_in_memory(parameters), 0);

  /* A malformed file: the reader's message and ierr 1. */
  static const char bad[] = "BONDS\nC C notanumber 1.3\n";
  char *path = harness_write_temp("bad.prm", bad, sizeof bad - 1);
  fh = trv_file_open(path, "r");
  trv_parameters_read(parameters, topology, fh, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  trv_error_clear();
  trv_file_close(fh, &ierr);
  g_free(path);
  g_free(mini);
}

/* ---- Atom classes ------------------------------------------------------------------------- */

static void atom_class_texts(void)
{
  void *gr = trv_group_restraints_new(NULL);
  trv_atom_classes_name_set(gr, 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789");
  check_string(trv_atom_classes_name_get(gr, 0), "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", "name cut to 30");
  trv_atom_classes_residue_set(gr, 0, "ALA");
  trv_atom_classes_atom_set(gr, 0, "CA  ");
  check_string(trv_atom_classes_residue_get(gr, 0), "ALA", "residue");
  check_string(trv_atom_classes_atom_get(gr, 0), "CA", "atom");

  /* A file replaces what the setters stored. */
  static const char classes[] = "# two classes\nATMGRP 'CA_ALA'\nATOM 'ALA' 'CA'\nATMGRP 'SG'\nATOM 'CYS' 'SG'\n";
  char *path = harness_write_temp("classes.txt", classes, sizeof classes - 1);
  trv_file *fh = trv_file_open(path, "r");
  int ierr = -1;
  trv_atom_classes_read(gr, fh, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  trv_file_close(fh, &ierr);
  check_string(trv_atom_classes_name_get(gr, 0), "CA_ALA", "first class");
  check_string(trv_atom_classes_name_get(gr, 1), "SG", "second class");
  check_string(trv_atom_classes_residue_get(gr, 1), "CYS", "second residue");
  check_string(trv_atom_classes_atom_get(gr, 1), "SG", "second atom");

  /* A malformed file: ierr 1, the error record set. */
  static const char unquoted[] = "ATMGRP 'X'\nATOM ALA CA\n";
  g_free(path);
  path = harness_write_temp("unquoted.txt", unquoted, sizeof unquoted - 1);
  fh = trv_file_open(path, "r");
  trv_atom_classes_read(gr, fh, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  GError *err = trv_error_get();
  HARNESS_CHECK(err != NULL && err->code == TRV_TARVESSE_ERROR);
  if (err) g_error_free(err);
  trv_error_clear();
  trv_file_close(fh, &ierr);
  g_free(path);

  trv_group_restraints_clear(gr);
  trv_group_restraints_free(gr);
}

/* ---- Sequences, chains and atoms --------------------------------------------------------------- */

/* tests/data/pdb/pdb.peptide_ss: chain A of six residues, chain B of
 * three. */
static void sequences_and_chains(void)
{
  void *io = trv_io_data_new();
  void *model = trv_model_new(NULL);
  char *path = harness_data_path("pdb/pdb.peptide_ss");
  trv_file *fh = trv_file_open(path, "r");
  int ierr = -1;
  trv_model_read(model, io, libs, fh, "PDB", "FIRST:@LAST:  ", 7, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  trv_file_close(fh, &ierr);
  trv_sequence *seq = &((trv_model *)model)->seq;
  HARNESS_CHECK_INT(seq->nseg, 2);

  check_string(trv_sequence_segid_get(seq, 1), "B", "second chain");
  const int before = seq->nchange;
  trv_sequence_segid_set(seq, 1, "LONGER_THAN_TWENTY_CHARACTERS");
  HARNESS_CHECK_INT(seq->nchange, before + 1);
  check_string(trv_sequence_segid_get(seq, 1), "LONGER_THAN_TWENTY_C", "identifier cut to 20");
  trv_sequence_segid_set(seq, 1, "B");

  HARNESS_CHECK_INT(trv_sequence_chain_for_res(seq, 0), 0);
  HARNESS_CHECK_INT(trv_sequence_chain_for_res(seq, 6), 1);
  HARNESS_CHECK_INT(trv_sequence_find_chain("A", seq), 1);
  HARNESS_CHECK_INT(trv_sequence_find_chain("B  ", seq), 2);
  HARNESS_CHECK_INT(trv_sequence_find_chain("Z", seq), 0);

  /* Range texts: set without marking the sequence changed. */
  static const struct {
    const char *text, *expected;
  } ranges[] = {{"12A:B", "12A:B"}, {"12", "12:"}, {"7$2:C", "7:C"}, {":A", ":A"}};
  const int unchanged = seq->nchange;
  for (size_t k = 0; k < sizeof ranges / sizeof ranges[0]; ++k) {
    trv_sequence_rng_set(seq, (int)(k % 2), ranges[k].text);
    check_string(trv_sequence_rng_get(seq, (int)(k % 2)), ranges[k].expected, ranges[k].text);
  }
  HARNESS_CHECK_INT(seq->nchange, unchanged);

  /* Chain names: the code is the file's root and the chain identifier. */
  char *atom_file = NULL, *code = NULL;
  trv_chain_atom_file_and_code(seq, 1, "pdb.peptide_ss", &atom_file, &code);
  HARNESS_CHECK(atom_file != NULL && code != NULL);
  HARNESS_CHECK(code && strlen(code) > 0 && code[strlen(code) - 1] != ' ');
  g_free(atom_file);
  g_free(code);

  /* Joining the two chains leaves one of all nine residues. */
  trv_chain_join(seq, 0, 1);
  HARNESS_CHECK_INT(seq->nseg, 1);
  HARNESS_CHECK_INT(trv_sequence_chain_for_res(seq, 8), 0);

  trv_model_free(model);
  trv_io_data_free(io);
  g_free(path);
}

static void atom_names_and_types(void)
{
  HARNESS_CHECK(trv_atom_is_hydrogen("HA") != 0);
  HARNESS_CHECK(trv_atom_is_hydrogen("1HB") != 0);
  HARNESS_CHECK_INT(trv_atom_is_hydrogen("CA"), 0);

  int ierr = -1;
  char *first = trv_atom_name_from_type(0, libs, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK(first != NULL && strlen(first) > 0);
  HARNESS_CHECK_INT(trv_atom_type_from_name(first, libs, &ierr), 0);
  HARNESS_CHECK_INT(ierr, 0);
  g_free(first);

  /* Outside the types: 214 (type, 1, count), NULL. */
  int count = 0;
  for (;; ++count) {
    char *name = trv_atom_name_from_type(count, libs, &ierr);
    g_free(name);
    if (ierr) break;
  }
  HARNESS_EXPECT_ERROR(TRV_INDEX_ERROR, 214);
  HARNESS_CHECK(count > 1);
  char expected[64];
  snprintf(expected, sizeof expected, "%d", count);
  HARNESS_CHECK(trv_atom_name_from_type(-1, libs, &ierr) == NULL);
  HARNESS_CHECK_INT(ierr, 1);
  GError *err = trv_error_get();
  HARNESS_CHECK(err && strstr(err->message, expected) != NULL);
  if (err) g_error_free(err);
  HARNESS_EXPECT_ERROR(TRV_INDEX_ERROR, 214);

  trv_atom_type_from_name("ZZZZ", libs, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 231);
}

int main(void)
{
  harness_start();
  libs = harness_libraries();
  topology = (char *)libs + TRV_LIBRARIES_TOPOLOGY_OFFSET;
  parameters = (char *)libs + TRV_LIBRARIES_PARAMETERS_OFFSET;

  residue_names_codes_and_flags();
  residue_groups();
  topology_read_write_clear_and_make();
  topology_elements();
  parameters_read_and_clear();
  atom_class_texts();
  sequences_and_chains();
  atom_names_and_types();

  trv_libraries_free(libs);
  return harness_finish();
}
