// The ALIGN2D command: aligns block 2 of an alignment (entries B + 1..N)
// with block 1 (entries 1..B, template structures) by dynamic programming
// whose gap costs come from the templates: the CA-CA distance a gap
// bridges, the secondary structure, burial and straightness of the
// main chain over it (align2d_routines), and optionally a weight per
// block-1 position read from a profile-weights file. A last entry coded
// "_fix_pos" marks position pairs whose score receives an offset.
//
// Order of work and the state each failure leaves (nothing is restored):
//  1. checks 587 and 308 (under "align2d"): the alignment untouched;
//  2. a last "_fix_pos" entry leaves the alignment for good (nseq falls
//     by one, also when a later step fails); a block outside 1..N - 1 is
//     warning 276 and becomes 1;
//  3. the profile-weights file (when the ninth 2-D penalty is above 0 and
//     it is asked for): its readers' messages, or 931 for a position
//     outside 1..maxaln;
//  4. the template structures of block 1 and their secondary structure,
//     accessibility (column 8 of the residue table) and bend, through the
//     template-data cache (their messages);
//  5. both blocks compacted in place, naln = max(L1, L2), `prof`
//     filled for block 1 (make_aln_prof); without GAP_FUNCTION the
//     command ends here, successfully and without a report;
//  6. the gap costs (calc_gapdst) and their file when asked for;
//  7. the driver (compare_routines::alnseq with the gap tables), then
//     `prof` widened to the result (-1.0 in all four columns where block
//     1 has a gap; 247 when it does not reach the new length); the report.
#pragma once

#include "objects/memory_alignment.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_libraries.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace trv::align2d_module {

struct settings {
  std::string_view align_what = "BLOCK";  // BLOCK ALIGNMENT LAST PROFILE
  std::string_view rr_file;               // residue-residue matrix
  std::int32_t off_diagonal = 100;        // band width
  std::int32_t overhang = 0;              // end-gap allowance
  std::int32_t max_gap = 0;               // longest gap of the position-dependent kernel
  bool local = false;
  float matrix_offset = 0.0f;
  std::int32_t align_block = 1;           // B, the template entries
  float gap_open = 0.0f, gap_extend = 0.0f;
  // By place: 1 helix, 2 strand, 3 burial, 4 straightness, 5 distance
  // weights; 6 distance offset; 7 distance exponent; 8 gap diagonal
  // penalty; 9 weight of the profile weights (above 0 enables their file).
  std::array<float, 9> gap_2d{};
  std::int32_t surface_type = 1;          // accessibility: 1 contact, 2 accessible surface
  std::int32_t strand_code = 1;           // secondary structure: strand partner test
  bool gap_function = true;               // false: stop after the profile
  std::array<float, 5> fix_offsets{};     // score offsets of "_fix_pos" levels 1..5
  bool read_scores = false, write_scores = false;
  std::string_view scores_in_file, scores_out_file;
  std::int32_t n_subopt = 0;
  float subopt_offset = 0.0f;
  bool read_profile = false;
  std::string_view profile_file;
  bool write_gap_costs = false;
  std::string_view gap_costs_file;
  bool use_weights = false;
  float pseudocount = 0.0f;
  std::string_view weights_type = "SIMILAR";
  float break_bonus = 0.0f;
};

// Runs ALIGN2D (see above); returns the driver's score (0 when the command
// stops before aligning).
float align2d(alignment& aln, const io_data& io, const settings& s, libraries& libs);

// Reads a profile-weights file into weights[k - 1] for its positions k:
// a data line with the count n, then n data lines each with a position and
// a weight (further text on a line is ignored); each pair is logged as
// "profile_wgt> " with the position in 5 and the weight in 10 columns (4
// decimals). Positions outside 1..weights.size() fail with 931 (weights
// read before stay); a missing line or token fails with the line readers'
// messages.
void read_profile_from_file(std::string_view file, std::span<float> weights);

// The "_fix_pos" levels as offsets: for every old position k = 1..map1.size()
// that both blocks keep (map1[k - 1], map2[k - 1] > 0), character k of
// `marks` picks fix_offsets by its place in " 123456789" (blank 1, "1" 2,
// ..., any other character 1; clamped to 1..5) into
// fixed(map1[k - 1], map2[k - 1]); every other cell is 0.
void fixed_positions(std::span<const std::int32_t> map1, std::span<const std::int32_t> map2,
                     std::string_view marks, const std::array<float, 5>& fix_offsets, Array<float, 2>& fixed);

}  // namespace trv::align2d_module
