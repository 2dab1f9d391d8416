// The ALIGN2D command, its profile-weights reader and the "_fix_pos"
// offsets.
#include "alignment/sequence/align2d_module.hpp"

#include "alignment/sequence/align2d_routines.hpp"
#include "alignment/sequence/align_module.hpp"
#include "alignment/sequence/compare_alnseq.hpp"
#include "alignment/sequence/compare_bookkeeping.hpp"
#include "alignment/sequence/compare_vargp.hpp"
#include "features/getdata_routines.hpp"
#include "objects/memory_array.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/string_routines.hpp"
#include "runtime/token_routines.hpp"
#include "runtime/trv_file.hpp"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace trv::align2d_module {
namespace {

// Tag passed with every message and allocation of this command.
constexpr std::string_view routine = "align2d";
using Line = std::unique_ptr<GString, decltype([](GString* s) { g_string_free(s, TRUE); })>;

using align_module::int12;
using align_module::logical12;
using align_module::real12;

// Entries first..last of aln.ialn compacted in place (rm3empty on a copy
// of the block's columns); `length` starts as naln and becomes the block
// length; map[p - 1] is the new place of old position p (0: removed).
void compact_block(alignment& aln, std::int32_t first, std::int32_t last, std::int32_t& length,
                   std::span<std::int32_t> map)
{
  // ld is maxaln, so the copy covers every position slot, not only the first naln.
  const std::int32_t n = last - first + 1, ld = aln.maxaln;
  Array<std::int32_t, 2> block;
  // At least one column is allocated, so an empty entry range still gets a valid array.
  memory_array::alloc2int(block, 1, ld, 1, std::max(n, 1), false, routine, "block");
  for (std::int32_t e = 1; e <= n; ++e)
    for (std::int32_t p = 1; p <= ld; ++p) block(p, e) = aln.ialn(p, first + e - 1);
  // rm3empty starts from naln and shortens length to the compacted block length.
  length = aln.naln;
  compare_routines::rm3empty(block, ld, n, length, map);
  // All ld slots are written back, so the entries hold exactly what rm3empty produced.
  for (std::int32_t e = 1; e <= n; ++e)
    for (std::int32_t p = 1; p <= ld; ++p) aln.ialn(p, first + e - 1) = block(p, e);
}

// The gap-cost file: one line per pair i, j = 0..l1 + 1, j fastest.
void write_gap_costs(std::string_view file, const Array<float, 2>& m, std::int32_t l1, float profile_weight)
{
  OpenFile fh(file, "w");
  const std::string tail = "--> " + compare_routines::general_real(profile_weight, 12, 4);
  std::string line;
  // The file has (l1 + 2) squared lines. For l1 of 3, i and j each run over 0..4, giving 25 lines.
  for (std::int32_t i = 0; i <= l1 + 1; ++i) {
    for (std::int32_t j = 0; j <= l1 + 1; ++j) {
      line = "GAPDST(I,J)2 : " + string_routines::i_str(i, 5) + string_routines::i_str(j, 5) +
             compare_routines::general_real(m(i, j), 12, 4) + tail;
      // Trailing blanks are removed. The line always starts with its label, so it is never erased
      // entirely.
      line.erase(line.find_last_not_of(' ') + 1);
      io_routines::writelinef(fh, line);
    }
  }
  fh.close();
}

// True for the code "_fix_pos" (compared as a 40-character text).
bool is_fix_pos(const char* code)
{
  // A null code gives empty text and so false. Only the first 40 characters count, and trailing
  // blanks are dropped, so "_fix_pos   " matches.
  std::string_view text = code ? std::string_view(code).substr(0, 40) : std::string_view();
  text = text.substr(0, text.find_last_not_of(' ') + 1);
  return text == "_fix_pos";
}

void report(const settings& s, std::int32_t block, std::int32_t length, float score)
{
  std::string text = "Pairwise dynamic programming alignment (ALIGN2D):";
  text += "\n  Residue-residue metric   : " + align_module::metric_name(s.rr_file);
  text += "\n  Diagonal                 : " + int12(s.off_diagonal);
  text += "\n  Overhang                 : " + int12(s.overhang);
  text += "\n  Maximal gap length       : " + int12(s.max_gap);
  text += "\n  Local alignment          : " + logical12(s.local);
  text += "\n  MATRIX_OFFSET (local aln): " + real12(s.matrix_offset);
  text += "\n  FIX_OFFSETS              : ";
  // Each of the five offsets is printed 8 wide with 1 decimal.
  for (const float v : s.fix_offsets) text += string_routines::r_str(v, 8, 1);
  text += "\n  N_SUBOPT                 : " + int12(s.n_subopt);
  text += "\n  SUBOPT_OFFSET            : " + real12(s.subopt_offset);
  text += "\n  Alignment block          : " + int12(block);
  text += "\n  Gap introduction penalty : " + real12(s.gap_open);
  text += "\n  Gap extension penalty    : " + real12(s.gap_extend);
  text += "\n  Gap diagonal penalty     : " + real12(s.gap_2d[7]);
  text += "\n  Structure gap penalties  : ";
  // Place 7 is left out here because it is printed above as the diagonal penalty.
  for (const int place : {0, 1, 2, 3, 4, 5, 6, 8}) text += string_routines::r_str(s.gap_2d[place], 8, 3);
  text += "\n  Break-break bonus        : " + real12(s.break_bonus);
  text += "\n  Length of alignment      : " + int12(length);
  text += "\n  Score                    : " + real12(score);
  log_routines::logout(text);
}

}  // namespace

