// Appending a model to an alignment as an entry with its structure.
#include "alignment/sequence/sequence_to_ali_module.hpp"

#include "alignment/sequence/append_sequence_module.hpp"
#include "features/getdata_routines.hpp"
#include "objects/memory_structure.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/resnum_text.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"

#include <tarvesse/log.h>

#include <algorithm>
#include <string>

namespace trv::sequence_to_ali_module {

namespace {

// The number of positions the model's chains take; a chain naming residues
// outside 1..nres is a ValueError.
std::int32_t chain_positions(const sequence& mseq)
{
  // The sum is kept in 64 bits so that many long chains cannot overflow it before it is compared
  // with nres.
  std::int64_t n = 0;
  for (std::int32_t c = 1; c <= mseq.nseg; ++c) {
    const std::int32_t first = mseq.iress1(c), last = mseq.iress2(c);
    // first == last + 1 is accepted as an empty chain that takes no position. Anything further
    // out, or beyond 1..nres, stops the command.
    if (first < 1 || last > mseq.nres || first > last + 1) {
      trv_logerror("sequence_to_ali", TRV_VALUE_ERROR,
                   "Chain %d of the model covers residues %d to %d, outside the residues 1 to %d", c, first, last,
                   mseq.nres);
      fail();
    }
    n += last - first + 1;
  }
  // Chains that overlap can sum to more residues than the model has, which would overrun the
  // model's residues.
  if (n > mseq.nres) {
    trv_logerror("sequence_to_ali", TRV_VALUE_ERROR, "The chains of the model hold %lld residues, the model %d",
                 static_cast<long long>(n), mseq.nres);
    fail();
  }
  return static_cast<std::int32_t>(n);
}

void copy_coordinates(const coordinates& from, std::int32_t nres, coordinates& to)
{
  for (std::int32_t r = 1; r <= nres; ++r) {
    to.resnum(r) = from.resnum(r);
    to.inscode(r) = from.inscode(r);
    to.iatmr1(r) = from.iatmr1(r);
  }
  for (std::int32_t a = 1; a <= from.natm; ++a) {
    to.x(a) = from.x(a);
    to.y(a) = from.y(a);
    to.z(a) = from.z(a);
    to.occ(a) = from.occ(a);
    to.biso(a) = from.biso(a);
    to.atmnam(a) = from.atmnam(a);
    to.element(a) = from.element(a);
    to.iresatm(a) = from.iresatm(a);
  }
}

}  // namespace

void sequence_to_ali(alignment& aln, const sequence& mseq, const coordinates& cd, std::string_view atom_file,
                     std::string_view code, const libraries& libs)
{
  const std::int32_t nres = mseq.nres, nseg = mseq.nseg;
  const std::int32_t npos = chain_positions(mseq);

  const std::int32_t e = aln.nseq + 1;
  // nseq is raised before allocating, because the check and amaxalignment must take the new entry
  // e into account.
  aln.nseq = e;
  if (aln.maxaln < nres || aln.maxseq < e) {
    // npos never exceeds nres, so raising maxaln to nres leaves room for every position of the new
    // entry.
    aln.maxaln = std::max(aln.maxaln, nres);
    alloc_routines::amaxalignment(aln);
  }
  sequence& seq = aln.seq(e);
  structure& struc = aln.struc(e);
  seq.nseg = nseg;
  seq.nres = nres;
  struc.cd.natm = cd.natm;
  struc.cd.natmtot = cd.natm;
  // The structure is reallocated when any capacity is too small for the model or its acc array has
  // not been allocated.
  if (struc.cd.maxatm < cd.natm || seq.maxres < nres || seq.maxseg < nseg || !struc.acc.allocated())
    alloc_routines::amaxstructure(struc, seq);
  for (std::int32_t c = 1; c <= nseg; ++c) {
    seq.segid(c) = mseq.segid(c);
    seq.iress1(c) = mseq.iress1(c);
    seq.iress2(c) = mseq.iress2(c);
  }
  for (std::int32_t r = 1; r <= nres; ++r) seq.irestyp(r) = mseq.irestyp(r);

  // One position per residue, chain after chain.
  std::int32_t p = 0;
  // After this loop p equals npos, and each residue's position is stored in both directions.
  for (std::int32_t c = 1; c <= nseg; ++c) {
    for (std::int32_t r = seq.iress1(c); r <= seq.iress2(c); ++r) {
      aln.ialn(++p, e) = r;
      aln.invaln(r, e) = p;
      aln.caln(p, e)[0] = atom_residue_routines::int2chr(seq.irestyp(r), libs);
    }
  }
  // The new entry's columns after its last residue, up to the capacity, are filled with gaps.
  append_sequence_module::pad_with_gaps(aln, npos + 1, aln.maxaln, e, e);
  const std::int32_t old_length = aln.naln;
  aln.naln = std::max(old_length, npos);
  // When the model is longer than the alignment, the earlier entries get gaps over the added
  // columns. Nothing is done when npos is at most the old length.
  append_sequence_module::pad_with_gaps(aln, old_length + 1, aln.naln, 1, e - 1);

  alnsequence& entry = aln.alnseq(e);
  std::string the_code(rtrim_blanks(code)), the_file(rtrim_blanks(atom_file));
  // The code and the file name fall back on each other. When both are empty, message 338 is
  // written and both are set to a single blank.
  if (the_code.empty()) the_code = the_file;
  if (the_file.empty()) the_file = the_code;
  if (the_code.empty()) {
    io_routines::wrtmsg(338, "sequence_to_ali", {.I = {e}});
    the_code = the_file = " ";
  }
  cstring_assign_(entry.code, the_code.c_str());
  cstring_assign_(entry.atom_file, the_file.c_str());

  cstring_assign_(seq.prottyp, "structureX");
  cstring_assign_(seq.name, mseq.name);
  cstring_assign_(seq.source, mseq.source);
  seq.resolution = mseq.resolution;
  seq.rfactor = mseq.rfactor;
  entry.filled = true;
  // The chain range runs from the first chain's id to the last chain's, and it is left empty for a
  // model without chains.
  seq.rng_chain[0] = nseg >= 1 ? seq.segid(1) : FixedText<20>();
  seq.rng_chain[1] = nseg >= 1 ? seq.segid(nseg) : FixedText<20>();
  if (nres >= 1) {
    // The residue range starts at the first residue's number and insertion code and ends with the
    // text of the residue count.
    num_inscode_to_resid_(cd.resnum(1), cd.inscode(1)[0], seq.rng_res[0]);
    seq.rng_res[1] = append_sequence_module::residue_count_text(nres);
  } else {
    seq.rng_res[0] = "";
    seq.rng_res[1] = "";
  }

  // The coordinates are copied only after the structure has been sized for the model's atoms and
  // residues.
  copy_coordinates(cd, nres, struc.cd);
  struc.struc_read = true;
  struc.lookup_flag = false;
  getdata_routines::setmem(1, e, true, aln);
  for (int kind = 2; kind <= 6; ++kind) getdata_routines::setmem(kind, e, false, aln);
}

}  // namespace trv::sequence_to_ali_module
