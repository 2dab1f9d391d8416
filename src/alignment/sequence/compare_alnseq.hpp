// The sequence alignment driver of the alignment engine (part of
// compare_routines): alnseq aligns two blocks of entries of one alignment
// with each other and merges the result into the alignment; beside it the
// scoring routines it uses (position-based sequence weights, residue
// profiles) and the score-matrix file reader and writer.
//
// Block 1 is entries 1..ALIGN_BLOCK, block 2 the rest. Each block is
// compacted on its own (positions where it has no residue go), a
// position-position score matrix is filled from a 21 x 21 residue-residue
// matrix read from RR_FILE in the mode ALIGN_WHAT (or read from a score
// file), one of the two kernels aligns the blocks (align_lingp, or
// align_vargp when gap tables are given), and gap positions are inserted
// into both blocks so that the alignment holds the new multiple alignment.
//
// Residue types in scoring: a gap, and a residue whose type lies beyond
// the library's gap type, score as the gap type; weights and profiles
// count only types 1..20.
//
// The caller's alignment changes only when the call succeeds: everything
// is checked and computed on scratch copies of the blocks first, so a
// failure leaves the alignment as it was.
//
// Score-matrix file: a line with the number of rows and of columns
// ("%6d%6d"), then one line per row with its values ("%8.2f" each, and a
// blank before any value whose text fills its field or is wider, so that
// every file written reads back). Lines starting with "#" are skipped on
// reading; values are blank-separated tokens.
#pragma once

#include "objects/array.hpp"
#include "objects/memory_alignment.hpp"
#include "objects/memory_libraries.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace trv::compare_routines {

// Background frequencies of residue types 1..20 (the order of the
// residue-type library: A C D E F G H I K L M N P Q R S T V W Y).
inline constexpr std::array<float, 20> apriori_aa = {0.07933f, 0.01695f, 0.05722f, 0.06391f, 0.03945f,
                                                     0.07415f, 0.02224f, 0.05494f, 0.06089f, 0.08735f,
                                                     0.02146f, 0.04426f, 0.04655f, 0.03841f, 0.04869f,
                                                     0.06402f, 0.05877f, 0.07061f, 0.01453f, 0.03624f};

// The settings of one alnseq call.
struct alnseq_settings {
  std::string_view rr_file;           // residue-residue matrix ("#SIMILARITY" or "#DISTANCE")
  std::int32_t align_block = 1;       // entries of block 1; 1..nseq - 1, or 1 when nseq is 1
  float gap_open = 0.0f;              // gap introduction penalty
  float gap_extend = 0.0f;            // gap extension penalty
  float gap_diagonal = 0.0f;          // gap diagonal penalty (position-dependent kernel only)
  std::int32_t off_diagonal = 100;    // band width of the kernel
  std::int32_t overhang = 0;          // end-gap allowance
  bool local = false;                 // local instead of global alignment
  float matrix_offset = 0.0f;         // added to the scores in local mode
  std::string_view align_what = "BLOCK";  // BLOCK, ALIGNMENT, LAST or PROFILE
  bool read_scores = false;           // take the score matrix from scores_in_file
  bool write_scores = false;          // write the score matrix to scores_out_file
  std::string_view scores_in_file;
  std::string_view scores_out_file;
  std::int32_t n_subopt = 0;          // suboptimal alignments (the kernels' report)
  float subopt_offset = 0.0f;
  bool use_weights = false;           // weight the entries (BLOCK and PROFILE)
  float pseudocount = 0.0f;           // pseudocount weight of the profiles
  std::string_view weights_type = "SIMILAR";  // SIMILAR or DISTANCE: sign of a score file
  float break_bonus = 0.0f;           // break-break bonus of the kernel
  // Present: the position-dependent kernel runs with this gap matrix
  // (covering 0..L1 + 1 in both indices) and max_gap.
  const Array<float, 2>* gap_tables = nullptr;
  std::int32_t max_gap = 0;
  // Present: extra_scores(i, j) is added to the score of block-1 position
  // i against block-2 position j (BLOCK and PROFILE modes and score files).
  const Array<float, 2>* extra_scores = nullptr;
};

