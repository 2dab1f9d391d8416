// Creation, sizing, release and measurement of a `pseudo_atoms` part.
#include "objects/memory_pseudo_atoms.hpp"

#include "objects/alloc_routines.hpp"
#include "objects/entry_arrays.hpp"
#include "objects/memory_array.hpp"

namespace trv::memory_pseudo_atoms {

void init_pseudo_atoms(pseudo_atoms& psd)
{
  psd.nindpsd = 0;
  psd.maxindpsd = 1;
  psd.npsdsv = 0;
  psd.maxpsdsv = 1;
  psd.npsd = 0;
  psd.maxpsd = 1;
  // Releasing first means the resize below starts from unallocated arrays, even though it keeps
  // contents, so a re-initialised part holds no values from before.
  dealloc_pseudo_atoms(psd);
  alloc_pseudo_atoms(psd);
}

void alloc_pseudo_atoms(pseudo_atoms& psd)
{
  constexpr std::string_view routine = "alloc_pseudo_atoms";
  psd.psdsv.resize(1, psd.maxpsdsv, true, routine, "psdsv");
  psd.iatpsd.resize(1, psd.maxpsd, true, routine, "iatpsd");
  psd.indpsd.resize(1, psd.maxindpsd, true, routine, "indpsd");
  psd.ipsd.resize(1, psd.maxpsd, true, routine, "ipsd");
  // ipsdsv holds one start per pseudo atom, so it follows maxpsd like the other per-atom arrays;
  // only psdsv itself follows maxpsdsv.
  psd.ipsdsv.resize(1, psd.maxpsd, true, routine, "ipsdsv");
  psd.ipstyp.resize(1, psd.maxpsd, true, routine, "ipstyp");
  psd.npsdef.resize(1, psd.maxpsd, true, routine, "npsdef");
}

void dealloc_pseudo_atoms(pseudo_atoms& psd)
{
  psd.psdsv.release();
  psd.iatpsd.release();
  psd.indpsd.release();
  psd.ipsd.release();
  psd.ipsdsv.release();
  psd.ipstyp.release();
  psd.npsdef.release();
}

std::int64_t mem1pseudo_atoms(const pseudo_atoms& psd, std::string_view row, int level)
{
  using memory_array::mem;
  // Each array is measured at level 0 so that it adds no row of its own; the 24 is the six 4-byte
  // counts and capacities.
  const std::int64_t bytes = mem(psd.psdsv, "", 0) + mem(psd.iatpsd, "", 0) + mem(psd.indpsd, "", 0) +
                             mem(psd.ipsd, "", 0) + mem(psd.ipsdsv, "", 0) + mem(psd.ipstyp, "", 0) +
                             mem(psd.npsdef, "", 0) + 24;
  return part_row(row, level, bytes);
}

}  // namespace trv::memory_pseudo_atoms

namespace trv::alloc_routines {

void amaxpseudo_atoms(pseudo_atoms& psd)
{
  raise_capacity(psd.maxindpsd, psd.nindpsd);
  raise_capacity(psd.maxpsdsv, psd.npsdsv);
  raise_capacity(psd.maxpsd, psd.npsd);
  // Sizing comes after all three raises because alloc_pseudo_atoms reads the capacities, and the
  // report comes only after the sizing.
  memory_pseudo_atoms::alloc_pseudo_atoms(psd);
  report_growth("amaxpseudo_atoms");
}

}  // namespace trv::alloc_routines
