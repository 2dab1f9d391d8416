/* Residue-type, topology, parameter and atom-class look-ups through the C
 * interface, as the embedding extension and the C code of other subsystems
 * use them: residue names and codes, flags and groups of the shipped
 * residue-type and residue-group libraries; reading, clearing, writing and
 * reducing the mini residue topology (tests/data/topology/mini.rtf with
 * its submodel file, the MODELS_LIB of the test libs.lib); the mini
 * parameter file; element symbols and atom-class names; sequences, chains
 * and atom types; the atoms and residues of models read from
 * tests/data/pdb (pdb.lookups: chains A and B, insertion code 12A, two
 * cysteines; pdb.blank_chains: two chains without identifiers).
 *
 * The program starts on a copy of the test libs.lib whose MODELS_LIB is a
 * file of its temporary directory, so that a submodel file can be changed
 * between calls. */
#include "harness.h"

#include <glib.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void *libs;
static char *models_lib; /* the submodel file MODELS_LIB names */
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

  /* A submodel file of two columns against three radius sets: 585 with
   * both numbers, and nothing removed. */
  char *good_models = harness_read_file(models_lib);
  static const char two_columns[] = "RESI ALA\nATOM NH1  ####\n";
  HARNESS_CHECK(g_file_set_contents(models_lib, two_columns, sizeof two_columns - 1, NULL));
  trv_topology_model_make(topology, libs, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  GError *err = trv_error_get();
  HARNESS_CHECK(err && strstr(err->message, "2 submodel columns") && strstr(err->message, "3 radius sets"));
  if (err) g_error_free(err);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 585);
  HARNESS_CHECK_INT(write_topology(reduced), 0);
  char *unreduced_text = harness_read_file(reduced);
  HARNESS_CHECK_INT(count_lines(unreduced_text, "ATOM", "HN"), count_lines(first_text, "ATOM", "HN"));
  g_free(unreduced_text);
  HARNESS_CHECK(good_models && g_file_set_contents(models_lib, good_models, (gssize)strlen(good_models), NULL));
  g_free(good_models);

  /* The heavy-atom submodel (the default) marks HN "####": HN goes. */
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

/* A new model read whole from tests/data/<relative> (PDB); free with
 * trv_model_free. */
static void *read_model(const char *relative)
{
  char *path = harness_data_path(relative);
  void *model = harness_read_model(libs, NULL, path);
  g_free(path);
  return model;
}

static trv_coordinates *coordinates_of(void *model) { return &((trv_model *)model)->cd; }
static trv_sequence *sequence_of(void *model) { return &((trv_model *)model)->seq; }

/* tests/data/pdb/pdb.peptide_ss: chain A of six residues, chain B of
 * three. */
