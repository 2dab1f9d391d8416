// Driver of tools/verify/volume_bricks.py: reads the PDB file argv[1] with
// the shipped heavy-atom residue topology, writes the atom radii of the
// volume command (RADII_FACTOR 1) to argv[2] + ".sol" through write_data,
// then runs the volume command with grid unit argv[3] and argv[4] steps,
// orientation off, and prints its summary lines. With a fifth argument
// "cavity" it runs the cavity command instead, with probe radius 0, the
// shell switch clear, cut-offs 4 and 8 A and no output file.
// Any failure prints its error record and ends with status 1.
#include "driver_support.hpp"

#include <tarvesse/analysis.h>
#include <tarvesse/records.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
  const bool cavity = argc == 6 && std::string(argv[5]) == "cavity";
  if (argc != 5 && !cavity) {
    std::fprintf(stderr, "usage: volume_driver MODEL.pdb ROOT GRID_UNIT STEPS [cavity]\n");
    return 2;
  }
  verify::start_silently();
  void* libs = verify::read_libraries("${LIB}/charmm22_protein.rtf", true, nullptr);
  void* io = trv_io_data_new();
  void* ed = trv_energy_data_new();
  static_cast<trv_energy_data*>(ed)->radii_factor = 1.0f;
  void* model = trv_model_new(nullptr);
  int ierr = 0;
  trv_file* fh = verify::open_or_die(argv[1], "r");
  trv_model_read(model, io, libs, fh, "PDB", "FIRST:@LAST:  ", 7, &ierr);
  verify::check(ierr, "trv_model_read");
  trv_file_close(fh, &ierr);
  trv_model_write_data(model, ed, libs, 1, 6.0f, 1, "PSA", argv[2], 1.4f, 0.05f, "", &ierr);
  verify::check(ierr, "trv_model_write_data");

  trv_log_function_set([](gpointer, const char* text) { std::printf("%s\n", text); }, nullptr, nullptr);
  if (cavity) {
    trv_volume_cavity(model, ed, libs, argv[2], "", std::strtof(argv[3], nullptr), std::atoi(argv[4]), 0.0f, 4.0f,
                      8.0f, 1.0f, 1.4f, 0, 0, &ierr);
    verify::check(ierr, "trv_volume_cavity");
  } else {
    trv_volume(model, ed, libs, argv[2], "", std::strtof(argv[3], nullptr), std::atoi(argv[4]), 0, &ierr);
    verify::check(ierr, "trv_volume");
  }
  trv_model_free(model);
  trv_energy_data_free(ed);
  trv_io_data_free(io);
  trv_libraries_free(libs);
  return 0;
}
