/* The write_data command through the C interface, as the embedding
 * extension runs it: accessibility into atmacc and biso with and without
 * files, the data column, ATOMIC_SOL, default probe and step in the file
 * headers, dihedral angles, the OUTPUT refusals, libraries without a
 * residue topology, residue names in the files, and the words whose
 * computations are not available yet.
 *
 * tests/data/psa/helix.pdb: a poly-alanine alpha-helix of 20 residues
 * (phi -57, psi -47), 101 atoms (N CA C O CB, OXT on the last residue). */
#include "harness.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

enum { helix_atoms = 101, helix_residues = 20 };

static void *libs;     /* has read the mini residue topology */
static void *io;
static void *ed;
static void *helix;

static trv_model *as_model(void *handle) { return (trv_model *)handle; }

static void *read_model(void *libraries, const char *path) { return harness_read_model(libraries, io, path); }

/* *ierr of trv_model_write_data with surface accessibility and neighbour
 * distance 6. */
static int write_data(void *model, void *libraries, int column, const char *output, const char *root, float probe,
                      float step)
{
  int ierr = -1;
  trv_model_write_data(model, ed, libraries, 2, 6.0f, column, output, root, probe, step, "", &ierr);
  return ierr;
}

static float biso(void *model, int i) { return trv_float1_get(&as_model(model)->cd.biso, i); }
static float atmacc(void *model, int i) { return trv_float1_get(&as_model(model)->cd.atmacc, i); }
static int residue_of(void *model, int i) { return trv_int1_get(&as_model(model)->cd.iresatm, i); }

static void fill_biso(void *model, float value)
{
  for (int i = 0; i < as_model(model)->cd.natm; ++i) trv_float1_set(&as_model(model)->cd.biso, i, value);
}

/* Line skip + 1 (from 1) of those of `text` that begin with `prefix`, as a
 * new text; NULL when none. */
static char *line_starting(const char *text, const char *prefix, int skip)
{
  char **lines = g_strsplit(text ? text : "", "\n", -1);
  char *found = NULL;
  for (char **l = lines; *l && !found; ++l)
    if (g_str_has_prefix(*l, prefix) && skip-- == 0) found = g_strdup(*l);
  g_strfreev(lines);
  return found;
}

static void check_line(const char *text, const char *prefix, int skip, const char *expected)
{
  char *line = line_starting(text, prefix, skip);
  harness_check_str(line ? line : "(none)", expected, __FILE__, __LINE__, prefix);
  g_free(line);
}

/* ---- Accessibility ----------------------------------------------------------------------- */

/* With an empty root no file is written, and atmacc and biso are filled:
 * column 1 is the residue's total area, 4 the non-polar side chain per
 * cent (all but N, C and O, so CA, CB and OXT, against 70.81 for ALA); 0
 * and 99 act as 1 and 10. */
static void accessibility_fills_atmacc_and_biso(void)
{
  HARNESS_CHECK_INT(write_data(helix, libs, 1, "PSA", "", 1.4f, 0.05f), 0);
  HARNESS_CHECK(!g_file_test(".psa", G_FILE_TEST_EXISTS) && !g_file_test(".sol", G_FILE_TEST_EXISTS));

  float total[helix_residues + 1] = {0}, nonpolar[helix_residues + 1] = {0};
  float column1[helix_atoms];
  int positive = 0;
  for (int i = 0; i < helix_atoms; ++i) {
    const int r = residue_of(helix, i);
    char name[8];
    harness_text_at(&as_model(helix)->cd.atmnam, i, name, sizeof name);
    total[r] += atmacc(helix, i);
    if (strcmp(name, "N") != 0 && strcmp(name, "C") != 0 && strcmp(name, "O") != 0) nonpolar[r] += atmacc(helix, i);
    positive += atmacc(helix, i) > 0.0f;
    column1[i] = biso(helix, i);
  }
  HARNESS_CHECK(positive > helix_atoms / 2);
  for (int i = 0; i < helix_atoms; ++i) HARNESS_CHECK_FLOAT(column1[i], total[residue_of(helix, i)], 1e-3);

  HARNESS_CHECK_INT(write_data(helix, libs, 4, "psa", "   ", 1.4f, 0.05f), 0);
  for (int i = 0; i < helix_atoms; ++i)
    HARNESS_CHECK_FLOAT(biso(helix, i), 100.0f * nonpolar[residue_of(helix, i)] / 70.81f, 1e-3);

  static const struct {
    int given, acts_as;
  } columns[] = {{0, 1}, {-5, 1}, {99, 10}};
  for (size_t k = 0; k < sizeof columns / sizeof columns[0]; ++k) {
    float expected[helix_atoms];
    HARNESS_CHECK_INT(write_data(helix, libs, columns[k].acts_as, "PSA", "", 1.4f, 0.05f), 0);
    for (int i = 0; i < helix_atoms; ++i) expected[i] = biso(helix, i);
    fill_biso(helix, -1.0f);
    HARNESS_CHECK_INT(write_data(helix, libs, columns[k].given, "PSA", "", 1.4f, 0.05f), 0);
    int same = 1;
    for (int i = 0; i < helix_atoms; ++i) same &= biso(helix, i) == expected[i];
    HARNESS_CHECK(same);
  }

  HARNESS_CHECK_INT(write_data(helix, libs, 4, "PSA ATOMIC_SOL", "", 1.4f, 0.05f), 0);
  int same = 1;
  for (int i = 0; i < helix_atoms; ++i) same &= biso(helix, i) == atmacc(helix, i);
  HARNESS_CHECK(same);
  HARNESS_EXPECT_NO_ERROR();
}

