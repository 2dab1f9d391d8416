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
//   align_commands_driver align3d PIR FIT_ATOMS MULTIPLE_STARTS OUT DUMP      (ALIGN3D, OUTPUT SHORT)
//   align_commands_driver malign3d PIR FIT_ATOMS WRITE_FIT OUT DUMP           (MALIGN3D, OUTPUT SHORT)
//   align_commands_driver compare PIR FIT_ATOMS DUMP                          (structure comparison)
//
// The alignment commands write OUT in FASTA; the consensus writes OUT as
// FASTA followed by one line "accuracy" and the per-position fractions.
// The structure commands keep their default settings (3-D gap penalties 0
// and 1.75, band 100; the comparison with FIT on, cut-offs 3.5, 3.5 and
// 60 degrees, VARATOM CA) and write DUMP, the state they leave, as lines
//   slots S positions P            entry slots dumped (the structure
//                                  commands' extra slots included)
//   aln P R_1 ... R_S              residue of each slot at position P
//   rep SLOT RES ATOM              representative atom of each residue
//   atom SLOT ATOM RES NAME X Y Z  every atom, coordinates to 1e-6 A
// (all indices from 1). MALIGN3D with WRITE_FIT 1 also writes each entry
// as <atom file>_fit.pdb in the current directory.
// Logged records go to standard error. Atom files are looked up in the
// directory of the PIR file. Exit status 1 on any failure.
#include <tarvesse.h>
#include <tarvesse/alignment.h>
#include <tarvesse/arrays.h>
#include <tarvesse/alignment_commands.h>
#include <tarvesse/model.h>
#include <tarvesse/objects.h>
#include <tarvesse/records.h>

#include <cstddef>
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

// Writes DUMP (see the head of this file) for entry slots 1..slots.
void write_dump(void* aln, int slots, const char* path)
{
  const auto* record = static_cast<const trv_alignment*>(aln);
  FILE* out = std::fopen(path, "w");
  if (!out) {
    std::fprintf(stderr, "cannot open %s\n", path);
    std::exit(1);
  }
  std::fprintf(out, "slots %d positions %d\n", slots, record->naln);
  for (int p = 0; p < record->naln; ++p) {
    std::fprintf(out, "aln %d", p + 1);
    for (int e = 0; e < slots; ++e) std::fprintf(out, " %d", trv_int2_get(&record->ialn, p, e));
    std::fprintf(out, "\n");
  }
  for (int e = 0; e < slots; ++e) {
    auto* st = static_cast<trv_structure*>(trv_alignment_structure_get(aln, e));
    const auto* seq = static_cast<const trv_sequence*>(trv_alignment_sequence_get(aln, e));
    const int nres = seq->nres;
    if (st->idsta1.desc.base != nullptr)
      for (int r = 0; r < nres; ++r) std::fprintf(out, "rep %d %d %d\n", e + 1, r + 1, trv_int1_get(&st->idsta1, r));
    const trv_coordinates& cd = st->cd;
    if (cd.x.desc.base == nullptr) continue;
    // A framework slot holds one point per residue and no atom records.
    const bool points = cd.natm == 0;
    const auto* names = static_cast<const char*>(cd.atmnam.desc.base);
    for (int a = 0; a < (points ? nres : cd.natm); ++a) {
      std::string name = points ? "FRW_" : std::string(names + 4 * static_cast<std::ptrdiff_t>(a), 4);
      for (char& c : name)
        if (c == ' ') c = '_';
      std::fprintf(out, "atom %d %d %d %s %.6f %.6f %.6f\n", e + 1, a + 1, points ? a + 1 : trv_int1_get(&cd.iresatm, a),
                   name.c_str(),
                   static_cast<double>(trv_float1_get(&cd.x, a)), static_cast<double>(trv_float1_get(&cd.y, a)),
                   static_cast<double>(trv_float1_get(&cd.z, a)));
    }
  }
  std::fclose(out);
}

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
  } else if (command == "align3d" && argc == 7) {
    const float gaps_3d[2] = {0.0f, 1.75f};
    trv_align3d(aln, io, libs, 100, 0, 0, 0.0f, gaps_3d, 1, argv[3], 0, "SHORT", std::atoi(argv[4]), &ierr);
    check(ierr, "trv_align3d");
    write_fasta(aln, libs, argv[5]);
    write_dump(aln, 2, argv[6]);
  } else if (command == "malign3d" && argc == 7) {
    const float gaps_3d[2] = {0.0f, 1.75f};
    const int nseq = static_cast<const trv_alignment*>(aln)->nseq;
    trv_malign3d(aln, io, libs, 100, 0, 0, 0.0f, gaps_3d, 1, argv[3], "SHORT", 0, 1, std::atoi(argv[4]),
                 ".pdb    _fit.pdb", 8, &ierr);
    check(ierr, "trv_malign3d");
    write_fasta(aln, libs, argv[5]);
    write_dump(aln, nseq + 1, argv[6]);
  } else if (command == "compare" && argc == 5) {
    void* energy_data = trv_energy_data_new();
    const float cutoffs[11] = {3.5f, 3.5f, 60.0f, 60.0f, 60.0f, 60.0f, 60.0f, 60.0f, 60.0f, 60.0f, 60.0f};
    trv_compare_structures(aln, energy_data, io, libs, 1, 1, argv[3], "", "SHORT", 0, 0, cutoffs, "CA", &ierr);
    check(ierr, "trv_compare_structures");
    write_dump(aln, static_cast<const trv_alignment*>(aln)->nseq, argv[4]);
    trv_energy_data_free(energy_data);
  } else {
    std::fprintf(stderr, "unknown command or wrong arguments: %s\n", command.c_str());
    return 2;
  }
  return 0;
}
