// Driver of the sequence-search peer check (tools/verify/seqsearch_vs_peers):
// searches a FASTA database with the first entry of a FASTA target file
// through trv_sequence_db_search and leaves "seqsearch.dat" in the current
// directory, TOP chains listed (every chain when TOP is not given).
//
//   seqsearch_driver TARGET_FASTA DB_FASTA RR_FILE G_O G_E LOCAL RANDOMIZATIONS SEED [TOP]
//
// Prints the wall time of the search in seconds on standard output.
#include "driver_support.hpp"

#include <tarvesse/libraries.h>
#include <tarvesse/sequence_db.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
  if (argc != 9 && argc != 10) {
    std::fprintf(stderr, "usage: seqsearch_driver TARGET DB RR_FILE G_O G_E LOCAL RANDOMIZATIONS SEED [TOP]\n");
    return 2;
  }
  verify::start_silently();
  int ierr = 0;
  void* libs = trv_libraries_new(nullptr);
  trv_file* fh = verify::open_or_die("${LIB}/restyp.lib", "r");
  trv_libraries_read_libs(libs, fh, &ierr);
  verify::check(ierr, "trv_libraries_read_libs");
  trv_file_close(fh, &ierr);
  trv_libraries_rand_seed_set(libs, -std::abs(std::atoi(argv[8])));

  void* io = trv_io_data_new();
  void* aln = trv_alignment_new(nullptr);
  fh = verify::open_or_die(argv[1], "r");
  int end = 0;
  trv_alignment_read_one(aln, fh, io, libs, 0, "FASTA", 0, &end, &ierr);
  verify::check(ierr, "trv_alignment_read_one");
  trv_file_close(fh, &ierr);

  void* db = trv_sequence_db_new(nullptr);
  const int limits[2] = {0, 1000000};
  trv_sequence_db_read(db, libs, "all", argv[2], "FASTA", 0, limits, &ierr);
  verify::check(ierr, "trv_sequence_db_read");
  const int chains = static_cast<trv_sequence_db*>(db)->nchains;
  const int top = argc == 10 ? std::atoi(argv[9]) : chains;

  const float gaps[2] = {static_cast<float>(std::atof(argv[4])), static_cast<float>(std::atof(argv[5]))};
  const float cutoffs[2] = {1e30f, 1e30f};
  const auto start = std::chrono::steady_clock::now();
  trv_sequence_db_search(db, aln, io, libs, std::atoi(argv[7]), top, 100000, 0, gaps, cutoffs, argv[3], 0.0f, 0.0f,
                         1, "", "", "", "", "", std::atoi(argv[6]), 0, 1000, &ierr);
  verify::check(ierr, "trv_sequence_db_search");
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  std::printf("%.3f\n", wall.count());
  return 0;
}
