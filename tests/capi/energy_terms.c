/* The plug-in energy-term list of an energy_data through the C interface,
 * as the embedding extension builds it: insertion and deletion by position
 * (from 0, clamped at both ends), an empty list left alone, and the free
 * function run once for each deleted term and for the terms still listed
 * when the energy_data is freed. */
#include "harness.h"

#include <stdio.h>
#include <string.h>

static int freed[16];

static int constant_term(void *data, void *model, int deriv, const int *atoms, int n, float *energy, float *dx,
                         float *dy, float *dz, void *accumulator, void *energy_data, void *libraries)
{
  (void)data, (void)model, (void)deriv, (void)atoms, (void)n, (void)dx, (void)dy, (void)dz;
  (void)accumulator, (void)energy_data, (void)libraries;
  *energy = 1.0f;
  return 0;
}

static void count_free(void *data) { ++freed[*(int *)data]; }

static int ids[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

/* The ids of the list, head first, as digits ("" when empty). */
static const char *order(void **list)
{
  static char text[32];
  int k = 0;
  for (const trv_energy_term *t = *list; t != NULL && k < 31; t = t->next) text[k++] = (char)('0' + *(int *)t->data);
  text[k] = '\0';
  return text;
}

static void *add(void **list, int position, int id)
{
  return trv_energy_term_new(list, position, constant_term, count_free, &ids[id], 3, 0.5f * (float)id);
}

static void insertion_and_deletion_follow_positions(void)
{
  void *ed = trv_energy_data_new();
  void **list = (void **)ed; /* the list head is the first member */

  trv_energy_term_del(list, 0); /* empty: nothing happens */
  HARNESS_CHECK(*list == NULL);

  trv_energy_term *first = add(list, 5, 1); /* empty list: the head */
  HARNESS_CHECK(first == *list && first->group == 3 && first->cutoff == 0.5f && first->eval == constant_term);
  add(list, 9, 2);  /* beyond the end: appended */
  add(list, -4, 3); /* below 0: the head */
  HARNESS_CHECK(strcmp(order(list), "312") == 0);
  add(list, 1, 4); /* into three: becomes the second */
  HARNESS_CHECK(strcmp(order(list), "3412") == 0);
  add(list, 4, 5); /* at the length: appended */
  add(list, 0, 6);
  HARNESS_CHECK(strcmp(order(list), "634125") == 0);

  trv_energy_term_del(list, 2); /* the fourth added */
  HARNESS_CHECK(strcmp(order(list), "63125") == 0);
  HARNESS_CHECK_INT(freed[4], 1);
  trv_energy_term_del(list, -3); /* negative: the head */
  HARNESS_CHECK(strcmp(order(list), "3125") == 0);
  trv_energy_term_del(list, 4); /* one past the end: the last */
  HARNESS_CHECK(strcmp(order(list), "312") == 0);
  trv_energy_term_del(list, 100);
  HARNESS_CHECK(strcmp(order(list), "31") == 0);
  HARNESS_CHECK(freed[6] == 1 && freed[5] == 1 && freed[2] == 1);

  /* A term without a free function releases nothing of its data. */
  trv_energy_term_new(list, 1, constant_term, NULL, &ids[7], 3, 0.0f);
  HARNESS_CHECK(strcmp(order(list), "371") == 0);
  trv_energy_term_del(list, 1);
  HARNESS_CHECK_INT(freed[7], 0);

  trv_energy_data_free(ed); /* frees 3 and 1 */
  for (int id = 1; id <= 6; ++id) HARNESS_CHECK_INT(freed[id], 1);
}

int main(void)
{
  harness_start();
  insertion_and_deletion_follow_positions();
  return harness_finish();
}
