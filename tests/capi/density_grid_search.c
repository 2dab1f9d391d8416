/* The grid search through the C interface: an output file that cannot be
 * opened stops everything before the search. */
#include "harness.h"

#include <tarvesse.h>

int main(void)
{
  harness_start();
  void *map = trv_density_new(NULL);
  const char names[8] = {'a', '.', 'p', 'd', 'b', 0, 0, 0};
  const int segments[1] = {1};
  int ierr = 0;
  trv_density_grid_search(map, "MRC", 1, "INPUT", "CENTER", "NONE", 1, 30.0f, 0.0f, 1,
                          "/nonexistent-directory-of-the-test/out.log", names, 8, 1, segments, 1, &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  GError *err = trv_error_get();
  HARNESS_CHECK(err != NULL && err->code == TRV_IO_ERROR);
  if (err) g_error_free(err);
  trv_error_clear();
  trv_density_free(map);
  return harness_finish();
}
