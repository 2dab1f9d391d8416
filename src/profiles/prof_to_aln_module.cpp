// The rows of a profile appended to an alignment.
#include "profiles/prof_to_aln_module.hpp"

#include "alignment/sequence/append_sequence_module.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/residues_common.hpp"
#include "runtime/cstring_routines.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

namespace trv::prof_to_aln_module {

namespace {

FixedText<14> profile_range_text(std::int32_t value)
{
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%5d", value);
  return FixedText<14>(std::string_view(buffer));
}

}  // namespace

void prof_to_aln(alignment& aln, const profile& prof, const libraries& libs)
{
  // The old counts are kept before growing; new entries are numbered old_entries + k.
  const std::int32_t old_entries = aln.nseq;
  const std::int32_t old_length = aln.naln;
  aln.naln = std::max(old_length, prof.npos);
  aln.nseq = old_entries + prof.nseq;
  // Storage grows only when the new length or entry count exceeds capacity.
  if (aln.naln > aln.maxaln || aln.nseq > aln.maxseq) alloc_routines::amaxalignment(aln);
  // Only the old entries are padded, over the new columns old_length + 1..naln; this is skipped
  // when the length did not grow or no entries existed.
  if (aln.naln > old_length && old_entries > 0)
    append_sequence_module::pad_with_gaps(aln, old_length + 1, aln.naln, 1, old_entries);
  aln.ncomment = 0;

  for (std::int32_t k = 1; k <= prof.nseq; ++k) {
    const std::int32_t e = old_entries + k;
    // The code is copied into a std::string so that a terminated C string can be passed to
    // cstring_assign_.
    const std::string code(prof.code(k).view());
    alnsequence& entry = aln.alnseq(e);
    cstring_assign_(entry.code, code.c_str());
    cstring_assign_(entry.atom_file, code.c_str());
    cstring_assign_(entry.found_file, code.c_str());
    entry.filled = true;

    sequence& seq = aln.seq(e);
    seq.resolution = -1.0f;
    seq.rfactor = -1.0f;
    cstring_assign_(seq.name, "");
    cstring_assign_(seq.source, "");
    // A row of type "X" marks a structure; any other type counts as a sequence.
    cstring_assign_(seq.prottyp, prof.prottyp(k) == "X" ? "structure" : "sequence");
    seq.rng_res[0] = profile_range_text(prof.j1res(k));
    seq.rng_res[1] = profile_range_text(prof.j2res(k));
    seq.rng_chain[0] = "";
    seq.rng_chain[1] = "";
    aln.struc(e).struc_read = false;

    // The whole entry is padded first, so columns after npos hold gaps when the alignment is
    // longer than the profile.
    append_sequence_module::pad_with_gaps(aln, 1, aln.naln, e, e);
    // A first pass counts residues, so the sequence can be sized before it is filled.
    std::int32_t nres = 0;
    for (std::int32_t j = 1; j <= prof.npos; ++j) {
      const std::int32_t c = prof.sprofile(j, k);
      if (c != libs.igaptyp && c != residues_common::ibrktyp) ++nres;
    }
    seq.nres = nres;
    seq.nseg = 1;
    // Sequence storage grows when it is unallocated, or too small for one segment or nres
    // residues.
    if (!seq.segid.allocated() || seq.maxseg < 1 || seq.maxres < nres) alloc_routines::amaxsequence(seq);
    std::int32_t r = 0;
    for (std::int32_t j = 1; j <= prof.npos; ++j) {
      const std::int32_t c = prof.sprofile(j, k);
      // Every column gets its character, gaps and chain breaks included; only residues get a
      // number r in ialn, invaln and irestyp.
      aln.caln(j, e)[0] = atom_residue_routines::int2chr(c, libs);
      if (c == libs.igaptyp || c == residues_common::ibrktyp) continue;
      ++r;
      aln.ialn(j, e) = r;
      aln.invaln(r, e) = j;
      seq.irestyp(r) = c;
    }
    // Every allocated segment slot is set to cover residues 1..nres, although nseg is 1.
    for (std::int32_t c = 1; c <= seq.maxseg; ++c) {
      seq.segid(c) = "";
      seq.iress1(c) = 1;
      seq.iress2(c) = nres;
    }
  }
}

}  // namespace trv::prof_to_aln_module
