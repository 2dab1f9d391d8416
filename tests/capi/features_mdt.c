/* The feature functions that need no model, and MDT records in the
 * program's own storage, through the C interface. */
#include "harness.h"

#include <math.h>
#include <string.h>

/* Radians per degree: the delta cases are written in degrees and turned into radians by
   multiplying by this. */
static const double deg = 3.14159265358979323846 / 180.0;

/* One check that the error record is the unnumbered error of `error_class`
 * holding `fragment`, then it is cleared. */
static void expect_plain_error(int error_class, const char *fragment, int line)
{
  GError *err = trv_error_get();
  /* Unlike harness_expect_error, no message number is checked, only the class and that the text
     holds `fragment`; an empty record fails. */
  const int passed = err && err->code == error_class && strstr(err->message, fragment) != NULL;
  harness_check(passed, __FILE__, line, fragment);
  if (err) g_error_free(err);
  trv_error_clear();
}

static void feature_type_cases(void)
{
  static const struct {
    int type, angular;
  } cases[] = {{0, 0}, {1, 0}, {2, -1}, {3, -1}, {4, -1}, {5, 0}, {9, 0}, {12, 0}, {15, 0}};
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    /* ierr starts at 7, so a call that never writes it fails the check for 0. */
    int ierr = 7;
    /* Per the table, types 2, 3 and 4 answer -1 (angular) and the others answer 0. */
    HARNESS_CHECK_INT(trv_feature_isangle(cases[i].type, &ierr), cases[i].angular);
    HARNESS_CHECK_INT(ierr, 0);
  }
  HARNESS_EXPECT_NO_ERROR();

  int ierr = 0;
  /* Type 20 is past the accepted types: ierr becomes 1 and an index error is recorded. */
  trv_feature_isangle(20, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  expect_plain_error(TRV_INDEX_ERROR, "Feature type 20 out of range", __LINE__);
}

static void feature_delta_cases(void)
{
  static const struct {
    double value, mean;
    int type;
    double delta;
  } cases[] = {
      {179.0 * deg, -179.0 * deg, 3, -2.0 * deg},
      {-179.0 * deg, 179.0 * deg, 2, 2.0 * deg},
      {179.0 * deg, -179.0 * deg, 1, 358.0 * deg},
      {3.5, 1.25, 1, 2.25},
  };
  /* For angular types 2 and 3, the difference wraps into ±180°: 179° − (−179°) = 358° gives −2°,
     and the reverse gives +2°. Type 1 keeps the plain 358°. The 1e-5 tolerance allows for the
     float casts. */
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    int ierr = 7;
    HARNESS_CHECK_FLOAT(trv_feature_delta((float)cases[i].value, (float)cases[i].mean, cases[i].type, &ierr),
                        cases[i].delta, 1e-5);
    HARNESS_CHECK_INT(ierr, 0);
  }
  int ierr = 0;
  trv_feature_delta(1.0f, 0.0f, 20, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  expect_plain_error(TRV_INDEX_ERROR, "Feature type 20 out of range", __LINE__);
}

static void mdt_records(void)
{
  trv_mdt mdt;
  mdt_library lib;
  /* Both records are filled with a non-zero byte pattern first, so the checks below show that the
     init calls wrote zero counts and NULL pointers. */
  memset(&mdt, 0xa5, sizeof mdt);
  memset(&lib, 0xa5, sizeof lib);
  trv_mdt_init(&mdt);
  trv_mdt_library_init(&lib);
  HARNESS_CHECK_INT(mdt.nfeat, 0);
  HARNESS_CHECK(mdt.features == NULL && mdt.bindata == NULL);
  HARNESS_CHECK_INT(lib.nfeatlib, 0);

  int ierr = 0;
  /* Setup of an MDT with no features fails with ierr 1 and leaves nprot at 0. */
  trv_mdt_setup_check(&mdt, &lib, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  expect_plain_error(TRV_TARVESSE_ERROR, "MDT contains no features", __LINE__);
  HARNESS_CHECK_INT(mdt.nprot, 0);

  /* Deallocating records that were only initialised must leave their pointers NULL. */
  trv_mdt_dealloc(&mdt);
  trv_mdt_library_dealloc(&lib);
  HARNESS_CHECK(mdt.features == NULL && mdt.bindata == NULL && lib.libfeatures == NULL);
}

int main(void)
{
  harness_start();
  feature_type_cases();
  feature_delta_cases();
  mdt_records();
  return harness_finish();
}
