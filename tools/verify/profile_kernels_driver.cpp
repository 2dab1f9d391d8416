// Driver of tools/verify/profile_kernels_vs_peers: the library side of the
// peer checks of the profile alignment kernels and the sequence weights.
//
//   driver SOURCE_DIR parasail SEED COUNT G1 G2 T
//       a seeded 300-position PSSM against COUNT seeded chains of 50-1,000
//       residues: the score-only kernel against parasail's serial and
//       striped 16-bit local alignment with the PSSM (+ T) and gaps
//       open = -(G1 + G2), extend = -G2. Prints the chains compared, the
//       disagreements and the largest difference from the serial score.
//   driver SOURCE_DIR rr MATRIX QUERY CHAINS G1 G2 T
//       the one-row profile of QUERY (one-letter codes), its PSSM with HH1
//       weights, and the score-only kernel against each chain of the file
//       CHAINS (one per line); prints one score per chain. Ends with status
//       1 when that PSSM is not the matrix row of each query residue.
//   driver SOURCE_DIR weights ROWS
//       HH0 sequence weights (gaps not counted) of the aligned one-letter
//       rows in the file ROWS; prints one weight per row.
#include "objects/alloc_routines.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_profile.hpp"
#include "profiles/build_profile_module.hpp"
#include "profiles/make_pssmdb_module.hpp"
#include "profiles/profile_routines.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/trv_file.hpp"

#include "driver_support.hpp"

#include <parasail.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace pr = trv::profile_routines;
constexpr const char* class_letters = "ACDEFGHIKLMNPQRSTVWY";

// The library started silently with the shipped residue types.
trv::libraries* start()
{
  verify::start_silently();
  return static_cast<trv::libraries*>(verify::read_residue_types());
}

// The profile of aligned one-letter rows (codes from the residue table).
trv::profile* profile_of(const std::vector<std::string>& rows, const trv::libraries& libs)
{
  trv::profile* prof = nullptr;
  trv::memory_profile::new_profile(prof);
  prof->nseq = static_cast<std::int32_t>(rows.size());
  prof->npos = rows.empty() ? 0 : static_cast<std::int32_t>(rows[0].size());
  trv::alloc_routines::amaxprofile(*prof);
  for (std::int32_t k = 1; k <= prof->nseq; ++k)
    for (std::int32_t j = 1; j <= prof->npos; ++j)
      prof->sprofile(j, k) = trv::atom_residue_routines::ichr2int(rows[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(j - 1)], libs);
  return prof;
}

std::vector<std::string> lines_of(const char* path)
{
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) lines.push_back(l);
  return lines;
}

int parasail_check(unsigned seed, int count, int g1, int g2, int t)
{
  constexpr int npos = 300;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> value(-4, 6), code(1, 20), length(50, 1000);
  std::vector<std::int16_t> pssm(static_cast<std::size_t>(npos) * pr::n_classes, 0);
  std::vector<int> values(static_cast<std::size_t>(npos) * 20);
  for (int c = 1; c <= 20; ++c)
    for (int i = 1; i <= npos; ++i) {
      const int v = value(rng);
      pssm[static_cast<std::size_t>((c - 1) * npos + i - 1)] = static_cast<std::int16_t>(v);
      values[static_cast<std::size_t>((i - 1) * 20 + c - 1)] = v + t;
    }
  parasail_matrix_t* matrix = parasail_matrix_pssm_create(class_letters, values.data(), npos);
  const std::string query(npos, 'A');  // only its length counts with a PSSM
  int serial_diff = 0, striped_diff = 0, saturated = 0, largest = 0;
  for (int k = 0; k < count; ++k) {
    const int len = length(rng);
    std::vector<std::int32_t> chain(static_cast<std::size_t>(len));
    std::string letters(static_cast<std::size_t>(len), ' ');
    for (int j = 0; j < len; ++j) {
      chain[static_cast<std::size_t>(j)] = code(rng);
      letters[static_cast<std::size_t>(j)] = class_letters[chain[static_cast<std::size_t>(j)] - 1];
    }
    const int ours = trv::build_profile_module::gotoh_scoreonly(pssm, chain, npos, pr::n_classes, g1, g2, t);
    parasail_result_t* serial = parasail_sw(query.c_str(), npos, letters.c_str(), len, -(g1 + g2), -g2, matrix);
    parasail_result_t* striped =
        parasail_sw_striped_16(query.c_str(), npos, letters.c_str(), len, -(g1 + g2), -g2, matrix);
    const int s1 = parasail_result_get_score(serial), s2 = parasail_result_get_score(striped);
    if (parasail_result_is_saturated(striped)) ++saturated;
    else if (s2 != ours) ++striped_diff;
    if (s1 != ours) ++serial_diff;
    largest = std::max(largest, std::abs(s1 - ours));
    parasail_result_free(serial);
    parasail_result_free(striped);
  }
  parasail_matrix_free(matrix);
  std::printf("chains %d serial_disagree %d striped_disagree %d striped_saturated %d largest_difference %d\n", count,
              serial_diff, striped_diff, saturated, largest);
  return 0;
}

