// Driver of the alignment-command peer checks in tools/verify: runs one
// command through the C interface on the entries of a PIR file and writes
// the result.
//
//   align_commands_driver align PIR RR_FILE G_O G_E LOCAL OUT     (ALIGN, block 1)
//   align_commands_driver malign PIR RR_FILE G_O G_E OUT          (MALIGN, block 1)
//   align_commands_driver align2d PIR BLOCK RR_FILE G_O G_E OUT   (ALIGN2D)
//   align_commands_driver consensus PIR G_O G_E OUT               (the consensus)
//   align_commands_driver idtable PIR MATRIX_OUT
//   align_commands_driver seqcomp PIR RR_FILE GAPS MATRIX_OUT VARIABILITY_OUT PDB
//
// The alignment commands write OUT in FASTA; the consensus writes OUT as
// FASTA followed by one line "accuracy" and the per-position fractions.
// Logged records go to standard error. Atom files are looked up in the
// directory of the PIR file. Exit status 1 on any failure.
#include <tarvesse.h>
#include <tarvesse/alignment.h>
#include <tarvesse/alignment_commands.h>
#include <tarvesse/model.h>
#include <tarvesse/objects.h>
#include <tarvesse/records.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void check(int ierr, const char* what)
{
  if (ierr == 0) return;
  GError* err = trv_error_get();
  std::fprintf(stderr, "%s failed: %s\n", what, err ? err->message : "(no error record)");
  std::exit(1);
}

trv_file* open_or_die(const char* path, const char* mode)
{
  trv_file* fh = trv_file_open(path, mode);
  if (!fh) {
    std::fprintf(stderr, "cannot open %s\n", path);
    std::exit(1);
  }
  return fh;
}

void read_all(void* aln, void* io, void* libs, const char* path)
{
  trv_file* fh = open_or_die(path, "r");
  int end = 0, ierr = 0;
  while (!end) {
    trv_alignment_read_one(aln, fh, io, libs, 0, "PIR", 0, &end, &ierr);
    check(ierr, "trv_alignment_read_one");
  }
  trv_file_close(fh, &ierr);
}

void write_fasta(void* aln, void* libs, const char* path)
{
  int ierr = 0;
  trv_file* fh = open_or_die(path, "w");
  trv_alignment_write(aln, libs, fh, "FASTA", "", 0, 0, &ierr);
  check(ierr, "trv_alignment_write");
  trv_file_close(fh, &ierr);
}

float number(const char* text) { return static_cast<float>(std::atof(text)); }

}  // namespace

int main(int argc, char** argv)
{
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s COMMAND PIR ...\n", argv[0]);
    return 2;
  }
  const std::string command = argv[1];
  int ierr = 0;
  trv_start(&ierr);
  check(ierr, "trv_start");
  trv_log_function_set([](gpointer, const char* text) { std::fprintf(stderr, "%s\n", text); }, nullptr, nullptr);
  void* libs = trv_libraries_new(nullptr);
  trv_file* fh = open_or_die("${LIB}/restyp.lib", "r");
  trv_libraries_read_libs(libs, fh, &ierr);
  check(ierr, "trv_libraries_read_libs");
  trv_file_close(fh, &ierr);

  void* io = trv_io_data_new();
  std::string dir = argv[2];
  dir = dir.find('/') == std::string::npos ? "." : dir.substr(0, dir.rfind('/'));
  static char dir_text[4096];
  std::snprintf(dir_text, sizeof dir_text, "%s", dir.c_str());
  static char* dirs[2] = {dir_text, nullptr};
  static_cast<trv_io_data*>(io)->atom_dirs = dirs;
  void* aln = trv_alignment_new(nullptr);
  read_all(aln, io, libs, argv[2]);

  if (command == "align" && argc == 8) {
    const float gaps[2] = {number(argv[4]), number(argv[5])};
    trv_align(aln, libs, 99999, std::atoi(argv[6]), 0.0f, gaps, 0, 0, 0, 0.0f, 0, 0.0f, "BLOCK", "SIMILAR", "", "",
              argv[3], 0, 1, 0.0f, &ierr);
    check(ierr, "trv_align");
    write_fasta(aln, libs, argv[7]);
  } else if (command == "malign" && argc == 7) {
    const float gaps[2] = {number(argv[4]), number(argv[5])};
    trv_malign(aln, libs, argv[3], 99999, 0, 0.0f, 0, 1, gaps, &ierr);
    check(ierr, "trv_malign");
    write_fasta(aln, libs, argv[6]);
  } else if (command == "align2d" && argc == 8) {
    const float gaps[2] = {number(argv[5]), number(argv[6])};
    const float gaps_2d[9] = {0.35f, 1.2f, 0.9f, 1.2f, 0.6f, 8.6f, 1.2f, 0.0f, 0.0f};
    const float fix[5] = {0.0f, -1.0f, -2.0f, -3.0f, -4.0f};
    trv_align2d(aln, io, libs, 0, std::atoi(argv[3]), argv[4], "BLOCK", 100, 20, 0, 0.0f, gaps,
                gaps_2d, 1, 1, fix, 0, 0, "", "", 0, 0.0f, 0, "", 0, "", 0, 0.0f, "SIMILAR", 0.0f, &ierr);
    check(ierr, "trv_align2d");
    write_fasta(aln, libs, argv[7]);
  } else if (command == "consensus" && argc == 6) {
    const float gaps[2] = {number(argv[3]), number(argv[4])};
    trv_alignment_consensus(aln, libs, 1, gaps, 0, 0, 0, "", "", "SIMILAR", 0.0f, &ierr);
    check(ierr, "trv_alignment_consensus");
    write_fasta(aln, libs, argv[5]);
    const auto* record = static_cast<const trv_alignment*>(aln);
    FILE* out = std::fopen(argv[5], "a");
    if (!out) return 1;
    std::fprintf(out, "accuracy\n");
    const float* accuracy = static_cast<const float*>(record->alnacc.desc.base);
    for (int p = 0; p < record->naln; ++p) std::fprintf(out, "%.6f\n", static_cast<double>(accuracy[p]));
    std::fclose(out);
  } else if (command == "idtable" && argc == 4) {
    trv_id_table(aln, argv[3], &ierr);
    check(ierr, "trv_id_table");
  } else if (command == "seqcomp" && argc == 8) {
    // The model whose B-factors receive the variability: entry 1's residues.
    void* mdl = trv_model_new(nullptr);
    fh = open_or_die(argv[7], "r");
    trv_model_read(mdl, io, libs, fh, "PDB", "FIRST:@LAST:  ", 7, &ierr);
    check(ierr, "trv_model_read");
    trv_file_close(fh, &ierr);
    trv_compare_sequences(aln, mdl, libs, argv[3], argv[5], argv[6], std::atoi(argv[4]), &ierr);
    check(ierr, "trv_compare_sequences");
  } else {
    std::fprintf(stderr, "unknown command or wrong arguments: %s\n", command.c_str());
    return 2;
  }
  return 0;
}
