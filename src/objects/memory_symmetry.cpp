// Creation, sizing, release and measurement of a `symmetry` part.
#include "objects/memory_symmetry.hpp"

#include "objects/alloc_routines.hpp"
#include "objects/entry_arrays.hpp"
#include "objects/memory_array.hpp"

namespace trv::memory_symmetry {

void init_symmetry(symmetry& sym)
{
  sym.natmsym = 0;
  // Capacities start at 1, so a later alloc_symmetry sizes each array to 1..1 rather than an empty
  // range.
  sym.maxatmsym = 1;
  sym.nsegsym = 0;
  sym.maxsegsym = 1;
  // Releasing rather than sizing leaves the part with no arrays, so alloc_symmetry or amaxsymmetry
  // must run before pairs are stored.
  dealloc_symmetry(sym);
}

void alloc_symmetry(symmetry& sym)
{
  constexpr std::string_view routine = "alloc_symmetry";
  const std::int32_t maxatmsym = sym.maxatmsym;
  sym.iatsym1.resize(1, maxatmsym, true, routine, "iatsym1");
  sym.iatsym2.resize(1, maxatmsym, true, routine, "iatsym2");
  sym.wghsym.resize(1, maxatmsym, true, routine, "wghsym");
  sym.isegsym.resize(1, sym.maxsegsym, true, routine, "isegsym");
}

void dealloc_symmetry(symmetry& sym)
{
  sym.wghsym.release();
  sym.iatsym1.release();
  sym.iatsym2.release();
  sym.isegsym.release();
}

std::int64_t mem1symmetry(const symmetry& sym, std::string_view row, int level)
{
  using memory_array::mem;
  // The 16 added bytes are the four 32-bit counts and capacities ahead of wghsym, which starts at
  // offset 16.
  const std::int64_t bytes =
      mem(sym.wghsym, "", 0) + mem(sym.isegsym, "", 0) + mem(sym.iatsym1, "", 0) + mem(sym.iatsym2, "", 0) + 16;
  return part_row(row, level, bytes);
}

}  // namespace trv::memory_symmetry

namespace trv::alloc_routines {

void amaxsymmetry(symmetry& sym)
{
  // Capacities are raised to the counts before sizing, so natmsym pairs and nsegsym segments fit
  // in the arrays.
  raise_capacity(sym.maxatmsym, sym.natmsym);
  raise_capacity(sym.maxsegsym, sym.nsegsym);
  memory_symmetry::alloc_symmetry(sym);
  report_growth("amaxsymmetry");
}

}  // namespace trv::alloc_routines
