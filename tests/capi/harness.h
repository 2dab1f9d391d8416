/* Shared helpers of the C interface tests (tests/capi/<name>.c, one program
 * and one CTest test each): start the library from the source tree, check
 * conditions, and end with the count of passed and failed checks.
 *
 *   int main(void)
 *   {
 *     harness_start();
 *     HARNESS_CHECK_INT(trv_log_get(0), 1);
 *     return harness_finish();
 *   }
 */
#ifndef TRV_CAPI_HARNESS_H
#define TRV_CAPI_HARNESS_H

#include <tarvesse.h>

/* trv_start on the library-path file of the installation that the test's
 * environment names (ROZOVEDAVO10v6, set by CTest to the source tree). A
 * failed start is reported with the error record and ends the program with
 * status 1. */
void harness_start(void);

/* Records one check; a failed one is reported on standard error with its
 * place and text. */
void harness_check(int passed, const char *file, int line, const char *text);
void harness_check_int(long actual, long expected, const char *file, int line, const char *text);

#define HARNESS_CHECK(cond) harness_check((cond) != 0, __FILE__, __LINE__, #cond)
#define HARNESS_CHECK_INT(actual, expected) \
  harness_check_int((long)(actual), (long)(expected), __FILE__, __LINE__, #actual " == " #expected)

/* Prints "N passed, N failed" and returns the program's exit status: 0
 * when every check passed and at least one ran, 1 otherwise. */
int harness_finish(void);

#endif