void read_profile_from_file(std::string_view file, std::span<float> weights)
{
  OpenFile fh(file, "r");
  const Line line(g_string_new(nullptr));
  int count = 0, pos = 0;
  io_routines::dstr_readdataline(fh, line.get());
  // The first data line gives the count. A count of 0 or below reads nothing more and leaves
  // weights untouched.
  token_routines::dstr_tokens_int(line.get(), std::span<int>(&count, 1), pos);
  const auto capacity = static_cast<std::int32_t>(weights.size());
  for (int n = 1; n <= count; ++n) {
    io_routines::dstr_readdataline(fh, line.get());
    // Token position restarts on each line, since every line holds its own position and weight.
    pos = 0;
    int k = 0;
    float w = 0.0f;
    token_routines::dstr_tokens_int(line.get(), std::span<int>(&k, 1), pos);
    token_routines::dstr_tokens_float(line.get(), std::span<float>(&w, 1), pos);
    // The position is checked against the span before it is used as an index.
    if (k < 1 || k > capacity) io_routines::wrtmsg_fail(931, routine, {.I = {k, capacity}, .S = {file}});
    weights[static_cast<std::size_t>(k - 1)] = w;
    log_routines::logout("profile_wgt> " + string_routines::i_str(k, 5) + " " + string_routines::r_str(w, 10, 4));
  }
  fh.close();
}

void fixed_positions(std::span<const std::int32_t> map1, std::span<const std::int32_t> map2,
                     std::string_view marks, const std::array<float, 5>& fix_offsets, Array<float, 2>& fixed)
{
  // A character's place in this text picks its level. For example, '3' is found at 3, giving place
  // 4 and fix_offsets[3]; '9' gives 10, which is clamped to 5.
  static constexpr std::string_view levels = " 123456789";
  // Every cell is cleared, so only pairs kept by both blocks carry an offset.
  std::ranges::fill(fixed.elements(), 0.0f);
  // Only positions present in both maps and in marks are read.
  const std::size_t n = std::min({map1.size(), map2.size(), marks.size()});
  for (std::size_t k = 0; k < n; ++k) {
    if (map1[k] <= 0 || map2[k] <= 0) continue;
    const auto found = levels.find(marks[k]);
    const int place = found == std::string_view::npos ? 1 : std::min(static_cast<int>(found) + 1, 5);
    fixed(map1[k], map2[k]) = fix_offsets[static_cast<std::size_t>(place - 1)];
  }
}

