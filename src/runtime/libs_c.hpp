// C copies of the library paths and the job name.
//
// One process-wide record, `libs`, holds the texts that the C layer needs
// from the library-path file (filled at start-up) and the job name (set by
// the embedding program at any time). Path expansion reads the library
// directory and the job name from here.
#pragma once

#include <tarvesse/libs.h>

namespace trv {

// The C layer's copies; every field is a GLib-allocated text or null.
struct libs_c {
  char* libdir = nullptr;   // library directory, "/"-terminated
  char* jobname = nullptr;  // null until a job name is set
  char* surflib = nullptr;  // GA341 surface potential
  char* pairlib = nullptr;  // GA341 pair potential
  char* bindir = nullptr;   // bin directory, "/"-terminated
  char* inifil = nullptr;   // init file
};

inline libs_c libs;

}  // namespace trv
