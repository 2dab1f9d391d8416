/* A small program that drives libtarvesse through its public C header only,
 * the way an embedding extension does. */
#include <tarvesse.h>
#include <stdio.h>

static void print_record(gpointer data, const char *text)
{
  (void)data;
  printf("[log] %s\n", text);
}

int main(void)
{
  trv_set_log_handler_();
  trv_log_function_set(print_record, NULL, NULL);
  trv_logout("libtarvesse example: logging through a callback");
  trv_logwarning("example", "a warning carries the routine tag");

  trv_logerror("example", TRV_VALUE_ERROR, "an error also fills the error record");
  GError *err = trv_error_get();
  if (err) {
    printf("error record: class %d, message: %s", err->code, err->message);
    g_error_free(err);
  }
  trv_error_clear();
  trv_log_function_set(NULL, NULL, NULL);
  return 0;
}
