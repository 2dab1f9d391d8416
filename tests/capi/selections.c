/* Atom selections through the C interface, as the embedding extension
 * holds them (model, 1-based atom list, count): the filters, the rigid
 * moves and superposition.
 *
 * tests/data/pdb/pdb.ala_ser_ala: ALA 1 (atoms 1-5: N CA C O CB), SER 2
 * (6-12: N CA C O CB OG and an extra CA1), ALA 3 (13-17: N CA C O CB),
 * then a water (18), read only by the filter cases. */
#include "harness.h"

#include <glib.h>

#include <math.h>
#include <string.h>

enum { peptide_atoms = 17, with_water = 18 };

static void *libs;
static char *peptide_path;

/* The handles the interface passes around are untyped, so this cast is what lets the tests read
   and write model fields such as cd.natm and cd.nchange directly. */
static trv_model *as_model(void *handle) { return (trv_model *)handle; }

/* A new model read from the fixture, with or without its water. */
static void *read_peptide(int water)
{
  void *io = trv_io_data_new();
  trv_io_data *switches = (trv_io_data *)io;
  /* One flag drives both switches: -1 when water is wanted, 0 otherwise. So read_peptide(0) yields
     the 17 peptide atoms and read_peptide(1) yields all 18. */
  switches->read_hetatm = switches->read_water = water ? -1 : 0;
  void *model = harness_read_model(libs, io, peptide_path);
  trv_io_data_free(io);
  return model;
}

/* These arrays are 0-based while every selection list is 1-based, so set_position and
   check_position index with atom - 1 and direct writes such as xs(model)[3] touch atom 4. */
static float *xs(void *model) { return trv_float1_pt(&as_model(model)->cd.x); }
static float *ys(void *model) { return trv_float1_pt(&as_model(model)->cd.y); }
static float *zs(void *model) { return trv_float1_pt(&as_model(model)->cd.z); }

static void set_position(void *model, int atom, float x, float y, float z)
{
  xs(model)[atom - 1] = x;
  ys(model)[atom - 1] = y;
  zs(model)[atom - 1] = z;
}

/* Checks a returned list against `expected` (n entries) and frees it. */
static void check_list(int *list, int count, const int *expected, int n, const char *what)
{
  /* The list must be NULL exactly when n is zero. The contents are compared only when the counts
     agree and the list is non-null, so a short list is never read past. The list is freed in every
     case, so callers must not use it afterwards. */
  harness_check_int(count, n, __FILE__, __LINE__, what);
  harness_check((n == 0) == (list == NULL), __FILE__, __LINE__, what);
  if (count == n && list && n > 0) harness_check(memcmp(list, expected, sizeof(int) * (size_t)n) == 0, __FILE__, __LINE__, what);
  g_free(list);
}

/* ---- Filters ---------------------------------------------------------------------------------------- */

enum filter {
  /* filter_count is only the loop bound for the empty-input pass; run_filter ignores it. */
  atom_types, residue_types, het_residues, water_residues, no_topology, std_residues, defined, filter_count
};

/* The residue-based filters also take libs, because their answer depends on the shared library
   state; atom_types and defined look only at the model. */
static void run_filter(enum filter f, void *model, const int *atoms, int n, const char *words, int **out, int *nout)
{
  switch (f) {
  case atom_types: trv_selection_atom_types(model, atoms, n, words, out, nout); break;
  case residue_types: trv_selection_residue_types(model, atoms, n, words, out, nout, libs); break;
  case het_residues: trv_selection_het_residues(model, atoms, n, out, nout, libs); break;
  case water_residues: trv_selection_water_residues(model, atoms, n, out, nout, libs); break;
  case no_topology: trv_selection_no_topology(model, atoms, n, out, nout, libs); break;
  case std_residues: trv_selection_std_residues(model, atoms, n, out, nout, libs); break;
  case defined: trv_selection_defined(model, atoms, n, out, nout); break;
  case filter_count: break;
  }
}

