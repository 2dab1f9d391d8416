// Restraints that act between classes of atoms (the statistical potentials
// of physical restraint groups 31 and 32): the `group_restraints` record
// and its lifecycle.
//
// A top-level record: the embedding program holds it by handle and reads
// its members in place, so their order and widths are fixed. Its first part
// defines the atom classes; the rest is the class-pair restraint data of the
// parameter reader. Models refer to it (`gprsr`) without owning it: freeing
// it does not tell them, so the caller detaches it from its models first.
#pragma once

#include "objects/array.hpp"
#include "objects/memory_atom_classes.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trv {

struct group_restraints {
  atom_classes classes;                // the atom classes
  std::int32_t nitacsr = 0;            // entries used in the integer pool itacsr
  std::int32_t maxitacsr = 1;          // capacity of itacsr
  std::int32_t ngrsr = 0;              // number of class restraints
  std::int32_t nindatt = 0;            // entries used in the class pool indatt
  std::int32_t maxindatt = 1;          // capacity of indatt
  std::int32_t maxgrsr = 1;            // restraint capacity (iatt, ipacsr, ispec)
  std::int32_t npacsr = 0;             // entries used in the parameter pool pacsr
  std::int32_t maxpacsr = 1;           // capacity of pacsr
  Array<float, 1> pacsr;               // (1:maxpacsr) parameter pool
  Array<std::int32_t, 1> iarsr;        // (1:maxcls) restraint of the per-atom class term
  Array<std::int32_t, 2> iarsr2;       // (1:maxcls, 1:maxcls) restraint per ordered class pair; 0 where none
  Array<std::int32_t, 1> iatt;         // (1:maxgrsr) start of each restraint's classes in indatt
  Array<std::int32_t, 1> indatt;       // (1:maxindatt) class pool
  Array<std::int32_t, 1> ipacsr;       // (1:maxgrsr) start of each restraint's parameters in pacsr
  Array<std::int32_t, 1> itacsr;       // (1:maxitacsr) integer pool
  Array<std::int32_t, 1> ispec;        // (1:maxgrsr) start of each restraint's block in itacsr
  void* owner = nullptr;               // the embedding program's object
  group_restraints* prev = nullptr;    // live list: next newer record
  group_restraints* next = nullptr;    // live list: next older record
};

static_assert(std::is_standard_layout_v<group_restraints>);
static_assert(offsetof(group_restraints, nitacsr) == 328 && offsetof(group_restraints, pacsr) == 360);
static_assert(offsetof(group_restraints, iarsr2) == 504 && offsetof(group_restraints, ispec) == 888);
static_assert(offsetof(group_restraints, owner) == 960 && sizeof(group_restraints) == 984);

namespace memory_group_restraints {

// A new empty record (one class slot, one entry slot, no restraints),
// linked at the head of dynmem_common::first_group_restraints. Refuses to
// run before start-up. `owner` stays null.
void new_group_restraints(group_restraints*& out);
// The creation steps without storage and list.
void init_group_restraints(group_restraints& gr);
// Sizes the atom classes, then the record's arrays (iarsr and iarsr2 to
// the class capacity), keeping contents.
void alloc_group_restraints(group_restraints& gr);
// Releases the atom classes and the record's arrays; counts stay.
void dealloc_group_restraints(group_restraints& gr);
// Unlinks the record and releases it with everything it owns.
void free_group_restraints(group_restraints* gr);
// Bytes of every record from `first` on (its arrays, its atom classes and
// 40 each); at level 2 or more the row "name s 1 <records> Size Bytes".
std::int64_t mem1group_restraints(const group_restraints* first, std::string_view row, int level);

}  // namespace memory_group_restraints

namespace alloc_routines {
// Raises the record's four capacities and the two of its atom classes to
// their counts and sizes the whole record; then the memory report when
// memory logging is on.
void amaxgroup_restraints(group_restraints& gr);
}  // namespace alloc_routines

}  // namespace trv
