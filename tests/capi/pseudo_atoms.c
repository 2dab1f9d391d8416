/* Pseudo atoms through the C interface, as the embedding extension makes
 * them: appending one to a model read from a file, reading its definition
 * back, and placing it; a bad number or definition fails without ending
 * the program or moving an atom.
 *
 * The model is a chain of 20 alanines of 5 heavy atoms each (100 atoms),
 * written to a temporary PDB file. */
#include "harness.h"

#include <glib.h>

#include <stdio.h>
#include <string.h>

enum { residues = 20, atoms_per_residue = 5, real_atoms = residues * atoms_per_residue };

static void *libs;
static void *io;

/* The PDB text of the chain: residue r along x, its atoms off the axis. */
static char *alanine_chain(void)
{
  static const char *const names[atoms_per_residue] = {" N  ", " CA ", " C  ", " O  ", " CB "};
  static const float offsets[atoms_per_residue][3] = {
      {0.0f, 0.0f, 0.0f}, {1.2f, 0.8f, 0.1f}, {2.4f, 0.1f, -0.3f}, {2.6f, -1.1f, 0.4f}, {1.3f, 1.6f, 1.3f}};
  GString *text = g_string_new(NULL);
  int serial = 0;
  for (int r = 1; r <= residues; ++r) {
    for (int a = 0; a < atoms_per_residue; ++a) {
      const float x = 3.8f * (float)r + offsets[a][0], y = offsets[a][1] + 0.05f * (float)r, z = offsets[a][2];
      g_string_append_printf(text, "ATOM  %5d %-4s ALA A%4d    %8.3f%8.3f%8.3f  1.00 20.00           %c\n", ++serial,
                             names[a], r, x, y, z, names[a][1]);
    }
  }
  return g_string_free(text, FALSE);
}

static void *read_chain(void)
{
  char *pdb = alanine_chain();
  char *path = harness_write_temp("alanines.pdb", pdb, strlen(pdb));
  void *model = harness_read_model(libs, io, path);
  g_free(pdb);
  g_free(path);
  return model;
}

static trv_coordinates *coordinates(void *model) { return &((trv_model *)model)->cd; }

static float coordinate(void *model, int c, int atom)
{
  trv_coordinates *cd = coordinates(model);
  const trv_array1 *axis = c == 0 ? &cd->x : c == 1 ? &cd->y : &cd->z;
  return trv_float1_get(axis, atom - 1);
}

/* Every coordinate of atoms 1..n as they are now, into `out` (3 n values). */
static void snapshot(void *model, int n, float *out)
{
  for (int atom = 1; atom <= n; ++atom)
    for (int c = 0; c < 3; ++c) out[3 * (atom - 1) + c] = coordinate(model, c, atom);
}

/* Atoms whose coordinates differ from the snapshot. */
static int moved_atoms(void *model, int n, const float *before)
{
  int moved = 0;
  for (int atom = 1; atom <= n; ++atom) {
    int differs = 0;
    for (int c = 0; c < 3; ++c) differs |= coordinate(model, c, atom) != before[3 * (atom - 1) + c];
    moved += differs;
  }
  return moved;
}

