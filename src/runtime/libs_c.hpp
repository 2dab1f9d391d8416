// C copies of the library paths and the job name, and the getters of the
// installation's directories.
//
// One process-wide record, `libs`, holds the texts that the C layer needs
// from the library-path file (filled at start-up) and the job name (set by
// the embedding program at any time). Path expansion reads the library
// directory and the job name from here.
#pragma once

#include <tarvesse/libs.h>

#include <span>
#include <string>
#include <string_view>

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

// Replaces the library directory copy. Start-up sets it as soon as the
// library-path file has been read, so that "${LIB}" names the files that
// start-up itself reads.
void set_libdir_c_(std::string_view libdir);
// Replaces the five path copies (earlier copies are released).
void set_libs_c_(std::string_view libdir, std::string_view surflib, std::string_view pairlib,
                 std::string_view bindir, std::string_view inifil);
// The job name blank-padded into `text` (all blanks when none was set).
void get_jobname_(std::span<char> text);

// The trimmed include directory; the trimmed dynamic-library directory,
// "/" and the executable type.
std::string trv_incdir_get_f();
std::string trv_dynlibdir_get_f();

}  // namespace trv
