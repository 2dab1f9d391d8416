/* Atom picking by keywords through the legacy command: the model check,
 * the check of the given selection, and the picked atoms handed back after
 * the segment listing.
 *
 * tests/data/pdb/pdb.ala_ser_ala: ALA, SER, ALA; 17 atoms. */
#include "harness.h"

#include <glib.h>

#include <string.h>

/* Library handle shared by pick and the test; main sets it before the test runs and frees it at
   the end. */
static void *libs;

/* Bundles the atom-type words and the choose-from word that pick passes to trv_top_pick_atoms. */
typedef struct picking {
  const char *atom_types, *choose_from;
} picking;

static int pick(void *model, const int *atoms, int n, picking p, int **picked, int *npicked)
{
  static const float slab[5] = {-999.0f, 999.0f, 0.0f, 0.0f, 0.0f};
  /* The outputs are preset to values no call would leave, so the checks for NULL and 0 show the
     call overwrote them. */
  int ierr = -1;
  *picked = (int *)&ierr; /* must be replaced */
  *npicked = -1;
  trv_top_pick_atoms(model, NULL, libs, atoms, n, picked, npicked, 5.0f, "INDEX", "1", "ALL", p.atom_types, "", slab,
                     "SEGMENT", "INITIALIZE", "FIRST", "LAST", p.choose_from, 0, 0, 1, 20, &ierr);
  /* The picked array comes back through *picked and is freed by the caller with g_free. */
  return ierr;
}

static void picked_atoms_come_back_after_the_listing(void)
{
  char *path = harness_data_path("pdb/pdb.ala_ser_ala");
  void *model = harness_read_model(libs, NULL, path), *empty = trv_model_new(NULL);
  g_free(path);
  int *picked = NULL, npicked = 0;
  const int some[3] = {2, 9, 14};

  /* A model without atoms is refused with 582, and the outputs are still reset to NULL and 0. */
  HARNESS_CHECK_INT(pick(empty, some, 3, (picking){"CA", "ALL"}, &picked, &npicked), 1);
  HARNESS_CHECK(picked == NULL && npicked == 0);
  HARNESS_CHECK(harness_log_contains("trv_top_582E>"));
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 582);

  /* Atom 18 is past the file's 17 atoms, so the index check fails before any segment listing is
     logged. */
  const int outside[2] = {2, 18};
  HARNESS_CHECK_INT(pick(model, outside, 2, (picking){"CA", "ALL"}, &picked, &npicked), 1);
  HARNESS_CHECK(picked == NULL && npicked == 0);
  HARNESS_EXPECT_ERROR(TRV_INDEX_ERROR, 596);
  HARNESS_CHECK(!harness_log_contains("List of segments"));
  harness_log_clear();

  HARNESS_CHECK_INT(pick(model, some, 3, (picking){"CA", "ALL"}, &picked, &npicked), 0);
  HARNESS_CHECK_INT(npicked, 3);
  HARNESS_CHECK(picked != NULL && picked[0] < picked[1] && picked[1] < picked[2]);
  HARNESS_CHECK(harness_log_contains("List of segments of contiguous residues"));
  g_free(picked);

  /* Chosen from the given atoms only; nothing picked gives NULL. */
  HARNESS_CHECK_INT(pick(model, some, 3, (picking){"ALL", ""}, &picked, &npicked), 0);
  HARNESS_CHECK_INT(npicked, 3);
  /* The picked guard keeps the loop from reading through NULL when nothing was returned. */
  for (int k = 0; picked && k < 3; ++k) HARNESS_CHECK_INT(picked[k], some[k]);
  g_free(picked);
  /* No atom has type XX, so the call succeeds but picks nothing. */
  HARNESS_CHECK_INT(pick(model, some, 3, (picking){"XX", "ALL"}, &picked, &npicked), 0);
  HARNESS_CHECK(picked == NULL && npicked == 0);
  harness_log_clear();

  trv_model_free(empty);
  trv_model_free(model);
}

int main(void)
{
  harness_start();
  libs = harness_libraries();
  picked_atoms_come_back_after_the_listing();
  HARNESS_EXPECT_NO_ERROR();
  trv_libraries_free(libs);
  return harness_finish();
}
