// Creation, sizing, release and measurement of a `restraints` part.
#include "objects/memory_restraints.hpp"

#include "objects/alloc_routines.hpp"
#include "objects/entry_arrays.hpp"
#include "objects/memory_array.hpp"

namespace trv::memory_restraints {

void init_restraints(restraints& rsr)
{
  rsr.nindatm = 0;
  rsr.maxindatm = 1;
  rsr.ncsr = 0;
  rsr.maxcsr = 1;
  rsr.nitcsr = 0;
  rsr.maxitcsr = 1;
  rsr.nexcl = 0;
  rsr.maxexcl = 1;
  // npick has no capacity of its own, because the picked list indcsr is sized by maxcsr.
  rsr.npick = 0;
  rsr.npairs = 0;
  rsr.maxpairs = 1;
  rsr.npcsr = 0;
  rsr.maxpcsr = 1;
  rsr.pairs_update = 1;
  rsr.narrays = 0;
  rsr.maxarrays = 1;
  // Release comes after the counts are set and no sizing follows, so a new part has no arrays
  // until alloc_restraints or amaxrestraints runs; release leaves the counts as set.
  dealloc_restraints(rsr);
}

void alloc_restraints(restraints& rsr)
{
  constexpr std::string_view routine = "alloc_restraints";
  // maxcsr sizes the four per-restraint arrays iatm, indcsr, ipcsr and ispec.
  const std::int32_t maxcsr = rsr.maxcsr;
  rsr.pcsr.resize(1, rsr.maxpcsr, true, routine, "pcsr");
  // Pairs run along the second dimension, so a larger maxpairs adds columns while each pair keeps
  // its two rows.
  rsr.iapairs.resize({{{1, 2}, {1, rsr.maxpairs}}}, true, routine, "iapairs");
  rsr.iatm.resize(1, maxcsr, true, routine, "iatm");
  rsr.indatm.resize(1, rsr.maxindatm, true, routine, "indatm");
  rsr.indcsr.resize(1, maxcsr, true, routine, "indcsr");
  rsr.ipcsr.resize(1, maxcsr, true, routine, "ipcsr");
  rsr.itcsr.resize(1, rsr.maxitcsr, true, routine, "itcsr");
  rsr.ispec.resize(1, maxcsr, true, routine, "ispec");
  rsr.iexcl.resize({{{1, 2}, {1, rsr.maxexcl}}}, true, routine, "iexcl");
  // arrays is sized through memory_vector because its elements are vectors with storage of their
  // own.
  memory_vector::alloc1realvec(rsr.arrays, 1, rsr.maxarrays, true, routine, "arrays");
}

void dealloc_restraints(restraints& rsr)
{
  rsr.pcsr.release();
  rsr.iapairs.release();
  rsr.iatm.release();
  rsr.indatm.release();
  rsr.indcsr.release();
  rsr.ipcsr.release();
  rsr.itcsr.release();
  rsr.ispec.release();
  rsr.iexcl.release();
  rsr.arrays.release();  // with the storage of every vector it holds
}

std::int64_t mem1restraints(const restraints& rsr, std::string_view row, int level)
{
  using memory_array::mem;
  // Each array is measured at level 0 so that it adds no row; the per-vector sizes are added
  // after.
  std::int64_t bytes = mem(rsr.pcsr, "", 0) + mem(rsr.iapairs, "", 0) + mem(rsr.iatm, "", 0) +
                       mem(rsr.indatm, "", 0) + mem(rsr.indcsr, "", 0) + mem(rsr.ipcsr, "", 0) +
                       mem(rsr.itcsr, "", 0) + mem(rsr.iexcl, "", 0) + mem(rsr.ispec, "", 0) + 60;
  // Every vector up to the capacity, whether in use or not.
  for (const realvec& v : rsr.arrays.elements()) bytes += memory_vector::mem1realvec(v, "", 0);
  return part_row(row, level, bytes);
}

}  // namespace trv::memory_restraints

namespace trv::alloc_routines {

void amaxrestraints(restraints& rsr)
{
  raise_capacity(rsr.maxindatm, rsr.nindatm);
  // This one raise covers iatm, indcsr, ipcsr and ispec; npick gets no raise, since indcsr follows
  // maxcsr.
  raise_capacity(rsr.maxcsr, rsr.ncsr);
  raise_capacity(rsr.maxitcsr, rsr.nitcsr);
  raise_capacity(rsr.maxexcl, rsr.nexcl);
  raise_capacity(rsr.maxpairs, rsr.npairs);
  raise_capacity(rsr.maxpcsr, rsr.npcsr);
  raise_capacity(rsr.maxarrays, rsr.narrays);
  // Sizing follows all seven raises because alloc_restraints reads the capacities, and the report
  // comes only after the sizing.
  memory_restraints::alloc_restraints(rsr);
  report_growth("amaxrestraints");
}

}  // namespace trv::alloc_routines
