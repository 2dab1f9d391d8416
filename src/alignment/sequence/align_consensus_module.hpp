// The consensus alignment command: realigns block 2 of an alignment
// (entries B + 1..N) with block 1 (entries 1..B) by a vote among 32
// pairwise alignments of the two blocks (two residue-residue matrices, a
// grid of four gap introduction and four gap extension penalties), then
// aligns the blocks once more on the fractions of runs that matched each
// pair of positions, with the caller's gap penalties. Every position of
// the result carries its fraction in alnacc (0.0 where a block has a gap).
//
// The runs are the sequence alignment driver in ALIGNMENT mode (entry k
// of block 1 against entry B + k; the blocks must be of equal size), so
// each compacts the blocks in place. A failure is not rolled back: the
// alignment keeps whatever the failing step left (compacted blocks after
// a run or the final alignment, the inserted gap positions after a block
// that does not fit the result).
#pragma once

#include "objects/array.hpp"
#include "objects/memory_alignment.hpp"
#include "objects/memory_libraries.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace trv::align_consensus_module {

// The two matrix files of the runs, in run order, and the gap grid
// (extension changing fastest, matrix file slowest).
inline constexpr std::array<std::string_view, 2> rrfile = {"$(LIB)/as1.sim.mat", "$(LIB)/gonnet.sim.mat"};
inline constexpr std::array<float, 4> gini = {-600.0f, -400.0f, -200.0f, 0.0f};
inline constexpr std::array<float, 4> gext = {-600.0f, -400.0f, -200.0f, -50.0f};
inline constexpr int nruns = static_cast<int>(rrfile.size() * gini.size() * gext.size());

struct settings {
  std::int32_t align_block = 1;       // B
  float gap_open = 0.0f;              // final alignment only
  float gap_extend = 0.0f;
  bool read_scores = false;           // every run reads scores_in_file
  bool write_scores = false;          // every run writes scores_out_file
  std::string_view scores_in_file;
  std::string_view scores_out_file;
  bool use_weights = false;           // no effect in the runs' mode
  float pseudocount = 0.0f;           // no effect in the runs' mode
  std::string_view weights_type = "SIMILAR";
};

// The vote: runs the 32 alignments and returns rrdst(i, j), the fraction
// of the runs that matched position i of block 1 with position j of block
// 2 (positions of the compacted blocks: residue numbers for a block of one
// entry), over 1..C x 1..C, C the position capacity after the runs. The
// alignment is left as the last run left it. Failures: 235 (B outside
// 1..N - 1, or, from the first run, blocks of different sizes; nothing
// counted), the runs' messages.
Array<float, 2> count_runs(alignment& aln, const settings& s, const libraries& libs);

// The consensus command: require_alignment (587 under "align_consensus",
// nothing changed), the vote, then the final alignment on the fractions.
// Failures beyond the vote's: the final kernel's messages and 247 a block
// that does not fit the final result.
void align_consensus(alignment& aln, const settings& s, const libraries& libs);

}  // namespace trv::align_consensus_module
