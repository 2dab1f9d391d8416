/* The density family through the C interface: option words refused by the
 * keyword parser, and voxel sizes and resolutions no kernel can be made
 * from. */
#include "harness.h"

#include <tarvesse.h>

#include <stdint.h>
#include <string.h>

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
  /* A resolution of 0, a negative voxel size: refused before the file is read. */
  trv_density_read(map, fh, "MRC", 0, "NONE", 0.0f, 0.0f, values, "GAUSS", 0, 0, 0, 0, "CCF", &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 924);
  trv_density_read(map, fh, "MRC", 0, "NONE", -1.0f, 3.0f, values, "GAUSS", 0, 0, 0, 0, "CCF", &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 924);
  trv_file_close(fh, &ierr);

  /* A 2 x 2 x 2 MRC map whose cell words are 0, read with voxel size 0 (take
   * the file's): the voxel size in effect is 0. */
  unsigned char image[1024 + 32];
  memset(image, 0, sizeof image);
  const int32_t words[][2] = {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {16, 1}, {17, 2}, {18, 3}};
  for (size_t k = 0; k < sizeof words / sizeof words[0]; ++k) memcpy(image + 4 * words[k][0], &words[k][1], 4);
  char *zero_cell = harness_write_temp("zero_cell.mrc", (const char *)image, sizeof image);
  fh = trv_file_open(zero_cell, "rb");
  trv_density_read(map, fh, "MRC", 0, "NONE", 0.0f, 3.0f, values, "GAUSS", 0, 0, 0, 0, "CCF", &ierr);
  HARNESS_CHECK_INT(ierr, 1);
  HARNESS_EXPECT_ERROR(TRV_VALUE_ERROR, 924);
  trv_file_close(fh, &ierr);
  g_free(zero_cell);
  g_free(path);
  trv_density_free(map);
  return harness_finish();
}
