// The consensus alignment command.
#include "alignment/sequence/align_consensus_module.hpp"

#include "alignment/sequence/compare_alnseq.hpp"
#include "alignment/sequence/compare_bookkeeping.hpp"
#include "alignment/sequence/compare_routines.hpp"
#include "objects/memory_array.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>
#include <span>

namespace trv::align_consensus_module {
namespace {

// The name under which this file's messages and allocations are reported.
constexpr std::string_view routine = "align_consensus";

// Runs `op` on entries first..last of aln.ialn as entries 1..n of a work
// array of maxaln positions, and writes the work array back, also when
// `op` fails (the engine's block operations keep what they did).
template <class Op>
void on_block(alignment& aln, std::int32_t first, std::int32_t last, Op op)
{
  // When last < first, n is 0 or less. The work array still gets one column so the allocation has
  // a nonzero extent, and the copy loops do nothing.
  const std::int32_t n = last - first + 1;
  Array<std::int32_t, 2> b;
  memory_array::alloc2int(b, 1, aln.maxaln, 1, std::max(1, n), false, routine, "block");
  // Each column is copied over the whole capacity, not just naln, so positions past the current
  // length travel too.
  for (std::int32_t e = 1; e <= n; ++e)
    for (std::int32_t p = 1; p <= aln.maxaln; ++p) b(p, e) = aln.ialn(p, first + e - 1);
  const auto put_back = [&] {
    for (std::int32_t e = 1; e <= n; ++e)
      for (std::int32_t p = 1; p <= aln.maxaln; ++p) aln.ialn(p, first + e - 1) = b(p, e);
  };
  // The write-back happens on both paths, so aln.ialn reflects whatever op did to the work array
  // before it threw; the exception is then rethrown as it was.
  try {
    op(b, n);
  } catch (...) {
    put_back();
    throw;
  }
  put_back();
}

}  // namespace

Array<float, 2> count_runs(alignment& aln, const settings& s, const libraries& libs)
{
  // The driver takes a block 1 of 1..N entries only; refuse the rest here
  // instead of letting the driver's assertion end the process.
  if (s.align_block < 1 || s.align_block >= aln.nseq)
    io_routines::wrtmsg_fail(235, routine, {.I = {s.align_block, aln.nseq - s.align_block}});
  // capacity tracks rrdst's size. A run can raise aln.maxaln, and rrdst is then reallocated so
  // that the indices idisp returns stay in range.
  std::int32_t capacity = aln.maxaln;
  Array<std::int32_t, 2> idisp;
  // Column 1 receives the block 1 position and column 2 the block 2 position of each result
  // position; an index of 0 or less marks a gap and is not counted below.
  memory_array::alloc2int(idisp, 1, capacity, 1, 2, false, routine, "idisp");
  Array<float, 2> rrdst;
  memory_array::alloc2real(rrdst, 1, capacity, 1, capacity, false, routine, "rrdst");
  std::ranges::fill(rrdst.elements(), 0.0f);

  // runs counts the iterations of the grid, 2 x 4 x 4 = 32. Each cell therefore ends as a fraction
  // in 0..1; a pair matched in 8 runs gets 8 / 32 = 0.25.
  int runs = 0;
  for (const std::string_view rr_file : rrfile)
    for (const float g_o : gini)
      for (const float g_e : gext) {
        ++runs;
        // Every run is a global alignment in ALIGNMENT mode with no overhang and no suboptimal
        // alignments. Score files and weighting come from the caller's settings.
        const compare_routines::alnseq_settings run{.rr_file = rr_file,
                                                    .align_block = s.align_block,
                                                    .gap_open = g_o,
                                                    .gap_extend = g_e,
                                                    .off_diagonal = 99999,
                                                    .overhang = 0,
                                                    .local = false,
                                                    .matrix_offset = 0.0f,
                                                    .align_what = "ALIGNMENT",
                                                    .read_scores = s.read_scores,
                                                    .write_scores = s.write_scores,
                                                    .scores_in_file = s.scores_in_file,
                                                    .scores_out_file = s.scores_out_file,
                                                    .n_subopt = 0,
                                                    .subopt_offset = 0.0f,
                                                    .use_weights = s.use_weights,
                                                    .pseudocount = s.pseudocount,
                                                    .weights_type = s.weights_type,
                                                    .break_bonus = 0.0f};
        float score = 0.0f;
        compare_routines::alnseq(run, idisp, score, aln, libs);
        if (aln.maxaln > capacity) {
          capacity = aln.maxaln;
          memory_array::alloc2real(rrdst, 1, capacity, 1, capacity, true, routine, "rrdst");
        }
        // Only positions where both blocks have a residue add a vote.
        for (std::int32_t p = 1; p <= aln.naln; ++p)
          if (idisp(p, 1) > 0 && idisp(p, 2) > 0) rrdst(idisp(p, 1), idisp(p, 2)) += 1.0f;
      }
  for (float& x : rrdst.elements()) x /= static_cast<float>(runs);
  return rrdst;
}

void align_consensus(alignment& aln, const settings& s, const libraries& libs)
{
  compare_routines::require_alignment(aln, routine);
  // The vote runs first and leaves the blocks as the last run compacted them.
  const Array<float, 2> rrdst = count_runs(aln, s, libs);
  const std::int32_t nb = s.align_block;

  // rm3empty takes each block's length in and out through l1 and l2. Block 2 goes through on_block
  // so that it appears as entries 1..n of its own array.
  std::int32_t l1 = aln.naln;
  compare_routines::rm3empty(aln.ialn, aln.maxaln, nb, l1);
  std::int32_t l2 = aln.naln;
  on_block(aln, nb + 1, aln.nseq,
           [&](Array<std::int32_t, 2>& b, std::int32_t n) { compare_routines::rm3empty(b, aln.maxaln, n, l2); });

  Array<std::int32_t, 2> idisp;
  // Room for the longest result, both blocks side by side (l1 + l2), or the capacity when that is
  // larger.
  memory_array::alloc2int(idisp, 1, std::max(aln.maxaln, l1 + l2), 1, 2, false, routine, "idisp");
  float score = 0.0f;
  std::int32_t length = 0;
  // The final alignment scores each pair by its vote fraction in rrdst, so the path favours pairs
  // that many runs matched; the gap penalties are the caller's.
  compare_routines::align_lingp(rrdst.elements(), rrdst.extent(1), l1, l2, s.gap_open, s.gap_extend, score, idisp, 1,
                                2, length, compare_routines::lingp_settings{});
  aln.naln = length;
  // The alignment is grown before alnacc and the columns are written up to length.
  if (length > aln.maxaln) alloc_routines::amaxalignment(aln);

  // For example, a pair matched in 24 of 32 runs gets 0.75; a position where either block has a
  // gap gets 0.
  for (std::int32_t p = 1; p <= length; ++p)
    aln.alnacc(p) = idisp(p, 1) > 0 && idisp(p, 2) > 0 ? rrdst(idisp(p, 1), idisp(p, 2)) : 0.0f;

  // The span relies on each column of idisp being stored contiguously from row 1.
  const auto column = [&](std::int32_t c) {
    return std::span<const std::int32_t>(&idisp(1, c), static_cast<std::size_t>(length));
  };
  // Each block's residues are spread over the result positions from its own column of idisp. Block
  // 2 is again handled through on_block.
  compare_routines::disperse(column(1), aln.ialn, aln.maxaln, nb, l1);
  on_block(aln, nb + 1, aln.nseq, [&](Array<std::int32_t, 2>& b, std::int32_t n) {
    compare_routines::disperse(column(2), b, aln.maxaln, n, l2);
  });
  compare_routines::rstaln(aln, libs);
}

}  // namespace trv::align_consensus_module
