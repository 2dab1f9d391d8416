// Driver of tools/verify/seqdb_vs_peers: sequence databases through the C
// interface.
//
//   seqdb_driver dump FORMAT FILE [WINDOW]
//       reads FILE (PIR, FASTA or BINARY) and prints one line per chain:
//       code, protein type, length and the residue types separated by
//       blanks, fetching WINDOW chains at a time (default 100).
//   seqdb_driver write FORMAT FILE OUT_FORMAT OUT [WINDOW]
//       reads FILE and writes it as OUT_FORMAT (PIR, FASTA or BINARY).
//   seqdb_driver convert FORMAT FILE OUT
//       converts the PIR or FASTA file FILE to the binary file OUT.
#include "driver_support.hpp"

#include <tarvesse/arrays.h>
#include <tarvesse/sequence_db.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void* read_db(void* libs, const char* format, const char* file)
{
  int ierr = 0;
  void* db = trv_sequence_db_new(nullptr);
  const int limits[2] = {0, 100000000};
  trv_sequence_db_read(db, libs, "all", file, format, 0, limits, &ierr);
  verify::check(ierr, "trv_sequence_db_read");
  return db;
}

void dump(void* libs, const char* format, const char* file, int window_size)
{
  void* db = read_db(libs, format, file);
  const auto* record = static_cast<const trv_sequence_db*>(db);
  void* window = trv_sequence_db_window_new(db);
  int ierr = 0;
  std::string line;
  for (int chain = 0; chain < record->nchains; ++chain) {
    const int at = trv_sequence_db_chain_get(chain, db, window, window_size, &ierr);
    verify::check(ierr, "trv_sequence_db_chain_get");
    char* code = trv_sequence_db_code_get(window, at);
    char* type = trv_sequence_db_prottyp_get(window, at);
    const int length = trv_int1_get(&record->nseqdb, chain);
    line = std::string(code) + "\t" + type + "\t" + std::to_string(length) + "\t";
    for (int k = 0; k < length; ++k) {
      if (k > 0) line += ' ';
      line += std::to_string(trv_sequence_db_restype_get(window, at, k));
    }
    std::puts(line.c_str());
    g_free(code);
    g_free(type);
  }
  trv_sequence_db_window_free(window, db);
  trv_sequence_db_free(db);
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc < 4) {
    std::fprintf(stderr, "usage: seqdb_driver dump|write|convert FORMAT FILE ...\n");
    return 2;
  }
  verify::start_silently();
  void* libs = verify::read_residue_types();
  const std::string command = argv[1];
  int ierr = 0;
  if (command == "dump") {
    dump(libs, argv[2], argv[3], argc > 4 ? std::atoi(argv[4]) : 100);
  } else if (command == "write" && argc >= 6) {
    void* db = read_db(libs, argv[2], argv[3]);
    trv_sequence_db_write(db, libs, "all", argv[5], argv[4], argc > 6 ? std::atoi(argv[6]) : 100, &ierr);
    verify::check(ierr, "trv_sequence_db_write");
    trv_sequence_db_free(db);
  } else if (command == "convert" && argc >= 5) {
    void* db = trv_sequence_db_new(nullptr);
    const int limits[2] = {0, 100000000};
    trv_sequence_db_convert(db, libs, "all", argv[3], argv[2], argv[4], 0, limits, &ierr);
    verify::check(ierr, "trv_sequence_db_convert");
    trv_sequence_db_free(db);
  } else {
    std::fprintf(stderr, "unknown command or missing arguments\n");
    return 2;
  }
  return 0;
}
