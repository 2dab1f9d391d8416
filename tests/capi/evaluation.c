/* Evaluation over a selection through the C interface: the length checks
 * of the per-group vectors, the stored residue-span range and the results
 * handed back, hot-atom picking and the derivative check.
 *
 * tests/data/pdb/pdb.ala_ser_ala: ALA, SER, ALA; 17 atoms. */
#include "harness.h"

#include <glib.h>

#include <stdlib.h>
#include <string.h>

/* Library set shared by every test below; main loads it once before the first test and frees it
   after the last, so every model read or evaluated here uses the same libraries. */
static void *libs;

/* Reads the three-residue peptide with the shared libraries; the caller owns the model and frees
   it with trv_model_free. */
static void *read_peptide(void)
{
  char *path = harness_data_path("pdb/pdb.ala_ser_ala");
  void *model = harness_read_model(libs, NULL, path);
  g_free(path);
  return model;
}

/* Message 683 under `writer` naming `vector`; returns the number of
 * groups it gives ("... there are N physical restraint groups"). */
static int expect_length_refusal(const char *writer, const char *vector)
{
  /* Takes the pending error, checks its class and that it names `vector`, then reads the group
     count with atoi just past "there are" (atoi skips the leading space, so " 5 physical restraint
     groups" gives 5). It returns -1 when there is no error or no such phrase, and clears both the
     error and the log so the next call starts clean. */
  GError *err = trv_error_get();
  int groups = -1;
  HARNESS_CHECK(err != NULL && err->code == TRV_VALUE_ERROR && strstr(err->message, vector) != NULL);
  if (err) {
    const char *there = strstr(err->message, "there are");
    if (there) groups = atoi(there + strlen("there are"));
    g_error_free(err);
  }
  trv_error_clear();
  HARNESS_CHECK(harness_log_contains(writer));
  harness_log_clear();
  return groups;
}

