/* The similarity callbacks of an energy_data through the C interface, as
 * the embedding extension registers them: registering again in a slot
 * frees the earlier record's data once and leaves the other slot alone;
 * freeing the energy_data frees the data of both slots; a record without
 * a free function is dropped without a call. */
#include "harness.h"

static int frees[4];

static int similarity(void *data, void *alignment, int i, int j, int k, float *value)
{
  (void)data, (void)alignment, (void)i, (void)j, (void)k;
  *value = 0.5f;
  return 0;
}

static void count_free(void *data) { ++frees[*(const int *)data]; }

int main(void)
{
  harness_start();
  static const int slot[4] = {0, 1, 2, 3};

  void *ed = trv_energy_data_new();
  HARNESS_CHECK(ed != NULL);
  trv_user_simloc_new(ed, similarity, count_free, (void *)&slot[0]);
  trv_user_distsimloc_new(ed, similarity, count_free, (void *)&slot[1]);
  trv_user_simloc_new(ed, similarity, count_free, (void *)&slot[2]);
  HARNESS_CHECK_INT(frees[0], 1);
  HARNESS_CHECK_INT(frees[1], 0);
  HARNESS_CHECK_INT(frees[2], 0);
  trv_energy_data_free(ed);
  HARNESS_CHECK_INT(frees[0], 1);
  HARNESS_CHECK_INT(frees[1], 1);
  HARNESS_CHECK_INT(frees[2], 1);

  /* A record without a free function. */
  ed = trv_energy_data_new();
  trv_user_distsimloc_new(ed, similarity, NULL, (void *)&slot[3]);
  trv_user_distsimloc_new(ed, similarity, count_free, (void *)&slot[3]);
  HARNESS_CHECK_INT(frees[3], 0);
  trv_energy_data_free(ed);
  HARNESS_CHECK_INT(frees[3], 1);
  HARNESS_EXPECT_NO_ERROR();
  return harness_finish();
}
