// The process-wide error record: the most recent error, as a GLib error
// of the domain "tarvesse-error-quark" whose code is the error class.
#include <tarvesse/log.h>

#include <cstring>

namespace {
GError* global_error = nullptr;
}

extern "C" {

GQuark trv_error_quark(void) { return g_quark_from_static_string("tarvesse-error-quark"); }

void trv_error_clear(void) { g_clear_error(&global_error); }

GError* trv_error_get(void) { return global_error ? g_error_copy(global_error) : nullptr; }

void trv_error_set(const GError* err)
{
  trv_error_clear();
  if (err) global_error = g_error_copy(err);
}

void clear_trv_error_(void) { trv_error_clear(); }

void set_trv_error_(const int* code, const char* text, int length)
{
  gchar* copy = text && length > 0 ? g_strndup(text, static_cast<gsize>(length)) : g_strdup("");
  for (gchar* p = copy; *p; ++p)
    if (*p == '\n' || *p == '\r') *p = ' ';
  GError* err = g_error_new_literal(trv_error_quark(), code ? *code : TRV_TARVESSE_ERROR, copy);
  g_free(copy);
  trv_error_set(err);
  g_error_free(err);
}

}  // extern "C"