static void read_mini_topology(void)
{
  char *path = harness_data_path("topology/mini.rtf");
  trv_file *fh = trv_file_open(path, "r");
  HARNESS_CHECK(fh != NULL);
  int ierr = -1;
  /* This reads into the topology area of the shared libs, so every later call in the process sees
     it. That is why main runs the filter test last. */
  trv_topology_read((char *)libs + TRV_LIBRARIES_TOPOLOGY_OFFSET, libs, fh, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  trv_file_close(fh, &ierr);
  g_free(path);
}

static void filters_keep_the_matching_atoms_in_order(void)
{
  void *model = read_peptide(1);
  HARNESS_CHECK_INT(as_model(model)->cd.natm, with_water);
  /* This list serves both as input and as the expected output of the whole-model selections. */
  static const int all[with_water] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  int *out = NULL, nout = -1;

  /* Nothing in, nothing out; the whole model in order. */
  for (int f = 0; f < filter_count; ++f) {
    /* Out and nout are reset on each pass so that a previous filter's result cannot satisfy the
       check. */
    out = NULL;
    nout = -1;
    /* With n = 0, every filter must return NULL and 0, whatever words are given. */
    run_filter((enum filter)f, model, all, 0, "CA", &out, &nout);
    check_list(out, nout, NULL, 0, "empty input");
  }
  trv_selection_all(model, &out, &nout);
  check_list(out, nout, all, with_water, "all atoms");

  /* The CA atoms are 2, 7 and 14. The extra CA1 (atom 12) does not match "CA", so names match
     whole. ca_cb adds the CB atoms 5, 10 and 17, and ser covers atoms 6-12. */
  static const int ca[] = {2, 7, 14}, ca_cb[] = {2, 5, 7, 10, 14, 17}, ser[] = {6, 7, 8, 9, 10, 11, 12};
  static const int water[] = {18}, repeated[] = {3, 1, 3};
  static const struct {
    enum filter f;
    const char *words;
    const int *expected;
    int n;
  } cases[] = {
      {atom_types, "CA", ca, 3},
      {atom_types, "CA CB", ca_cb, 6},
      {atom_types, "", NULL, 0},
      {atom_types, NULL, NULL, 0},
      {residue_types, "SER", ser, 7},
      {residue_types, "SE", NULL, 0},
      {het_residues, NULL, water, 1},
      {water_residues, NULL, water, 1},
      {std_residues, NULL, all, peptide_atoms},
      {no_topology, NULL, all, with_water}, /* no residue topology read yet */
  };
  /* Each case runs on all 18 atoms. Among them, "SE" finds no residue, since residue names match
     whole too, and both empty and NULL words select nothing. */
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    run_filter(cases[k].f, model, all, with_water, cases[k].words, &out, &nout);
    check_list(out, nout, cases[k].expected, cases[k].n, cases[k].words ? cases[k].words : "(no words)");
  }

  /* Once the mini topology is in libs, the test expects only the water (atom 18) to remain without
     one. */
  read_mini_topology();
  trv_selection_no_topology(model, all, with_water, &out, &nout, libs);
  check_list(out, nout, water, 1, "no topology");

  /* Order and repeats stay. */
  trv_selection_std_residues(model, repeated, 3, &out, &nout, libs);
  /* The input {3, 1, 3} comes back as given, neither sorted nor deduplicated. */
  check_list(out, nout, repeated, 3, "repeated atoms");

  /* Only x decides whether a position is defined. */
  set_position(model, 3, 1.0f, -999.0f, -999.0f);
  /* These writes set x of atoms 4, 5 and 6 to -999, 9999 and 9999.9, and the test expects all
     three to be dropped. Atom 3 keeps x = 1 and stays, despite its y and z of -999. */
  xs(model)[3] = -999.0f;
  xs(model)[4] = 9999.0f;
  xs(model)[5] = 9999.9f;
  static const int probes[] = {3, 4, 5, 6}, kept[] = {3};
  trv_selection_defined(model, probes, 4, &out, &nout);
  check_list(out, nout, kept, 1, "defined");

  /* The sphere scans the real atoms; its surface belongs to it. */
  trv_selection_translate(model, all, with_water, 100.0f, 100.0f, 100.0f);
  /* After the shift by 100, only atoms 1 and 2 lie near the origin. Atom 1 at (3, 4, 0) is at
     distance exactly 5, so radius 5 keeps it and radius 0 keeps only atom 2 at the centre. */
  set_position(model, 1, 3.0f, 4.0f, 0.0f);
  set_position(model, 2, 0.0f, 0.0f, 0.0f);
  static const int near[] = {1, 2}, centre[] = {2};
  trv_selection_sphere(model, 0.0f, 0.0f, 0.0f, 5.0f, &out, &nout);
  check_list(out, nout, near, 2, "sphere of radius 5");
  trv_selection_sphere(model, 0.0f, 0.0f, 0.0f, 0.0f, &out, &nout);
  check_list(out, nout, centre, 1, "sphere of radius 0");
  trv_model_free(model);

  /* A model made with NULL has no atoms; both calls give NULL and 0, even with a radius of 1e6. */
  void *empty = trv_model_new(NULL);
  trv_selection_all(empty, &out, &nout);
  check_list(out, nout, NULL, 0, "all of an empty model");
  trv_selection_sphere(empty, 0.0f, 0.0f, 0.0f, 1e6f, &out, &nout);
  check_list(out, nout, NULL, 0, "sphere of an empty model");
  trv_model_free(empty);
  HARNESS_EXPECT_NO_ERROR();
}

