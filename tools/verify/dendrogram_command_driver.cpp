// Driver of tools/verify/wpga_vs_scipy: runs the dendrogram command
// (trv_dendrogram) on each matrix file given, with its cut, and prints the
// command's log to standard output.
//
//   dendrogram_command_driver FILE CUT [FILE CUT ...]
#include "driver_support.hpp"

#include <tarvesse/clustering.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
  int ierr = 0;
  trv_start(&ierr);
  verify::check(ierr, "trv_start");
  trv_log_function_set([](gpointer, const char* text) { std::printf("%s\n", text); }, nullptr, nullptr);
  for (int k = 1; k + 1 < argc; k += 2) {
    std::printf("=== %s\n", argv[k]);
    trv_dendrogram(argv[k], static_cast<float>(std::atof(argv[k + 1])), &ierr);
    verify::check(ierr, "trv_dendrogram");
  }
  return 0;
}
