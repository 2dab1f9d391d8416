// Lifecycle of alignments.
#include "objects/memory_alignment.hpp"

#include "objects/alloc_routines.hpp"
#include "objects/dynmem_common.hpp"
#include "objects/memory_array.hpp"

#include <algorithm>

namespace trv::memory_alignment {

namespace {

constexpr std::string_view routine = "alloc_alignment";

// Sets caln at positions p1..p2 of entries e1..e2 to "-".
void fill_gaps(alignment& a, std::int32_t p1, std::int32_t p2, std::int32_t e1, std::int32_t e2)
{
  // Empty range, nothing to fill. The fill runs position p1..p2 in one stretch per entry, so it
  // relies on the position (first index) varying fastest in `caln`.
  if (p2 < p1) return;
  const FixedText<1> gap = std::string_view("-");
  for (std::int32_t e = e1; e <= e2; ++e) std::fill_n(&a.caln(p1, e), p2 - p1 + 1, gap);
}

std::int64_t alignment_bytes(const alignment& a)
{
  using memory_array::mem;
  // The fixed part and 80 bytes per comment line count even when the arrays are not allocated;
  // everything else counts only while `ialn` is.
  std::int64_t bytes = 32 + 80 * static_cast<std::int64_t>(a.comment.extent());
  if (a.ialn.allocated()) {
    // Level 0 and an empty name measure without writing report rows.
    bytes += mem(a.ialn, "", 0) + mem(a.invaln, "", 0) + mem(a.caln, "", 0) + mem(a.alnacc, "", 0) +
             mem(a.prof, "", 0) + mem(a.comment, "", 0) + memory_structure::mem1struc(a.struc, "", 0);
    if (a.iconf.allocated()) bytes += mem(a.iconf, "", 0) + mem(a.pred_ss, "", 0);
    bytes += mem(a.fix_position, "", 0) + mem(a.fractglsim, "", 0);
    for (const sequence& s : a.seq.elements()) bytes += memory_sequence::mem1sequence(s, "", 0);
    for (const alnsequence& h : a.alnseq.elements()) bytes += memory_alnsequence::mem1alnsequence(h, "", 0);
  }
  return bytes;
}

// The bytes a resize to the capacities obtains when the position x entry
// arrays change bounds (0 when they keep them): those arrays, the entry
// records and the first arrays of the entries.
std::size_t sizing_bytes(const alignment& a)
{
  // Arrays already at the capacities: 0 keeps the bulk_storage scope inactive, since 0 is below
  // any threshold.
  if (a.ialn.allocated() && a.ialn.ubound(1) == a.maxaln && a.ialn.ubound(2) == a.maxseq) return 0;
  const auto cells = static_cast<double>(a.maxaln) * static_cast<double>(a.maxseq);
  // `ialn` and `invaln` (4 bytes each) plus `caln` (1) make 9 bytes per cell; `iconf` and
  // `pred_ss` add 5 more when present. For example, 1000 positions by 200 entries without iconf is
  // 200000 cells × 9 = 1.8e6 bytes, plus the entry records.
  const double per_cell = 2 * sizeof(std::int32_t) + 1 + (a.iconf.allocated() ? sizeof(std::int32_t) + 1 : 0);
  const double per_entry = sizeof(structure) + sizeof(sequence) + sizeof(alnsequence) + 4 * 32;
  // The cap at 2^40 keeps the double-to-size_t conversion in range.
  return static_cast<std::size_t>(std::min(cells * per_cell + a.maxseq * per_entry, 0x1p40));
}

}  // namespace

void new_alignment(alignment*& out)
{
  // The record is made by init_alignment and linked on the live list that starts at
  // first_alignment.
  out = alloc_routines::new_record(dynmem_common::first_alignment, init_alignment);
}

void free_alignment(alignment* aln)
{
  alloc_routines::free_record(dynmem_common::first_alignment, aln, dealloc_alignment);
}

void init_alignment(alignment& a)
{
  // Releasing first lets a used alignment be re-initialized without leaking its arrays and
  // entries.
  dealloc_alignment(a);
  a.fractglsim.release();
  a.nseq = 0;
  a.maxseq = 1;
  a.naln = 0;
  a.maxaln = 1;
  a.ncomment = 0;
  a.maxcomment = 1;
  // All capacities are 1 here, so every array is 1 by 1, and the old sizes read as 0 make `caln`
  // get its "-".
  alloc_alignment(a);
}

void alloc_alignment(alignment& a)
{
  using namespace memory_array;
  // A large alignment's arrays come in bulk: few page faults.
  const bulk_storage bulk(sizing_bytes(a));
  // Read before any resize: it marks which entries are dropped and which are new.
  const std::int32_t old_entries = a.seq.allocated() ? a.seq.ubound() : 0;
  alloc2int(a.ialn, 1, a.maxaln, 1, a.maxseq, true, routine, "ialn");
  if (a.fix_position.allocated()) a.fix_position.resize(1, a.maxaln, true, routine, "fix_position");
  alloc2int(a.invaln, 1, a.maxaln, 1, a.maxseq, true, routine, "invaln");
  a.comment.resize(1, a.maxcomment, true, routine, "comment");
  // Read before `caln` is resized, so only positions beyond the old bound get gaps.
  const std::int32_t old_positions = a.caln.allocated() ? a.caln.ubound(1) : 0;
  alloc2chr<1>(a.caln, 1, a.maxaln, 1, a.maxseq, true, routine, "caln");
  if (a.iconf.allocated()) {
    alloc2int(a.iconf, 1, a.maxaln, 1, a.maxseq, true, routine, "iconf");
    alloc2chr<1>(a.pred_ss, 1, a.maxaln, 1, a.maxseq, true, routine, "pred_ss");
  }
  // This fills every entry up to maxseq, old ones too. For example, going from 10 to 15 positions
  // writes "-" at positions 11..15 of each entry.
  if (a.maxaln > old_positions) fill_gaps(a, old_positions + 1, a.maxaln, 1, a.maxseq);
  a.alnacc.resize(1, a.maxaln, true, routine, "alnacc");
  alloc2real(a.prof, 1, a.maxaln, 1, 4, true, routine, "prof");

  // Entries that the new capacity drops release what they own first.
  for (std::int32_t i = a.maxseq + 1; i <= old_entries; ++i) {
    // These run only when maxseq shrinks. For example, going from 5 to 3 entries releases entries
    // 4 and 5 before the resize discards them.
    memory_structure::dealloc_structure(a.struc(i));
    memory_sequence::dealloc_sequence(a.seq(i));
    memory_alnsequence::dealloc_alnsequence(a.alnseq(i));
  }
  memory_sequence::alloc1sequence(a.seq, 1, a.maxseq, true, routine, "seq");
  memory_alnsequence::alloc1alnsequence(a.alnseq, 1, a.maxseq, true, routine, "alnseq");
  // Only new entries get fresh sequence arrays; kept entries keep theirs.
  for (std::int32_t i = old_entries + 1; i <= a.maxseq; ++i) memory_sequence::alloc_sequence(a.seq(i));

  memory_structure::alloc1struc(a.struc, 1, a.maxseq, true, routine, "struc");
  // Only templates already loaded (acc allocated) are resized, to their sequence's residue
  // capacity.
  for (std::int32_t i = 1; i <= a.maxseq; ++i)
    if (a.struc(i).acc.allocated()) memory_structure::alloc_structure(a.struc(i), a.seq(i).maxres);

  // New entries get "-" at every position. Together with the earlier fill, no `caln` cell beyond
  // the old bounds stays unset.
  if (a.maxseq > old_entries) fill_gaps(a, 1, a.maxaln, old_entries + 1, a.maxseq);
}

void dealloc_alignment(alignment& a)
{
  a.nseq = 0;
  a.ialn.release();
  a.fix_position.release();
  a.invaln.release();
  a.caln.release();
  a.alnacc.release();
  a.prof.release();
  a.comment.release();
  a.iconf.release();
  a.pred_ss.release();
  a.fractglsim.release();
  // Every entry the arrays hold, whatever the capacity says.
  for (structure& s : a.struc.elements()) memory_structure::dealloc_structure(s);
  a.struc.release();
  for (sequence& s : a.seq.elements()) memory_sequence::dealloc_sequence(s);
  for (alnsequence& h : a.alnseq.elements()) memory_alnsequence::dealloc_alnsequence(h);
  a.seq.release();
  a.alnseq.release();
}

std::int64_t mem1alignment(const alignment* head, std::string_view row, int level)
{
  // Sums alignment_bytes over the list from `head`.
  return alloc_routines::mem1list(head, row, level, alignment_bytes);
}

}  // namespace trv::memory_alignment

namespace trv::alloc_routines {

void amaxalignment(alignment& aln)
{
  // The capacities are raised first so that alloc_alignment sizes every array to them.
  raise_capacity(aln.maxseq, aln.nseq);
  raise_capacity(aln.maxaln, aln.naln);
  raise_capacity(aln.maxcomment, aln.ncomment);
  memory_alignment::alloc_alignment(aln);
  report_growth("amaxalignment");
}

}  // namespace trv::alloc_routines
