// Searching a sequence database with one target sequence.
//
// The target is the only entry of an alignment. Every chain of the
// database is scored against it as the alignment engine's kernel scores
// their alignment over a 21 x 21 residue-residue matrix; each chain gets
// its score, its identical aligned residues (NID) and a percent identity,
// and up to three significance values:
//   SIGNI   the z-score of its score among the scores of alignments of
//           shuffled copies of both sequences (randomizations);
//   SIGNI2  the z-score of its percent identity among the 20 chains around
//           it in database order (window significance);
//   SIGNI3  the same for its score.
// The chains are ranked by SIGNI (more than 5 randomizations) or SIGNI2,
// reported in the log and optionally in "seqsearch.dat" (current
// directory), and the groups of the most significant chains are looked up
// in a groups file (as the clustering command writes it) and their member
// sequences read from a PIR file into the alignment, which then holds them
// in place of the target; without any group it holds the ungapped target
// alone.
//
// The scores come from SIMD passes that give the kernel's score bit for
// bit without its alignment: in local mode over whole numbers, the striped
// pass of the profile search (byte lanes, then 16 and 32 bits) with the
// target's profile built once per search (once per shuffle for the
// randomizations); otherwise the kernel's own score-only pass. The kernel's
// alignment, and so NID and the percent identity, is made only where an
// output uses it: for the chains the report lists, or for every chain with
// a LONG printout or window significance. Unlisted chains then keep NID 0.
//
// Residue types outside 1..21 score as their standard parent when that is
// one of the twenty, else as the gap type 21; identity compares the types
// themselves.
#pragma once

#include "objects/memory_alignment.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_sequence_db.hpp"
#include "objects/random_state.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace trv::sequence_search_module {

// Half-width of the window of chains for SIGNI2 and SIGNI3.
inline constexpr std::int32_t significance_half_width = 10;
// The value of SIGNI2 and SIGNI3 where they are not computed.
inline constexpr float not_computed = -999.0f;

// The settings of one search, in the command's order.
struct search_settings {
  std::int32_t n_randomizations = 0;  // shuffled alignments per chain
  std::int32_t n_top_chains = 20;     // chains listed and looked up in the groups file
  std::int32_t off_diagonal = 100;    // band width of the kernel
  std::int32_t overhang = 0;          // end overhang of global alignment
  float gap_open = -900.0f;           // GAP_PENALTIES_1D: opening U
  float gap_extend = -50.0f;          // and extension V
  std::array<float, 2> signif_cutoff{4.0f, 5.0f};
  float matrix_offset = 0.0f;         // added to every score in local mode
  float signi3_cutoff = 1.0f;         // with window significance: chains above it are randomized
  std::string_view rr_file;           // "#SIMILARITY" or "#DISTANCE" matrix
  std::string_view groups_file;
  std::string_view identity_options;  // word "SHORTER"
  std::string_view output_options;    // words "LONG" and "VERY_LONG"
  std::string_view alignment_features;  // rows of the LONG alignment printout
  std::string_view group_sequences_file;
  bool write_table_file = false;      // also write "seqsearch.dat"
  bool local_alignment = false;
  bool window_significance = false;
  std::int32_t window_size = 1000;    // chains read at a time from a binary database
};

// The per-chain results (index chain - 1) and the ranking.
struct search_results {
  std::vector<std::int32_t> nid;   // identical aligned residues
  std::vector<float> pid;          // stored percent identity
  std::vector<float> score;
  std::vector<float> signi;        // 0 where not randomized
  std::vector<float> signi2;       // not_computed where not computed
  std::vector<float> signi3;
  std::vector<std::int32_t> rank_order;  // chain numbers, most significant first
  std::int32_t target_length = 0;
  std::int32_t key = 2;            // ranking key: 1 SIGNI, 2 SIGNI2
  std::int32_t n_sorted = 0;       // ranked places: min(n_top_chains, chains)
};

// How the chains are scored. fast: each chain's score from the SIMD score
// passes where they give the kernel's score bit for bit, and the kernel's
// alignment only where an output uses it (the listed chains' identities,
// or every chain's with a LONG printout or window significance);
// reference: the kernel's alignment of every chain and of every shuffled
// pair over the score matrix, kept for tests to compare with. `results`,
// when given, receives the per-chain results and the ranking.
enum class score_pass { fast, reference };

// The command. Failures (message, then trv::fail): require_alignment's 587;
// 677 for other than one entry (before the matrix is read); the matrix
// reader's; 366 for a target without residues; the chain fetch's; 223 for
// a chain too long for the kernel with this target; the kernel's; 369
// (lo', hi') for window significance on fewer than 21 chains; 213 and an
// error line when a chain's shuffled scores do not vary; the report's and
// the group step's file errors. The random state of `libs` advances with
// every shuffle.
void sequence_search(alignment& aln, const io_data& io, const search_settings& settings, const sequence_db& db,
                     sequence_db_window& window, libraries& libs, score_pass pass = score_pass::fast,
                     search_results* results = nullptr);

// Shuffles x in place: trunc(1.5 n) exchanges (computed in single
// precision as n / 100 * 150) of positions p and q, drawn in that order.
void seqshuffl(std::span<std::int32_t> x, random_state& state);

// Mean and standard deviation of x(lo..hi) without x(c) (chain numbers
// from 1, x indexed from 0): the sum over m, and the root of the squared
// deviations over m - 1.
void avgsd(std::span<const float> x, std::int32_t c, std::int32_t m, std::int32_t lo, std::int32_t hi, float& mean,
           float& sd);

// Orders chains 1..n_total into `order` by decreasing value of the key
// (1 signi, 2 signi2, 3 pid, 4 score, 5 lengths), only the first n_sorted
// places: a selection in which a later chain replaces the best so far only
// when strictly better. Another key is message 235 and failure. The same
// order comes from an O(n log n) pass when the key has no NaN.
void sortlist(std::int32_t n_sorted, std::int32_t n_total, std::int32_t key, std::span<const float> signi,
              std::span<const float> signi2, std::span<const float> pid, std::span<const float> score,
              std::span<const std::int32_t> lengths, std::vector<std::int32_t>& order);

// The second half of the command (sequence_search_report.cpp): the header
// and the table in the log, "seqsearch.dat", and the related groups. The
// target's code is `target_code`.
void report_search(const search_results& r, std::string_view target_code, const search_settings& settings,
                   const sequence_db& db, sequence_db_window& window);
void add_related_groups(const search_results& r, alignment& aln, const io_data& io, const search_settings& settings,
                        const sequence_db& db, sequence_db_window& window, libraries& libs);

}  // namespace trv::sequence_search_module