int rr_scores(const trv::libraries& libs, const char* matrix_file, const std::string& query, const char* chains,
              int g1, int g2, int t)
{
  std::vector<std::int32_t> rr(static_cast<std::size_t>(pr::n_classes) * pr::n_classes);
  trv::make_pssmdb_module::read_integer_rr(matrix_file, rr, libs);
  trv::profile* prof = profile_of({query}, libs);
  const auto npos = prof->npos;
  const pr::residue_table table{prof->sprofile, prof->nseq, npos};
  std::vector<std::int16_t> pssm(static_cast<std::size_t>(npos) * pr::n_classes), rows(pssm.size());
  pr::get_pssm_pc1(pssm, table, rr, 0, 0.3f, "HH1", libs);
  pr::get_pssm_with_rr_scores(rows, table, rr, libs);
  if (pssm != rows) {
    std::fprintf(stderr, "the HH1 PSSM of one row is not the matrix rows\n");
    return 1;
  }
  for (const std::string& line : lines_of(chains)) {
    std::vector<std::int32_t> chain;
    for (const char ch : line) chain.push_back(pr::residue_class(trv::atom_residue_routines::ichr2int(ch, libs), libs));
    std::printf("%d\n", trv::build_profile_module::gotoh_scoreonly(pssm, chain, npos, pr::n_classes, g1, g2, t));
  }
  trv::memory_profile::free_profile(prof);
  return 0;
}

int hh0_weights(const trv::libraries& libs, const char* rows_file)
{
  const std::vector<std::string> rows = lines_of(rows_file);
  trv::profile* prof = profile_of(rows, libs);
  const pr::residue_table table{prof->sprofile, prof->nseq, prof->npos};
  std::vector<float> seqwght(rows.size()), poswght(static_cast<std::size_t>(prof->npos));
  std::vector<std::int32_t> nd(static_cast<std::size_t>(prof->npos));
  std::vector<float> aafreq(static_cast<std::size_t>(prof->npos) * pr::n_classes);
  pr::get_seq_wght(table, seqwght, poswght, nd, libs, aafreq, false);
  for (const float w : seqwght) std::printf("%.9g\n", static_cast<double>(w));
  trv::memory_profile::free_profile(prof);
  return 0;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc < 3) return 2;
  const std::string mode = argv[2];
  try {
    if (mode == "parasail" && argc == 8)
      return parasail_check(static_cast<unsigned>(std::atoi(argv[3])), std::atoi(argv[4]), std::atoi(argv[5]),
                            std::atoi(argv[6]), std::atoi(argv[7]));
    trv::libraries* libs = start();
    if (mode == "rr" && argc == 9)
      return rr_scores(*libs, argv[3], argv[4], argv[5], std::atoi(argv[6]), std::atoi(argv[7]), std::atoi(argv[8]));
    if (mode == "weights" && argc == 4) return hh0_weights(*libs, argv[3]);
  } catch (const trv::Failure&) {
    GError* err = trv_error_get();
    std::fprintf(stderr, "failed: %s\n", err ? err->message : "(no error record)");
    return 1;
  }
  return 2;
}
