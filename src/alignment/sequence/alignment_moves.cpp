/*
 * Moves one alignment entry from slot src to slot dst: its position columns first, then its
 * structure, sequence and alnsequence records. Array members are handed over with std::move, so
 * the source slot is left without them. Counts, flags and C strings are copied.
 * alignment_move_seq_ is the entry point for a whole entry and calls the record moves in that
 * order. release_entry frees the arrays of a slot that is being deleted.
 */
#include "alignment/sequence/alignment_moves.hpp"

#include "runtime/cstring_routines.hpp"

#include <utility>

namespace trv::alignment_moves {
namespace {

// Copies column src into column dst over the array's whole first-index range, not just the used
// positions. The src column keeps its values. An unallocated array is skipped, so optional arrays
// that are absent need no test by the caller.
template <class T>
void move_column(Array<T, 2>& columns, std::int32_t dst, std::int32_t src)
{
  if (!columns.allocated()) return;
  for (std::int32_t p = columns.lbound(1); p <= columns.ubound(1); ++p) columns(p, dst) = columns(p, src);
}

void move_coordinate_arrays(coordinates& dst, coordinates& src)
{
  dst.iresatm = std::move(src.iresatm);
  dst.iatmr1 = std::move(src.iatmr1);
  dst.occ = std::move(src.occ);
  dst.biso = std::move(src.biso);
  dst.x = std::move(src.x);
  dst.y = std::move(src.y);
  dst.z = std::move(src.z);
  dst.atmacc = std::move(src.atmacc);
  dst.atmnam = std::move(src.atmnam);
  dst.element = std::move(src.element);
  dst.resnum = std::move(src.resnum);
  dst.inscode = std::move(src.inscode);
}

}  // namespace

// The allocation of acc alone decides whether the whole array set moves. When src has no arrays,
// dst's are released, so dst never keeps arrays from the entry it held before. The scalar fields
// below are copied in both cases.
void structure_move_(structure& dst, structure& src)
{
  if (src.acc.allocated()) {
    move_coordinate_arrays(dst.cd, src.cd);
    dst.idihc = std::move(src.idihc);
    dst.imnchw = std::move(src.imnchw);
    dst.idsta1 = std::move(src.idsta1);
    dst.idsta2 = std::move(src.idsta2);
    dst.neigh = std::move(src.neigh);
    dst.ineigh = std::move(src.ineigh);
    dst.isstruc = std::move(src.isstruc);
    dst.dih = std::move(src.dih);
    dst.acc = std::move(src.acc);
    dst.curvn = std::move(src.curvn);
  } else {
    memory_structure::dealloc_structure(dst);
  }
  dst.struc_read = src.struc_read;
  dst.lookup_flag = src.lookup_flag;
  dst.cd.natm = src.cd.natm;
  dst.cd.maxatm = src.cd.maxatm;
}

void sequence_move_(sequence& dst, sequence& src)
{
  dst.nres = src.nres;
  dst.maxres = src.maxres;
  dst.nseg = src.nseg;
  dst.maxseg = src.maxseg;
  dst.resolution = src.resolution;
  dst.rfactor = src.rfactor;
  for (int k = 0; k < 2; ++k) {
    dst.rng_res[k] = src.rng_res[k];
    dst.rng_chain[k] = src.rng_chain[k];
  }
  dst.segid = std::move(src.segid);
  dst.irestyp = std::move(src.irestyp);
  dst.iress1 = std::move(src.iress1);
  dst.iress2 = std::move(src.iress2);
  // Only the capacities of src are zeroed, to match the arrays it just lost; src.nres and src.nseg
  // keep their values.
  src.maxres = 0;
  src.maxseg = 0;
  cstring_assign_(dst.prottyp, src.prottyp);
  cstring_assign_(dst.name, src.name);
  cstring_assign_(dst.source, src.source);
}

void alnsequence_move_(alnsequence& dst, const alnsequence& src)
{
  dst.filled = src.filled;
  cstring_assign_(dst.code, src.code);
  cstring_assign_(dst.found_file, src.found_file);
  cstring_assign_(dst.atom_file, src.atom_file);
  for (int k = 0; k < 6; ++k) {
    cstring_assign_(dst.cache_file[k], src.cache_file[k]);
    for (int j = 0; j < 2; ++j) {
      dst.cache_res[k][j] = src.cache_res[k][j];
      dst.cache_chain[k][j] = src.cache_chain[k][j];
    }
  }
}

void alignment_move_seq_(alignment& aln, std::int32_t dst, std::int32_t src)
{
  move_column(aln.ialn, dst, src);
  // The pred_ss column moves under the iconf test. move_column still skips pred_ss by itself when
  // it is unallocated.
  if (aln.iconf.allocated()) {
    move_column(aln.iconf, dst, src);
    move_column(aln.pred_ss, dst, src);
  }
  move_column(aln.invaln, dst, src);
  move_column(aln.caln, dst, src);
  structure_move_(aln.struc(dst), aln.struc(src));
  sequence_move_(aln.seq(dst), aln.seq(src));
  alnsequence_move_(aln.alnseq(dst), aln.alnseq(src));
}

void release_entry(alignment& aln, std::int32_t i)
{
  memory_sequence::dealloc_sequence(aln.seq(i));
  // Structure arrays are released only under the same acc test that structure_move_ uses.
  if (aln.struc(i).acc.allocated()) memory_structure::dealloc_structure(aln.struc(i));
}

}  // namespace trv::alignment_moves