/* ---- Rigid moves ------------------------------------------------------------------------------------ */

static void check_position(void *model, int atom, float x, float y, float z, float tolerance)
{
  HARNESS_CHECK_FLOAT(xs(model)[atom - 1], x, tolerance);
  HARNESS_CHECK_FLOAT(ys(model)[atom - 1], y, tolerance);
  HARNESS_CHECK_FLOAT(zs(model)[atom - 1], z, tolerance);
}

static void moves_change_only_the_listed_atoms(void)
{
  void *model = read_peptide(0);
  trv_model *m = as_model(model);
  /* This value is taken before any move of this test, so the check at the end shows that none of
     the moves changed it. */
  const int nchange = m->cd.nchange;
  static const int one[] = {1}, both[] = {1, 2}, twice[] = {2, 2};

  set_position(model, 1, 1.0f, 2.0f, 3.0f);
  set_position(model, 2, 3.0f, 4.0f, 5.0f);
  float x = 0, y = 0, z = 0;
  /* Atoms 1 (N) and 2 (CA) sit at (1,2,3) and (3,4,5). The test expects their plain mean (2,3,4)
     exactly, not a mass-weighted one. */
  trv_selection_com_get(model, both, 2, &x, &y, &z);
  HARNESS_CHECK_FLOAT(x, 2.0f, 0.0f);
  HARNESS_CHECK_FLOAT(y, 3.0f, 0.0f);
  HARNESS_CHECK_FLOAT(z, 4.0f, 0.0f);
  /* An empty list yields NaN on all three axes rather than zeros. */
  trv_selection_com_get(model, both, 0, &x, &y, &z);
  HARNESS_CHECK(isnan(x) && isnan(y) && isnan(z));

  /* Atom 2 is listed twice and moves twice: (3,4,5) + 2·(1,2,3) = (5,8,11). Atom 1 is not listed
     and stays. */
  trv_selection_translate(model, twice, 2, 1.0f, 2.0f, 3.0f);
  check_position(model, 1, 1.0f, 2.0f, 3.0f, 0.0f);
  check_position(model, 2, 5.0f, 8.0f, 11.0f, 0.0f);

  /* Each move of (1, 0, 0) ends at (0, 1, 0) or, for the identities, stays. */
  static const float quarter[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1}, identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  /* The axis (0,0,2) shows the axis is normalised, and 360° about (1,1,1) returns the atom home.
     The row-major quarter matrix takes (1,0,0) to (0·1, 1·1, 0) = (0,1,0). */
  static const struct {
    float axis[3], angle;
    const float *matrix;
    float x, y;
  } cases[] = {
      {{0, 0, 1}, 90.0f, NULL, 0.0f, 1.0f},  {{0, 0, 2}, 90.0f, NULL, 0.0f, 1.0f},
      {{1, 1, 1}, 360.0f, NULL, 1.0f, 0.0f}, {{0, 0, 0}, 0.0f, quarter, 0.0f, 1.0f},
      {{0, 0, 0}, 0.0f, identity, 1.0f, 0.0f},
  };
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    /* Both atoms are reset before each case so the cases do not compound. Atom 2 lies outside
       `one` and must come back bit for bit unchanged. */
    set_position(model, 1, 1.0f, 0.0f, 0.0f);
    set_position(model, 2, 7.0f, 8.0f, 9.0f);
    if (cases[k].matrix)
      trv_selection_transform(model, one, 1, cases[k].matrix);
    else
      trv_selection_rotate_axis(model, one, 1, cases[k].axis[0], cases[k].axis[1], cases[k].axis[2], cases[k].angle);
    check_position(model, 1, cases[k].x, cases[k].y, 0.0f, 1e-5f);
    check_position(model, 2, 7.0f, 8.0f, 9.0f, 0.0f);
  }

  /* An axis too short to normalise moves nothing and only warns. */
  harness_log_clear();
  trv_selection_rotate_axis(model, both, 2, 1e-9f, 0.0f, 0.0f, 90.0f);
  check_position(model, 1, 1.0f, 0.0f, 0.0f, 0.0f);
  HARNESS_CHECK(harness_log_contains("W>"));
  /* The refused rotation leaves nchange at its first value, and no error is recorded. */
  HARNESS_CHECK_INT(m->cd.nchange, nchange);
  HARNESS_EXPECT_NO_ERROR();
  trv_model_free(model);
}

