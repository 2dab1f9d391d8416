// Driver of tools/verify/profile_build_vs_peers: iterative profile building
// from a query over a FASTA database.
//
//   profile_build_driver QUERY_FASTA DB_FASTA RR_FILE ITERATIONS EVALUE SCORES
//
// The query is the first entry of QUERY_FASTA. Settings as the benchmark's
// (BLOSUM62 frame: gaps -11 / -5, offset -9, HH1 weights, statistics on);
// the score lines of every chain go to SCORES, none when SCORES is "-".
// Prints one line per added row, "code iteration e-value identity". A
// whole run (start-up, reading the FASTA database, the command) is what
// tools/verify/profile_build_vs_peers times against the peer programs.
#include "objects/alloc_routines.hpp"
#include "objects/memory_profile.hpp"
#include "profiles/build_profile_module.hpp"

#include "driver_support.hpp"

#include <tarvesse/sequence_db.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

int main(int argc, char** argv)
{
  if (argc != 7) {
    std::fprintf(stderr, "usage: profile_build_driver QUERY_FASTA DB_FASTA RR_FILE ITERATIONS EVALUE SCORES\n");
    return 2;
  }
  verify::start_silently();
  void* libs_handle = verify::read_residue_types();
  const auto& libs = *static_cast<trv::libraries*>(libs_handle);

  std::ifstream in(argv[1]);
  std::string query, line;
  bool started = false;
  while (std::getline(in, line)) {
    if (line.rfind(">", 0) == 0) {
      if (started) break;
      started = true;
    } else if (started) {
      for (char c : line)
        if (c != ' ' && c != '\r') query += c;
    }
  }

  int ierr = 0;
  void* db_handle = trv_sequence_db_new(nullptr);
  const int limits[2] = {0, 100000000};
  trv_sequence_db_read(db_handle, libs_handle, "all", argv[2], "FASTA", 0, limits, &ierr);
  verify::check(ierr, "trv_sequence_db_read");

  trv::profile* prof = nullptr;
  trv::memory_profile::new_profile(prof);
  prof->nseq = 1;
  prof->npos = static_cast<std::int32_t>(query.size());
  trv::alloc_routines::amaxprofile(*prof);
  for (std::int32_t p = 1; p <= prof->npos; ++p)
    prof->sprofile(p, 1) = libs.ichrtab[static_cast<unsigned char>(query[static_cast<std::size_t>(p - 1)]) - 1];
  prof->code(1) = std::string_view("query");
  prof->gap_penalties_1d[0] = -11.0f;
  prof->gap_penalties_1d[1] = -5.0f;
  prof->matrix_offset = -9.0f;
  prof->n_prof_iterations = std::atoi(argv[4]);

  trv::build_profile_module::build_settings settings;
  settings.rr_file = argv[3];
  settings.evalue_cutoff = static_cast<float>(std::atof(argv[5]));
  settings.score_scale = -4.0f + 0.005f * 15.0f / 1000.0f;
  settings.collect_statistics = true;
  settings.weights_type = "HH1";
  settings.write_scores = std::string_view(argv[6]) != "-";
  if (settings.write_scores) settings.scores_path = argv[6];
  try {
    trv::build_profile_module::build_profile(*prof, *static_cast<trv::sequence_db*>(db_handle), settings, libs);
  } catch (const std::exception&) {
    verify::check(1, "build_profile");
  }
  for (std::int32_t r = 2; r <= prof->nseq; ++r)
    std::printf("%s %d %.3g %.1f\n", std::string(prof->code(r).view()).c_str(), prof->iter(r), prof->evalue(r),
                prof->fid(r));
  trv::memory_profile::free_profile(prof);
  trv_sequence_db_free(db_handle);
  return 0;
}
