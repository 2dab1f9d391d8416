// Getters and setters of the C copies of the library paths and job name.
#include "runtime/libs_c.hpp"

#include <glib.h>

extern "C" {

const char* trv_libdir_get(void) { return trv::libs.libdir; }

void trv_jobname_set(const char* name)
{
  g_free(trv::libs.jobname);
  trv::libs.jobname = g_strdup(name);
}

const char* trv_jobname_get(void) { return trv::libs.jobname ? trv::libs.jobname : "(stdin)"; }

}  // extern "C"