/* ---- Superposition ---------------------------------------------------------------------------------- */

typedef struct {
  /* Every output of trv_superpose is gathered in one struct, so a refused call can be shown, byte
     for byte, to write none of them. */
  float rms_before, rms_after, drms, rotation[9], translation[3], cutoff_rms, cutoff_drms;
  int positions, distances, cutoff_positions, cutoff_distances;
} fit_result;

static int superpose(void *model, void *model2, void *aln, const int *atoms, int n, fit_result *r)
{
  /* Ierr starts at -1, so a call that never sets it fails both the 0 and the 1 checks. */
  int ierr = -1;
  trv_superpose(model, model2, aln, libs, atoms, n, "", "", 0.0f, 0, 1, 0, 3.5f, &r->rms_before, &r->rms_after,
                &r->drms, r->rotation, r->translation, &r->positions, &r->distances, &r->cutoff_positions,
                &r->cutoff_distances, &r->cutoff_rms, &r->cutoff_drms, &ierr);
  return ierr;
}

/* Moves every atom of `model` by the row-major rotation, then the shift. */
static void move_all(void *model, const float *rotation, const float *shift)
{
  /* The list is built from the model itself, so this works for any model. The rotation is applied
     before the shift, the same order in which the returned rotation and translation are replayed
     on the third model. */
  int *all = NULL, n = 0;
  trv_selection_all(model, &all, &n);
  trv_selection_transform(model, all, n, rotation);
  trv_selection_translate(model, all, n, shift[0], shift[1], shift[2]);
  g_free(all);
}

static int same_positions(void *a, void *b, float tolerance)
{
  /* Only the first 17 atoms are compared, the peptide as read with water off. */
  for (int i = 0; i < peptide_atoms; ++i)
    if (fabsf(xs(a)[i] - xs(b)[i]) > tolerance || fabsf(ys(a)[i] - ys(b)[i]) > tolerance ||
        fabsf(zs(a)[i] - zs(b)[i]) > tolerance)
      return 0;
  return 1;
}

