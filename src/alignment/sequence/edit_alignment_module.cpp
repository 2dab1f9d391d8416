// Editing an alignment: trimming entries against base entries.
#include "alignment/sequence/edit_alignment_module.hpp"

#include "alignment/sequence/compare_bookkeeping.hpp"
#include "alignment/sequence/read_alignment_atoms.hpp"
#include "features/getdata_routines.hpp"
#include "residues/residues_common.hpp"
#include "residues/resnum_text.hpp"
#include "runtime/assert_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/file_search.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/string_routines.hpp"

#include <tarvesse/log.h>

#include <glib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace trv::edit_alignment_module {

namespace {

// The new residue range of an edited entry with a structure.
struct header_range {
  // Entry number (1-based) whose header is rewritten; res and chain hold the first [0] and last
  // [1] kept residue.
  std::int32_t entry = 0;
  FixedText<14> res[2];
  FixedText<20> chain[2];
};

// Entries named by the codes, in order, each once; codes naming no entry
// are skipped.
std::vector<std::int32_t> find_entries(std::span<const std::string_view> codes, const alignment& aln)
{
  std::vector<std::int32_t> list;
  for (const std::string_view code : codes) {
    const std::int32_t e = compare_routines::find_aln_code(rtrim_blanks(code), aln);
    // Only positive results from find_aln_code are taken as found entries, and a linear search
    // drops repeats, so the list keeps first-mention order.
    if (e > 0 && std::ranges::find(list, e) == list.end()) list.push_back(e);
  }
  return list;
}

std::vector<std::int32_t> all_entries(const alignment& aln)
{
  // A negative nseq gives an empty list; otherwise the list is 1..nseq.
  std::vector<std::int32_t> list(static_cast<std::size_t>(std::max(aln.nseq, 0)));
  for (std::size_t k = 0; k < list.size(); ++k) list[k] = static_cast<std::int32_t>(k) + 1;
  return list;
}

bool first_code_is(std::span<const std::string_view> codes, std::string_view word)
{
  // Only the first code is tested for the keyword; any later codes are ignored in that case.
  return !codes.empty() && string_routines::strgin(codes.front(), word);
}

std::vector<std::int32_t> edited_list(std::span<const std::string_view> codes, const alignment& aln)
{
  if (first_code_is(codes, "all")) return all_entries(aln);
  // "last" selects only entry nseq, or nothing when the alignment has no entries.
  if (first_code_is(codes, "last")) return aln.nseq >= 1 ? std::vector<std::int32_t>{aln.nseq} : std::vector<std::int32_t>{};
  // At most nseq codes are looked up: with nseq 3 and five codes, only the first three are used.
  return find_entries(codes.first(std::min(codes.size(), static_cast<std::size_t>(std::max(aln.nseq, 0)))), aln);
}

std::vector<std::int32_t> base_list(std::span<const std::string_view> codes, std::span<const std::int32_t> edited,
                                    const alignment& aln)
{
  // "all" here includes the edited entries themselves, while "rest" below takes every entry not in
  // the edited list.
  if (first_code_is(codes, "all")) return all_entries(aln);
  if (first_code_is(codes, "rest")) {
    std::vector<std::int32_t> rest;
    for (std::int32_t e = 1; e <= aln.nseq; ++e)
      if (std::ranges::find(edited, e) == edited.end()) rest.push_back(e);
    return rest;
  }
  return find_entries(codes, aln);
}

// Scanning positions from `from` towards `to` (step +1 or -1), the first
// position by which `min_base` distinct base entries have held a residue;
// `from` when that never happens.
std::int32_t stretch_edge(const alignment& aln, std::int32_t from, std::int32_t to, std::int32_t step,
                          std::span<const std::int32_t> base, std::int32_t min_base)
{
  // Indexed by entry number, so slot 0 is unused; count tracks distinct base entries, not
  // residues.
  std::vector<bool> seen(static_cast<std::size_t>(aln.nseq) + 1, false);
  std::int32_t count = 0;
  for (std::int32_t p = from; step > 0 ? p <= to : p >= to; p += step) {
    for (const std::int32_t b : base) {
      if (aln.ialn(p, b) > 0 && !seen[static_cast<std::size_t>(b)]) {
        seen[static_cast<std::size_t>(b)] = true;
        ++count;
      }
    }
    // With min_base 0 this holds at the first position. Example: base {2,3}, min_base 2, entry 2
    // first has a residue at 4 and entry 3 at 6, so the forward edge is 6.
    if (count >= min_base) return p;
  }
  // Returning from means the edge stays at the range limit, so nothing is trimmed at that end.
  return from;
}

std::int32_t count_residues(const alignment& aln, std::int32_t e, std::int32_t first, std::int32_t last)
{
  std::int32_t n = 0;
  // Gives 0 when first > last, which is how an empty trimmed end is counted.
  for (std::int32_t p = first; p <= last; ++p)
    if (aln.ialn(p, e) > 0) ++n;
  return n;
}

// The header range of a structure entry after the edit: its atom file read
// over the present range gives the number, insertion code and chain of the
// first and last residue kept in positions keep1..keep2 (the residue
// indices still count from the present start residue). False when nothing
// is kept.
bool new_header_range(const alignment& aln, std::int32_t e, std::int32_t keep1, std::int32_t keep2,
                      const io_data& io, const libraries& libs, header_range& range)
{
  std::int32_t r[2] = {0, 0};
  // Residue indices (positive ialn values) inside keep1..keep2 give r[0] as the first and r[1] as
  // the last one seen in position order.
  for (std::int32_t p = keep1; p <= keep2; ++p) {
    if (aln.ialn(p, e) <= 0) continue;
    if (r[0] == 0) r[0] = aln.ialn(p, e);
    r[1] = aln.ialn(p, e);
  }
  if (r[0] == 0) return false;

  const sequence& seq = aln.seq(e);
  const alnsequence& entry = aln.alnseq(e);
  char* found_name = nullptr;
  pdbnam_(io.atom_dirs, entry.atom_file ? entry.atom_file : "", found_name);
  // The file name found by pdbnam_ is released with g_free when found leaves scope.
  const std::unique_ptr<char, decltype(&g_free)> found(found_name, &g_free);
  read_alignment_module::atom_residues out;
  std::string format;
  // Reads over the entry's present rng_res/rng_chain, so residue index i corresponds to element
  // i-1 of out.
  read_alignment_module::rdseqpdb_or_mmcif(found.get(), out, seq.rng_res, seq.rng_chain, io, libs, &format);
  // A kept residue index beyond the residues read means the atom file and sequence disagree;
  // message 648 is raised with the entry and file.
  if (std::max(r[0], r[1]) > out.size())
    io_routines::wrtmsg_fail(648, "edit_alignment_range", {.I = {e}, .S = {format, found.get()}});

  range.entry = e;
  for (int k = 0; k < 2; ++k) {
    // Converts the 1-based residue index: r[k] = 3 reads element 2.
    const auto i = static_cast<std::size_t>(r[k]) - 1;
    num_inscode_to_resid_(out.resnum[i], out.inscode[i], range.res[k]);
    range.chain[k] = out.chain[i];
  }
  return true;
}

// Renumbers the residues of entry e from 1 in position order and lowers
// its chain table to match; chains left without residues are dropped.
void renumber_entry(alignment& aln, std::int32_t e)
{
  sequence& seq = aln.seq(e);
  std::int32_t highest = seq.nres;
  // highest covers nres and every index present in the alignment, so the lookup table below is
  // never indexed past its end.
  for (std::int32_t p = 1; p <= aln.naln; ++p) highest = std::max(highest, aln.ialn(p, e));
  std::vector<std::int32_t> renumbered(static_cast<std::size_t>(highest) + 1, 0);
  std::int32_t k = 0;
  for (std::int32_t p = 1; p <= aln.naln; ++p) {
    const std::int32_t r = aln.ialn(p, e);
    if (r <= 0) continue;
    // Residues get new numbers in position order: old residues 5, 6, 9 become 1, 2, 3; renumbered
    // maps old to new, with 0 for residues no longer present.
    renumbered[static_cast<std::size_t>(r)] = ++k;
    aln.ialn(p, e) = k;
  }

  std::int32_t kept = 0;
  for (std::int32_t c = 1; c <= seq.nseg; ++c) {
    std::int32_t low = 0, high = 0;
    // Old residue bounds are clamped to 1..highest before the table lookup.
    for (std::int32_t r = std::max(seq.iress1(c), 1); r <= std::min(seq.iress2(c), highest); ++r) {
      const std::int32_t n = renumbered[static_cast<std::size_t>(r)];
      if (n == 0) continue;
      low = low == 0 ? n : std::min(low, n);
      high = std::max(high, n);
    }
    if (high == 0) continue;
    ++kept;
    // Kept chains shift down to slot kept, which is never past c, so no unread chain is
    // overwritten.
    seq.segid(kept) = seq.segid(c);
    seq.iress1(kept) = low;
    seq.iress2(kept) = high;
  }
  seq.nseg = kept;
}

// Positions of the first and last residue of chain c of entry e; 0 when
// absent.
std::pair<std::int32_t, std::int32_t> chain_positions(const alignment& aln, std::int32_t e, std::int32_t c)
{
  const sequence& seq = aln.seq(e);
  std::int32_t first = 0, last = 0;
  for (std::int32_t p = 1; p <= aln.naln; ++p) {
    // When a number appears at several positions, the last match wins for each end.
    if (aln.ialn(p, e) == seq.iress1(c)) first = p;
    if (aln.ialn(p, e) == seq.iress2(c)) last = p;
  }
  return {first, last};
}

[[noreturn]] void result_too_small(std::size_t capacity, std::size_t needed)
{
  // Logs the shortfall and stops through fail(); it never returns.
  trv_logerror("edit_alignment", TRV_VALUE_ERROR,
               "The result array holds %zu integers; the edit needs room for %zu (two per range)", capacity, needed);
  fail();
}

}  // namespace

