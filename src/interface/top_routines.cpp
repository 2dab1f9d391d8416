// Start-up, the command-line start and the normal end of the process.
#include "interface/top_routines.hpp"

#include "energy/soap_library.hpp"
#include "objects/alloc_routines.hpp"
#include "objects/special_common.hpp"
#include "residues/top_trv_routines.hpp"
#include "runtime/assess_common.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/exits.hpp"
#include "runtime/failure.hpp"
#include "runtime/info_routines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/libs_c.hpp"
#include "runtime/message_library.hpp"
#include "runtime/serialize.hpp"
#include "runtime/string_routines.hpp"
#include "runtime/top_common.hpp"

#include <tarvesse/log.h>
#include <tarvesse/startup.h>

#include <glib.h>

#include <string>

namespace trv {
namespace {

// Outcome of the first half of start-up, and the error record it left
// when it failed.
enum class first_half { not_run, succeeded, failed };
// Starts as not_run. It holds failed from the moment a first-half attempt begins until that
// attempt completes, so a call after any exception in the first half goes to the replay branch.
first_half first_half_state = first_half::not_run;
// This is the error record captured when the first half failed. Each later call restores it before
// failing, so every caller sees the same record as the first failure.
GError* first_half_error = nullptr;

void load_message_library()
{
  int ierr = 0;
  rdmsg_(top_common::msglib.view(), top_common::max_messages, top_common::max_message_chars,
         top_common::msg_level, top_common::msg_err_type, top_common::msg_i1, top_common::msgs,
         top_common::msg_len, ierr);
  if (ierr != 0) fail();
}

}  // namespace

namespace top_routines {

void tarvesse_init()
{
  // After one success, every later call returns at once, whether it comes from trv_start or
  // trv_init_cmdline. So the once-only steps never run twice.
  if (first_half_state == first_half::succeeded) return;
  if (first_half_state == first_half::failed) {
    if (first_half_error) trv_error_set(first_half_error);
    fail();
  }
  // The state is set to failed before any step runs, and only reaching the end sets succeeded. An
  // exception of any type therefore leaves the state failed, not just the Failure caught below.
  first_half_state = first_half::failed;
  try {
    trv_set_log_handler_();
    init_global_timers_();
    trv_serialize_setup_();
    top_trv_routines::inienv();
    load_message_library();
    alloc_routines::nulalloc();
  } catch (const Failure&) {
    // Only a Failure has its error record saved. Other exceptions still propagate, but later calls
    // then fail without a saved record.
    first_half_error = trv_error_get();
    throw;
  }
  first_half_state = first_half::succeeded;
}

void read_libraries()
{
  // The flag is cleared first, so a stop at message 576 leaves it false.
  special_common::tarvesse_initialized = false;
  if (top_common::topdir.blank()) io_routines::wrtmsg_fail(576, "read_libraries");
  // Each directory "/"-terminated (cut when the text is full).
  string_routines::addstr(top_common::topdir, "/");
  string_routines::addstr(top_common::bindir, "/");
  string_routines::addstr(top_common::libdir, "/");
  // The topdir used here is the one that already has its "/" appended. For example, "/opt/trv"
  // becomes "/opt/trv/" and the init file becomes "/opt/trv/top.ini".
  top_common::inifil = std::string(top_common::topdir.view()) + "top.ini";
  special_common::tarvesse_initialized = true;
  io_routines::wrtmsg(578, "read_libraries", {.S = {"trv"}});
  // The start-up library failure is held as a flag instead of being raised at once. This lets the
  // paths reach the C layer first; the failure is raised afterwards.
  const int failed = flag_of(top_trv_routines::topinit);
  set_libs_c_(top_common::libdir.view(), assess_common::surflib.view(), assess_common::pairlib.view(),
              top_common::bindir.view(), top_common::inifil.view());
  if (failed) fail();
}

void tarvesse_finish()
{
  // The shared statistical-potential libraries live until the end of the run.
  soap_library::release_all_libraries();
  finish_ok();
}

void usage()
{
  std::string text = "usage: trv";
  text.append(info_routines::short_version);
  text += " script [...]\n";
  finish_error(text);
}

}  // namespace top_routines

void finish_ok()
{
  alloc_routines::mem_allocated(1, "finish");
  close_global_timers_();
  myexit_(0);
}

namespace {

void trv_start_f(int& ierr)
{
  // Both halves run in one boundary, so a failure in the first half also stops read_libraries.
  c_boundary("trv_start", &ierr, [] {
    top_routines::tarvesse_init();
    top_routines::read_libraries();
  });
}

[[noreturn]] void trv_end_f() { top_routines::tarvesse_finish(); }

void trv_init_cmdline_f(const int& nwords, char*& libdir, char*& dynlibdir, int& ierr)
{
  // Both outputs are cleared before the boundary, so they stay null whenever the body stops before
  // assigning them.
  libdir = nullptr;
  dynlibdir = nullptr;
  c_boundary("trv_init_cmdline", &ierr, [&] {
    top_routines::tarvesse_init();
    // With fewer than two words, usage ends the process and nothing below runs.
    if (nwords < 2) top_routines::usage();
    libdir = cstring_from_fixed_(top_common::libdir.view());
    // The string is allocated with GLib's g_strdup, so the caller frees it with g_free.
    dynlibdir = g_strdup(trv_dynlibdir_get_f().c_str());
  });
}

}  // namespace
}  // namespace trv

extern "C" {

void trv_start(int* ierr) { trv::trv_start_f(*ierr); }

void trv_init_cmdline(int nwords, char** libdir, char** dynlibdir, int* ierr)
{
  trv::trv_init_cmdline_f(nwords, *libdir, *dynlibdir, *ierr);
}

void trv_end(void) { trv::trv_end_f(); }

}  // extern "C"