/* Probe and step 0 are 1.4 and 0.05 in both file headers. */
static void default_probe_and_step_in_the_headers(void)
{
  char *root = harness_temp_path("helix");
  HARNESS_CHECK_INT(write_data(helix, libs, 1, "PSA", root, 0.0f, 0.0f), 0);
  char *psa_path = g_strconcat(root, ".psa", NULL), *sol_path = g_strconcat(root, ".sol", NULL);
  char *psa = harness_read_file(psa_path), *sol = harness_read_file(sol_path);
  HARNESS_CHECK(psa != NULL && sol != NULL);
  for (int k = 0; k < 2; ++k) {
    const char *text = k == 0 ? psa : sol;
    check_line(text, "# probe radius", 0, "# probe radius       :   1.400");
    check_line(text, "# integration step", 0, "# integration step   :   0.050");
    check_line(text, "# accessibility type", 0, "# accessibility type : SURFACE");
  }
  check_line(sol, "# radii factor", 0, "# radii factor       :   1.000");
  HARNESS_CHECK_INT(harness_count_records(psa, "ACCESS "), helix_residues);
  HARNESS_CHECK_INT(harness_count_records(sol, "ATOM  "), helix_atoms);
  /* Residue 2: its total area and per cent as written. */
  char *line = line_starting(psa, "ACCESS ", 1);
  HARNESS_CHECK(line != NULL && strlen(line) == 88);
  if (line) {
    HARNESS_CHECK(strncmp(line, "ACCESS    2   ALA A", 19) == 0);
    float sum = 0.0f;
    for (int i = 0; i < helix_atoms; ++i)
      if (residue_of(helix, i) == 2) sum += atmacc(helix, i);
    char field[16];
    snprintf(field, sizeof field, "%7.2f", (double)sum);
    HARNESS_CHECK(strncmp(line + 19, field, 7) == 0);
  }
  g_free(line);
  g_free(psa);
  g_free(sol);
  g_free(psa_path);
  g_free(sol_path);
  g_free(root);
}

/* ---- Dihedral angles ---------------------------------------------------------------------- */

static void dihedral_angles_in_the_file_and_biso(void)
{
  char *root = harness_temp_path("helix_dih");
  fill_biso(helix, 0.0f);
  HARNESS_CHECK_INT(write_data(helix, libs, 2, "DIH", root, 1.4f, 0.05f), 0);
  char *path = g_strconcat(root, ".dih", NULL);
  char *dih = harness_read_file(path);
  check_line(dih, "TOTAL RES", 0, "TOTAL RES:   20");
  /* Residue 2: number, blank insertion code, name, chain, then alpha and phi. */
  char *line = line_starting(dih, "    2   ALA  A", 0);
  HARNESS_CHECK(line != NULL && strlen(line) == 14 + 9 * 7 && strncmp(line + 21, "  -57.0", 7) == 0);
  g_free(line);
  for (int i = 0; i < helix_atoms; ++i) {
    const int r = residue_of(helix, i);
    if (r == 1) HARNESS_CHECK_FLOAT(biso(helix, i), -999.0f, 0.0);
    else HARNESS_CHECK_FLOAT(biso(helix, i), -57.0f, 0.5);
  }
  g_free(dih);
  g_free(path);
  g_free(root);
}

/* ---- Refusals -------------------------------------------------------------------------------- */

