// Symmetry restraints (see define_symmetry_module.hpp).
#include "restraints/define_symmetry_module.hpp"

#include "runtime/io_routines.hpp"

#include <algorithm>

namespace trv::define_symmetry_module {

void reserve_symmetry_pairs(symmetry& sym, int n, int grown)
{
  // Growth happens only when the pairs no longer fit, and to at least natmsym + n.
  if (sym.natmsym + n <= sym.maxatmsym) return;
  sym.maxatmsym = std::max(sym.natmsym + n, grown);
  memory_symmetry::alloc_symmetry(sym);
}

int new_symmetry_seg(symmetry& sym)
{
  ++sym.nsegsym;
  if (sym.nsegsym > sym.maxsegsym) {
    // The capacity grows by half or to 20 past the need, whichever is larger: 100 becomes 150, and
    // 4 becomes 21.
    sym.maxsegsym = std::max(sym.maxsegsym * 3 / 2, sym.nsegsym + 20);
    memory_symmetry::alloc_symmetry(sym);
  }
  // The new segment starts at the next pair to be written and has no pairs yet.
  sym.isegsym(sym.nsegsym) = sym.natmsym + 1;
  return sym.natmsym + 1;
}

void define_symmetry(symmetry& sym, std::span<const int> atoms1, std::span<const int> atoms2, bool add,
                     bool continue_segment, float weight, int& ierr)
{
  ierr = 0;
  const int count1 = static_cast<int>(atoms1.size());
  const int count2 = static_cast<int>(atoms2.size());
  if (count1 != count2) {
    io_routines::wrtmsg(595, "define_symmetry", {.I = {count1, count2}});
    ierr = 1;
    return;
  }
  // Clearing only resets the counts; the arrays and capacities stay.
  if (!add) sym.nsegsym = sym.natmsym = 0;
  if (!continue_segment) {
    new_symmetry_seg(sym);
  } else if (sym.nsegsym == 0) {
    new_symmetry_seg(sym);
    // Segment 1 starts at pair 1, so pairs already present when there is no segment join it.
    sym.isegsym(1) = 1;
  }
  // Room for the new pairs plus 20 spare.
  reserve_symmetry_pairs(sym, count1, sym.natmsym + count1 + 20);
  for (int k = 0; k < count1; ++k) {
    const int p = ++sym.natmsym;
    sym.iatsym1(p) = atoms1[static_cast<std::size_t>(k)];
    sym.iatsym2(p) = atoms2[static_cast<std::size_t>(k)];
    sym.wghsym(p) = weight;
  }
  io_routines::wrtmsg(645, "define_symmetry", {.I = {sym.nsegsym, sym.natmsym}});
}

}  // namespace trv::define_symmetry_module
