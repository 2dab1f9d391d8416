// Driver of the talign peer checks in tools/verify: runs trv_talign on the
// entries of a PIR file and writes the result.
//
//   talign_driver seq PIR RR_FILE G_O G_E OUT       sequences: TREE, weights (1, 0, 0, 0, 0, 0)
//   talign_driver struct PIR RR_FILE G_O G_E OUT    structures: TREE, FIT, IMPROVE_ALIGNMENT,
//                                                   weights (0.5, 0.5, 0, 0, 0, 0), OUTPUT QUALITY
//   talign_driver quality PIR                       the alignment as read, FIT and IMPROVE_ALIGNMENT
//                                                   off, OUTPUT QUALITY
//
// G_O and G_E are the gap penalties of the residue matrix (GAP_PENALTIES_1D).
// OUT receives the alignment in FASTA. The structure modes print a line
// "quality Q" with the quality score. Logged records go to standard
// error; atom files are looked up in the directory of the PIR file. Exit
// status 1 on any failure.
#include "driver_support.hpp"

#include <tarvesse/alignment_commands.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void read_all(void* aln, void* io, void* libs, const char* path)
{
  trv_file* fh = verify::open_or_die(path, "r");
  int end = 0, ierr = 0;
  while (!end) {
    trv_alignment_read_one(aln, fh, io, libs, 0, "PIR", 0, &end, &ierr);
    verify::check(ierr, "trv_alignment_read_one");
  }
  trv_file_close(fh, &ierr);
}

void write_fasta(void* aln, void* libs, const char* path)
{
  int ierr = 0;
  trv_file* fh = verify::open_or_die(path, "w");
  trv_alignment_write(aln, libs, fh, "FASTA", "", 0, 0, &ierr);
  verify::check(ierr, "trv_alignment_write");
  trv_file_close(fh, &ierr);
}

}  // namespace

int main(int argc, char** argv)
{
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool sequences = mode == "seq" && argc == 7, structures = mode == "struct" && argc == 7,
             quality = mode == "quality" && argc == 3;
  if (!sequences && !structures && !quality) {
    std::fprintf(stderr, "usage: %s seq|struct PIR RR_FILE G_O G_E OUT | quality PIR\n", argv[0]);
    return 2;
  }
  int ierr = 0;
  trv_start(&ierr);
  verify::check(ierr, "trv_start");
  trv_log_function_set([](gpointer, const char* text) { std::fprintf(stderr, "%s\n", text); }, nullptr, nullptr);
  void* libs = verify::read_residue_types();
  void* io = trv_io_data_new();
  std::string dir = argv[2];
  dir = dir.find('/') == std::string::npos ? "." : dir.substr(0, dir.rfind('/'));
  static char dir_text[4096];
  std::snprintf(dir_text, sizeof dir_text, "%s", dir.c_str());
  static char* dirs[2] = {dir_text, nullptr};
  static_cast<trv_io_data*>(io)->atom_dirs = dirs;
  void* aln = trv_alignment_new(nullptr);
  read_all(aln, io, libs, argv[2]);

  const float gp1d[2] = {quality ? -9.0f : static_cast<float>(std::atof(argv[4])),
                         quality ? -1.0f : static_cast<float>(std::atof(argv[5]))};
  const float gp2d[8] = {}, gp3d[2] = {0.0f, 1.75f}, offsets[5] = {};
  const float seq_weights[6] = {1, 0, 0, 0, 0, 0}, struct_weights[6] = {0.5f, 0.5f, 0, 0, 0, 0};
  const float* weights = sequences ? seq_weights : struct_weights;
  const char* rr = quality ? "${LIB}/blosum62.sim.mat" : argv[3];
  const int moves = quality ? 0 : 1;
  float score = 0.0f, quality_score = 0.0f;
  trv_talign(aln, io, libs, "BLOSUM", 0, 0, 100000, 0.0f, gp1d, gp2d, gp3d, weights, 3.5f, moves, 8, 0, 0, 0, 999999,
             "BLOCK", 0, 0, "", "", 0, 0.0f, offsets, 0, "PSSM", "CC", "TREE", ".pdb.fit", 4, "SIMILAR", &score, 0,
             "", "", "", 0.0f, 0, 0.0f, 0, 0, moves, "CA", sequences ? "" : "QUALITY", 0, 1, 0, 0, rr, 0, 0.0f, 0,
             0, -999.0f, -999.0f, &quality_score, 0, 0, 0.0f, &ierr);
  verify::check(ierr, "trv_talign");
  if (!sequences) std::printf("quality %.4f\n", static_cast<double>(quality_score));
  if (!quality) write_fasta(aln, libs, argv[6]);
  return 0;
}