static void bad_output_and_empty_model_change_nothing(void)
{
  static const struct {
    const char *output;
    int number;
  } cases[] = {{"", 663}, {NULL, 663}, {"PSA XYZ", 662}};
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    fill_biso(helix, -7.0f);
    HARNESS_CHECK_INT(write_data(helix, libs, 1, cases[k].output, "", 1.4f, 0.05f), 1);
    HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, cases[k].number);
    int untouched = 1;
    for (int i = 0; i < helix_atoms; ++i) untouched &= biso(helix, i) == -7.0f;
    HARNESS_CHECK(untouched);
  }

  void *empty = trv_model_new(NULL);
  harness_log_clear();
  HARNESS_CHECK_INT(write_data(empty, libs, 1, "PSA", "", 1.4f, 0.05f), 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 582);
  HARNESS_CHECK(harness_log_contains("trv_mod_582E>"));
  trv_model_free(empty);
}

/* NGH, SSM, CRV and HBONDS fail at their turn, naming the word, after the
 * earlier steps did their work; HBONDS without a root is message 405. */
/* biso of every atom equals that of the first atom of its residue. */
static int biso_per_residue(void *model)
{
  int same = 1;
  const trv_coordinates *cd = &as_model(model)->cd;
  for (int i = 0; i < cd->natm; ++i) {
    const int first = trv_int1_get(&cd->iatmr1, residue_of(model, i) - 1) - 1;
    same &= biso(model, i) == biso(model, first);
  }
  return same;
}

/* NGH, SSM and CRV: their files (none for CRV) and the per-residue value in
 * biso; the B column ends with the last word's value; no root, no file. */
static void residue_words_write_their_files_and_biso(void)
{
  char *root = harness_temp_path("words");
  char *ngh = g_strconcat(root, ".ngh", NULL), *ssm = g_strconcat(root, ".ssm", NULL),
       *crv = g_strconcat(root, ".crv", NULL);
  const int middle = trv_int1_get(&as_model(helix)->cd.iatmr1, helix_residues / 2) - 1;

  fill_biso(helix, -7.0f);
  HARNESS_CHECK_INT(write_data(helix, libs, 1, "NGH", root, 1.4f, 0.05f), 0);
  char *text = harness_read_file(ngh);
  HARNESS_CHECK(text != NULL && g_str_has_prefix(text, "NEAREST NEIGHBOURS\n"));
  g_free(text);
  HARNESS_CHECK(biso_per_residue(helix));
  HARNESS_CHECK(biso(helix, middle) >= 1.0f && biso(helix, middle) == (float)(int)biso(helix, middle));

  fill_biso(helix, -7.0f);
  HARNESS_CHECK_INT(write_data(helix, libs, 1, "SSM", root, 1.4f, 0.05f), 0);
  HARNESS_CHECK(g_file_test(ssm, G_FILE_TEST_EXISTS));
  HARNESS_CHECK(biso_per_residue(helix));
  HARNESS_CHECK_FLOAT(biso(helix, middle), 2.0f, 0.0);  /* helix code */

  /* CRV writes no file; the first residue keeps the unset bend of 40. */
  fill_biso(helix, -7.0f);
  HARNESS_CHECK_INT(write_data(helix, libs, 1, "PSA CRV", root, 1.4f, 0.05f), 0);
  HARNESS_CHECK(!g_file_test(crv, G_FILE_TEST_EXISTS));
  HARNESS_CHECK_FLOAT(biso(helix, 0), 4.0f, 0.0);
  HARNESS_CHECK(biso(helix, middle) > 0.0f && biso(helix, middle) < 4.0f);

  g_remove(ngh);
  fill_biso(helix, -7.0f);
  HARNESS_CHECK_INT(write_data(helix, libs, 1, "NGH", "", 1.4f, 0.05f), 0);
  HARNESS_CHECK(!g_file_test(ngh, G_FILE_TEST_EXISTS) && !g_file_test(".ngh", G_FILE_TEST_EXISTS));
  HARNESS_CHECK(biso(helix, middle) >= 1.0f);
  g_free(ngh);
  g_free(ssm);
  g_free(crv);
  g_free(root);
}

/* HBONDS writes root.hbnds from the donor and acceptor library and leaves
 * biso alone; it needs a root (405). */
