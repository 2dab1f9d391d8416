/* The other model commands through the C interface: attaching group
 * restraints, the atom and dihedral searches, the fast RMSD, orientation,
 * the region and colouring commands, symmetry segments, rigid bodies and
 * the excluded pairs.
 *
 * tests/data/pdb/pdb.ala_ser_ala: ALA 1 (atoms 1-5: N CA C O CB), SER 2
 * (6-12: N CA C O CB OG CA1), ALA 3 (13-17: N CA C O CB); its water is
 * not read. */
#include "harness.h"

#include <glib.h>

#include <math.h>
#include <string.h>

/* The fixture has 17 atoms (5 + 7 + 5 over residues 1-3), and phi is the dihedral type given to
   trv_model_find_dihedrals. */
enum { peptide_atoms = 17, phi = 2 };

/* Shared by every test: main sets libs, io and peptide_path before the first test and frees them
   after the last. */
static void *libs;
static void *io;
static char *peptide_path;

static trv_model *as_model(void *handle) { return (trv_model *)handle; }

/* A new model of the residues `first` to `last` of the fixture. */
static void *read_peptide(const char *first, const char *last)
{
  /* Two texts of 8 characters each, blank-padded and without a terminator, so each residue text
     must fit in 8 characters: "FIRST:@" fills 0-6 and a blank is left at 7, "LAST:" fills 8-12 and
     blanks fill 13-15. */
  char segment[16];
  memset(segment, ' ', sizeof segment);
  memcpy(segment, first, strlen(first));
  memcpy(segment + 8, last, strlen(last));
  void *model = trv_model_new(NULL);
  trv_file *fh = trv_file_open(peptide_path, "r");
  HARNESS_CHECK(fh != NULL);
  /* ierr starts at -1, so the check can only pass if the read really set it to 0. */
  int ierr = -1;
  trv_model_read(model, io, libs, fh, "PDB", segment, 8, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  trv_file_close(fh, &ierr);
  return model;
}

/* Checks a returned list against `expected` (n entries) and frees it. */
static void check_list(int *list, int count, const int *expected, int n, const char *what)
{
  /* The list must be NULL exactly when no entries are expected. Its contents are compared only
     when the count matches, and it is always freed, including when a check fails. */
  harness_check_int(count, n, __FILE__, __LINE__, what);
  harness_check((n == 0) == (list == NULL), __FILE__, __LINE__, what);
  if (count == n && list && n > 0)
    harness_check(memcmp(list, expected, sizeof(int) * (size_t)n) == 0, __FILE__, __LINE__, what);
  g_free(list);
}

static void searches_find_the_first_complete_residue(void)
{
  void *model = read_peptide("FIRST:@", "LAST:");
  /* names holds count blocks of 4 characters, and offsets[i] is the residue offset of name i from
     the residue found. The search starts at residue start; found is the residue number (0 if
     none). Case 4: ALA from residue 1 gives C of residue 1 (atom 3) and N of residue 2 (atom 6).
     Case 5 starts at 2, finds ALA 3 (C is atom 15) but no N after it, so found is 0 while the list
     still holds 15 and 0. */
  static const struct {
    const char *residue, *names; /* names: blocks of 4 characters */
    int count, offsets[2], start, found, atoms[2];
  } cases[] = {
      {"ALA", "C   ", 0, {0, 0}, 1, 1, {0, 0}},
      {"GLY", "CA  ", 1, {0, 0}, 1, 0, {0, 0}},
      {"*", "CA  CB  ", 2, {0, 0}, 2, 2, {7, 10}},
      {"ALA", "C   N   ", 2, {0, 1}, 1, 1, {3, 6}},
      {"ALA", "C   N   ", 2, {0, 1}, 2, 0, {15, 0}},
  };
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    int found = -1, *atoms = NULL, natoms = -1;
    trv_model_find_atoms(model, cases[k].residue, cases[k].names, 4, cases[k].count, cases[k].offsets, 2,
                         cases[k].start, &found, &atoms, &natoms, libs);
    HARNESS_CHECK_INT(found, cases[k].found);
    check_list(atoms, natoms, cases[k].atoms, cases[k].count, cases[k].names);
  }

  /* phi of residue 3 is C of residue 2 (atom 8), then N, CA and C of residue 3 (atoms 13-15). A
     residue type that is absent gives found 0 and four zero atoms. */
  static const int phi_of_3[] = {8, 13, 14, 15}, nothing[] = {0, 0, 0, 0};
  static const struct {
    const char *residue;
    int found;
    const int *atoms;
  } dihedrals[] = {{"ALA", 3, phi_of_3}, {"GLY", 0, nothing}};
  for (size_t k = 0; k < sizeof dihedrals / sizeof dihedrals[0]; ++k) {
    int found = -1, *atoms = NULL, natoms = -1;
    trv_model_find_dihedrals(model, dihedrals[k].residue, phi, 1, &found, &atoms, &natoms, libs);
    HARNESS_CHECK_INT(found, dihedrals[k].found);
    check_list(atoms, natoms, dihedrals[k].atoms, 4, dihedrals[k].residue);
  }
  HARNESS_EXPECT_NO_ERROR();
  trv_model_free(model);
}