static void sequences_and_chains(void)
{
  void *model = read_model("pdb/pdb.peptide_ss");
  trv_sequence *seq = sequence_of(model);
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

/* ---- Coordinates, residues and atoms ------------------------------------------------------------ */

/* The 1-based atom named `name` of 0-based residue `residue`. */
static int atom_of(void *model, int residue, const char *name)
{
  return trv_residue_find_atom(coordinates_of(model), sequence_of(model), residue, name);
}

/* pdb.lookups, 0-based residues: chain A ALA 10, CYS 11, GLY 12, SER 12A,
 * CYS 13, ALA 14; chain B GLY 10, SER 11 (without OG), ALA 12. */
enum { ALA10, CYS11, GLY12, SER12A, CYS13, ALA14, GLY10B, SER11B, ALA12B };

static void chain_writing(void)
{
  void *model = read_model("pdb/pdb.lookups");
  /* An empty text writes nothing of its own (no zero-length write). */
  static const struct {
    const char *format, *header, *text;
  } cases[] = {{"PIR", ">P1;lookB", "C; one chain"}, {"FASTA", ">lookB", "C; one chain"}, {"PIR", ">P1;lookB", ""}};
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    char *path = harness_temp_path("chain.ali");
    trv_file *fh = trv_file_open(path, "w");
    int ierr = -1;
    trv_chain_write(sequence_of(model), coordinates_of(model), 1, fh, "lookups", "lookB", cases[k].text,
                    cases[k].format, 0, libs, &ierr);
    HARNESS_CHECK_INT(ierr, 0);
    trv_file_close(fh, &ierr);
    char *text = harness_read_file(path);
    HARNESS_CHECK(text && strstr(text, cases[k].header) != NULL);
    HARNESS_CHECK_INT(harness_count_records(text, ">"), 1);
    /* The structure line names the chain's ends; it and the text are PIR
     * only. */
    const int pir = strcmp(cases[k].format, "PIR") == 0;
    HARNESS_CHECK_INT(text && strstr(text, "structureX:lookups:10:B:12:B:") != NULL, pir);
    HARNESS_CHECK_INT(text && strstr(text, "C; one chain") != NULL, pir && cases[k].text[0] != '\0');
    HARNESS_CHECK(text && strstr(text, "GSA") != NULL);
    g_free(text);
    g_free(path);
  }

  /* A format that is neither PIR nor FASTA: ierr 1, the error record set. */
  char *path = harness_temp_path("bad.ali");
  trv_file *fh = trv_file_open(path, "w");
  int ierr = -1;
  trv_chain_write(sequence_of(model), coordinates_of(model), 0, fh, "lookups", "lookA", "", "CLUSTAL", 0, libs,
                  &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  trv_error_clear();
  trv_file_close(fh, &ierr);
  g_free(path);

  char *atom_file = NULL, *code = NULL;
  trv_chain_atom_file_and_code(sequence_of(model), 1, "  dir/lookups.pdb  ", &atom_file, &code);
  HARNESS_CHECK(atom_file && code && atom_file[0] != '\0' && atom_file[strlen(atom_file) - 1] != ' ');
  HARNESS_CHECK(code && code[0] != '\0' && code[strlen(code) - 1] != ' ');
  g_free(atom_file);
  g_free(code);
  trv_model_free(model);
}

/* The residue and atom queries that take an index, each called at one
 * index outside the residues, atoms, dihedral types or residue-type tables:
 * answers 1 when refused (214, the value given for failure). */
static int dihedral_outside(void *model, int i)
{
  int ierr = -1;
  const float angle = trv_coordinates_dihedral_get(coordinates_of(model), sequence_of(model), libs, 2, i, &ierr);
  return ierr == 1 && angle == -999.0f;
}
static int dihclass_outside(void *model, int i)
{
  return trv_sequence_dihclass_get(sequence_of(model), libs, 2, 60.0f, i) == 0;
}
static int has_dihedral_outside(void *model, int i)
{
  int ierr = -1;
  return trv_coordinates_has_dihedral(coordinates_of(model), sequence_of(model), libs, 2, i, &ierr) == 0 && ierr == 1;
}
static int dihatoms_outside(void *model, int i)
{
  int ierr = -1, *atoms = NULL, count = -1;
  trv_coordinates_dihatoms_get(coordinates_of(model), sequence_of(model), libs, 2, i, &atoms, &count, &ierr);
  return ierr == 1 && atoms == NULL && count == 0;
}
static int atom_type_outside(void *model, int i)
{
  int ierr = -1;
  return trv_coordinates_atom_type_get(coordinates_of(model), sequence_of(model), i, libs, &ierr) == 0 && ierr == 1;
}
static int equiv_atom_outside(void *model, int i)
{
  void *cd = coordinates_of(model), *seq = sequence_of(model);
  return trv_atom_find_equiv(i, cd, seq, 0, cd, seq, libs) == -1;
}
static int equiv_residue_outside(void *model, int i)
{
  void *cd = coordinates_of(model), *seq = sequence_of(model);
  return trv_atom_find_equiv(0, cd, seq, i, cd, seq, libs) == -1;
}
static int biso_outside(void *model, int i)
{
  float mean = -1.0f;
  int count = -1;
  trv_residue_sidechain_biso(coordinates_of(model), sequence_of(model), i, &mean, &count);
  return mean == 0.0f && count == 0;
}
static int find_dihedrals_outside(void *model, int type)
{
  int found = -1, *atoms = NULL, natoms = -1;
  trv_model_find_dihedrals(model, "ALA", type, 1, &found, &atoms, &natoms, libs);
  return found == 0 && atoms == NULL && natoms == 0;
}
static int hetatm_outside(void *model, int type)
{
  (void)model;
  return trv_residue_is_hetatm(type, libs) == 0;
}
static int standard_type_outside(void *model, int type)
{
  (void)model;
  return trv_residue_standard_type(type, libs) == 0;
}
static int grouping_outside(void *model, int grouping)
{
  (void)model;
  return trv_residue_group_from_type(1, grouping, libs) == 0;
}

static void coordinates_and_residues(void)
{
  void *model = read_model("pdb/pdb.lookups");
  trv_coordinates *cd = coordinates_of(model);
  const int first_ca = atom_of(model, ALA10, "CA") - 1;

  check_string(trv_coordinates_atmnam_get(cd, first_ca), "CA", "atom name");
  check_string(trv_coordinates_element_get(cd, first_ca), "C", "element");
  check_string(trv_coordinates_inscode_get(cd, GLY12), "", "blank insertion code");
  check_string(trv_coordinates_inscode_get(cd, SER12A), "A", "insertion code");
  check_string(trv_coordinates_resid_get(cd, GLY12), "12", "residue id");
  check_string(trv_coordinates_resid_get(cd, SER12A), "12A", "residue id with code");
  HARNESS_CHECK_INT(trv_coordinates_resnum_get(cd, SER12A), 12);
  /* Beyond the storage, or below 0: 214 and nothing read or stored. */
  HARNESS_CHECK(trv_coordinates_atmnam_get(cd, -1) == NULL);
  HARNESS_EXPECT_ERROR(TRV_INDEX_ERROR, 214);
  HARNESS_CHECK_INT(trv_coordinates_resnum_get(cd, 1 << 30), 0);
  HARNESS_EXPECT_ERROR(TRV_INDEX_ERROR, 214);
  trv_coordinates_resnum_set(cd, 1 << 30, 5);
  HARNESS_EXPECT_ERROR(TRV_INDEX_ERROR, 214);
  HARNESS_CHECK(trv_sequence_segid_get(sequence_of(model), -1) == NULL);
  HARNESS_EXPECT_ERROR(TRV_INDEX_ERROR, 214);
  /* Residues and atoms outside the counts, dihedral types outside 1 to 9,
   * residue types outside the table, groupings outside its five. */
  const int nres = sequence_of(model)->nres, natm = cd->natm;
  const struct {
    const char *name;
    int (*call)(void *, int);
    int below, above;
  } outside[] = {{"trv_coordinates_dihedral_get", dihedral_outside, -1, nres},
                 {"trv_sequence_dihclass_get", dihclass_outside, -1, nres},
                 {"trv_coordinates_has_dihedral", has_dihedral_outside, -1, nres},
                 {"trv_coordinates_dihatoms_get", dihatoms_outside, -1, nres},
                 {"trv_coordinates_atom_type_get", atom_type_outside, -1, natm},
                 {"trv_atom_find_equiv atom", equiv_atom_outside, -1, natm},
                 {"trv_atom_find_equiv residue", equiv_residue_outside, -1, nres},
                 {"trv_residue_sidechain_biso", biso_outside, -1, nres},
                 {"trv_model_find_dihedrals", find_dihedrals_outside, 0, 10},
                 {"trv_residue_is_hetatm", hetatm_outside, 0, 1 << 30},
                 {"trv_residue_standard_type", standard_type_outside, 0, 1 << 30},
                 {"trv_residue_group_from_type", grouping_outside, -1, 5}};
  for (size_t k = 0; k < sizeof outside / sizeof outside[0]; ++k) {
    const int indices[2] = {outside[k].below, outside[k].above};
    for (int j = 0; j < 2; ++j) {
      const int refused = outside[k].call(model, indices[j]);
      if (!refused) fprintf(stderr, "  %s(%d) not refused\n", outside[k].name, indices[j]);
      HARNESS_CHECK(refused);
      HARNESS_EXPECT_ERROR(TRV_INDEX_ERROR, 214);
    }
  }

  /* Every setter marks the coordinates changed before it stores. */
  static const struct {
    const char *resid; /* residue id set on residue 0 */
    int number;
    const char *inscode;
  } ids[] = {{"7B", 7, "B"}, {"A000", 10000, ""}, {"-3", -3, ""}, {"", 0, ""}};
  for (size_t k = 0; k < sizeof ids / sizeof ids[0]; ++k) {
    const int before = cd->nchange;
    trv_coordinates_resid_set(cd, ALA10, ids[k].resid);
    HARNESS_CHECK_INT(cd->nchange, before + 1);
    HARNESS_CHECK_INT(trv_coordinates_resnum_get(cd, ALA10), ids[k].number);
    check_string(trv_coordinates_inscode_get(cd, ALA10), ids[k].inscode, ids[k].resid);
  }
  int before = cd->nchange;
  trv_coordinates_element_set(cd, first_ca, "FE2");
  check_string(trv_coordinates_element_get(cd, first_ca), "FE", "element cut to 2");
  trv_coordinates_resnum_set(cd, ALA10, 10);
  trv_coordinates_inscode_set(cd, ALA10, "XY");
  check_string(trv_coordinates_resid_get(cd, ALA10), "10X", "code cut to 1");
  trv_coordinates_inscode_set(cd, ALA10, "");
  check_string(trv_coordinates_resid_get(cd, ALA10), "10", "empty code");
  trv_coordinates_mark_dirty(cd);
  HARNESS_CHECK_INT(cd->nchange, before + 5);

  /* Side-chain B: SER CB 20 and OG 30; none in glycine. */
  float mean = -1.0f;
  int count = -1;
  trv_residue_sidechain_biso(cd, sequence_of(model), SER12A, &mean, &count);
  HARNESS_CHECK_FLOAT(mean, 25.0, 1e-6);
  HARNESS_CHECK_INT(count, 2);
  trv_residue_sidechain_biso(cd, sequence_of(model), GLY12, &mean, &count);
  HARNESS_CHECK_FLOAT(mean, 0.0, 0.0);
  HARNESS_CHECK_INT(count, 0);
  trv_model_free(model);
}

/* The dihedral of four 1-based atoms, in degrees. */
static double dihedral_of(const trv_coordinates *cd, const int atoms[4])
{
  double p[4][3];
  for (int k = 0; k < 4; ++k) {
    p[k][0] = trv_float1_get(&cd->x, atoms[k] - 1);
    p[k][1] = trv_float1_get(&cd->y, atoms[k] - 1);
    p[k][2] = trv_float1_get(&cd->z, atoms[k] - 1);
  }
  /* Bond vectors b1, b2, b3: the angle is atan2(|b2| b1 . (b2 x b3),
   * (b1 x b2) . (b2 x b3)). */
  double b[3][3], n1[3], n2[3];
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 3; ++c) b[k][c] = p[k + 1][c] - p[k][c];
  for (int c = 0; c < 3; ++c) {
    const int u = (c + 1) % 3, v = (c + 2) % 3;
    n1[c] = b[0][u] * b[1][v] - b[0][v] * b[1][u];
    n2[c] = b[1][u] * b[2][v] - b[1][v] * b[2][u];
  }
  const double length = sqrt(b[1][0] * b[1][0] + b[1][1] * b[1][1] + b[1][2] * b[1][2]);
  const double x = n1[0] * n2[0] + n1[1] * n2[1] + n1[2] * n2[2];
  const double y = length * (b[0][0] * n2[0] + b[0][1] * n2[1] + b[0][2] * n2[2]);
  return atan2(y, x) * 180.0 / 3.14159265358979323846;
}

