/* The density family through the C interface: option words refused by the
 * keyword parser. */
#include "harness.h"

#include <tarvesse.h>

int main(void)
{
  harness_start();
  void *map = trv_density_new(NULL);
  const float values[2] = {0.0f, 0.0f};
  char *path = harness_write_temp("map.mrc", "not read", 8);
  trv_file *fh = trv_file_open(path, "rb");
  int ierr = 0;
  trv_density_read(map, fh, "PDB", 0, "NONE", 0.0f, 3.0f, values, "GAUSS", 0, 0, 0, 0, "CCF", &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 662);
  trv_density_read(map, fh, "MRC", 0, "", 0.0f, 3.0f, values, "GAUSS", 0, 0, 0, 0, "CCF", &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 663);
  trv_file_close(fh, &ierr);
  g_free(path);
  trv_density_free(map);
  return harness_finish();
}
