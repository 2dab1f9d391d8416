// Classes of atoms, each a list of (residue name, atom name) patterns read
// from an atom-class file: the `atom_classes` part (member `classes` of a
// `group_restraints` record) and its lifecycle.
//
// The entries of class c are iattmod(c) up to the entry before
// iattmod(c+1) (the last class up to natmcls); iatmgrp maps each entry back
// to its class. The part is never without arrays: init sizes them. Members
// are read in place; their order and widths are fixed.
#pragma once

#include "objects/array.hpp"
#include "runtime/fixed_text.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trv {

inline constexpr std::size_t atom_class_text_length = 30;

struct atom_classes {
  std::int32_t natmcls = 0;            // number of (residue, atom) entries
  std::int32_t ncls = 0;               // number of classes
  std::int32_t maxatmcls = 1;          // entry capacity
  std::int32_t maxcls = 1;             // class capacity
  Array<std::int32_t, 1> iatmgrp;      // (1:maxatmcls) class of each entry
  Array<std::int32_t, 1> iattmod;      // (1:maxcls) first entry of each class
  Array<FixedText<atom_class_text_length>, 2> attmod;  // (1:2, 1:maxatmcls) residue and atom name
  Array<FixedText<atom_class_text_length>, 1> grpatm;  // (1:maxcls) name of each class
};

static_assert(std::is_standard_layout_v<atom_classes>);
static_assert(offsetof(atom_classes, iatmgrp) == 16 && offsetof(atom_classes, attmod) == 160);
static_assert(offsetof(atom_classes, grpatm) == 256 && sizeof(atom_classes) == 328);

namespace memory_atom_classes {

// Counts 0, capacities 1, then the four arrays sized at once.
void init_atom_classes(atom_classes& classes);
// Sizes iatmgrp and attmod to maxatmcls and iattmod and grpatm to maxcls,
// keeping contents (new texts blank).
void alloc_atom_classes(atom_classes& classes);
// Releases the four arrays; counts and capacities stay.
void dealloc_atom_classes(atom_classes& classes);
// Bytes of the four arrays plus 16; at level 2 or more one report row.
std::int64_t mem1atom_classes(const atom_classes& classes, std::string_view row, int level);

}  // namespace memory_atom_classes

namespace alloc_routines {
// Raises maxatmcls to natmcls and maxcls to ncls and sizes the part; then
// the memory report when memory logging is on.
void amaxatom_classes(atom_classes& classes);
}  // namespace alloc_routines

}  // namespace trv
