// Creation, sizing, release and measurement of `group_restraints` records.
#include "objects/memory_group_restraints.hpp"

#include "objects/alloc_routines.hpp"
#include "objects/dynmem_common.hpp"
#include "objects/memory_array.hpp"

namespace trv::memory_group_restraints {
namespace {

// The record's own arrays, to the class capacity C.
void alloc_record_arrays(group_restraints& gr, std::int32_t classes)
{
  constexpr std::string_view routine = "alloc_group_restraints";
  // pacsr is sized from maxpacsr, iatt, ispec and ipacsr share maxgrsr, and indatt and itacsr have
  // their own capacities.
  gr.pacsr.resize(1, gr.maxpacsr, true, routine, "pacsr");
  gr.iarsr.resize(1, classes, true, routine, "iarsr");
  // iarsr2 is a square table over the classes: with C = 3, iarsr has 1:3 and iarsr2 has 3 × 3 = 9
  // elements.
  gr.iarsr2.resize({{{1, classes}, {1, classes}}}, true, routine, "iarsr2");
  gr.iatt.resize(1, gr.maxgrsr, true, routine, "iatt");
  gr.ispec.resize(1, gr.maxgrsr, true, routine, "ispec");
  gr.indatt.resize(1, gr.maxindatt, true, routine, "indatt");
  gr.ipacsr.resize(1, gr.maxgrsr, true, routine, "ipacsr");
  gr.itacsr.resize(1, gr.maxitacsr, true, routine, "itacsr");
}

std::int64_t record_bytes(const group_restraints& gr)
{
  using memory_array::mem;
  // The classes part is measured at level 0, so it adds its arrays and its own 16 without a row.
  // The 40 covers the record's remaining scalars and pointers.
  return mem(gr.pacsr, "", 0) + mem(gr.iarsr, "", 0) + mem(gr.iarsr2, "", 0) + mem(gr.iatt, "", 0) +
         mem(gr.indatt, "", 0) + mem(gr.ipacsr, "", 0) + mem(gr.itacsr, "", 0) + mem(gr.ispec, "", 0) +
         memory_atom_classes::mem1atom_classes(gr.classes, "", 0) + 40;
}

}  // namespace

void new_group_restraints(group_restraints*& out)
{
  out = alloc_routines::new_record(dynmem_common::first_group_restraints, init_group_restraints);
}

void init_group_restraints(group_restraints& gr)
{
  gr.prev = nullptr;
  gr.next = nullptr;
  // Every array is released before the capacities are reset, so the sizing at the end starts from
  // empty arrays.
  for (auto* a : {&gr.iarsr, &gr.iatt, &gr.indatt, &gr.ipacsr, &gr.itacsr, &gr.ispec}) a->release();
  gr.pacsr.release();
  gr.iarsr2.release();
  gr.ngrsr = gr.nindatt = gr.npacsr = gr.nitacsr = 0;
  gr.maxgrsr = gr.maxpacsr = gr.maxindatt = gr.maxitacsr = 1;
  gr.owner = nullptr;
  // This must precede alloc_record_arrays, because it sets classes.maxcls to 1 and that value
  // becomes the class bound C of iarsr and iarsr2.
  memory_atom_classes::init_atom_classes(gr.classes);
  // A new record therefore has every array at bound 1, iarsr2 as a 1 × 1 table.
  alloc_record_arrays(gr, gr.classes.maxcls);
}

void alloc_group_restraints(group_restraints& gr)
{
  // The class capacity is read from the nested part, so raising classes.maxcls beforehand is what
  // enlarges iarsr and the square iarsr2.
  const std::int32_t classes = gr.classes.maxcls;
  memory_atom_classes::alloc_atom_classes(gr.classes);
  alloc_record_arrays(gr, classes);
}

void dealloc_group_restraints(group_restraints& gr)
{
  // The nested classes arrays are released along with the record's own, so freeing a record needs
  // no separate call for them.
  memory_atom_classes::dealloc_atom_classes(gr.classes);
  gr.pacsr.release();
  gr.iarsr.release();
  gr.iarsr2.release();
  gr.iatt.release();
  gr.indatt.release();
  gr.ipacsr.release();
  gr.itacsr.release();
  gr.ispec.release();
}

void free_group_restraints(group_restraints* gr)
{
  alloc_routines::free_record(dynmem_common::first_group_restraints, gr, dealloc_group_restraints);
}

std::int64_t mem1group_restraints(const group_restraints* first, std::string_view row, int level)
{
  return alloc_routines::mem1list(first, row, level, record_bytes);
}

}  // namespace trv::memory_group_restraints

namespace trv::alloc_routines {

void amaxgroup_restraints(group_restraints& gr)
{
  // All six capacities, the nested classes ones included, are raised before the single sizing
  // call. alloc_group_restraints sizes the classes part too, so no separate amaxatom_classes call
  // is needed.
  raise_capacity(gr.maxitacsr, gr.nitacsr);
  raise_capacity(gr.maxgrsr, gr.ngrsr);
  raise_capacity(gr.maxindatt, gr.nindatt);
  raise_capacity(gr.maxpacsr, gr.npacsr);
  raise_capacity(gr.classes.maxatmcls, gr.classes.natmcls);
  raise_capacity(gr.classes.maxcls, gr.classes.ncls);
  // Sizing keeps contents, so entries up to the old capacities survive the growth.
  memory_group_restraints::alloc_group_restraints(gr);
  report_growth("amaxgroup_restraints");
}

}  // namespace trv::alloc_routines
