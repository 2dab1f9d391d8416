// Getters and setters of the C copies of the library paths and job name,
// and of the installation's directories.
#include "runtime/libs_c.hpp"

#include "runtime/cstring_routines.hpp"
#include "runtime/info_routines.hpp"
#include "runtime/top_common.hpp"

#include <tarvesse/file.h>

#include <glib.h>

namespace trv {
namespace {

// Keeps the process-wide C copies of the library paths and the job name as GLib-allocated texts.
// Every setter releases the earlier copy before storing the new one, so repeated calls keep one
// copy per field. The getters return either the stored pointer itself, which stays owned by
// `libs`, or a fresh GLib copy or expansion that the caller releases.
void replace_copy(char*& field, std::string_view text)
{
  g_free(field);
  field = cstring_from_fixed_(text);
}

}  // namespace

void set_libdir_c_(std::string_view libdir) { replace_copy(libs.libdir, libdir); }

void set_libs_c_(std::string_view libdir, std::string_view surflib, std::string_view pairlib,
                 std::string_view bindir, std::string_view inifil)
{
  replace_copy(libs.libdir, libdir);
  replace_copy(libs.surflib, surflib);
  replace_copy(libs.pairlib, pairlib);
  replace_copy(libs.bindir, bindir);
  replace_copy(libs.inifil, inifil);
}

void get_jobname_(std::span<char> text) { cstring_to_fixed_(libs.jobname, -1, text); }

std::string trv_incdir_get_f() { return std::string(top_common::incdir.view()); }

std::string trv_dynlibdir_get_f()
{
  std::string dir(top_common::dynlibdir.view());
  dir += '/';
  dir += info_routines::exe_type;
  return dir;
}

}  // namespace trv

extern "C" {

// The stored pointer itself, which stays valid only until the next set_libdir_c_ or set_libs_c_.
const char* trv_libdir_get(void) { return trv::libs.libdir; }

void trv_jobname_set(const char* name)
{
  g_free(trv::libs.jobname);
  trv::libs.jobname = g_strdup(name);
}

// "(stdin)" stands in while no job name has been set; the stored pointer is released by the next
// trv_jobname_set.
const char* trv_jobname_get(void) { return trv::libs.jobname ? trv::libs.jobname : "(stdin)"; }

// Both outputs are the stored copies, not duplicates, so set_libs_c_ releases what they point to.
void trv_ga341libs_get(char** surflib, char** pairlib)
{
  *surflib = trv::libs.surflib;
  *pairlib = trv::libs.pairlib;
}

char* trv_bindir_get(void) { return trv_file_expand(trv::libs.bindir); }

char* trv_inifil_get(void) { return trv_file_expand(trv::libs.inifil); }

char* trv_incdir_get(void) { return g_strdup(trv::trv_incdir_get_f().c_str()); }

char* trv_dynlibdir_get(void) { return g_strdup(trv::trv_dynlibdir_get_f().c_str()); }

// Always 0, whatever the level switches hold.
int trv_debug_get(void) { return 0; }

// A null directory sets the variable to the empty text; TRUE overwrites any existing value.
void trv_install_dir_set(const char* dir) { g_setenv("ROZOVEDAVO10v6", dir ? dir : "", TRUE); }

}  // extern "C"