static void superposition_moves_model2_onto_the_model(void)
{
  void *model = read_peptide(0), *copy = read_peptide(0), *third = read_peptide(0), *aln = trv_alignment_new(NULL);
  int *all = NULL, n = 0;
  trv_selection_all(model, &all, &n);
  fit_result r;

  HARNESS_CHECK_INT(superpose(model, copy, aln, all, n, &r), 0);
  HARNESS_CHECK_FLOAT(r.rms_before, 0.0f, 1e-5f);
  HARNESS_CHECK_FLOAT(r.rms_after, 0.0f, 1e-5f);
  /* k % 4 == 0 picks entries 0, 4 and 8, the diagonal of the row-major 3x3, which must be 1; the
     rest must be 0. */
  for (int k = 0; k < 9; ++k) HARNESS_CHECK_FLOAT(r.rotation[k], k % 4 == 0 ? 1.0f : 0.0f, 1e-5f);
  for (int k = 0; k < 3; ++k) HARNESS_CHECK_FLOAT(r.translation[k], 0.0f, 1e-5f);

  /* 30 degrees about z, then a shift; superposition undoes both. */
  const float c = cosf(0.5235988f), s = sinf(0.5235988f);
  const float turn[9] = {c, -s, 0, s, c, 0, 0, 0, 1}, shift[3] = {1.0f, -2.0f, 3.0f};
  /* Copy and third get the same move, so third stays an unfitted twin against which the returned
     transform is checked. */
  move_all(copy, turn, shift);
  move_all(third, turn, shift);
  HARNESS_CHECK_INT(superpose(model, copy, aln, all, n, &r), 0);
  HARNESS_CHECK(same_positions(model, copy, 1e-4f));
  /* Distances counts every pair of positions once: for example, 17 positions give 17·16/2 = 136. */
  HARNESS_CHECK_INT(r.distances, r.positions * (r.positions - 1) / 2);
  HARNESS_CHECK(r.positions > 0);
  /* Replaying the returned rotation and translation on third must reproduce the fitted copy, so
     the results describe the move that was applied to model2. */
  move_all(third, r.rotation, r.translation);
  HARNESS_CHECK(same_positions(third, copy, 1e-4f));
  HARNESS_EXPECT_NO_ERROR();

  /* Refusals move nothing and write no result. */
  const int beyond[] = {1, peptide_atoms + 1};
  move_all(copy, turn, shift);
  float before[peptide_atoms];
  memcpy(before, xs(copy), sizeof before);
  fit_result untouched;
  /* The 0x7f fill gives every field a known byte pattern; the later memcmp then proves that no
     output was written. */
  memset(&untouched, 0x7f, sizeof untouched);
  r = untouched;
  HARNESS_CHECK_INT(superpose(model, copy, aln, beyond, 2, &r), 1);
  HARNESS_EXPECT_ERROR(TRV_INDEX_ERROR, 596);
  HARNESS_CHECK(memcmp(&r, &untouched, sizeof r) == 0);
  HARNESS_CHECK(memcmp(before, xs(copy), sizeof before) == 0);

  void *empty = trv_model_new(NULL);
  harness_log_clear();
  /* A second model without atoms is refused with a value error and a log line carrying the
     "trv_sup_582E>" prefix. */
  HARNESS_CHECK_INT(superpose(model, empty, aln, all, n, &r), 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 582);
  HARNESS_CHECK(harness_log_contains("trv_sup_582E>"));

  /* Index 4 is atom 5; a NaN y coordinate there is also refused. */
  ys(copy)[4] = NAN;
  HARNESS_CHECK_INT(superpose(model, copy, aln, all, n, &r), 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 247);

  g_free(all);
  trv_model_free(empty);
  trv_alignment_free(aln);
  trv_model_free(third);
  trv_model_free(copy);
  trv_model_free(model);
}

int main(void)
{
  harness_start();
  /* Libs and peptide_path are set before any test, since every helper reads them. */
  libs = harness_libraries();
  peptide_path = harness_data_path("pdb/pdb.ala_ser_ala");

  moves_change_only_the_listed_atoms();
  superposition_moves_model2_onto_the_model();
  filters_keep_the_matching_atoms_in_order(); /* last: reads a residue topology */

  g_free(peptide_path);
  trv_libraries_free(libs);
  return harness_finish();
}