std::int32_t edit_alignment(alignment& aln, std::int32_t overhang, const io_data& io,
                            std::span<const std::string_view> edited_codes,
                            std::span<const std::string_view> base_codes, std::int32_t min_base, bool by_chain,
                            std::span<std::int32_t> result, const libraries& libs)
{
  const std::vector<std::int32_t> edited = edited_list(edited_codes, aln);
  const std::vector<std::int32_t> base = base_list(base_codes, edited, aln);
  // A negative min_base requires every base entry: with four base entries it becomes 4.
  if (min_base < 0) min_base = static_cast<std::int32_t>(base.size());

  if (!by_chain) {
    if (result.size() < 2) result_too_small(result.size(), 2);
    removed_residues removed;
    // removed keeps its default values when no entry is edited.
    if (!edited.empty()) removed = edit_alignment_range(aln, 1, aln.naln, edited, base, min_base, overhang, io, libs);
    result[0] = removed.start;
    result[1] = removed.end;
    return 2;
  }

  // Chain-wise editing takes a single entry; more raise message 509, and a structure entry raises
  // 510.
  if (edited.size() > 1)
    io_routines::wrtmsg_fail(509, "edit_alignment", {.I = {static_cast<int>(edited.size())}});
  if (edited.empty()) return 0;
  const std::int32_t e = edited.front();
  if (getdata_routines::sequence_has_structure(aln.seq(e))) io_routines::wrtmsg_fail(510, "edit_alignment");
  // Two slots per chain, and at least two even for an entry with no chains.
  const auto needed = 2 * static_cast<std::size_t>(std::max(aln.seq(e).nseg, 1));
  if (result.size() < needed) result_too_small(result.size(), needed);

  // Each chain's range is taken after the previous chain's edit, which has
  // renumbered the entry and compacted the alignment.
  std::size_t stored = 0;
  for (std::int32_t c = 1; c <= aln.seq(e).nseg;) {
    const std::int32_t chains = aln.seq(e).nseg;
    const auto [first, last] = chain_positions(aln, e, c);
    // Chains not found, or spanning a single position, are skipped and store nothing.
    if (first > 0 && last > first) {
      const removed_residues removed = edit_alignment_range(aln, first, last, edited, base, min_base, overhang, io, libs);
      result[stored++] = removed.start;
      result[stored++] = removed.end;
    }
    // c advances only when the edit left the chain count unchanged; if a chain was dropped, the
    // same c now names the next chain.
    if (aln.seq(e).nseg == chains) ++c;
  }
  return static_cast<std::int32_t>(stored);
}

