/* Logging and the process-wide error record. */
#ifndef TARVESSE_LOG_H
#define TARVESSE_LOG_H

#include <tarvesse/export.h>
#include <glib.h>

TRV_BEGIN_C

/* Error classes carried as the code of the error record. */
enum trv_error_class {
  TRV_ZERO_DIVISION_ERROR = 0,
  TRV_IO_ERROR = 1,
  TRV_MEMORY_ERROR = 2,
  TRV_EOF_ERROR = 3,
  TRV_TYPE_ERROR = 4,
  TRV_NOT_IMPLEMENTED_ERROR = 5,
  TRV_INDEX_ERROR = 6,
  TRV_VALUE_ERROR = 7,
  TRV_FILE_FORMAT_ERROR = 8,
  TRV_OVERFLOW_ERROR = 9,
  TRV_STATISTICS_ERROR = 10,
  TRV_SEQUENCE_MISMATCH_ERROR = 11,
  TRV_UNICODE_ERROR = 12,
  TRV_TARVESSE_ERROR = 13
};

/* Callback that receives every log record that passes its level switch. */
typedef void (*trv_log_func)(gpointer data, const char *text);
typedef void (*trv_log_free_func)(gpointer data);

TRV_API guint trv_set_log_handler_(void);
TRV_API void trv_log_function_set(trv_log_func func, trv_log_free_func free_func, gpointer data);
TRV_API void trv_log_write(const char *text);
TRV_API void trv_logout(const char *format, ...) G_GNUC_PRINTF(1, 2);
TRV_API void trv_lognote(const char *format, ...) G_GNUC_PRINTF(1, 2);
TRV_API void trv_logwarning(const char *routine, const char *format, ...) G_GNUC_PRINTF(2, 3);
TRV_API void trv_logerror(const char *routine, int code, const char *format, ...) G_GNUC_PRINTF(3, 4);
/* Switch of level index+1 (0 output, 1 notes, 2 warnings, 3 errors, 4 memory).
 * Another index reads as 0 and is not stored; these two work before
 * start-up and write no message. */
TRV_API int trv_log_get(int index);
TRV_API void trv_log_set(int index, int value);

TRV_API GQuark trv_error_quark(void);
TRV_API void trv_error_clear(void);
/* A new copy of the current error record (free with g_error_free), or NULL. */
TRV_API GError *trv_error_get(void);
TRV_API void trv_error_set(const GError *err);
TRV_API void clear_trv_error_(void);
TRV_API void set_trv_error_(const int *code, const char *text, int length);

TRV_END_C

#endif