static void hydrogen_bonds_go_to_their_table(void)
{
  char *root = harness_temp_path("bonds");
  char *table = g_strconcat(root, ".hbnds", NULL);
  fill_biso(helix, -7.0f);
  int ierr = -1;
  trv_model_write_data(helix, ed, libs, 2, 6.0f, 1, "HBONDS", root, 1.4f, 0.05f, "${LIB}/donor_acceptor.lib", &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  char *text = harness_read_file(table);
  HARNESS_CHECK(text != NULL && g_str_has_prefix(text, "#   DONOR                ACCEPTOR\n"));
  /* a helix of 20 residues has backbone hydrogen bonds */
  HARNESS_CHECK(text != NULL && harness_count_records(text, "") > 2);
  g_free(text);
  HARNESS_CHECK_FLOAT(biso(helix, 0), -7.0f, 0.0);

  HARNESS_CHECK_INT(write_data(helix, libs, 1, "HBONDS", "", 1.4f, 0.05f), 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 405);
  g_free(table);
  g_free(root);
}

/* ---- Libraries and residue names ------------------------------------------------------------ */

/* Without a residue topology: warning 637 once, then the atoms are typed
 * by their names (warning 280 once); with the topology neither. */
static void libraries_without_topology_warn_and_go_on(void)
{
  void *bare = harness_libraries();
  harness_log_clear();
  HARNESS_CHECK_INT(write_data(helix, bare, 1, "PSA", "", 1.4f, 0.05f), 0);
  HARNESS_CHECK_INT(harness_log_count(637), 1);
  HARNESS_CHECK_INT(harness_log_count(280), 1);
  HARNESS_CHECK(harness_log_contains("write_d_637W>"));
  HARNESS_CHECK(atmacc(helix, 0) > 0.0f);
  trv_libraries_free(bare);

  harness_log_clear();
  HARNESS_CHECK_INT(write_data(helix, libs, 1, "PSA", "", 1.4f, 0.05f), 0);
  HARNESS_CHECK_INT(harness_log_count(637), 0);
  HARNESS_CHECK_INT(harness_log_count(280), 0);
}

/* Water is "HOH" in the atom file and "TIP3" in the residue library: the
 * residue file shows "TIP", with a record of zeros. */
static void residue_names_are_the_library_names_cut_to_three(void)
{
  static const char pdb[] =
      "ATOM      1  N   ALA A   1       0.000   0.000   0.000  1.00 20.00           N\n"
      "ATOM      2  CA  ALA A   1       1.458   0.000   0.000  1.00 20.00           C\n"
      "HETATM    3  O   HOH A   2      10.000   0.000   0.000  1.00 20.00           O\n"
      "END\n";
  char *path = harness_write_temp("water.pdb", pdb, sizeof pdb - 1);
  trv_io_data *switches = (trv_io_data *)io;
  switches->read_water = -1;
  void *model = read_model(libs, path);
  switches->read_water = 0;
  HARNESS_CHECK_INT(as_model(model)->seq.nres, 2);

  char *root = harness_temp_path("water");
  HARNESS_CHECK_INT(write_data(model, libs, 1, "PSA", root, 1.4f, 0.05f), 0);
  char *psa_path = g_strconcat(root, ".psa", NULL);
  char *psa = harness_read_file(psa_path);
  check_line(psa, "ACCESS ", 1,
             "ACCESS    2   TIP A   0.00   0.0    0.00   0.0    0.00   0.0    0.00   0.0    0.00   0.0");
  char *first = line_starting(psa, "ACCESS ", 0);
  HARNESS_CHECK(first != NULL && strncmp(first, "ACCESS    1   ALA A", 19) == 0);
  g_free(first);
  g_free(psa);
  g_free(psa_path);
  g_free(root);
  g_free(path);
  trv_model_free(model);
}

int main(void)
{
  harness_start();
  libs = harness_libraries();
  io = trv_io_data_new();
  ed = trv_energy_data_new();
  ((trv_energy_data *)ed)->radii_factor = 1.0f;

  helix = harness_read_helix(libs, io);
  HARNESS_CHECK_INT(as_model(helix)->cd.natm, helix_atoms);

  accessibility_fills_atmacc_and_biso();
  default_probe_and_step_in_the_headers();
  dihedral_angles_in_the_file_and_biso();
  bad_output_and_empty_model_change_nothing();
  residue_words_write_their_files_and_biso();
  hydrogen_bonds_go_to_their_table();
  libraries_without_topology_warn_and_go_on();
  residue_names_are_the_library_names_cut_to_three();

  trv_model_free(helix);
  trv_energy_data_free(ed);
  trv_io_data_free(io);
  trv_libraries_free(libs);
  return harness_finish();
}
