// Creation, sizing, release and measurement of an `atom_classes` part.
#include "objects/memory_atom_classes.hpp"

#include "objects/alloc_routines.hpp"
#include "objects/entry_arrays.hpp"
#include "objects/memory_array.hpp"

namespace trv::memory_atom_classes {

void init_atom_classes(atom_classes& classes)
{
  classes.natmcls = 0;
  classes.ncls = 0;
  classes.maxatmcls = 1;
  classes.maxcls = 1;
  // Releasing first means the sizing below starts from empty arrays, so init leaves only fresh
  // elements at bounds 1:1 rather than keeping old entries, as the contents-keeping resize would.
  dealloc_atom_classes(classes);
  alloc_atom_classes(classes);
}

void alloc_atom_classes(atom_classes& classes)
{
  constexpr std::string_view routine = "alloc_atom_classes";
  classes.iatmgrp.resize(1, classes.maxatmcls, true, routine, "iatmgrp");
  // Row 1 of each column holds the residue name and row 2 the atom name; with maxatmcls 3 this is
  // a 2 by 3 table of 30-character texts.
  classes.attmod.resize({{{1, 2}, {1, classes.maxatmcls}}}, true, routine, "attmod");
  classes.iattmod.resize(1, classes.maxcls, true, routine, "iattmod");
  classes.grpatm.resize(1, classes.maxcls, true, routine, "grpatm");
}

void dealloc_atom_classes(atom_classes& classes)
{
  classes.iatmgrp.release();
  classes.iattmod.release();
  classes.attmod.release();
  classes.grpatm.release();
}

std::int64_t mem1atom_classes(const atom_classes& classes, std::string_view row, int level)
{
  using memory_array::mem;
  // Level 0 with an empty row only measures each array. The 16 covers the four 32-bit counts and
  // capacities in front of iatmgrp (4 × 4 bytes).
  const std::int64_t bytes = mem(classes.iatmgrp, "", 0) + mem(classes.iattmod, "", 0) +
                             mem(classes.attmod, "", 0) + mem(classes.grpatm, "", 0) + 16;
  return part_row(row, level, bytes);
}

}  // namespace trv::memory_atom_classes

namespace trv::alloc_routines {

void amaxatom_classes(atom_classes& classes)
{
  // Both capacities must be raised before the sizing call, because alloc_atom_classes reads
  // maxatmcls and maxcls for its bounds.
  raise_capacity(classes.maxatmcls, classes.natmcls);
  raise_capacity(classes.maxcls, classes.ncls);
  memory_atom_classes::alloc_atom_classes(classes);
  report_growth("amaxatom_classes");
}

}  // namespace trv::alloc_routines
