// The MALIGN command.
#include "alignment/sequence/malign_module.hpp"

#include "alignment/sequence/align_module.hpp"
#include "alignment/sequence/compare_bookkeeping.hpp"
#include "alignment/sequence/compare_routines.hpp"
#include "objects/memory_array.hpp"
#include "residues/rdlib_routines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace trv::malign_module {
namespace {

// Progressive alignment: malign checks the gap type, the alignment and the band settings, reads
// the residue-residue matrix W and compacts the alignment. Then, for each entry after the block in
// turn, it builds a table of block positions against that entry's residues, runs affine-gap
// dynamic programming on it, writes the entry's column from the path and spreads the block's
// columns to match. scored_type and block_type are shared by distseq and the table loop, so each
// table cell holds the same value distseq would give. Once every entry is added, rstaln rebuilds
// the alignment and the report is logged.
constexpr std::string_view routine = "malign";
// W is allocated as 21 x 21, so the gap type g must lie in 1..21 to index it.
constexpr std::int32_t matrix_types = 21;

// A residue type as the matrix scores it: g for a gap, beyond g or below 1.
std::int32_t scored_type(std::int32_t t, std::int32_t g) { return t < 1 || t > g ? g : t; }

// The type of entry m's residue at position i, g for a gap.
std::int32_t block_type(const alignment& aln, std::int32_t i, std::int32_t m, std::int32_t g)
{
  // A residue index of zero or less at position i counts as a gap.
  const std::int32_t r = aln.ialn(i, m);
  return r > 0 ? scored_type(aln.seq(m).irestyp(r), g) : g;
}

}  // namespace

float distseq(const alignment& aln, std::int32_t i, std::int32_t k, std::int32_t r, const Array<float, 2>& w,
              std::int32_t g)
{
  const std::int32_t t = scored_type(aln.seq(k).irestyp(r), g);
  float sum = 0.0f;
  for (std::int32_t m = 1; m < k; ++m) sum += w(t, block_type(aln, i, m, g));
  // This is the mean over the k - 1 block entries, for example with k = 3: (W(t, u1) + W(t, u2)) /
  // 2.
  return sum / static_cast<float>(k - 1);
}

