// Appending an entry made from a one-letter text.
#include "alignment/sequence/append_sequence_module.hpp"

#include "residues/atom_residue_routines.hpp"
#include "residues/residues_common.hpp"
#include "runtime/assert_routines.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>

namespace trv::append_sequence_module {

namespace {

// A blank counts as a residue here, and only the break and gap codes are excluded, so every caller
// below trims trailing blanks before using it.
bool is_residue(char c) { return c != residues_common::brk1 && c != residues_common::gap1; }

// Message 375 and failure at the first residue character that has no type.
void check_characters(std::string_view text, const libraries& libs)
{
  // k counts from zero and the message reports k + 1, so the third character of the text is place
  // 3. Break and gap characters are skipped because they never carry a type, and type 0 from
  // ichr2int means the character has none.
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (!is_residue(text[k]) || atom_residue_routines::ichr2int(text[k], libs) != 0) continue;
    io_routines::wrtmsg_fail(375, "string_to_sequence",
                             {.I = {static_cast<int>(k) + 1, 1}, .S = {text.substr(k, 1)}});
  }
}

}  // namespace

text_counts count_nres_nseg_naln(std::string_view text, bool no_break_column)
{
  // Trailing blanks are dropped so that they count as neither residues nor positions.
  text = rtrim_blanks(text);
  text_counts n;
  for (const char c : text) {
    if (c == residues_common::brk1) ++n.nseg;
    else if (c != residues_common::gap1) ++n.nres;
  }
  // With the switch on, the nseg - 1 breaks take no position. For example, a 7-character text with
  // 2 breaks gives nseg 3 and length 5, and with the switch off the length stays 7. An empty text
  // gives nres 0, nseg 1 and length 0 either way.
  n.length = static_cast<std::int32_t>(text.size()) - (no_break_column ? n.nseg - 1 : 0);
  return n;
}

void string_to_sequence(std::string_view text, sequence& seq, std::int32_t nres, std::int32_t nseg, alignment& aln,
                        std::int32_t entry, bool single_chain_blank, bool no_break_column, const libraries& libs)
{
  text = rtrim_blanks(text);
  const text_counts n = count_nres_nseg_naln(text, no_break_column);
  // The counts are taken again here and must agree with the caller's nres and nseg. The capacities
  // must already hold them, and the entry must lie within 1..maxseq.
  TRV_ASSERT(n.nres == nres && n.nseg == nseg && nres <= seq.maxres && nseg <= seq.maxseg &&
                 n.length <= aln.maxaln && entry >= 1 && entry <= aln.maxseq,
             "string_to_sequence");
  // This runs before any field is written, so a failing character leaves seq and aln as they were.
  check_characters(text, libs);

  atom_residue_routines::assign_segids(seq.segid.elements().first(static_cast<std::size_t>(nseg)), single_chain_blank);
  // p is the last position written, r the last residue numbered and c the chain being filled.
  // Chain 1 begins at residue 1.
  std::int32_t p = 0, r = 0, c = 1;
  seq.iress1(1) = 1;
  for (const char ch : text) {
    if (ch == residues_common::brk1) {
      // A break closes chain c at the last residue so far, and the next chain begins at the
      // following residue. Two adjacent breaks therefore give a chain whose end is one below its
      // start.
      seq.iress2(c) = r;
      if (++c <= nseg) seq.iress1(c) = r + 1;
      if (!no_break_column) {
        ++p;
        // The break's own position reads as a gap with residue index 0.
        pad_with_gaps(aln, p, p, entry, entry);
      }
      continue;
    }
    aln.caln(++p, entry)[0] = ch;
    // A gap position keeps residue index 0, and a residue position has it overwritten below.
    aln.ialn(p, entry) = 0;
    if (ch == residues_common::gap1) continue;
    seq.irestyp(++r) = atom_residue_routines::ichr2int(ch, libs);
    // invaln and ialn stay inverse to each other: residue r sits at position p, and position p
    // holds residue r.
    aln.invaln(r, entry) = p;
    aln.ialn(p, entry) = r;
  }
  // The last chain has no break after it, so it is closed here.
  if (c <= nseg) seq.iress2(c) = r;
  // Every position past the entry's own, up to capacity, reads as a gap, so a longer alignment
  // shows this entry as gaps there.
  pad_with_gaps(aln, p + 1, aln.maxaln, entry, entry);
}

void append_sequence(alignment& aln, std::string_view text, bool single_chain_blank, bool no_break_column,
                     const libraries& libs)
{
  text = rtrim_blanks(text);
  // Every character is checked before anything changes.
  check_characters(text, libs);
  const text_counts n = count_nres_nseg_naln(text, no_break_column);
  const std::int32_t old_length = aln.naln;
  // nseq and naln are raised before the capacity test so that amaxalignment sees the sizes the new
  // entry needs.
  const std::int32_t e = aln.nseq + 1;
  aln.nseq = e;
  aln.naln = std::max(old_length, n.length);
  if (aln.maxaln < aln.naln || aln.maxseq < aln.nseq) alloc_routines::amaxalignment(aln);
  // Only the earlier entries 1..e-1 are padded, and only at the positions the alignment gained.
  // When the text is no longer than the old length, the range is empty.
  pad_with_gaps(aln, old_length + 1, aln.naln, 1, e - 1);

  sequence& seq = aln.seq(e);
  seq.nres = n.nres;
  seq.nseg = n.nseg;
  // The chain identifier array must exist even when the capacities suffice, because
  // string_to_sequence writes segid.
  if (seq.maxres < seq.nres || seq.maxseg < seq.nseg || !seq.segid.allocated()) alloc_routines::amaxsequence(seq);
  string_to_sequence(text, seq, n.nres, n.nseg, aln, e, single_chain_blank, no_break_column, libs);

  // The range runs from the first chain's identifier to the last chain's, and from residue 1 to
  // "+nres", for example "+42" for 42 residues.
  seq.rng_chain[0] = seq.segid(1);
  seq.rng_chain[1] = seq.segid(n.nseg);
  seq.rng_res[0] = "1";
  seq.rng_res[1] = residue_count_text(n.nres);
  aln.struc(e).struc_read = false;
  cstring_assign_(seq.prottyp, "sequence");
  cstring_assign_(seq.name, "undefined");
  cstring_assign_(seq.source, "undefined");
  seq.resolution = -1.0f;
  seq.rfactor = -1.0f;
  alnsequence& entry = aln.alnseq(e);
  cstring_assign_(entry.atom_file, "");
  cstring_assign_(entry.code, "");
  entry.filled = true;
}

void pad_with_gaps(alignment& aln, std::int32_t first, std::int32_t last, std::int32_t first_entry,
                   std::int32_t last_entry)
{
  for (std::int32_t e = first_entry; e <= last_entry; ++e) {
    for (std::int32_t p = first; p <= last; ++p) {
      aln.ialn(p, e) = 0;
      aln.caln(p, e)[0] = residues_common::gap1;
    }
  }
}

std::string residue_count_text(std::int32_t n) { return "+" + std::to_string(n); }

}  // namespace trv::append_sequence_module
