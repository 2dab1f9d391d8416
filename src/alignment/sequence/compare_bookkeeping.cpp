// Bookkeeping of alignment records (the share of compare_routines declared
// in alignment/sequence/compare_bookkeeping.hpp).
#include "alignment/sequence/compare_bookkeeping.hpp"

#include "objects/memory_array.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/residues_common.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/string_routines.hpp"

#include <algorithm>
#include <string>

namespace trv::compare_routines {

namespace {

// Cuts leading blanks here and trailing blanks through rtrim_blanks; a text that is empty or all
// blanks gives an empty view, so callers never see a stray blank.
std::string_view trim(std::string_view s)
{
  const std::size_t first = s.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : rtrim_blanks(s.substr(first));
}

// A text limited to `limit` characters, trimmed, in a field of `width`
// columns: right-justified behind blanks when shorter, its first `width`
// characters when longer.
std::string field(std::string_view text, std::size_t limit, std::size_t width)
{
  // For example, code "  1abc   " with limit 40 and width 9 trims to "1abc" and becomes five
  // blanks plus "1abc". A 12-character text in width 9 keeps its first 9 characters, so the log
  // columns stay aligned.
  const std::string_view t = trim(text.substr(0, std::min(limit, text.size())));
  if (t.size() >= width) return std::string(t.substr(0, width));
  return std::string(width - t.size(), ' ') + std::string(t);
}

bool is_gap_or_blank(char c) { return c == residues_common::gap1 || c == ' '; }

// Position p of entry e becomes a gap.
void clear_position(alignment& aln, std::int32_t p, std::int32_t e)
{
  // Both copies are written so that ialn and caln agree on the gap; clearing only one would leave
  // rstaln or ninvtyp rebuilding a stale residue.
  aln.ialn(p, e) = 0;
  aln.caln(p, e)[0] = residues_common::gap1;
}

// The reverse index is sized by positions, which hold residue numbers up
// to their count when the indices are consistent; a higher number raises
// the position capacity so that its element exists.
void hold_residue_number(alignment& aln, std::int32_t r)
{
  // The capacity is raised to exactly r, not doubled. For example, r = 120 with invaln sized 100
  // sets maxaln to 120 before amaxalignment resizes.
  if (r <= aln.invaln.extent(1)) return;
  aln.maxaln = r;
  alloc_routines::amaxalignment(aln);
}

}  // namespace

void require_alignment(const alignment& aln, std::string_view routine)
{
  if (aln.nseq < 1 || aln.naln < 1) io_routines::wrtmsg_fail(587, routine);
}

void check_subopt(std::int32_t n_subopt, float subopt_offset, std::string_view routine)
{
  // The test is exact equality with 0.0f, so any nonzero offset passes, negative ones included.
  if (n_subopt > 0 && subopt_offset == 0.0f) io_routines::wrtmsg_fail(308, routine, {.R = {subopt_offset}});
}

void defaln(bool full_range, std::string_view prottyp, alignment& aln, std::int32_t first_new,
            std::span<const std::string_view> atom_files)
{
  // A first_new of 0 or below starts at entry 1, so the whole alignment is filled in.
  for (std::int32_t e = std::max(first_new, 1); e <= aln.nseq; ++e) {
    sequence& seq = aln.seq(e);
    alnsequence& entry = aln.alnseq(e);
    cstring_assign_from_fixed_(seq.prottyp, prottyp);
    cstring_assign_from_fixed_(seq.name, "undefined");
    cstring_assign_from_fixed_(seq.source, "undefined");
    // The code is the default atom file (empty when code is null); the non-blank element of
    // atom_files below replaces it.
    cstring_assign_(entry.atom_file, entry.code ? entry.code : "");
    // Element e - 1 exists only while e <= size, so a short list leaves later entries with their
    // code.
    if (static_cast<std::size_t>(e) <= atom_files.size() && !rtrim_blanks(atom_files[e - 1]).empty()) {
      cstring_assign_from_fixed_(entry.atom_file, atom_files[e - 1]);
    }
    seq.resolution = -1.0f;
    seq.rfactor = -1.0f;
    if (full_range) {
      seq.rng_res[0] = "FIRST";
      seq.rng_chain[0] = "@";
      seq.rng_res[1] = "LAST";
      seq.rng_chain[1] = "";
    }
  }
}

void defseg(alignment& aln, std::int32_t last, std::int32_t first)
{
  const char brk = residues_common::brk1;
  // Trace for residue, residue, break, break, residue, break: chain 1 is 1..2. The second break
  // fails count >= iress1 (2 < 3) and starts nothing. Chain 2 is 3..3. The trailing chain 3 opens
  // at 4, ends at 3, and is dropped, so nseg is 2.
  for (std::int32_t e = std::max(first, 1); e <= last; ++e) {
    sequence& seq = aln.seq(e);
    seq.nseg = 1;
    alloc_routines::amaxsequence(seq);
    seq.segid(1) = seq.rng_chain[0].padded();
    seq.iress1(1) = 1;
    std::int32_t count = 0;
    for (std::int32_t p = 1; p <= aln.naln; ++p) {
      if (aln.ialn(p, e) > 0) {
        ++count;
      } else if (aln.caln(p, e)[0] == brk && count >= seq.iress1(seq.nseg)) {
        seq.iress2(seq.nseg) = count;
        ++seq.nseg;
        if (seq.nseg > seq.maxseg) {
          // Growth is at least to nseg and otherwise doubles, so many breaks cost few
          // reallocations.
          seq.maxseg = std::max(seq.nseg, 2 * seq.maxseg);
          alloc_routines::amaxsequence(seq);
        }
        seq.iress1(seq.nseg) = count + 1;
      }
    }
    seq.iress2(seq.nseg) = count;
    // A chain opened by the last break with no residue after it has end < start and is removed
    // here.
    if (seq.iress2(seq.nseg) < seq.iress1(seq.nseg)) --seq.nseg;
  }
}

void clean_breaks(alignment& aln, std::int32_t n)
{
  const char brk = residues_common::brk1, gap = residues_common::gap1;
  for (std::int32_t e = 1; e <= n; ++e)
    for (std::int32_t p = 1; p <= aln.naln; ++p)
      if (aln.caln(p, e)[0] == brk) aln.caln(p, e)[0] = gap;
}

void rmempty(alignment& aln, std::int32_t clear_limit, std::int32_t n)
{
  // k is the write position and never passes p, so the in-place forward copy never overwrites a
  // position still to be read; kept positions keep their order.
  std::int32_t k = 0;
  for (std::int32_t p = 1; p <= aln.naln; ++p) {
    bool keep = false;
    for (std::int32_t e = 1; e <= n && !keep; ++e) keep = !is_gap_or_blank(aln.caln(p, e)[0]);
    if (!keep) continue;
    ++k;
    if (k == p) continue;
    for (std::int32_t e = 1; e <= n; ++e) {
      aln.ialn(k, e) = aln.ialn(p, e);
      aln.caln(k, e) = aln.caln(p, e);
    }
  }
  aln.naln = k;
  for (std::int32_t e = 1; e <= n; ++e)
    for (std::int32_t p = k + 1; p <= clear_limit; ++p) clear_position(aln, p, e);
}

void rm2empty(alignment& aln, std::int32_t clear_limit, std::int32_t n)
{
  for (std::int32_t e = 1; e <= n; ++e) {
    std::int32_t j = 0;
    for (std::int32_t p = 1; p <= aln.naln; ++p) {
      // Only the gap character is dropped; a blank is copied like a residue.
      if (aln.caln(p, e)[0] == residues_common::gap1) continue;
      ++j;
      aln.ialn(j, e) = aln.ialn(p, e);
      aln.caln(j, e) = aln.caln(p, e);
    }
    for (std::int32_t p = j + 1; p <= clear_limit; ++p) clear_position(aln, p, e);
  }
}

void rm3empty(Array<std::int32_t, 2>& a, std::int32_t ld, std::int32_t n, std::int32_t& length,
              std::span<std::int32_t> map)
{
  const bool with_map = !map.empty();
  // The map is cleared only up to ld elements, and written only for positions 1..length.
  if (with_map) std::fill_n(map.begin(), std::min<std::size_t>(map.size(), static_cast<std::size_t>(ld)), 0);
  std::int32_t k = 0;
  for (std::int32_t p = 1; p <= length; ++p) {
    bool residue = false;
    for (std::int32_t e = 1; e <= n && !residue; ++e) residue = a(p, e) > 0;
    if (!residue) continue;
    ++k;
    // Copying is in place for the same reason as in rmempty: k <= p.
    for (std::int32_t e = 1; e <= n; ++e) a(k, e) = a(p, e);
    if (with_map) map[p - 1] = k;
  }
  length = k;
  for (std::int32_t e = 1; e <= n; ++e)
    for (std::int32_t p = k + 1; p <= ld; ++p) a(p, e) = 0;
}

void disperse(std::span<const std::int32_t> gap_column, Array<std::int32_t, 2>& a, std::int32_t ld,
              std::int32_t n, std::int32_t& length)
{
  const auto pairwise = static_cast<std::int32_t>(gap_column.size());
  std::int32_t l = length;
  // Trace: gap_column {5, 0, 7, 0}, block length 2. j = 2 shifts position 2 up and zeroes it
  // (length 3). j = 4 has nothing to shift and zeroes position 4 (length 4). The result is old 1,
  // gap, old 2, gap, and its length equals the pairwise length 4.
  for (std::int32_t j = 1; j <= pairwise; ++j) {
    if (gap_column[j - 1] != 0) continue;
    if (j <= ld) {
      for (std::int32_t e = 1; e <= n; ++e) {
        // Copying runs from the top down so that each value moves before its slot is overwritten;
        // the upper bound ld - 1 keeps p + 1 within ld.
        for (std::int32_t p = std::min(l, ld - 1); p >= j; --p) a(p + 1, e) = a(p, e);
        a(j, e) = 0;
      }
    }
    // l is counted even when j lies beyond ld, so the length check below still sees the full
    // pairwise length.
    ++l;
  }
  length = l;
  if (l != pairwise) io_routines::wrtmsg_fail(247, "disperse", {.I = {l, pairwise}});
}

char gap_code(const libraries& libs) { return atom_residue_routines::int2chr(libs.igaptyp, libs); }

void ninvtyp(alignment& aln, std::int32_t n, const libraries& libs)
{
  for (std::int32_t e = 1; e <= n; ++e) {
    std::int32_t nres = 0;
    for (std::int32_t p = 1; p <= aln.naln; ++p)
      if (aln.ialn(p, e) > 0) nres = aln.ialn(p, e);
    hold_residue_number(aln, nres);
    sequence& seq = aln.seq(e);
    seq.nres = nres;
    if (seq.nres > seq.maxres) alloc_routines::amaxsequence(seq);
    for (std::int32_t p = 1; p <= aln.naln; ++p) {
      const std::int32_t r = aln.ialn(p, e);
      // Indices above nres (an earlier position with a higher number than the last one) are
      // skipped, so invaln and irestyp are written only within 1..nres.
      if (r <= 0 || r > seq.nres) continue;
      aln.invaln(r, e) = p;
      seq.irestyp(r) = atom_residue_routines::ichr2int(aln.caln(p, e)[0], libs);
    }
  }
}

void ninvtyp2(const Array<std::int32_t, 2>& a, std::int32_t ld, Array<std::int32_t, 2>& reverse, std::int32_t npos,
              std::int32_t n)
{
  for (std::int32_t e = 1; e <= n; ++e) {
    // Clearing first means a residue no longer present leaves no old position behind.
    for (std::int32_t r = 1; r <= ld; ++r) reverse(r, e) = 0;
    for (std::int32_t p = 1; p <= npos; ++p)
      if (const std::int32_t r = a(p, e); r > 0) reverse(r, e) = p;
  }
}

void rstaln(alignment& aln, const libraries& libs)
{
  const char gap = gap_code(libs);
  for (std::int32_t e = 1; e <= aln.nseq; ++e) {
    for (std::int32_t p = 1; p <= aln.naln; ++p) {
      const std::int32_t r = aln.ialn(p, e);
      // A gap only rewrites caln; invaln keeps whatever it held for residues not seen.
      if (r < 1) {
        aln.caln(p, e)[0] = gap;
        continue;
      }
      hold_residue_number(aln, r);
      aln.invaln(r, e) = p;
      const sequence& seq = aln.seq(e);
      // A residue past the entry's residue capacity is written with type 0 instead of reading
      // outside irestyp.
      const int type = r <= seq.maxres ? seq.irestyp(r) : 0;
      aln.caln(p, e)[0] = atom_residue_routines::int2chr(type, libs);
    }
  }
}

std::int32_t find_aln_code(std::string_view code, const alignment& aln)
{
  // With duplicate codes, the lowest entry index wins.
  for (std::int32_t e = 1; e <= aln.nseq; ++e)
    if (cstring_equal_(aln.alnseq(e).code, code)) return e;
  return 0;
}

void allocate_aln_predss(alignment& aln)
{
  // Only iconf is tested; pred_ss is allocated alongside it, and both are sized to the current
  // capacities maxaln and maxseq.
  if (aln.iconf.allocated()) return;
  memory_array::alloc2int(aln.iconf, 1, aln.maxaln, 1, aln.maxseq, false, "allocate_aln_predss", "iconf");
  memory_array::alloc2chr<1>(aln.pred_ss, 1, aln.maxaln, 1, aln.maxseq, false, "allocate_aln_predss", "pred_ss");
}

void descaln(std::string_view file_name, const alignment& aln)
{
  log_routines::lognote("\nRead the alignment from file       : " + std::string(trim(file_name)));
  log_routines::lognote("\nTotal number of alignment positions: " + string_routines::i_str(aln.naln, 5) +
                        "\n\n  #  Code        #_Res #_Segm PDB_code    Name\n" + std::string(79, '-'));
  for (std::int32_t e = 1; e <= aln.nseq; ++e) {
    const alnsequence& entry = aln.alnseq(e);
    const sequence& seq = aln.seq(e);
    const std::string_view name = seq.name ? std::string_view(seq.name) : std::string_view();
    std::string line = string_routines::i_str(e, 3) + "  ";
    line += field(entry.code ? entry.code : "", 40, 9) + " ";
    line += string_routines::i_str(seq.nres, 7) + string_routines::i_str(seq.nseg, 7) + " ";
    line += field(entry.atom_file ? entry.atom_file : "", 600, 11) + " ";
    // The name is cut to 80 characters before trimming, so the line ends with at most 80
    // characters of it.
    line += trim(name.substr(0, std::min<std::size_t>(80, name.size())));
    log_routines::lognote(line);
  }
}

void rngchn(std::span<char> chain, std::span<char> residue, std::string_view text)
{
  const std::size_t colon = text.find(':');
  // A colon at position 0 (an empty residue text) fails like a missing colon. For "10:A", the
  // chain becomes "A" and the residue "10".
  if (colon == std::string_view::npos || colon < 1) io_routines::wrtmsg_fail(287, "rngchn", {.S = {text}});
  store_padded(chain, text.substr(colon + 1));
  store_padded(residue, text.substr(0, colon));
}

}  // namespace trv::compare_routines
