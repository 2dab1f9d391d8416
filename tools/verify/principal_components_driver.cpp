// Driver of tools/verify/principal_components_vs_peers: runs the
// principal-components command (trv_principal_components) on a matrix file
// and prints its log to standard output.
//
//   principal_components_driver MATRIX_FILE OUTPUT_FILE
#include "driver_support.hpp"

#include <tarvesse/clustering.h>

#include <cstdio>

int main(int argc, char** argv)
{
  if (argc != 3) return 2;
  int ierr = 0;
  trv_start(&ierr);
  verify::check(ierr, "trv_start");
  trv_log_function_set([](gpointer, const char* text) { std::printf("%s\n", text); }, nullptr, nullptr);
  trv_principal_components(argv[1], argv[2], &ierr);
  verify::check(ierr, "trv_principal_components");
  return 0;
}
