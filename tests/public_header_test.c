/* Compiled as strict C99: the public header must be usable from C. */
#include <tarvesse.h>
#include <stdio.h>

int main(void)
{
  int value = trv_log_get(0);
  if (value != 1) {
    fprintf(stderr, "output switch should start on, got %d\n", value);
    return 1;
  }
  return 0;
}
