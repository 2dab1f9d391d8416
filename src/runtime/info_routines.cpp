// Identity, banner, local time and the global CPU timer.
#include "runtime/info_routines.hpp"

#include "runtime/cstring_routines.hpp"
#include "runtime/system_services.hpp"
#include "runtime/timer_routines.hpp"

#include <tarvesse/file.h>
#include <tarvesse/log.h>
#include <tarvesse/startup.h>

#include <glib.h>

#include <ctime>

namespace trv {
namespace {

// Start-up time (trv_current_time_get's text) and the timer that runs from
// start-up to the end of the process; both null outside that span.
char* time_start = nullptr;
trv_timer* global_cputime = nullptr;

std::time_t system_time() { return std::time(nullptr); }
// The clock behind trv_current_time_get; set_time_source replaces it.
info_routines::time_func current_time = system_time;

// Both flags are only stored and returned here by the exported get and set functions.
int header_written = 0;
int global_embedded = 0;

// Before init_global_timers_ and after close_global_timers_ the start time is null, so banners and
// time marks show "(not started)".
const char* start_time_text() { return time_start ? time_start : "(not started)"; }

// Total and incremental CPU time of the global timer (both 0 without one).
void mark_global_timer(double& since_mark, double& total)
{
  since_mark = 0.0;
  total = 0.0;
  if (global_cputime) trv_timer_mark(global_cputime, &since_mark, &total);
}

}  // namespace

namespace info_routines {

std::string long_version()
{
  std::string text = "TARVESSE ";
  text.append(short_version);
  text += ", ";
  text.append(release_stamp);
  return text;
}

std::string version_nodots(std::string_view version)
{
  std::string tag(version);
  const std::size_t first = tag.find('.');
  if (first == std::string::npos) return tag;
  tag[first] = 'v';
  const std::size_t second = tag.find('.', first + 1);
  if (second != std::string::npos) tag.resize(second);
  return tag;
}

void get_trv_version_nodots(std::span<char> text) { store_padded(text, version_nodots(short_version)); }

}  // namespace info_routines

void get_trv_short_version_(std::span<char> text) { store_padded(text, info_routines::short_version); }

void get_trv_long_version_(std::span<char> text) { store_padded(text, info_routines::long_version()); }

void info_routines::set_time_source(time_func source) { current_time = source ? source : system_time; }

void dattim_(std::span<char> text)
{
  // The time text is allocated by GLib and freed once it has been copied into the padded buffer.
  char* now = trv_current_time_get();
  cstring_to_fixed_(now, -1, text);
  g_free(now);
}

void init_global_timers_()
{
  // A repeated call frees the earlier start text and timer before replacing them, so each call
  // restarts the timing.
  g_free(time_start);
  time_start = trv_current_time_get();
  trv_timer_free(global_cputime);
  global_cputime = trv_timer_new();
  trv_timer_start(global_cputime);
}

void close_global_timers_()
{
  char* now = trv_current_time_get();
  double since_mark = 0.0, total = 0.0;
  // The timer is marked before it is freed. The start time and timer are then set back to null, so
  // later marks report zero and "(not started)".
  mark_global_timer(since_mark, total);
  trv_lognote("%-57s: %s\n%-57s: %s", "Starting time", start_time_text(), "Closing time", now);
  trv_logout("%-57s: %10.2f", "Total CPU time [seconds]", total);
  g_free(now);
  g_free(time_start);
  time_start = nullptr;
  trv_timer_free(global_cputime);
  global_cputime = nullptr;
}

}  // namespace trv

using namespace trv;

extern "C" {

char* trv_short_version_get(void)
{
  // g_strndup copies exactly the view's characters and adds a NUL; the caller frees the result
  // with g_free.
  return g_strndup(info_routines::short_version.data(), info_routines::short_version.size());
}

char* trv_long_version_get(void) { return g_strdup(info_routines::long_version().c_str()); }

const char* trv_build_date_get(void) { return info_routines::build_date; }

const char* trv_exe_type_get(void) { return info_routines::exe_type; }

char* trv_header_get(void)
{
  char* machine = trv_uname();
  const std::string version = info_routines::long_version();
  // "%25s" with an empty argument indents the version line by 25 blanks. The kind is always
  // printed as 4, and the caller frees the banner with g_free.
  char* banner = g_strdup_printf("\n%25s%s\n\n"
                                 "     COMPARATIVE MODELLING OF PROTEIN THREE-DIMENSIONAL STRUCTURE\n\n\n"
                                 "\n\n"
                                 "Kind, OS, HostName, Kernel, Processor: %d, %s\n"
                                 "Date and time of compilation         : %s\n"
                                 "TARVESSE executable type             : %s\n"
                                 "Job starting time (YY/MM/DD HH:MM:SS): %s\n",
                                 "", version.c_str(), 4, machine, info_routines::build_date, info_routines::exe_type,
                                 start_time_text());
  g_free(machine);
  return banner;
}

void trv_header_write(void)
{
  char* banner = trv_header_get();
  trv_logout("%s", banner);
  g_free(banner);
}

int trv_header_written_get(void) { return header_written; }
void trv_header_written_set(int written) { header_written = written; }
int trv_embedded_get(void) { return global_embedded; }
void trv_embedded_set(int embedded) { global_embedded = embedded; }

char* trv_current_time_get(void)
{
  const std::time_t now = current_time();
  std::tm local {};
  char text[200];
  // "Unknown" is returned when the clock reports -1, when localtime_r fails, or when strftime does
  // not fit in the buffer. Every path returns a GLib copy for the caller to free.
  if (now == static_cast<std::time_t>(-1) || !localtime_r(&now, &local) ||
      std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local) == 0)
    return g_strdup("Unknown");
  return g_strdup(text);
}

void trv_time_mark(void)
{
  double since_mark = 0.0, total = 0.0;
  mark_global_timer(since_mark, total);
  char* now = trv_current_time_get();
  // The total CPU time is written before the time since the previous mark.
  trv_logout("time_mark___> Total, incremental CPU time [sec]: %10.2f %10.2f\n", total, since_mark);
  trv_logout("time_mark___> Starting, current date and time  : %s  %s", start_time_text(), now);
  g_free(now);
}

// The caller frees the copied text of the environment variable with g_free.
char* trv_deprecation_mode_get(void) { return g_strdup(mygetenv_("TARVESSE_DEPRECATION").c_str()); }

int trv_harbrook_get(void) { return 0; }

void trv_top_pre(void) {}
void trv_top_post(void) {}

}  // extern "C"
