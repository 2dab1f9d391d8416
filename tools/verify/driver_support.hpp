// What the driver programs of tools/verify share: ending with the error
// record after a failed call, and opening a file or ending.
#pragma once

#include <tarvesse.h>

#include <cstdio>
#include <cstdlib>

namespace verify {

// Ends the program with status 1 and the error record when ierr is set.
inline void check(int ierr, const char* what)
{
  if (ierr == 0) return;
  GError* err = trv_error_get();
  std::fprintf(stderr, "%s failed: %s\n", what, err ? err->message : "(no error record)");
  std::exit(1);
}

inline trv_file* open_or_die(const char* path, const char* mode)
{
  trv_file* fh = trv_file_open(path, mode);
  if (!fh) {
    std::fprintf(stderr, "cannot open %s\n", path);
    std::exit(1);
  }
  return fh;
}

}  // namespace verify
