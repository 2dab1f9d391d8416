// Clustering a sequence database by identity. The chains are walked in
// order; the first chain not yet placed opens a group as its first member,
// and every later chain not yet placed joins it when its local alignment
// with that first chain reaches the identity cut-off. Each group's
// representative is its member with the smallest resolution in (0, 100),
// the earlier one on ties, else its first member. The groups file has one
// line per group, "REP : m1 m2 ..." (members in join order), the
// representatives file one code per line.
//
// Scores are integers: the residue-residue matrix, the offset and both gap
// scores are rounded, halves away from zero; a gap of length L scores
// go + L ge. Residue types outside 1..21 score as their standard parent
// when it is one of the twenty, else as the gap type 21.
//
// Nearly all the time of the command goes into the local alignment with
// its trace table. A pair is therefore screened first by two upper bounds
// on the identical pairs that any alignment of the two chains can hold
// (the residue types they share, then their longest common subsequence,
// bit-parallel over the first chain); a pair whose bound cannot reach the
// cut-off is not aligned, and the groups are the same as with every pair
// aligned (see identity_bound).
#pragma once

#include "objects/array.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_sequence_db.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace trv::seqfilter_module {

// Number of residue types the score matrix covers.
inline constexpr int seqfilter_types = 21;

// The local alignment of residue types a (1..m, the group's first chain)
// and b (1..n, the candidate) over the 21 x 21 matrix w (w[(x - 1) + 21 (y -
// 1)] for types x of a and y of b), offset o, gap opening go and extension
// ge. Returns the best score (0 when no cell scores above 0); with
// `pairs` and a positive score, the aligned position pairs go into rows
// 1..npairs of `ialn` ((p, q), (p, 0) or (0, q), in path order). Ties: the
// diagonal before a gap, the gap along b before the one along a, opening
// before extending; the first cell reached (b positions outer, a positions
// inner) with the best score is the end. `trace` is the caller's work
// array, grown on demand (215 and an error when it cannot be).
std::int32_t align_lingp_sw(std::span<const std::int32_t> a, std::span<const std::int32_t> b,
                            std::span<const std::int32_t> w, std::int32_t o, std::int32_t go, std::int32_t ge,
                            bool pairs, Array<std::int32_t, 2>& ialn, std::int32_t& npairs,
                            Array<std::int32_t, 1>& trace);

// The same alignment by the plain column loop, with branches: the
// reference that align_lingp_sw is checked against, and the kernel of the
// plain path of the command.
std::int32_t align_lingp_sw_plain(std::span<const std::int32_t> a, std::span<const std::int32_t> b,
                                  std::span<const std::int32_t> w, std::int32_t o, std::int32_t go, std::int32_t ge,
                                  bool pairs, Array<std::int32_t, 2>& ialn, std::int32_t& npairs,
                                  Array<std::int32_t, 1>& trace);

// Identical aligned pairs and aligned pairs of rows 1..npairs, and the
// identity 100 x identical / the shorter chain's full length (at least 1).
void get_id_eqv(const Array<std::int32_t, 2>& ialn, std::int32_t npairs, std::span<const std::int32_t> a,
                std::span<const std::int32_t> b, std::int32_t& identical, std::int32_t& aligned, float& identity);

// Upper bounds on the number of identical pairs (same type at both
// positions) in any alignment of a fixed first chain a with a candidate b.
// The aligned pairs of an alignment rise strictly in both chains, so its
// identical pairs are a common subsequence of a and b: their count is at
// most the longest common subsequence, which is at most the sum over the
// types of the smaller of the two counts of that type. Types are 1..21.
class identity_bound {
public:
  using type_counts = std::array<std::int32_t, seqfilter_types + 1>;
  // Takes a's types; `w`, `o` as for align_lingp_sw.
  void set_first(std::span<const std::int32_t> a, std::span<const std::int32_t> w, std::int32_t o);
  // The residues of each type in `b` (index 0 unused).
  static void count_types(std::span<const std::int32_t> b, type_counts& counts);
  // Sum over the types of min(count in a, count in b).
  std::int32_t shared_types(const type_counts& b_counts) const;
  // True when some residue of a and some residue of b (given by its type
  // counts) score above 0 together: their cell then scores above 0, so the
  // local alignment of the two has a positive score.
  bool surely_positive(const type_counts& b_counts) const;
  // The length of the longest common subsequence of a and b
  // (bit-parallel, one pass over b with ceil(|a| / 64) words a residue).
  std::int32_t common_subsequence(std::span<const std::int32_t> b);

private:
  std::int32_t m_ = 0, words_ = 0;
  type_counts counts_{};
  std::uint32_t positive_partners_ = 0;  // bit y: o + W(x, y) > 0 for some type x of a
  std::vector<std::uint64_t> match_;     // per type, the bits of a's positions holding it
  std::vector<std::uint64_t> v_;
};

// The command. `gap_open` and `gap_extend` (GAP_PENALTIES_1D), the offset
// and the matrix values are rounded. A chain is not aligned with the
// group's first chain when their lengths differ by at least
// `length_difference_cutoff` residues and by at least that many percent of
// the shorter one. Chains are fetched through `window1` (the group's first
// chain) and `window2` (the candidates), `window_size` at a time. Warning
// 368 for the first 20 pairs without a positive score; a progress line
// before group 1, 101, 201, ... Failures: the matrix reader's, a fetch
// (then no file is created), the file layer's, 215. A database without
// chains gives two empty files. `screen_pairs` false aligns every pair
// that passes the length filter with align_lingp_sw_plain (the plain path
// the screened one is checked and timed against); the files and messages
// are the same.
void seqfilter(float gap_open, float gap_extend, float matrix_offset, std::string_view rr_file,
               std::int32_t identity_cutoff, std::int32_t length_difference_cutoff, const sequence_db& db,
               std::string_view groups_file, std::string_view representatives_file, sequence_db_window& window1,
               sequence_db_window& window2, std::int32_t window_size, const libraries& libs,
               bool screen_pairs = true);

}  // namespace trv::seqfilter_module
