/* Shared helpers of the C interface tests (see harness.h). */
#include "harness.h"

#include <stdio.h>
#include <stdlib.h>

static int passed_count;
static int failed_count;

void harness_start(void)
{
  int ierr = 0;
  trv_start(&ierr);
  if (ierr) {
    GError *err = trv_error_get();
    fprintf(stderr, "trv_start failed: %s\n", err ? err->message : "(no error record)");
    if (err) g_error_free(err);
    exit(1);
  }
}

void harness_check(int passed, const char *file, int line, const char *text)
{
  if (passed) {
    ++passed_count;
    return;
  }
  ++failed_count;
  fprintf(stderr, "%s:%d: check failed: %s\n", file, line, text);
}

void harness_check_int(long actual, long expected, const char *file, int line, const char *text)
{
  harness_check(actual == expected, file, line, text);
  if (actual != expected) fprintf(stderr, "  actual %ld, expected %ld\n", actual, expected);
}

int harness_finish(void)
{
  printf("%d passed, %d failed\n", passed_count, failed_count);
  return failed_count == 0 && passed_count > 0 ? 0 : 1;
}
