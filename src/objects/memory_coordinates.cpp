// Creation, sizing, release and measurement of a `coordinates` part.
#include "objects/memory_coordinates.hpp"

#include "objects/alloc_routines.hpp"
#include "objects/entry_arrays.hpp"
#include "objects/memory_array.hpp"

namespace trv::memory_coordinates {

void init_coordinates(coordinates& cd)
{
  cd.natm = 0;
  cd.natmtot = 0;
  cd.maxatm = 1;
  // Unlike init_atom_classes, nothing is sized here, so alloc_coordinates must run before any
  // array is read.
  cd.nchange = 1;
  dealloc_coordinates(cd);
}

void alloc_coordinates(coordinates& cd, std::int32_t maxres)
{
  constexpr std::string_view routine = "alloc_coordinates";
  // Every per-atom array takes this one capacity, while the per-residue arrays take `maxres`,
  // which the part does not store. With maxatm 100 and maxres 10, occ through element get 1:100
  // and iatmr1, resnum and inscode get 1:10.
  const std::int32_t maxatm = cd.maxatm;
  cd.occ.resize(1, maxatm, true, routine, "occ");
  cd.biso.resize(1, maxatm, true, routine, "biso");
  cd.atmacc.resize(1, maxatm, true, routine, "atmacc");
  cd.x.resize(1, maxatm, true, routine, "x");
  cd.y.resize(1, maxatm, true, routine, "y");
  cd.z.resize(1, maxatm, true, routine, "z");
  // iatmr1, resnum and inscode are the per-residue arrays. They grow only when the caller passes a
  // larger maxres, never from any count in the part.
  cd.iatmr1.resize(1, maxres, true, routine, "iatmr1");
  cd.iresatm.resize(1, maxatm, true, routine, "iresatm");
  cd.atmnam.resize(1, maxatm, true, routine, "atmnam");
  cd.element.resize(1, maxatm, true, routine, "element");
  cd.resnum.resize(1, maxres, true, routine, "resnum");
  cd.inscode.resize(1, maxres, true, routine, "inscode");
}

void dealloc_coordinates(coordinates& cd)
{
  cd.occ.release();
  cd.biso.release();
  cd.atmacc.release();
  cd.x.release();
  cd.y.release();
  cd.z.release();
  cd.iatmr1.release();
  cd.iresatm.release();
  cd.atmnam.release();
  cd.element.release();
  cd.resnum.release();
  cd.inscode.release();
}

std::int64_t mem1coordinates(const coordinates& cd, std::string_view row, int level)
{
  using memory_array::mem;
  // Twelve arrays are measured without rows. The 16 covers natm, natmtot, maxatm and nchange, the
  // four 32-bit scalars in front of iresatm.
  const std::int64_t bytes = mem(cd.iresatm, "", 0) + mem(cd.iatmr1, "", 0) + mem(cd.occ, "", 0) +
                             mem(cd.biso, "", 0) + mem(cd.x, "", 0) + mem(cd.y, "", 0) + mem(cd.z, "", 0) +
                             mem(cd.atmacc, "", 0) + mem(cd.atmnam, "", 0) + mem(cd.element, "", 0) +
                             mem(cd.resnum, "", 0) + mem(cd.inscode, "", 0) + 16;
  return part_row(row, level, bytes);
}

}  // namespace trv::memory_coordinates

namespace trv::alloc_routines {

void amaxcoordinates(coordinates& cd, std::int32_t maxres)
{
  // Only the atom capacity comes from the part's own count; the residue bound is whatever the
  // caller passes in.
  raise_capacity(cd.maxatm, cd.natm);
  memory_coordinates::alloc_coordinates(cd, maxres);
  report_growth("amaxcoordinates");
}

}  // namespace trv::alloc_routines
