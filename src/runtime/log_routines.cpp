// Logging: level switches, the GLib handler, the user callback and the
// C-layer and numeric-layer writers.
#include "runtime/log_routines.hpp"

#include "runtime/fixed_text.hpp"

#include <tarvesse/log.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace trv {
namespace {

// Switches of levels 1..5 (index 0..4): output, notes, warnings, errors, memory.
int output_control[5] = {1, 0, 1, 1, 0};

// Sends all log output through one GLib log domain. cwrtlog_ and the numeric-layer wrappers check
// the level switches, expand "\n" escapes and emit at the GLib level mapped from the numbered
// level. trv_set_log_handler_ installs my_log_function, which checks the same switches again and
// passes the message to the user callback or to stdout. The C-layer variadic writers call g_log
// directly; warnings and errors carry a 14-column routine tag, and errors also replace the global
// error record. Level n (1..5) uses switch n-1 and g_log_map[n-1].
constexpr GLogLevelFlags g_log_map[5] = {G_LOG_LEVEL_MESSAGE, G_LOG_LEVEL_INFO, G_LOG_LEVEL_WARNING,
                                         G_LOG_LEVEL_CRITICAL, G_LOG_LEVEL_DEBUG};

// Set together by trv_log_function_set; gb_freefunc releases gb_logdata when the callback is
// replaced.
trv_log_func gb_logfunc = nullptr;
trv_log_free_func gb_freefunc = nullptr;
gpointer gb_logdata = nullptr;

// Reused for every numeric-layer record.
GString* reusable_record = nullptr;

void my_log_function(const gchar* /*domain*/, GLogLevelFlags flags, const gchar* message, gpointer /*data*/)
{
  if (!message) return;
  // A message passes when any of its level bits has its switch on; this is the only filter for the
  // variadic C writers, which bypass cwrtlog_internal.
  const bool write = ((flags & G_LOG_LEVEL_MESSAGE) && output_control[0] != 0) ||
                     ((flags & G_LOG_LEVEL_INFO) && output_control[1] != 0) ||
                     ((flags & G_LOG_LEVEL_WARNING) && output_control[2] != 0) ||
                     ((flags & G_LOG_LEVEL_CRITICAL) && output_control[3] != 0) ||
                     ((flags & G_LOG_LEVEL_DEBUG) && output_control[4] != 0);
  if (!write) return;
  if (gb_logfunc) {
    gb_logfunc(gb_logdata, message);
  } else {
    std::fputs(message, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
}

// Replaces each backslash-'n' pair by a line feed, in place.
void expand_newline_escapes(GString* s)
{
  // In place works because each escape reads two characters and writes one, so writes never
  // overtake reads: "a\nb" (4 characters) becomes "a", LF, "b" (3).
  gsize out = 0;
  for (gsize in = 0; in < s->len; ++in) {
    if (s->str[in] == '\\' && in + 1 < s->len && s->str[in + 1] == 'n') {
      s->str[out++] = '\n';
      ++in;
    } else {
      s->str[out++] = s->str[in];
    }
  }
  g_string_truncate(s, out);
}

// "____________> " with the routine's first 10 characters over its start
// and the severity letter in column 12.
void add_routine_prefix(GString* s, const char* routine, char letter)
{
  // memcpy copies at most 10 characters and no terminator, so columns 11..14 keep their
  // underscore, letter, ">" and blank: "openf5" with 'E' gives "openf5_____E> ".
  char tag[15] = "____________> ";
  if (routine) std::memcpy(tag, routine, strnlen(routine, 10));
  tag[11] = letter;
  g_string_append_len(s, tag, 14);
}

void cwrtlog_internal(int level, const char* text, gsize length)
{
  // Level 0 (logfatal) ignores the switches; an out-of-range or switched-off level returns before
  // any allocation.
  if (level != 0 && (level < 1 || level > 5 || output_control[level - 1] <= 0)) return;
  // Allocated on first use and cleared for each record, so earlier text never carries over.
  if (!reusable_record) reusable_record = g_string_sized_new(256);
  g_string_truncate(reusable_record, 0);
  if (text) g_string_append_len(reusable_record, text, static_cast<gssize>(length));
  expand_newline_escapes(reusable_record);
  const GLogLevelFlags glevel = level == 0 ? G_LOG_LEVEL_MESSAGE : g_log_map[level - 1];
  // The text goes in as the "%s" argument, so percent signs in it are not read as conversions.
  g_log(log_domain, glevel, "%s", reusable_record->str);
}

void send_tagged(const char* routine, char letter, GLogLevelFlags glevel, const char* format, va_list args,
                 GString* out)
{
  add_routine_prefix(out, routine, letter);
  g_string_append_vprintf(out, format, args);
  g_string_append_c(out, '\n');
  g_log(log_domain, glevel, "%s", out->str);
}

}  // namespace

void cwrtlog_(int level, std::string_view text) { cwrtlog_internal(level, text.data(), text.size()); }

void cwrtlog_dstr_(int level, dstr text)
{
  cwrtlog_internal(level, text ? text->str : nullptr, text ? text->len : 0);
}

int get_log_(int level) { return (level >= 1 && level <= 5) ? output_control[level - 1] : 0; }

namespace log_routines {
void logout(std::string_view text) { cwrtlog_(1, rtrim_blanks(text)); }
void lognote(std::string_view text) { cwrtlog_(2, rtrim_blanks(text)); }
void logwarning(std::string_view text) { cwrtlog_(3, rtrim_blanks(text)); }
void logerror(std::string_view text) { cwrtlog_(4, rtrim_blanks(text)); }
void logmemory(std::string_view text) { cwrtlog_(5, rtrim_blanks(text)); }
void logfatal(std::string_view text) { cwrtlog_(0, rtrim_blanks(text)); }
void logout_dstr(dstr text) { cwrtlog_dstr_(1, text); }
void lognote_dstr(dstr text) { cwrtlog_dstr_(2, text); }
}  // namespace log_routines

}  // namespace trv

using namespace trv;

extern "C" {

guint trv_set_log_handler_(void)
{
  const auto mask = static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK);
  return g_log_set_handler(log_domain, mask, my_log_function, nullptr);
}

void trv_log_function_set(trv_log_func func, trv_log_free_func free_func, gpointer data)
{
  if (gb_freefunc) gb_freefunc(gb_logdata);
  gb_logfunc = func;
  gb_freefunc = free_func;
  gb_logdata = data;
}

void trv_log_write(const char* text) { g_log(log_domain, G_LOG_LEVEL_MESSAGE, "%s", text ? text : ""); }

void trv_logout(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  g_logv(log_domain, G_LOG_LEVEL_MESSAGE, format, args);
  va_end(args);
}

void trv_lognote(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  g_logv(log_domain, G_LOG_LEVEL_INFO, format, args);
  va_end(args);
}

void trv_logwarning(const char* routine, const char* format, ...)
{
  GString* out = g_string_sized_new(128);
  va_list args;
  va_start(args, format);
  send_tagged(routine, 'W', G_LOG_LEVEL_WARNING, format, args, out);
  va_end(args);
  g_string_free(out, TRUE);
}

void trv_logerror(const char* routine, int code, const char* format, ...)
{
  GString* out = g_string_sized_new(128);
  va_list args;
  va_start(args, format);
  send_tagged(routine, 'E', G_LOG_LEVEL_CRITICAL, format, args, out);
  va_end(args);
  // The error carries the whole tagged text, trailing line feed included, under the caller's code.
  GError* err = g_error_new_literal(trv_error_quark(), code, out->str);
  trv_error_set(err);
  g_error_free(err);
  g_string_free(out, TRUE);
}

// The index is 0-based (0..4), one less than the levels of get_log_; an index outside that range
// reads 0 and is ignored by trv_log_set.
int trv_log_get(int index) { return (index >= 0 && index <= 4) ? output_control[index] : 0; }

void trv_log_set(int index, int value)
{
  if (index >= 0 && index <= 4) output_control[index] = value;
}

}  // extern "C"