static void evaluations_check_their_vectors_first(void)
{
  void *model = read_peptide(), *edat = trv_energy_data_new();
  int *all = NULL, n = 0;
  trv_selection_all(model, &all, &n);
  const int range[2] = {2, 99};
  float objective = 7.0f, values[64];
  for (int k = 0; k < 64; ++k) values[k] = 1.0f;
  /* energies aliases the local buffer as a sentinel: a refused call must leave both this pointer
     and nenergies (-1) untouched, which the checks after the first call compare against. */
  float *energies = (float *)values; /* sentinel: no array handed back */
  int nenergies = -1, ierr = -1;

  /* Both vectors short: the first named is refused. */
  trv_energy(model, edat, libs, all, n, 0, 0, range, "NO_REPORT", "", 0, &objective, values, 0, values, 0, values, 0,
             &energies, &nenergies, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  /* All three vectors are passed with length 0 and the message names viol_report_cut, the first
     one checked; the group count it reports sizes every later vector in this test. */
  const int groups = expect_length_refusal("trv_ene_683E>", "viol_report_cut");
  HARNESS_CHECK(groups > 0 && groups < 64);
  HARNESS_CHECK(energies == values);
  HARNESS_CHECK_INT(nenergies, -1);
  HARNESS_CHECK_FLOAT(objective, 7.0f, 0.0f);
  /* Every later call passes `groups` entries of the 64-entry buffer, so the test stops if the
     count could not be read or would overrun it. */
  if (groups <= 0 || groups >= 64) return;

  /* The first two lengths are now right and schedule_scale is one short, so the refusal moves on
     to name schedule_scale: the vectors are checked in order. */
  trv_energy(model, edat, libs, all, n, 0, 0, range, "NO_REPORT", "", 0, &objective, values, groups, values, groups,
             values, groups - 1, &energies, &nenergies, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  expect_length_refusal("trv_ene_683E>", "schedule_scale");

  /* Past the checks: one energy per group, F as the plain evaluation. */
  energies = NULL;
  /* Adds a restraint between atoms 2 and 15; the objective below must then be positive, and the
     hot-atom and derivative checks rely on this same restraint. */
  harness_add_distance(model, 2, 15, 3.0f);
  trv_energy(model, edat, libs, all, n, 0, 0, range, "NO_REPORT", "", 0, &objective, values, groups, values, groups,
             values, groups, &energies, &nenergies, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK_INT(nenergies, groups);
  HARNESS_CHECK(energies != NULL);
  float plain = -1.0f;
  trv_selection_objfunc(model, edat, libs, all, n, range, &plain, values, groups, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK(plain > 0.0f);
  HARNESS_CHECK_FLOAT(objective, plain, 1e-4 * plain);
  /* The first per-group energy must equal the whole objective, so all of it has to fall in the
     first group. */
  if (energies) HARNESS_CHECK_FLOAT(energies[0], plain, 1e-4 * plain);
  g_free(energies);

  /* A model without atoms: 582 from "energy". */
  void *empty = trv_model_new(NULL);
  energies = NULL;
  trv_energy(empty, edat, libs, NULL, 0, 0, 0, range, "NO_REPORT", "", 0, &objective, values, groups, values, groups,
             values, groups, &energies, &nenergies, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_CHECK(harness_log_contains("energy_"));
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 582);
  g_free(energies);
  trv_model_free(empty);
  harness_log_clear();

  /* Same sentinel scheme for hot atoms, but schedule_scale is one entry too long: a length above
     the group count is refused too, so the check is for equality, not a minimum. */
  int *hot = (int *)values, nhot = -1;
  trv_selection_hot_atoms(model, edat, libs, all, n, &hot, &nhot, range, 5.0f, values, groups, values, groups + 1,
                          &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  expect_length_refusal("trv_sel_683E>", "schedule_scale");
  HARNESS_CHECK(hot == (int *)values);
  HARNESS_CHECK_INT(nhot, -1);
  /* Past the checks: the atoms of the violated restraint (2, 15) and
   * their neighbours, ascending. */
  hot = NULL;
  trv_selection_hot_atoms(model, edat, libs, all, n, &hot, &nhot, range, 5.0f, values, groups, values, groups, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK(hot != NULL && nhot >= 2 && nhot <= n);
  /* Strictly rising indices mean the list is sorted ascending with no atom repeated. */
  for (int k = 1; hot && k < nhot; ++k) HARNESS_CHECK(hot[k - 1] < hot[k]);
  g_free(hot);

  static const float cutoffs[3] = {0.01f, 0.01f, 1.0f};
  int nfailed = -1;
  /* Zero-length schedule_scale: the call is refused yet still sets nfailed to 0 from its starting
     -1. */
  trv_debug_function(model, edat, libs, all, n, range, cutoffs, 0, values, 0, &nfailed, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  expect_length_refusal("trv_deb_683E>", "schedule_scale");
  HARNESS_CHECK_INT(nfailed, 0);
  /* Past the checks: the harmonic restraint's derivatives agree. */
  nfailed = -1;
  trv_debug_function(model, edat, libs, all, n, range, cutoffs, 1, values, groups, &nfailed, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK_INT(nfailed, 0);
  /* A model without atoms passes the length check and is refused with 582, again leaving nfailed
     at 0. */
  void *no_atoms = trv_model_new(NULL);
  trv_debug_function(no_atoms, edat, libs, NULL, 0, range, cutoffs, 0, values, groups, &nfailed, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_CHECK_INT(nfailed, 0);
  HARNESS_CHECK(harness_log_contains("debug_f_582E>"));
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 582);
  harness_log_clear();
  trv_model_free(no_atoms);

  g_free(all);
  trv_energy_data_free(edat);
  trv_model_free(model);
}

/* Hot atoms: none without a violation; the two atoms of a violated
 * restraint and exactly the atoms within the radius of either; 582 for a
 * model without atoms. */
static void hot_atoms_are_violated_atoms_and_their_neighbours(void)
{
  void *model = read_peptide(), *edat = trv_energy_data_new(), *empty = trv_model_new(NULL);
  trv_model *m = (trv_model *)model;
  int *all = NULL, n = 0, ierr = -1;
  trv_selection_all(model, &all, &n);
  const int range[2] = {0, 99};
  float values[64];
  for (int k = 0; k < 64; ++k) values[k] = 1.0f;
  float objective = 0.0f;
  /* This call serves only to learn the group count from its refusal; the objective is not checked. */
  trv_selection_objfunc(model, edat, libs, all, n, range, &objective, values, 0, &ierr);
  const int groups = expect_length_refusal("trv_sel_683E>", "schedule_scale");
  if (groups <= 0 || groups >= 64) return;

  int *hot = (int *)values, nhot = -1;
  /* This model has no restraint yet, so nothing is violated: the sentinel pointer is replaced by
     NULL and the count by 0. */
  trv_selection_hot_atoms(model, edat, libs, all, n, &hot, &nhot, range, 2.0f, values, groups, values, groups, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK(hot == NULL);
  HARNESS_CHECK_INT(nhot, 0);

  /* Harmonic, 1.0 Angstrom beyond its mean with deviation 0.5: relative
   * violation 2.0 above the cut-off 1.0. */
  const int pair[2] = {2, 15}, type = 1, modality = 0, per_feature = 2;
  const float d = harness_distance(m, pair[0], pair[1]);
  const float params[2] = {d - 1.0f, 0.5f};
  int number = -1;
  trv_restraints_add(&m->rsr, 3, 1, &type, 1, &modality, 1, &per_feature, 1, pair, 2, params, 2, 0, &number, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  const float radius = 2.0f;
  int expected[64], nexpected = 0;
  /* Expected atoms come from a brute-force scan in ascending order with a strict distance below
     the radius, so they line up entry by entry with the sorted hot list. */
  for (int a = 1; a <= n && nexpected < 64; ++a)
    if (a == pair[0] || a == pair[1] || harness_distance(m, a, pair[0]) < radius ||
        harness_distance(m, a, pair[1]) < radius)
      expected[nexpected++] = a;
  trv_selection_hot_atoms(model, edat, libs, all, n, &hot, &nhot, range, radius, values, groups, values, groups,
                          &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  HARNESS_CHECK_INT(nhot, nexpected);
  /* The radius must pick more than the two restraint atoms yet fewer than all of them, or the
     comparison would not tell the neighbour test apart from picking everything. */
  HARNESS_CHECK(nexpected > 2 && nexpected < n);
  for (int k = 0; hot && k < nhot && k < nexpected; ++k) HARNESS_CHECK_INT(hot[k], expected[k]);
  g_free(hot);

  hot = NULL;
  trv_selection_hot_atoms(empty, edat, libs, NULL, 0, &hot, &nhot, range, radius, values, groups, values, groups,
                          &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_CHECK(harness_log_contains("pick_ho_582E>"));
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 582);
  harness_log_clear();

  g_free(all);
  trv_model_free(empty);
  trv_energy_data_free(edat);
  trv_model_free(model);
}

/* Bundles every output of trv_rms_profile so each call can be checked as a whole. */
typedef struct profile {
  float *sums, rms1, rms2;
  int nsums, *contributions, ncontributions, ierr;
} profile;

static profile rms_profile_of(void *model, void *edat, const int *atoms, int n, const float *scale, int nscale,
                              int energy_profile, int violation_profile, int group)
{
  static const int range[2] = {3, 77};
  profile p;
  /* Fills every byte with 0x7f: floats become about 3.39e38, ints 0x7f7f7f7f and pointers
     non-null, so cleared() and the value checks can pass only for fields the call actually wrote. */
  memset(&p, 0x7f, sizeof p); /* every result must be written */
  /* The range {3, 77} is what the span_range checks below expect to find stored in the model. */
  trv_rms_profile(model, edat, libs, atoms, n, range, energy_profile, violation_profile, group, scale, nscale, &p.sums,
                  &p.nsums, &p.contributions, &p.ncontributions, &p.rms1, &p.rms2, &p.ierr);
  return p;
}

static profile rms_profile(void *model, void *edat, const int *atoms, int n, const float *scale, int nscale)
{
  /* Defaults to the energy profile with the violation profile off, for group 1. */
  return rms_profile_of(model, edat, atoms, n, scale, nscale, 1, 0, 1);
}

static void free_profile(profile *p)
{
  g_free(p->sums);
  g_free(p->contributions);
}

/* What a refused call must leave: no arrays, zero counts and zero RMS values. */
static int cleared(const profile *p)
{
  return p->sums == NULL && p->contributions == NULL && p->nsums == 0 && p->ncontributions == 0 && p->rms1 == 0.0f &&
         p->rms2 == 0.0f;
}

/* The profile: cleared results on a refusal, one entry per residue past
 * the evaluation set-up with the shares of the group's restraints, none
 * for a model without residues. */
static void rms_profile_hands_back_one_entry_per_residue(void)
{
  void *model = read_peptide(), *edat = trv_energy_data_new(), *empty = trv_model_new(NULL);
  trv_model *m = (trv_model *)model;
  int *all = NULL, n = 0;
  trv_selection_all(model, &all, &n);
  float values[64];
  for (int k = 0; k < 64; ++k) values[k] = 1.0f;
  /* -5 marks span_range so the test can see whether, and when, the call stores its range. */
  m->rsr.span_range[0] = m->rsr.span_range[1] = -5;

  profile p = rms_profile(model, edat, all, n, values, 0);
  HARNESS_CHECK_INT(p.ierr, 1);
  const int groups = expect_length_refusal("rms_pro_683E>", "schedule_scale");
  HARNESS_CHECK(cleared(&p));
  /* A vector refusal leaves span_range alone; the atom-index refusal below finds {3, 77} already
     stored, so the range is written before the indices are checked (atom 18 lies past the 17
     atoms). */
  HARNESS_CHECK(m->rsr.span_range[0] == -5 && m->rsr.span_range[1] == -5);
  if (groups <= 0 || groups >= 64) return;

  static const int beyond[] = {1, 18};
  p = rms_profile(model, edat, beyond, 2, values, groups);
  HARNESS_CHECK_INT(p.ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_INDEX_ERROR, 596);
  HARNESS_CHECK(cleared(&p));
  HARNESS_CHECK(m->rsr.span_range[0] == 3 && m->rsr.span_range[1] == 77);

  /* No restraint: zero arrays and RMS values. */
  p = rms_profile(model, edat, all, n, values, groups);
  HARNESS_CHECK_INT(p.ierr, 0);
  /* One entry for each of the three residues. */
  HARNESS_CHECK(p.nsums == 3 && p.ncontributions == 3 && p.sums != NULL && p.contributions != NULL);
  for (int r = 0; r < 3 && p.sums && p.contributions; ++r)
    HARNESS_CHECK(p.sums[r] == 0.0f && p.contributions[r] == 0);
  HARNESS_CHECK(p.rms1 == 0.0f && p.rms2 == 0.0f);
  free_profile(&p);

  /* One harmonic distance restraint between residues 1 and 3, 1.0 Angstrom
   * beyond its mean with deviation 0.5: relative violation 2.0. */
  const int pair[2] = {2, 15}, type = 1, modality = 0, per_feature = 2;
  const float d = harness_distance(m, pair[0], pair[1]);
  const float params[2] = {d - 1.0f, 0.5f};
  int number = -1, ierr = -1;
  trv_restraints_add(&m->rsr, 3, 1, &type, 1, &modality, 1, &per_feature, 1, pair, 2, params, 2, 0, &number, &ierr);
  HARNESS_CHECK_INT(ierr, 0);
  /* Each pair is (energy_profile, violation_profile). */
  static const int switches[3][2] = {{0, 0}, {0, 1}, {1, 0}};
  for (int k = 0; k < 3; ++k) {
    p = rms_profile_of(model, edat, all, n, values, groups, switches[k][0], switches[k][1], 1);
    HARNESS_CHECK_INT(p.ierr, 0);
    HARNESS_CHECK_FLOAT(p.rms1, 1.0f, 1e-4f);
    HARNESS_CHECK_FLOAT(p.rms2, 1.0f, 1e-4f);
    if (p.nsums == 3 && p.ncontributions == 3) {
      const float share = switches[k][1] ? 2.0f : switches[k][0] ? p.sums[0] : 0.0f;
      const int counted = switches[k][0] || switches[k][1];
      HARNESS_CHECK_FLOAT(p.sums[0], share, 1e-4f);
      HARNESS_CHECK_FLOAT(p.sums[1], 0.0f, 0.0f);
      HARNESS_CHECK_FLOAT(p.sums[2], share, 1e-4f);
      HARNESS_CHECK(p.contributions[0] == counted && p.contributions[1] == 0 && p.contributions[2] == counted);
      if (switches[k][0]) HARNESS_CHECK(p.sums[0] > 0.0f);
    }
    free_profile(&p);
  }
  /* A group without restraints. */
  p = rms_profile_of(model, edat, all, n, values, groups, 0, 1, 2);
  HARNESS_CHECK_INT(p.ierr, 0);
  HARNESS_CHECK(p.rms1 == 0.0f && p.rms2 == 0.0f);
  free_profile(&p);

  /* The refusal for a model without atoms must still clear every output; only the clearing is
     checked, not the error class. */
  p = rms_profile(empty, edat, NULL, 0, values, groups);
  HARNESS_CHECK_INT(p.ierr, 1);
  HARNESS_CHECK(cleared(&p));
  trv_error_clear();
  harness_log_clear();

  g_free(all);
  trv_model_free(empty);
  trv_energy_data_free(edat);
  trv_model_free(model);
}

/* The objective function: the length check, F kept by the caller only on
 * success, and a model without atoms refused. */
static void objective_function_of_a_selection(void)
{
  void *model = read_peptide(), *edat = trv_energy_data_new();
  int *all = NULL, n = 0, ierr = -1;
  trv_selection_all(model, &all, &n);
  const int range[2] = {0, 99};
  float objective = 7.0f, values[64];
  for (int k = 0; k < 64; ++k) values[k] = 1.0f;
  /* A length refusal leaves the caller's objective at 7. */
  trv_selection_objfunc(model, edat, libs, all, n, range, &objective, values, 0, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  const int groups = expect_length_refusal("trv_sel_683E>", "schedule_scale");
  HARNESS_CHECK_FLOAT(objective, 7.0f, 0.0f);
  if (groups > 0 && groups < 64) {
    trv_selection_objfunc(model, edat, libs, all, n, range, &objective, values, groups, &ierr);
    HARNESS_CHECK_INT(ierr, 0);
    /* No restraint has been added to this model, so the objective is exactly zero. */
    HARNESS_CHECK_FLOAT(objective, 0.0f, 0.0f);

    void *empty = trv_model_new(NULL);
    objective = 7.0f;
    /* The peptide's atom indices are passed with an empty model; the call is refused for having no
       atoms and the objective stays at 7. */
    trv_selection_objfunc(empty, edat, libs, all, n, range, &objective, values, groups, &ierr);
    HARNESS_CHECK_INT(ierr, 1);
    HARNESS_CHECK_FLOAT(objective, 7.0f, 0.0f);
    GError *err = trv_error_get();
    HARNESS_CHECK(err != NULL && strstr(err->message, "no atoms") != NULL);
    if (err) g_error_free(err);
    trv_error_clear();
    harness_log_clear();
    trv_model_free(empty);
  }
  g_free(all);
  trv_energy_data_free(edat);
  trv_model_free(model);
}

int main(void)
{
  harness_start();
  libs = harness_libraries();
  /* Each test clears its own errors and log, so the final check finds nothing pending; libs is
     freed only after every model has been freed. */
  evaluations_check_their_vectors_first();
  objective_function_of_a_selection();
  rms_profile_hands_back_one_entry_per_residue();
  hot_atoms_are_violated_atoms_and_their_neighbours();
  HARNESS_EXPECT_NO_ERROR();
  trv_libraries_free(libs);
  return harness_finish();
}
