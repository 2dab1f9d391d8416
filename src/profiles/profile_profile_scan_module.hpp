// Profile-profile alignment and scanning: pair scores between the positions
// of a query matrix and a target PSSM, local alignment of the two, the hit
// alignment profile and its identity, scoring a query against a PSSM
// database, and the scan of a profile list with statistics, score, summary
// and hit alignment files.
//
// Matrices are flat, position fastest: a query matrix of n1 x 21 and a
// target matrix of n2 x `target_columns` (21 for a profile's PSSM, 20 for a
// database entry); only columns 1..20 are read. The pair score matrix
// `ccmat` has leading dimension `ld` >= n1 ((i, j) at (j - 1) * ld + (i - 1))
// and may be wider than n2; entries outside 1..n1 x 1..n2 are 0.
#pragma once

#include "objects/array.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_profile.hpp"
#include "runtime/optvar_routines.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trv::profile_profile_scan_module {

// A target matrix: n positions, `columns` columns, position fastest.
struct pssm_view {
  std::span<const std::int16_t> values;
  std::int32_t npos = 0;
  std::int16_t at(std::int32_t i, int c) const
  {
    return values[static_cast<std::size_t>(c - 1) * static_cast<std::size_t>(npos) + static_cast<std::size_t>(i - 1)];
  }
};

// The correlation coefficient of row i of a (mean mean_a) and row j of b
// (mean mean_b) over classes 1..m; 0 when either row is constant.
float corrcoeff(const pssm_view& a, std::int32_t i, float mean_a, const pssm_view& b, std::int32_t j, float mean_b,
                int m);
// Correlation pair scores: the coefficients standardised over all n1 x n2
// pairs and scaled by 250 (rounded half away from zero, saturated to 16
// bits); every score 0 when their spread is 0 or undefined (one pair).
void get_ccmat(const pssm_view& a, const pssm_view& b, int m, std::span<std::int16_t> ccmat, std::int32_t ld);
// Consensus pair scores: each query position takes the lowest class of its
// largest value above 0 and scores b(j, that class); a position without a
// value above 0 gets a zero row.
void get_consensus_mat(const pssm_view& a, const pssm_view& b, int m, std::span<std::int16_t> ccmat, std::int32_t ld);

// The best local score over ccmat + t (gap states starting at 0).
std::int32_t gotoh_prfprf_scoreonly(std::span<const std::int16_t> ccmat, std::int32_t ld, std::int32_t n1,
                                    std::int32_t n2, std::int32_t g1, std::int32_t g2, std::int32_t t);
// The trace-back alignment over ccmat + t into ialn (query, target); no
// positive cell is 251 under "swaln_prfprf_full" and a failure.
std::int32_t swaln_prfprf_full(std::span<const std::int16_t> ccmat, std::int32_t ld, std::int32_t n1, std::int32_t n2,
                               std::int32_t g1, std::int32_t g2, std::int32_t t, Array<std::int32_t, 2>& ialn,
                               std::int32_t& npairs);
// Pair scores (correlation when the option holds "CCMAT", else consensus)
// and the trace-back alignment of one query-target pair.
std::int32_t profile_profile_aln(const pssm_view& a, const pssm_view& b, std::int32_t g1, std::int32_t g2,
                                 std::int32_t t, const optvar& score_type, Array<std::int32_t, 2>& ialn,
                                 std::int32_t& npairs);

// The first and last non-zero entries of column c of pairs 1..npairs; both
// 0 when there is none.
std::pair<std::int32_t, std::int32_t> aligned_span(const Array<std::int32_t, 2>& ialn, std::int32_t npairs, int c);

// The hit alignment profile: rows 1..q the query's, q + 1..q + h the hit's,
// along the alignment; the query is kept whole, the hit cut to its aligned
// stretch. Bounds i1res..j2res of the hit rows are the first and last
// aligned query and hit positions (non-zero entries of the pairs). A path
// without an aligned position on either side is 251 and a failure.
void create_alnprof(const profile& query, const profile& hit, const Array<std::int32_t, 2>& ialn,
                    std::int32_t npairs, profile& alnprof, const libraries& libs);
// Identity of row s against row r over the profile's positions: neqv the
// positions where both hold an amino acid, fid 100 x identical / (span of
// the aligned positions in `column`, first to last non-zero entry).
void get_seqid(const profile& prof, const Array<std::int32_t, 2>& ialn, int column, std::int32_t npairs,
               std::int32_t r, std::int32_t s, const libraries& libs, float& fid, std::int32_t& neqv);

// Best local scores of the query matrix (q positions, 21 columns) against
// every database entry under the score type; lengths and scores in entry
// order; writes the three "TIME__>" lines.
void get_scores_pssmdb(std::span<const std::int16_t> query_matrix, std::int32_t q, const pssmdbobj& db,
                       std::int32_t g1, std::int32_t g2, std::int32_t t, std::span<std::int32_t> lengths,
                       std::span<float> scores, const optvar& score_type);

// The statistics step: score model, z-scores, e-values, distribution checks
// (660 and the histogram report).
void process_scores(std::span<const float> scores, std::span<const std::int32_t> lengths, std::span<double> zscore,
                    std::span<double> e_value);

struct scan_settings {
  std::string list_file;
  std::string entry_format;
  std::string rr_file;
  float score_scale = 0.0f;
  float evalue_cutoff = 0.0f;
  std::string hit_file_prefix;
  bool collect_statistics = false;
  bool write_hit_files = false;
  bool write_scores = false;
  std::string scores_path;
  std::string weights_type;
  bool write_summary = false;
  std::string summary_path;
  float pair_score_offset = 0.0f;
  std::string score_type;
};

// The query's matrix under the score type: SEQPRF its first row's matrix
// rows, CCMAT and CONS_BY_MAXPSSM its PSSM (the profile's matrix offset,
// `score_scale`, `weights`), CONS_BY_MAXFREQ its most frequent classes and
// CONS_BY_MAXSUBS its consensus of positive scores.
std::vector<std::int16_t> scan_query_matrix(const profile& query, const optvar& score_type,
                                            std::span<const std::int32_t> rr, float score_scale,
                                            std::string_view weights, const libraries& libs);
// The alignment step of the scan: in list order, every listed profile whose
// e-value is at most the cut-off (every one without statistics) is read and
// aligned with the query; hits are numbered from 1 and each gets its log
// line, its summary line and its hit file (as the settings ask). zscore
// and e_value hold a value per listed profile (0 without statistics).
void align_hits(const profile& query, std::span<const std::int16_t> query_matrix, const scan_settings& s,
                const std::vector<std::string>& names, std::span<const double> zscore, std::span<const double> e_value,
                std::span<const std::int32_t> rr, const optvar& score_type, const libraries& libs);

// Scans the query against every listed profile (or, with statistics, those
// whose e-value against `pssmdb` is at most the cut-off). Failures end the
// scan after their message; every file it opened is closed.
void profile_profile_scan(profile& query, const scan_settings& settings, pssmdbobj& pssmdb, const libraries& libs);

// The record, log and summary lines of a scan.
std::string score_record(std::int32_t i, std::string_view hit_name, std::int32_t length, float score, double zscore,
                         double evalue);
std::string hit_file_name(std::string_view prefix, std::int32_t hit);

}  // namespace trv::profile_profile_scan_module