static void commands_refuse_what_they_cannot_do(void)
{
  void *model = read_peptide("FIRST:@", "LAST:"), *again = read_peptide("FIRST:@", "LAST:");
  void *shorter = read_peptide("1:A", "2:A"), *empty = trv_model_new(NULL), *aln = trv_alignment_new(NULL);

  float rmsd = -1.0f;
  int ierr = -1;
  /* Two reads of the same file give an RMSD of 0. The two-residue model has 12 atoms against 17
     and is refused with 697. */
  trv_model_fast_rmsd(model, again, &rmsd, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK_FLOAT(rmsd, 0.0f, 1e-5f);
  trv_model_fast_rmsd(model, shorter, &rmsd, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 697);

  /* Without atoms: 582 under the wrapper. */
  harness_log_clear();
  /* The log was just cleared, so exactly the two refusals on the empty model write 582. */
  trv_model_make_region(empty, libs, 0.0f, 1, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 582);
  trv_model_color(empty, aln, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 582);
  HARNESS_CHECK_INT(harness_log_count(582), 2);
  HARNESS_CHECK(harness_log_contains("trv_mod_582E>"));

  /* The region: atoms 1-3 above the threshold. Three of them take B 1.0
   * and the others 0.0; four are refused (647) with B unchanged. */
  trv_model *m = as_model(model);
  /* These pointers go into the model's own arrays, so later writes by the commands show up through
     b. Atoms 1-3 get accessibility 10 and the rest get 1, so only three atoms lie above the
     threshold of 5. */
  float *acc = trv_float1_pt(&m->cd.atmacc), *b = trv_float1_pt(&m->cd.biso);
  for (int i = 0; i < peptide_atoms; ++i) acc[i] = i < 3 ? 10.0f : 1.0f;
  /* Asking for 3 matches the three atoms above 5 and succeeds; asking for 4 below is refused. */
  trv_model_make_region(model, libs, 5.0f, 3, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  for (int i = 0; i < peptide_atoms; ++i) HARNESS_CHECK_FLOAT(b[i], i < 3 ? 1.0f : 0.0f, 0.0f);
  float biso[peptide_atoms];
  /* A snapshot of B, so that each refusal after this point can be shown to have left B as it was. */
  memcpy(biso, b, sizeof biso);
  trv_model_make_region(model, libs, 5.0f, 4, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 647);
  HARNESS_CHECK(memcmp(biso, b, sizeof biso) == 0);

  /* Colouring: an alignment of one entry is refused (345), B unchanged;
   * the model's sequence against a copy gapped at residue 2 gives B 2.0 to
   * residue 2's atoms (6-12) and 0.0 elsewhere. */
  trv_alignment_append_sequence(aln, "ASA", 0, libs, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  trv_model_color(model, aln, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 345);
  HARNESS_CHECK(memcmp(biso, b, sizeof biso) == 0);
  trv_alignment_append_sequence(aln, "A-A", 0, libs, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  trv_model_color(model, aln, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  /* Residue 2 is gapped in the second sequence, so indices 5-11 (atoms 6-12) take 2.0. This also
     overwrites the 1.0 that the region left on atoms 1-3. */
  for (int i = 0; i < peptide_atoms; ++i) HARNESS_CHECK_FLOAT(b[i], i >= 5 && i < 12 ? 2.0f : 0.0f, 0.0f);

  /* A first segment of 2 atoms against a second of 3 is refused with 595. With second cut to its
     first 2 entries (6 and 7), the lengths match and the call succeeds. */
  static const int first[] = {1, 2}, second[] = {6, 7, 8}, flags[] = {0, 0};
  trv_symmetry_define(model, first, 2, second, 3, flags, 1.0f, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 595);
  trv_symmetry_define(model, first, 2, second, 2, flags, 1.0f, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  trv_symmetry_define(empty, first, 2, second, 2, flags, 1.0f, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 582);

  trv_alignment_free(aln);
  trv_model_free(empty);
  trv_model_free(shorter);
  trv_model_free(again);
  trv_model_free(model);
}

/* Classes follow the attached group restraints and are all 0 without them. */
static void group_restraints_decide_the_atom_classes(void)
{
  void *model = read_peptide("FIRST:@", "LAST:");
  trv_model *m = as_model(model);
  void *gr = trv_group_restraints_new(NULL);
  /* Atoms are classed in group order: CA atoms fall in the first group (class 1) even though the
     second group's '*' '*' also matches them. */
  static const char classes[] = "ATMGRP 'CA'\nATOM '*' 'CA'\nATMGRP 'OTHER'\nATOM '*' '*'\n";
  /* sizeof - 1 leaves the terminator out of the written file. */
  char *path = harness_write_temp("classes.txt", classes, sizeof classes - 1);
  trv_file *fh = trv_file_open(path, "r");
  int ierr = -1;
  trv_atom_classes_read(gr, fh, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  trv_file_close(fh, &ierr);

  trv_model_gprsr_set(model, libs, gr);
  /* The model keeps the pointer itself. It is unset before gr is freed, so the model no longer
     refers to it when gr goes. */
  HARNESS_CHECK(m->gprsr == gr);
  /* The three CA atoms (atoms 2, 7 and 14) are in class 1, the others in 2. */
  for (int i = 0; i < m->cd.natm; ++i)
    HARNESS_CHECK_INT(trv_int1_get(&m->iatta, i), i == 1 || i == 6 || i == 13 ? 1 : 2);
  trv_model_gprsr_unset(model, libs);
  HARNESS_CHECK(m->gprsr == NULL);
  for (int i = 0; i < m->cd.natm; ++i) HARNESS_CHECK_INT(trv_int1_get(&m->iatta, i), 0);

  g_free(path);
  trv_group_restraints_free(gr);
  trv_model_free(model);
}

static void excluded_pairs_are_stored_smaller_first(void)
{
  void *model = trv_model_new(NULL);
  HARNESS_CHECK_INT(trv_model_nexcl_get(model), 0);
  trv_model_nexcl_set(model, 5);
  HARNESS_CHECK_INT(trv_model_nexcl_get(model), 5);
  /* New pairs read back as (0, 0). Storing (9, 4) reads back as (4, 9). */
  static const int zeros[] = {0, 0}, ordered[] = {4, 9}, given[] = {9, 4};
  for (int i = 0; i < 5; ++i) {
    int *pair = NULL, count = -1;
    trv_excluded_pair_get(model, i, &pair, &count);
    check_list(pair, count, zeros, 2, "new pair");
  }
  trv_excluded_pair_set(model, 0, given);
  int *pair = NULL, count = -1;
  trv_excluded_pair_get(model, 0, &pair, &count);
  check_list(pair, count, ordered, 2, "pair (9, 4)");

  /* Growing keeps the pairs. */
  trv_model_nexcl_set(model, 40);
  trv_excluded_pair_get(model, 0, &pair, &count);
  check_list(pair, count, ordered, 2, "pair after growth");
  /* Beyond the pairs (40, capacity 40 or more) and below 0: 214. */
  const int outside[2] = {40, -1};
  for (int k = 0; k < 2; ++k) {
    trv_excluded_pair_get(model, outside[k], &pair, &count);
    HARNESS_CHECK(pair == NULL && count == 0);
    HARNESS_EXPECT_ERROR(TRV_INDEX_ERROR, 214);
  }
  trv_excluded_pair_set(model, -1, given);
  HARNESS_EXPECT_ERROR(TRV_INDEX_ERROR, 214);
  trv_model_nexcl_set(model, 0);
  HARNESS_CHECK_INT(trv_model_nexcl_get(model), 0);
  trv_model_free(model);
}

static void orientation_moves_onto_the_principal_axes(void)
{
  void *model = read_peptide("FIRST:@", "LAST:"), *empty = trv_model_new(NULL);
  trv_model *m = as_model(model);
  float old[3][peptide_atoms];
  memcpy(old[0], trv_float1_pt(&m->cd.x), sizeof old[0]);
  memcpy(old[1], trv_float1_pt(&m->cd.y), sizeof old[1]);
  memcpy(old[2], trv_float1_pt(&m->cd.z), sizeof old[2]);

  float r[9], t[3];
  /* The outputs are filled with 7 so the refused call can be shown to leave them unwritten. */
  for (int k = 0; k < 9; ++k) r[k] = 7.0f;
  for (int k = 0; k < 3; ++k) t[k] = 7.0f;
  int ierr = -1;
  trv_model_orient(empty, r, t, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 582);
  HARNESS_CHECK(r[0] == 7.0f && r[8] == 7.0f && t[0] == 7.0f && t[2] == 7.0f);

  trv_model_orient(model, r, t, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  const float *now[3] = {trv_float1_pt(&m->cd.x), trv_float1_pt(&m->cd.y), trv_float1_pt(&m->cd.z)};
  for (int a = 0; a < peptide_atoms; ++a)
    for (int i = 0; i < 3; ++i) {
      double expected = 0.0;
      /* The model is translated by t first and then rotated by the row-major r: new_i = sum over j
         of r[3i+j] * (old_j + t_j). */
      for (int j = 0; j < 3; ++j) expected += r[3 * i + j] * (old[j][a] + t[j]);
      HARNESS_CHECK_FLOAT(now[i][a], expected, 1e-4);
    }
  const double det = r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) +
                     r[2] * (r[3] * r[7] - r[4] * r[6]);
  /* A determinant of 1 means r is a proper rotation, with no reflection. */
  HARNESS_CHECK_FLOAT(det, 1.0, 1e-5);
  HARNESS_EXPECT_NO_ERROR();

  /* Coordinates that are not finite are refused and nothing moves. */
  trv_float1_set(&m->cd.y, 4, NAN);
  const float x0 = now[0][0];
  trv_model_orient(model, r, t, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 247);
  HARNESS_CHECK_FLOAT(now[0][0], x0, 0.0);
  trv_model_free(empty);
  trv_model_free(model);
}

/* Body i (0-based) reads back with these atoms and this scale. */
static void check_body(void *model, int i, const int *atoms, int n, float scale)
{
  int *got = NULL, count = -1;
  float got_scale = -1.0f;
  trv_rigid_body_get(model, i, &got, &count, &got_scale);
  check_list(got, count, atoms, n, "body atoms");
  /* The tolerance is relative, for example 1e-16 for a stored scale of 1e-10. */
  HARNESS_CHECK_FLOAT(got_scale, scale, scale * 1e-6f);
}

static void rigid_bodies_are_counted_set_and_dropped(void)
{
  void *model = read_peptide("FIRST:@", "LAST:");
  trv_model *m = as_model(model);
  HARNESS_CHECK_INT(trv_model_nrigid_get(model), 0);
  trv_model_nrigid_set(model, 3);
  HARNESS_CHECK_INT(trv_model_nrigid_get(model), 3);
  for (int i = 0; i < 3; ++i) check_body(model, i, NULL, 0, 1.0f);
  /* The list through the record layout: linked both ways, empty bodies. */
  const trv_rigid_body *first = m->rigid_bodies;
  /* Bodies form a doubly linked list whose head has no prev. New bodies have no atoms, no capacity
     and inv_scale 1.0. */
  HARNESS_CHECK(first != NULL && first->prev == NULL && first->next != NULL && first->next->prev == first);
  HARNESS_CHECK(first != NULL && first->natm == 0 && first->maxatm == 0 && first->inv_scale == 1.0f);

  static const int three[] = {5, 6, 7}, five[] = {1, 2, 3, 4, 17};
  static const struct {
    const int *atoms;
    int n;
    float scale, stored;
  } sets[] = {{three, 3, 0.0f, 1e-10f}, {three, 3, -2.0f, 2.0f}, {five, 5, 0.5f, 0.5f}};
  for (size_t k = 0; k < sizeof sets / sizeof sets[0]; ++k) {
    trv_rigid_body_set(model, 0, sets[k].atoms, sets[k].n, sets[k].scale);
    check_body(model, 0, sets[k].atoms, sets[k].n, sets[k].stored);
  }
  /* Body 0 grew from 3 to 5 atoms, and inv_scale holds the reciprocal of the last scale, 1 / 0.5 =
     2. */
  HARNESS_CHECK(m->rigid_bodies->natm == 5 && m->rigid_bodies->maxatm >= 5);
  HARNESS_CHECK_FLOAT(m->rigid_bodies->inv_scale, 2.0f, 1e-6f);
  trv_rigid_body_set(model, 2, three, 3, 1.0f);
  check_body(model, 2, three, 3, 1.0f);

  /* Shrinking keeps the first bodies; growing appends empty ones. */
  trv_model_nrigid_set(model, 1);
  HARNESS_CHECK_INT(trv_model_nrigid_get(model), 1);
  check_body(model, 0, five, 5, 0.5f);
  HARNESS_CHECK(m->rigid_bodies->next == NULL);
  trv_model_nrigid_set(model, 2);
  check_body(model, 0, five, 5, 0.5f);
  check_body(model, 1, NULL, 0, 1.0f);
  /* No body 2 (nor -1): 214, nothing handed out or appended. */
  const int outside[2] = {2, -1};
  for (int k = 0; k < 2; ++k) {
    int *got = NULL, count = -1;
    float got_scale = -1.0f;
    trv_rigid_body_get(model, outside[k], &got, &count, &got_scale);
    HARNESS_CHECK(got == NULL && count == 0);
    HARNESS_EXPECT_ERROR(TRV_INDEX_ERROR, 214);
    trv_rigid_body_set(model, outside[k], three, 3, 1.0f);
    HARNESS_EXPECT_ERROR(TRV_INDEX_ERROR, 214);
  }
  HARNESS_CHECK_INT(trv_model_nrigid_get(model), 2);
  trv_model_nrigid_set(model, 0);
  HARNESS_CHECK_INT(trv_model_nrigid_get(model), 0);
  /* With a count of 0 the list head itself is NULL. */
  HARNESS_CHECK(m->rigid_bodies == NULL);
  HARNESS_EXPECT_NO_ERROR();
  trv_model_free(model);
}

int main(void)
{
  /* The shared libraries, I/O data and fixture path must exist before any test runs. They are
     freed in reverse order after the last test. */
  harness_start();
  libs = harness_libraries();
  io = trv_io_data_new();
  peptide_path = harness_data_path("pdb/pdb.ala_ser_ala");

  searches_find_the_first_complete_residue();
  commands_refuse_what_they_cannot_do();
  orientation_moves_onto_the_principal_axes();
  excluded_pairs_are_stored_smaller_first();
  rigid_bodies_are_counted_set_and_dropped();
  group_restraints_decide_the_atom_classes();
  HARNESS_EXPECT_NO_ERROR();

  g_free(peptide_path);
  trv_io_data_free(io);
  trv_libraries_free(libs);
  return harness_finish();
}