float align2d(alignment& aln, const io_data& io, const settings& s, libraries& libs)
{
  // These checks come before any change, so a failure leaves the alignment as it was.
  compare_routines::require_alignment(aln, routine);
  compare_routines::check_subopt(s.n_subopt, s.subopt_offset, routine);

  const std::int32_t capacity = aln.maxaln;
  std::vector<float> profile_weights(static_cast<std::size_t>(capacity), 0.0f);

  // A last "_fix_pos" entry leaves the alignment; its characters stay
  // readable in its old slot until the blocks are compacted.
  const std::int32_t fix_entry = aln.nseq;
  // fix_entry is taken before nseq drops, so its characters stay reachable in their old slot.
  const bool fix = is_fix_pos(aln.alnseq(fix_entry).code);
  std::string marks;
  if (fix) {
    --aln.nseq;
    // The first character of each column is collected for positions 1..naln, before compaction
    // moves anything.
    for (std::int32_t p = 1; p <= aln.naln; ++p) marks += aln.caln(p, fix_entry)[0];
    // Checked again because the alignment now has one fewer entry.
    compare_routines::require_alignment(aln, routine);
  }
  std::int32_t block = s.align_block;
  // Block 2 must keep at least one entry. With nseq of 3, only blocks 1 and 2 are accepted.
  if (block < 1 || block >= aln.nseq) {
    block = 1;
    io_routines::wrtmsg(276, routine);
  }

  // Otherwise every profile weight stays 0.
  if (s.gap_2d[8] > 0.0f && s.read_profile) read_profile_from_file(s.profile_file, profile_weights);

  // The structures of block 1 are read first. The next three calls add secondary structure,
  // accessibility (column 8) and bend for the same block.
  getdata_routines::read_template_structures(aln, block, io, libs);
  getdata_routines::mkass(block, aln, libs, s.strand_code);
  getdata_routines::mkapsa(block, aln, 8, s.surface_type, libs);
  getdata_routines::mkamcc(block, aln);

  // Both blocks compacted in place; the maps place the "_fix_pos" marks.
  const auto n_old = static_cast<std::size_t>(aln.naln);
  // The maps have maxaln slots. Only the first n_old entries are used to place the marks.
  std::vector<std::int32_t> map1(static_cast<std::size_t>(capacity)), map2(static_cast<std::size_t>(capacity));
  std::int32_t l1 = 0, l2 = 0;
  // Each block is compacted on its own, so l1 and l2 can differ.
  compact_block(aln, 1, block, l1, map1);
  compact_block(aln, block + 1, aln.nseq, l2, map2);
  Array<float, 2> fixed;
  if (fix) {
    // Allocated only with "_fix_pos"; otherwise the driver gets no extra scores.
    memory_array::alloc2real(fixed, 1, capacity, 1, capacity, false, routine, "fixed");
    fixed_positions(std::span(map1).first(n_old), std::span(map2).first(n_old), marks, s.fix_offsets, fixed);
  }
  // The working length becomes the longer of the two compacted blocks.
  aln.naln = std::max(l1, l2);
  align2d_routines::make_aln_prof(aln, l1, block);
  // Without GAP_FUNCTION the command stops after the profile, with no gap costs, no alignment and
  // no report.
  if (!s.gap_function) return 0.0f;

  Array<float, 2> gap_costs;
  // gap_2d places map to fields: 0 helix, 1 strand, 2 burial, 3 bend, 4 distance, 5 offset, 6
  // exponent, 8 profile weight. Place 7 goes to the driver as the diagonal penalty.
  const align2d_routines::gap_function f{.c_burial = s.gap_2d[2],
                                         .c_strand = s.gap_2d[1],
                                         .c_dist = s.gap_2d[4],
                                         .c_helix = s.gap_2d[0],
                                         .c_bend = s.gap_2d[3],
                                         .c_extra = s.gap_2d[8],
                                         .d_off = s.gap_2d[5],
                                         .d_pow = s.gap_2d[6]};
  align2d_routines::calc_gapdst(f, l1, block, gap_costs, aln, profile_weights);
  // The ninth penalty is repeated at the end of each line of the file.
  if (s.write_gap_costs) write_gap_costs(s.gap_costs_file, gap_costs, l1, s.gap_2d[8]);

  // gap_tables and extra_scores point at locals of this function; they are used only inside the
  // alnseq call below.
  const compare_routines::alnseq_settings engine{.rr_file = s.rr_file,
                                                 .align_block = block,
                                                 .gap_open = s.gap_open,
                                                 .gap_extend = s.gap_extend,
                                                 .gap_diagonal = s.gap_2d[7],
                                                 .off_diagonal = s.off_diagonal,
                                                 .overhang = s.overhang,
                                                 .local = s.local,
                                                 .matrix_offset = s.matrix_offset,
                                                 .align_what = s.align_what,
                                                 .read_scores = s.read_scores,
                                                 .write_scores = s.write_scores,
                                                 .scores_in_file = s.scores_in_file,
                                                 .scores_out_file = s.scores_out_file,
                                                 .n_subopt = s.n_subopt,
                                                 .subopt_offset = s.subopt_offset,
                                                 .use_weights = s.use_weights,
                                                 .pseudocount = s.pseudocount,
                                                 .weights_type = s.weights_type,
                                                 .break_bonus = s.break_bonus,
                                                 .gap_tables = &gap_costs,
                                                 .max_gap = s.max_gap,
                                                 .extra_scores = fix ? &fixed : nullptr};
  Array<std::int32_t, 2> idisp;
  // Rows are sized for the longest possible result, l1 + l2, or maxaln if that is larger. Column 1
  // is read below for block 1.
  memory_array::alloc2int(idisp, 1, std::max(capacity, l1 + l2), 1, 2, false, routine, "idisp");
  float score = 0.0f;
  compare_routines::alnseq(engine, idisp, score, aln, libs);

  // The profile follows block 1 into the result.
  const std::int32_t length = aln.naln;
  std::int32_t spread = l1;
  // Column 1 of idisp is contiguous in column-major order, so its first length entries widen prof
  // from l1 positions to the result.
  compare_routines::disperse2(std::span<const std::int32_t>(&idisp(1, 1), static_cast<std::size_t>(length)), aln.prof,
                              spread);
  // The report is written only after a full alignment.
  report(s, block, length, score);
  return score;
}

}  // namespace trv::align2d_module