static void appended_atoms_follow_the_real_atoms(void)
{
  void *model = read_chain();
  HARNESS_CHECK_INT(coordinates(model)->natm, real_atoms);

  const int defining[3] = {7, 6, 8};
  HARNESS_CHECK_INT(trv_pseudo_atom_append(model, 3, defining, 3), real_atoms + 1);
  const int methyl[2] = {10, 7};
  HARNESS_CHECK_INT(trv_pseudo_atom_append(model, 6, methyl, 2), real_atoms + 2);
  HARNESS_CHECK_INT(coordinates(model)->natmtot, real_atoms + 2);
  char name[8];
  harness_text_at(&coordinates(model)->atmnam, real_atoms, name, sizeof name);
  HARNESS_CHECK_STR(name, "PSD");
  HARNESS_CHECK_INT(trv_int1_get(&coordinates(model)->iresatm, real_atoms), 2); /* residue of atom 7 */

  int type = 0, count = 0;
  int *atoms = NULL;
  trv_pseudo_atom_get(model, 0, &type, &atoms, &count);
  HARNESS_CHECK_INT(type, 3);
  HARNESS_CHECK_INT(count, 3);
  HARNESS_CHECK(atoms != NULL && memcmp(atoms, defining, sizeof defining) == 0);
  g_free(atoms);
  /* An index that names no pseudo atom: 214, nothing handed out. */
  const int outside[2] = {-1, 2};
  for (int k = 0; k < 2; ++k) {
    type = count = -1;
    atoms = (int *)&type;
    trv_pseudo_atom_get(model, outside[k], &type, &atoms, &count);
    HARNESS_CHECK(type == 0 && count == 0 && atoms == NULL);
    HARNESS_EXPECT_ERROR(TRV_INDEX_ERROR, 214);
  }

  /* A real atom's number, 0 and a number beyond the pseudo atoms: 214,
   * and no coordinate changes. */
  float before[3 * (real_atoms + 2)];
  snapshot(model, real_atoms + 2, before);
  const int not_pseudo[3] = {50, 0, real_atoms + 3};
  for (int k = 0; k < 3; ++k) {
    int ierr = -1;
    trv_pseudo_atom_update(model, not_pseudo[k], &ierr);
    HARNESS_CHECK_INT(ierr, 1);
    HARNESS_EXPECT_ERROR(TRV_INDEX_ERROR, 214);
  }
  HARNESS_CHECK_INT(moved_atoms(model, real_atoms + 2, before), 0);

  /* The first pseudo atom moves, 1 Angstrom from atom 7; nothing else. */
  int ierr = -1;
  trv_pseudo_atom_update(model, real_atoms + 1, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK_INT(moved_atoms(model, real_atoms + 2, before), 1);
  double d2 = 0.0;
  for (int c = 0; c < 3; ++c) {
    const double d = coordinate(model, c, real_atoms + 1) - coordinate(model, c, 7);
    d2 += d * d;
  }
  HARNESS_CHECK_FLOAT(d2, 1.0, 2e-5); /* squared distance */
  HARNESS_EXPECT_NO_ERROR();
  trv_model_free(model);
}

/* Appending checks nothing; the definition's message comes at once, and
 * placing the pseudo atom fails without moving any atom. */
static void bad_definitions_fail_without_ending_the_program(void)
{
  const int pair[2] = {1, 2}, same[3] = {3, 3, 3};
  struct {
    int type, count;
    const int *atoms;
    int message, error_class, at_append;
  } cases[] = {
      {9, 2, pair, 235, TRV_VALUE_ERROR, 1},       /* no such type */
      {3, 2, pair, 843, TRV_FILE_FORMAT_ERROR, 1}, /* type 3 takes three atoms */
      {4, 3, same, 844, TRV_VALUE_ERROR, 0},       /* coinciding atoms: no direction */
  };
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    void *model = read_chain();
    const int atom = trv_pseudo_atom_append(model, cases[k].type, cases[k].atoms, cases[k].count);
    HARNESS_CHECK_INT(atom, real_atoms + 1);
    if (cases[k].at_append)
      HARNESS_EXPECT_ERROR(cases[k].error_class, cases[k].message);
    else
      HARNESS_EXPECT_NO_ERROR();
    float before[3 * (real_atoms + 1)];
    snapshot(model, atom, before);
    int ierr = -1;
    trv_pseudo_atom_update(model, atom, &ierr);
    HARNESS_CHECK_INT(ierr, 1);
    HARNESS_EXPECT_ERROR(cases[k].error_class, cases[k].message);
    HARNESS_CHECK_INT(moved_atoms(model, atom, before), 0);
    trv_model_free(model);
  }
}

int main(void)
{
  harness_start();
  libs = harness_libraries();
  io = trv_io_data_new();

  appended_atoms_follow_the_real_atoms();
  bad_definitions_fail_without_ending_the_program();

  trv_io_data_free(io);
  trv_libraries_free(libs);
  return harness_finish();
}