void malign(alignment& aln, const settings& s, const libraries& libs)
{
  const std::int32_t g = libs.igaptyp;
  // This is checked before W is read, so every W(t, g) index stays inside 1..21.
  if (g < 1 || g > matrix_types) io_routines::wrtmsg_fail(932, routine, {.I = {g, matrix_types}});
  compare_routines::require_alignment(aln, routine);
  if (s.off_diagonal <= s.overhang) io_routines::wrtmsg_fail(316, routine, {.I = {s.off_diagonal, s.overhang}});
  Array<float, 2> w;
  memory_array::alloc2real(w, 1, matrix_types, 1, matrix_types, false, routine, "rr");
  float sign = -1.0f;
  rdlib_routines::rdrrwght(s.rr_file, w, matrix_types, sign, libs);

  // Empty positions are removed from the whole alignment before the loop; naln comes back updated.
  compare_routines::rm3empty(aln.ialn, aln.maxaln, aln.nseq, aln.naln);
  // The block is clamped to 1..nseq: 0 becomes 1, and 50 with 10 entries becomes 10, in which case
  // the loop below never runs.
  const std::int32_t block = std::max(1, std::min(s.align_block, aln.nseq));

  Array<std::int32_t, 2> idisp;
  std::vector<float> scores;
  std::array<float, matrix_types> column{};
  const compare_routines::lingp_settings kernel{.band_width = s.off_diagonal,
                                                .sign = sign,
                                                .overhang = s.overhang,
                                                .local = s.local,
                                                .matrix_offset = s.matrix_offset};
  for (std::int32_t k = block + 1; k <= aln.nseq; ++k) {
    std::int32_t l1 = aln.naln;
    // Only the block's k - 1 columns are compacted, which drops the positions where no block entry
    // has a residue; l1 becomes the block length.
    compare_routines::rm3empty(aln.ialn, aln.maxaln, k - 1, l1);
    aln.naln = l1;
    if (l1 == 0) io_routines::wrtmsg_fail(695, routine, {.S = {"block 1"}});
    const sequence& added = aln.seq(k);
    const std::int32_t nres = added.nres;
    if (nres == 0) {
      // The code may be null, and it is cut to 40 characters for the message.
      const std::string_view code = aln.alnseq(k).code ? std::string_view(aln.alnseq(k).code) : std::string_view();
      io_routines::wrtmsg_fail(695, routine, {.S = {code.substr(0, 40)}});
    }

    // rrdst(i, r): each block position's sums over the block by residue
    // type, in entry order, then divided; the same arithmetic as distseq.
    scores.assign(static_cast<std::size_t>(l1) * static_cast<std::size_t>(nres), 0.0f);
    // k starts at block + 1 ≥ 2, so the divisor is at least 1.
    const auto divisor = static_cast<float>(k - 1);
    for (std::int32_t i = 1; i <= l1; ++i) {
      // column[t - 1] sums W(t, u_m) over m in ascending order, as distseq does, so each position
      // costs (k - 1)·g additions rather than nres·(k - 1).
      column.fill(0.0f);
      for (std::int32_t m = 1; m < k; ++m) {
        const std::int32_t u = block_type(aln, i, m, g);
        for (std::int32_t t = 1; t <= g; ++t) column[static_cast<std::size_t>(t - 1)] += w(t, u);
      }
      // The table is column-major with i varying fastest: for l1 = 5, i = 2 and r = 3 the index is
      // 1 + 2·5 = 11.
      for (std::int32_t r = 1; r <= nres; ++r)
        scores[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(r - 1) * static_cast<std::size_t>(l1)] =
            column[static_cast<std::size_t>(scored_type(added.irestyp(r), g) - 1)] / divisor;
    }

    // A path is at most l1 + nres long, with every step a gap on one side; idisp is kept across
    // entries and grows only when it is too small.
    const std::int32_t rows = std::max(l1 + nres, aln.maxaln);
    if (!idisp.allocated() || idisp.ubound(1) < rows)
      memory_array::alloc2int(idisp, 1, rows, 1, 2, false, routine, "idisp");
    float score = 0.0f;
    std::int32_t length = 0;
    // Of the result, the code uses column 2 of idisp as entry k's residue index at each position
    // and column 1 to place the block's columns.
    compare_routines::align_lingp(scores, l1, l1, nres, s.gap_open, s.gap_extend, score, idisp, 1, 2, length, kernel);

    // maxaln grows before entry k's column is written, so every position up to length has a row.
    if (length > aln.maxaln) {
      aln.maxaln = length;
      alloc_routines::amaxalignment(aln);
    }
    // Positions beyond the path are zeroed, so no index is left over from before.
    for (std::int32_t p = 1; p <= aln.maxaln; ++p) aln.ialn(p, k) = p <= length ? idisp(p, 2) : 0;
    compare_routines::disperse(std::span<const std::int32_t>(&idisp(1, 1), static_cast<std::size_t>(length)),
                               aln.ialn, aln.maxaln, k - 1, l1);
    // naln takes whatever value l1 holds once disperse returns.
    aln.naln = l1;
  }

  // This runs only after every entry has been added; a failure inside the loop skips it.
  compare_routines::rstaln(aln, libs);

  std::string text = "Multiple dynamic programming alignment (MALIGN):";
  text += "\n  Residue-residue metric  : " + align_module::metric_name(s.rr_file);
  text += "\n  ALIGN_BLOCK             : " + align_module::int12(block);
  text += "\n  Gap introduction penalty: " + align_module::real12(s.gap_open);
  text += "\n  Gap extension penalty   : " + align_module::real12(s.gap_extend);
  text += "\n  Length of alignment     : " + align_module::int12(aln.naln);
  log_routines::logout(text);
}

}  // namespace trv::malign_module