static void dihedrals(void)
{
  void *model = read_model("pdb/pdb.lookups");
  trv_coordinates *cd = coordinates_of(model);
  trv_sequence *seq = sequence_of(model);
  enum { PHI = 2, CHI1 = 5, CHI2 = 6 };

  /* phi of CYS 11: C of ALA 10, then N, CA, C. */
  const int phi_atoms[4] = {atom_of(model, CYS11, "-C"), atom_of(model, CYS11, "N"), atom_of(model, CYS11, "CA"),
                            atom_of(model, CYS11, "C")};
  int ierr = -1;
  const float phi = trv_coordinates_dihedral_get(cd, seq, libs, PHI, CYS11, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK_FLOAT(phi, dihedral_of(cd, phi_atoms), 1e-3);
  HARNESS_CHECK(fabs(phi) > 1.0 && fabs(phi) < 179.0);

  /* ALA has no chi1, and no residue a type 0 or 10: -999 without an
   * error. */
  static const int missing_types[] = {CHI1, 0, 10};
  for (size_t k = 0; k < sizeof missing_types / sizeof missing_types[0]; ++k) {
    HARNESS_CHECK_FLOAT(trv_coordinates_dihedral_get(cd, seq, libs, missing_types[k], ALA10, &ierr), -999.0, 0.0);
    HARNESS_CHECK_INT(ierr, 0);
    HARNESS_CHECK_INT(trv_coordinates_has_dihedral(cd, seq, libs, missing_types[k], SER12A, &ierr), k == 0 ? -1 : 0);
  }
  HARNESS_EXPECT_NO_ERROR();

  /* Dihedral atoms: SER 12A has all four of chi1, SER 11 of chain B lacks
   * OG; ALA has no chi1 at all. */
  static const char *const chi1_names[4] = {"N", "CA", "CB", "OG"};
  HARNESS_CHECK_INT(trv_coordinates_has_dihedral(cd, seq, libs, CHI1, SER12A, &ierr), -1);
  int *atoms = NULL, count = -1;
  trv_coordinates_dihatoms_get(cd, seq, libs, CHI1, SER12A, &atoms, &count, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK_INT(count, 4);
  for (int k = 0; atoms && k < 4; ++k) HARNESS_CHECK_INT(atoms[k], atom_of(model, SER12A, chi1_names[k]));
  g_free(atoms);
  static const int incomplete[] = {SER11B, ALA10};
  for (size_t k = 0; k < sizeof incomplete / sizeof incomplete[0]; ++k) {
    HARNESS_CHECK_INT(trv_coordinates_has_dihedral(cd, seq, libs, CHI1, incomplete[k], &ierr), 0);
    atoms = &count; /* not NULL: the call must clear it */
    trv_coordinates_dihatoms_get(cd, seq, libs, CHI1, incomplete[k], &atoms, &count, &ierr);
    HARNESS_CHECK(atoms == NULL && count == 0 && ierr == 0);
  }

  /* Classes of ASP chi2 (0 to 90, 90 to 180): -45 is in none, which gives
   * the library's largest class count (4) + 1. Residue 0 becomes ASP for
   * the look-up. */
  const int ala = trv_int1_get(&seq->irestyp, ALA10);
  trv_int1_set(&seq->irestyp, ALA10, trv_residue_type_from_name("ASP", libs));
  HARNESS_CHECK_INT(trv_sequence_dihclass_get(seq, libs, CHI2, 45.0f, ALA10), 1);
  HARNESS_CHECK_INT(trv_sequence_dihclass_get(seq, libs, CHI2, 405.0f, ALA10), 1);
  HARNESS_CHECK_INT(trv_sequence_dihclass_get(seq, libs, CHI2, 135.0f, ALA10), 2);
  HARNESS_CHECK_INT(trv_sequence_dihclass_get(seq, libs, CHI2, -45.0f, ALA10), 5);
  trv_int1_set(&seq->irestyp, ALA10, ala);
  trv_model_free(model);
}

static void atom_and_residue_lookups(void)
{
  void *model = read_model("pdb/pdb.lookups");
  trv_coordinates *cd = coordinates_of(model);
  trv_sequence *seq = sequence_of(model);
  int ierr = -1;

  /* Atom types: the 1-based place of the topology's type (CT1 for the CA
   * of ALA) among the atom types. */
  char *mini = harness_data_path("topology/mini.rtf");
  HARNESS_CHECK_INT(read_topology(mini), 0);
  g_free(mini);
  const int ca = atom_of(model, ALA10, "CA");
  const int ct1 = trv_atom_type_from_name("CT1", libs, &ierr);
  HARNESS_CHECK_INT(trv_coordinates_atom_type_get(cd, seq, ca - 1, libs, &ierr), ct1 + 1);
  HARNESS_CHECK_INT(ierr, 0);
  const int ala = trv_int1_get(&seq->irestyp, ALA10);
  trv_int1_set(&seq->irestyp, ALA10, 0);
  HARNESS_CHECK_INT(trv_coordinates_atom_type_get(cd, seq, ca - 1, libs, &ierr), 0);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_INDEX_ERROR, 237);
  trv_int1_set(&seq->irestyp, ALA10, ala);
  trv_topology_clear(topology, libs);

  /* Atoms and residues from text. */
  const int ca_b10 = trv_coordinates_find_atom(cd, seq, "CA:10:B", &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK_INT(ca_b10, atom_of(model, GLY10B, "CA"));
  HARNESS_CHECK_INT(trv_coordinates_find_atom(cd, seq, "OG:12A:A", &ierr), atom_of(model, SER12A, "OG"));
  HARNESS_CHECK_INT(trv_coordinates_find_atom(cd, seq, "OG:11:B", &ierr), 0);
  HARNESS_CHECK_INT(ierr, 0);
  static const char *const no_colon[] = {"CA", ":10:B"};
  for (size_t k = 0; k < sizeof no_colon / sizeof no_colon[0]; ++k) {
    HARNESS_CHECK_INT(trv_coordinates_find_atom(cd, seq, no_colon[k], &ierr), 0);
    HARNESS_CHECK_INT(ierr, 1);
    HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 278);
  }
  HARNESS_CHECK_INT(trv_coordinates_find_residue(cd, seq, "10:B"), GLY10B + 1);
  HARNESS_CHECK_INT(trv_coordinates_find_residue(cd, seq, "12A:A"), SER12A + 1);
  HARNESS_CHECK_INT(trv_coordinates_find_residue(cd, seq, "99:A"), 0);
  /* A residue id longer than every field finds nothing, without harm. */
  char long_text[112] = "CA:";
  memset(long_text + 3, '1', 100);
  long_text[103] = '\0';
  HARNESS_CHECK_INT(trv_coordinates_find_atom(cd, seq, long_text, &ierr), 0);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK_INT(trv_coordinates_find_residue(cd, seq, long_text + 3), 0);

  /* Atoms of a residue and its neighbours; nothing past either end. */
  static const struct {
    int residue;
    const char *name;
    int owner, expected_found;
  } names[] = {{CYS11, "+N", GLY12, 1}, {CYS11, "-C", ALA10, 1}, {CYS11, "SG", CYS11, 1},
               {ALA10, "-C", -1, 0},    {ALA12B, "+N", -1, 0},   {GLY12, "CB", -1, 0}};
  for (size_t k = 0; k < sizeof names / sizeof names[0]; ++k) {
    const int atom = trv_residue_find_atom(cd, seq, names[k].residue, names[k].name);
    if (!names[k].expected_found) {
      HARNESS_CHECK_INT(atom, 0);
      continue;
    }
    HARNESS_CHECK(atom > 0 && trv_int1_get(&cd->iresatm, atom - 1) == names[k].owner + 1);
    char *name = trv_coordinates_atmnam_get(cd, atom - 1);
    HARNESS_CHECK_STR(name, names[k].name + (names[k].name[0] == '+' || names[k].name[0] == '-'));
    g_free(name);
  }

  /* Equivalent atoms: by name within one type, through the equivalence
   * library between SER and CYS, none for an atom without partner. */
  static const struct {
    int residue;
    const char *name;
    int other;
    const char *partner; /* NULL: none */
  } equivalents[] = {{CYS11, "SG", CYS13, "SG"}, {CYS11, "CA", CYS13, "CA"}, {SER12A, "OG", CYS11, "SG"},
                     {CYS11, "SG", SER12A, "OG"}, {SER12A, "OG", GLY12, NULL}, {ALA10, "CB", GLY12, NULL}};
  for (size_t k = 0; k < sizeof equivalents / sizeof equivalents[0]; ++k) {
    const int atom = atom_of(model, equivalents[k].residue, equivalents[k].name) - 1;
    const int position = trv_atom_find_equiv(atom, cd, seq, equivalents[k].other, cd, seq, libs);
    if (!equivalents[k].partner) {
      HARNESS_CHECK_INT(position, -1);
      continue;
    }
    const int first = trv_int1_get(&cd->iatmr1, equivalents[k].other);
    HARNESS_CHECK_INT(position, atom_of(model, equivalents[k].other, equivalents[k].partner) - first);
  }
  /* A non-standard type counts as its parent: SER OG pairs with SG of a
   * CSS (parent CYS). */
  const int cys = trv_int1_get(&seq->irestyp, CYS11);
  trv_int1_set(&seq->irestyp, CYS11, trv_residue_type_from_name("CSS", libs));
  const int og = atom_of(model, SER12A, "OG") - 1;
  HARNESS_CHECK_INT(trv_atom_find_equiv(og, cd, seq, CYS11, cd, seq, libs),
                    atom_of(model, CYS11, "SG") - trv_int1_get(&cd->iatmr1, CYS11));
  trv_int1_set(&seq->irestyp, CYS11, cys);
  trv_model_free(model);

  /* Two chains without identifiers: the offset moves the search past an
   * atom. */
  model = read_model("pdb/pdb.blank_chains");
  cd = coordinates_of(model);
  seq = sequence_of(model);
  HARNESS_CHECK_INT(seq->nseg, 2);
  const int first = atom_of(model, 0, "CA");
  const int second = atom_of(model, 2, "CA");
  HARNESS_CHECK(first > 0 && second > first);
  static const struct {
    int offset, expected; /* expected: 1 the first chain's atom, 2 the second's, 0 none */
  } offsets[] = {{0, 1}, {-1, 1}, {1, 2}, {8, 2}, {16, 0}, {17, 0}};
  const int found[3] = {0, first, second};
  for (size_t k = 0; k < sizeof offsets / sizeof offsets[0]; ++k) {
    const int offset = offsets[k].offset == 1 ? first : offsets[k].offset;
    HARNESS_CHECK_INT(trv_coordinates_find_atom_from_offset(cd, seq, "CA:10:", offset, &ierr),
                      found[offsets[k].expected]);
    HARNESS_CHECK_INT(ierr, 0);
  }
  trv_model_free(model);
}

/* Points LIBS_LIB10v6 at a copy of the test libs.lib whose MODELS_LIB is a
 * temporary file holding the mini submodel file. Before start-up. */
static void use_own_models_lib(void)
{
  char *original = harness_read_file(g_getenv("LIBS_LIB10v6"));
  char *mini = harness_data_path("topology/mini_models.lib");
  char *mini_text = harness_read_file(mini);
  if (!original || !mini_text) {
    fprintf(stderr, "cannot read the test libs.lib or the mini submodel file\n");
    exit(1);
  }
  models_lib = harness_write_temp("models.lib", mini_text, strlen(mini_text));
  GString *copy = g_string_new(NULL);
  char **lines = g_strsplit(original, "\n", -1);
  for (char **line = lines; *line; ++line) {
    if (g_str_has_prefix(*line, "MODELS_LIB")) g_string_append_printf(copy, "MODELS_LIB %s\n", models_lib);
    else g_string_append_printf(copy, "%s\n", *line);
  }
  char *libs_lib = harness_write_temp("libs.lib", copy->str, copy->len);
  g_setenv("LIBS_LIB10v6", libs_lib, TRUE);
  g_strfreev(lines);
  g_string_free(copy, TRUE);
  g_free(libs_lib);
  g_free(original);
  g_free(mini);
  g_free(mini_text);
}

int main(void)
{
  use_own_models_lib();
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
  chain_writing();
  coordinates_and_residues();
  dihedrals();
  atom_and_residue_lookups();

  trv_libraries_free(libs);
  g_free(models_lib);
  return harness_finish();
}