removed_residues edit_alignment_range(alignment& aln, std::int32_t first, std::int32_t last,
                                      std::span<const std::int32_t> edited, std::span<const std::int32_t> base,
                                      std::int32_t min_base, std::int32_t overhang, const io_data& io,
                                      const libraries& libs)
{
  // first..last must lie inside the alignment and every listed entry must exist.
  TRV_ASSERT(first >= 1 && last <= aln.naln, "edit_alignment_range");
  for (const std::int32_t e : edited) TRV_ASSERT(e >= 1 && e <= aln.nseq, "edit_alignment_range");
  for (const std::int32_t e : base) TRV_ASSERT(e >= 1 && e <= aln.nseq, "edit_alignment_range");
  removed_residues removed;
  if (edited.empty()) return removed;

  // The kept stretch keep1..keep2, inside first..last (empty when keep1 >
  // keep2).
  const std::int32_t start = stretch_edge(aln, first, last, 1, base, min_base);
  const std::int32_t end = stretch_edge(aln, last, first, -1, base, min_base);
  // 64-bit arithmetic keeps start - overhang and end + overhang from overflowing for large
  // overhangs.
  const std::int64_t k = overhang;
  // Example: first 1, last 100, start 10, end 90, overhang 3 give keep1 7 and keep2 93. Clamping
  // keeps the stretch inside first..last; with a negative overhang it may be empty, e.g. start 10,
  // end 12, overhang -5 give keep1 15, keep2 14.
  const auto keep1 = static_cast<std::int32_t>(std::min<std::int64_t>(std::max(start - k, std::int64_t{first}), last + std::int64_t{1}));
  const auto keep2 = static_cast<std::int32_t>(std::max<std::int64_t>(std::min(end + k, std::int64_t{last}), keep1 - std::int64_t{1}));
  // Removed counts are taken from the first edited entry only, before any change.
  removed.start = count_residues(aln, edited.front(), first, keep1 - 1);
  removed.end = count_residues(aln, edited.front(), keep2 + 1, last);

  // Every atom file is read before anything changes.
  std::vector<header_range> headers;
  for (const std::int32_t e : edited) {
    if (!getdata_routines::sequence_has_structure(aln.seq(e))) continue;
    // Each structure entry is read once even if listed twice; one with no kept residue keeps its
    // old header.
    if (std::ranges::any_of(headers, [e](const header_range& h) { return h.entry == e; })) continue;
    header_range range;
    if (new_header_range(aln, e, keep1, keep2, io, libs, range)) headers.push_back(range);
  }

  for (const std::int32_t e : edited) {
    for (std::int32_t p = first; p <= last; ++p) {
      // Only positions of first..last outside the kept stretch are cleared; positions outside
      // first..last are untouched.
      if (p >= keep1 && p <= keep2) continue;
      aln.ialn(p, e) = 0;
      aln.caln(p, e)[0] = residues_common::gap1;
    }
  }
  // Headers are written only after clearing, using ranges computed from the unedited state.
  for (const header_range& h : headers) {
    sequence& seq = aln.seq(h.entry);
    for (int k = 0; k < 2; ++k) {
      seq.rng_res[k] = h.res[k];
      seq.rng_chain[k] = h.chain[k];
    }
  }
  // Renumbering after clearing makes each edited entry count from 1 again and drops emptied
  // chains.
  for (const std::int32_t e : edited) renumber_entry(aln, e);

  // rmempty and ninvtyp then run over the whole alignment, after every edited entry has been
  // renumbered.
  compare_routines::rmempty(aln, aln.maxaln, aln.nseq);
  compare_routines::ninvtyp(aln, aln.nseq, libs);
  return removed;
}

}  // namespace trv::edit_alignment_module
