// Driver of tools/verify/seqfilter_vs_peers: clustering by identity.
//
//   seqfilter_driver cluster FASTA RR_FILE G_O G_E OFFSET IDENTITY LENGTH_DIFF GROUPS REPS
//       trv_sequence_db_filter over the FASTA database (gap penalties as
//       the int pair of the C interface); prints the wall time in seconds.
//   seqfilter_driver pairs FASTA RR_FILE G_O G_E OFFSET PAIRS
//       the local alignment of the command for each line "CODE1 CODE2" of
//       PAIRS (CODE1 the group's first chain); prints per pair the codes,
//       the best score, the identical and aligned pairs and the identity.
#include "objects/memory_array.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_sequence_db.hpp"
#include "residues/rdlib_routines.hpp"
#include "seqdb/seqfilter_module.hpp"
#include "seqdb/sequence_db_routines.hpp"

#include "driver_support.hpp"

#include <tarvesse/sequence_db.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace sf = trv::seqfilter_module;

void* read_fasta(void* libs, const char* file)
{
  int ierr = 0;
  void* db = trv_sequence_db_new(nullptr);
  const int limits[2] = {0, 100000000};
  trv_sequence_db_read(db, libs, "all", file, "FASTA", 0, limits, &ierr);
  verify::check(ierr, "trv_sequence_db_read");
  return db;
}

std::int32_t rounded(double value) { return static_cast<std::int32_t>(std::lround(value)); }

void pairs(void* libs_handle, char** argv)
{
  auto& libs = *static_cast<trv::libraries*>(libs_handle);
  auto& db = *static_cast<trv::sequence_db*>(read_fasta(libs_handle, argv[2]));
  trv::Array<float, 2> rr;
  trv::memory_array::alloc2real(rr, 1, sf::seqfilter_types, 1, sf::seqfilter_types, false, "driver", "rr");
  float sign = -1.0f;
  trv::rdlib_routines::rdrrwght(argv[3], rr, sf::seqfilter_types, sign, libs);
  std::vector<std::int32_t> w(sf::seqfilter_types * sf::seqfilter_types);
  for (int y = 1; y <= sf::seqfilter_types; ++y)
    for (int x = 1; x <= sf::seqfilter_types; ++x) w[(x - 1) + sf::seqfilter_types * (y - 1)] = rounded(rr(x, y));
  const std::int32_t go = rounded(std::atof(argv[4])), ge = rounded(std::atof(argv[5]));
  const std::int32_t o = rounded(std::atof(argv[6]));

  trv::sequence_db_window* window = trv::sequence_db_routines::new_sequence_db_window(db);
  std::map<std::string, std::vector<std::int32_t>> types;
  for (std::int32_t i = 1; i <= db.nchains; ++i) {
    std::vector<std::int32_t>& t = types[std::string(window->codep(i).view())];
    for (std::int32_t k = 1; k <= db.nseqdb(i); ++k)
      t.push_back(trv::sequence_db_routines::scored_type(
          static_cast<std::uint8_t>(window->seq(static_cast<std::int32_t>(window->iseq(i) - 1 + k))), libs));
  }
  trv::Array<std::int32_t, 2> ialn;
  trv::memory_array::alloc2int(ialn, 1, 2, 1, 2, false, "driver", "ialn");
  trv::Array<std::int32_t, 1> trace;
  std::ifstream list(argv[7]);
  for (std::string a, b; list >> a >> b;) {
    const std::vector<std::int32_t>& ta = types.at(a);
    const std::vector<std::int32_t>& tb = types.at(b);
    std::int32_t npairs = 0, identical = 0, aligned = 0;
    float identity = 0.0f;
    const std::int32_t best = sf::align_lingp_sw(ta, tb, w, o, go, ge, true, ialn, npairs, trace);
    if (best > 0) sf::get_id_eqv(ialn, npairs, ta, tb, identical, aligned, identity);
    std::printf("%s %s %d %d %d %.4f\n", a.c_str(), b.c_str(), best, identical, aligned, identity);
  }
}

}  // namespace

int main(int argc, char** argv)
{
  verify::start_silently();
  void* libs = verify::read_residue_types();
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "cluster" && argc == 11) {
    void* db = read_fasta(libs, argv[2]);
    const int gaps[2] = {std::atoi(argv[4]), std::atoi(argv[5])};
    int ierr = 0;
    const auto start = std::chrono::steady_clock::now();
    trv_sequence_db_filter(db, libs, gaps, static_cast<float>(std::atof(argv[6])), argv[3], std::atoi(argv[7]),
                           std::atoi(argv[8]), argv[9], argv[10], 1000, &ierr);
    verify::check(ierr, "trv_sequence_db_filter");
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    std::printf("%.3f\n", wall.count());
    return 0;
  }
  if (command == "pairs" && argc == 8) {
    pairs(libs, argv);
    return 0;
  }
  std::fprintf(stderr,
               "usage: seqfilter_driver cluster FASTA RR G_O G_E OFFSET IDENTITY LENGTH_DIFF GROUPS REPS\n"
               "       seqfilter_driver pairs FASTA RR G_O G_E OFFSET PAIRS\n");
  return 2;
}
