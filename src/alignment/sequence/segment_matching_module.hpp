// The segment-matching command: alternative alignments of a set of
// segments of block 1 (entries 1..B) against block 2 (entries B+1..N-1).
// The last entry N marks the segments: every maximal run of columns where
// it has a residue is one segment. Each segment may grow or shrink at both
// ends within given ranges; for every such growth choice the command
// enumerates every placement of the segments on block 2 that keeps given
// minimal loop lengths between them and given shifts from their own
// columns, scores it from a residue-residue similarity matrix (the sum over
// the segments of the column-by-column mean over the block-1 x block-2
// pairs), and writes every placement scoring at least the cutoff as a PAP
// and a PIR alignment file. A histogram of the scores goes to a
// distribution file of 1000 lines, with progress lines and a report in
// the log.
//
// The histogram and its scale (1000 bins over smin..smax of the growth
// choice) are those of the last growth choice: they are cleared at the
// start of every choice, and the distribution file is written once at the
// end. The evaluated count runs over all choices.
//
// Output names: root, the file code (".P" for the PAP and ".A" for the PIR
// file when the code holds the word DEFAULT), the written number in at
// least four digits, "0000", then ".pap" or the PIR extension:
// "seg.P00120000.pap", "seg.A00120000.ali". From 10000 on the number is
// written in full followed by "_" ("seg.A12345_0000.ali").
//
// The input alignment is read only, except that its position capacity
// grows when an output alignment needs more columns.
#pragma once

#include "objects/array.hpp"
#include "objects/memory_alignment.hpp"
#include "objects/memory_libraries.hpp"
#include "runtime/fixed_text.hpp"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace trv::segment_matching_module {

struct settings {
  std::string_view rr_file;            // "#SIMILARITY" residue-residue matrix
  std::string_view distribution_file;  // score distribution (written)
  std::int32_t align_block = 1;        // B
  std::span<const int> loops;          // nseg + 1 minimal loop lengths
  std::span<const int> shifts;         // 2 nseg: lowest and highest shift of each segment
  std::span<const int> n_growth;       // 2 nseg: range of the change of each first column
  std::span<const int> c_growth;       // 2 nseg: range of the change of each last column
  float cutoff = 0.0f;                 // placements scoring at least this are written
  std::int32_t report_interval = 1;    // a progress line every this many placements
  std::string_view root;               // output names
  std::string_view file_code;
  std::string_view pir_extension;
};

// The name buffer of the output files, and what the counters and their
// separator take of it at most.
inline constexpr std::size_t name_length = 600;
inline constexpr std::size_t counters_length = 15;

// Placements. The arrays hold one element per segment (element s - 1 for
// segment s). With `first` set: ind(1) = max(iadd(1) + 1, istart(1)) and
// ind(s) = max(ind(s - 1) + iadd(s), istart(s)), and returns true.
// Otherwise: finds the last s with ind(s) < iend(s), adds 1 to it, resets
// the later segments by the same rule and returns false; returns true
// when there is no such s (no placement left). A placement with a start
// above its iend is not valid (see valid_placement) but drives the next
// call.
bool roll3_ind(std::span<std::int32_t> ind, std::span<const std::int32_t> iadd, std::span<const std::int32_t> iend,
               std::span<const std::int32_t> istart, bool first);
bool valid_placement(std::span<const std::int32_t> ind, std::span<const std::int32_t> iend);

// Growth choices over count = 2 nseg changes (N- and C-terminal of each
// segment in turn), the last changing fastest: advances idblk by the steps
// iddblk within id1blk..id2blk; returns true when none is left.
bool rollstep_ind(std::span<std::int32_t> idblk, std::span<const std::int32_t> id1blk,
                  std::span<const std::int32_t> id2blk, std::span<const std::int32_t> iddblk);

// The segments' scores for one growth choice: score(j, s) (rows 1..rows,
// column s) for j = 1..t - lenblk(s) + 1, and the sums over the segments
// of their lowest and highest filled scores (1e32 and -1e32 for a segment
// without rows).
struct score_table {
  std::int32_t rows = 0;
  std::vector<float> score;  // rows x nseg, column by column
  float smin = 0.0f, smax = 0.0f;
  float operator()(std::int32_t j, std::int32_t s) const
  {
    return score[static_cast<std::size_t>(j - 1) + static_cast<std::size_t>(s - 1) * static_cast<std::size_t>(rows)];
  }
};
score_table prepscore(const alignment& aln, std::int32_t t, std::span<const std::int32_t> i1blk,
                      std::span<const std::int32_t> lenblk, const Array<float, 2>& rrwght, std::int32_t block,
                      std::int32_t last_entry, const libraries& libs);

// The sum over the segments of score(ind(s), s).
float alnscore(const score_table& table, std::span<const std::int32_t> ind);

// Appends columns a..b of entries e1..e2 of aln.caln to caln2 (columns by
// entries 1..N - 1) after `length` columns; raises the alignment's
// position capacity (and caln2's) to length + b - a + 10 when they would
// be reached. Nothing for b < a.
void cpalnblk(alignment& aln, Array<FixedText<1>, 2>& caln2, std::int32_t a, std::int32_t b, std::int32_t e1,
              std::int32_t e2, std::int32_t& length);

// The output alignment of a placement in caln2 (entries 1..last_entry):
// block 1's and block 2's loops side by side, each segment's columns of
// the two blocks sharing output columns, then both tails. Returns its
// length.
std::int32_t alnblk(alignment& aln, Array<FixedText<1>, 2>& caln2, std::int32_t block, std::int32_t last_entry,
                    std::span<const std::int32_t> ind, std::span<const std::int32_t> i1blk,
                    std::span<const std::int32_t> lenblk);

// The command; `rrwght` is a work matrix over the libraries' residue types.
// Checks, each failing before any file is written: the matrix reader's
// messages; 362 not a similarity matrix; 363 loops not one more than the
// shift pairs; 364, 365 growth counts other than the shift count; 223 a
// shift count other than 2 nseg; 932 a gap type outside the matrix; 944
// an input outside the command's domain (block 1 outside 1..N - 1, a
// report interval below 1, a segment entry without residues, a negative
// loop, a growth range that empties a segment or moves it outside the
// alignment's columns); 223 "LEN(FNAME)" a root, file code and extension
// too long for the output names. A file that cannot be written ends the
// command with the file layer's error; the files written before stay.
void segment_matching(alignment& aln, Array<float, 2>& rrwght, const settings& s, const libraries& libs);

}  // namespace trv::segment_matching_module