// Aligns block 1 with block 2 of `aln` and merges the result.
// `idisp` receives the pairwise result in columns 1 (block 1) and 2 (block
// 2), positions 1..pairwise length, 0 for a gap (allocated with the
// position capacity and two columns when unallocated; the kernel grows
// it); `score` the kernel's score.
// An empty block 2 (one entry) aligns block 1 with nothing: it is only
// compacted. Modes: BLOCK scores sum(w_a w_b rr) / (N1 N2) over all pairs of entries
// (chain breaks of entries 1 and 2 go to the kernel when ALIGN_BLOCK is
// 1); ALIGNMENT pairs entry k of block 1 with entry k of block 2 (blocks
// of equal size) and takes the mean; LAST scores entry ALIGN_BLOCK against
// entry nseq; PROFILE takes the squared cosine of the log-odds profiles of
// the two blocks. With use_weights, BLOCK and PROFILE weight each block's
// entries by seq_weight and log one "alnseq_sw___> Sequence weights" line
// per entry.
// After success the alignment holds the merged blocks, naln is the
// pairwise length (capacities grow when needed), and caln and invaln are
// rebuilt (rstaln). ALIGNMENT mode stops after the kernel: the alignment
// holds the compacted blocks (positions beyond each block's length
// cleared), naln the pairwise length, and caln stays as it was.
// Messages: 248 (warning) OFF_DIAGONAL not larger than OVERHANG; 655
// (note) the score matrix is read from a file. Failures, the alignment
// untouched: the readers' messages for RR_FILE, the score file and the
// option words (ALIGN_WHAT, WEIGHTS_TYPE); 223 a gap type beyond the
// 21-type matrix; 235 ALIGNMENT mode with blocks of different sizes; 491 a
// score file whose dimensions are not the compacted block lengths
// (checked before any value is read); the kernels' errors; 247 a block
// that does not fit the pairwise result.
void alnseq(const alnseq_settings& settings, Array<std::int32_t, 2>& idisp, float& score, alignment& aln,
            const libraries& libs);

// Position-based weights of entries first..last over positions 1..npos of
// the index array `a` (entry e's residue at p is a(p, e), its type
// seq(e).irestyp): at each position, every residue of type t (1..20) gains
// 1 / (K n_t), K being the number of types present and n_t the residues
// of type t; each entry's sum is divided by its number of such residues
// (1 when none) and the weights are normalised to sum 1 (by 1e-15 when
// the sum is smaller). weights[e - 1] receives entry e's weight.
void seq_weight(const Array<sequence, 1>& seq, const Array<std::int32_t, 2>& a, std::int32_t first,
                std::int32_t last, std::int32_t npos, std::span<float> weights);

// Residue profiles of entries first..last over positions 1..npos:
// profile(t, p) = counts(t) d + q_t (1 - d) for t = 1..20, counts(t) the
// weights of the entries with a residue of type t at p, d the data weight
// of `weights` below for the m such residues (0 at a position without
// any, whose profile is the background); with `log_odds`, ln(profile /
// q_t). Note the order of the indices: type first, so that the 20 values of
// a position are contiguous. profile is resized to (1..20, 1..max(1, npos)).
void seq_profile(const Array<sequence, 1>& seq, const Array<std::int32_t, 2>& a, std::int32_t first,
                 std::int32_t last, std::int32_t npos, std::span<const float> weights, float pseudocount,
                 Array<float, 2>& profile, bool log_odds);

// The mixing rule of the profiles: data weight 1 / (n / (p c) + 1) for
// pseudocount weight p > 1e-10 (else 0), prior weight 1 - data weight.
void weights(float pseudocount, std::int32_t classes, std::int32_t observations, float& data, float& prior);

// Reads a score-matrix file into matrix(1..rows, 1..columns). Dimensions
// that are negative or beyond the matrix's upper bounds fail with 223
// before any value is stored; rows and columns are set once they are
// known to fit. The line readers' messages fail for a missing line or a
// line without exactly `columns` values.
void read_weights_from_file(std::string_view file, std::int32_t& rows, std::int32_t& columns,
                            Array<float, 2>& matrix);

// Reads a score-matrix file that must hold exactly rows x columns values:
// other counts fail with 491 under `routine` (the file, the counts found,
// rows and columns) before any value is read; store(i, values) receives
// row i. The line readers' messages fail for a missing or short line.
void read_score_matrix(std::string_view file, std::int32_t rows, std::int32_t columns, std::string_view routine,
                       const std::function<void(std::int32_t, std::span<const float>)>& store);

// Reads a score-matrix file whose counts `check` accepts (it fails to
// refuse them) before any value is read; store(i, values) receives row i.
void read_score_matrix_checked(std::string_view file,
                               const std::function<void(std::int32_t, std::int32_t)>& check,
                               const std::function<void(std::int32_t, std::span<const float>)>& store);

// Writes matrix(1..rows, 1..columns) as a score-matrix file; the file
// layer's message fails when it cannot be written.
void write_weights_to_file(std::string_view file, std::int32_t rows, std::int32_t columns,
                           const Array<float, 2>& matrix);

// A real in the general form with d significant digits in w columns: the
// fixed form in w - 4 columns followed by 4 blanks when the rounded
// magnitude lies in 0.1..10^d (and for 0), the exponent form otherwise.
std::string general_real(float x, int w, int d);

}  // namespace trv::compare_routines
