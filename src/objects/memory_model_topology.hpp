// The bonded lists of a model and the bond partners of each atom: the
// `model_topology` part (member `topo` of a `model`) and its lifecycle.
//
// Patching and topology generation fill the lists; restraint making, the
// energy code and the bond-graph queries read them. The part lives inside
// its model; the bonded lists grow through alloc_routines::amaxmodel and
// the per-atom arrays follow the model's atom capacity. Members are read in
// place by the embedding program, so their order and widths are fixed.
#pragma once

#include "objects/array.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trv {

struct model_topology {
  std::int32_t nangle = 0;             // number of angles
  std::int32_t nbond = 0;              // number of bonds
  std::int32_t ndihe = 0;              // number of dihedrals
  std::int32_t nimpr = 0;              // number of impropers
  std::int32_t maxangle = 1;           // angle capacity
  std::int32_t maxbond = 1;            // bond capacity
  std::int32_t maxdihe = 1;            // dihedral capacity
  std::int32_t maximpr = 1;            // improper capacity
  Array<std::int32_t, 2> iata;         // (1:3, 1:maxangle) the atoms of each angle
  Array<std::int32_t, 2> iatb;         // (1:2, 1:maxbond) the atoms of each bond
  Array<std::int32_t, 2> iatd;         // (1:4, 1:maxdihe) the atoms of each dihedral
  Array<std::int32_t, 2> iati;         // (1:4, 1:maximpr) the atoms of each improper
  Array<std::int32_t, 1> natc;         // (1:atom capacity) number of bond partners (at most 5)
  Array<std::int32_t, 2> iatc;         // (1:5, 1:atom capacity) partners of atom i: iatc(1..natc(i), i)
};

static_assert(std::is_standard_layout_v<model_topology>);
static_assert(offsetof(model_topology, iata) == 32 && offsetof(model_topology, natc) == 416);
static_assert(offsetof(model_topology, iatc) == 488 && sizeof(model_topology) == 584);

namespace memory_model_topology {

// Creation values: counts 0, capacities 1, arrays unallocated.
void init_model_topology(model_topology& topo);
// Sizes the four bonded lists to their capacities and natc, iatc to the
// atom capacity `maxatm`, keeping contents.
void alloc_model_topology(model_topology& topo, std::int32_t maxatm);
// Releases the arrays (natc last); counts and capacities stay.
void dealloc_model_topology(model_topology& topo);
// Bytes of the six arrays plus 32; at level 2 or more one report row.
std::int64_t mem1model_topology(const model_topology& topo, std::string_view row, int level);

}  // namespace memory_model_topology
}  // namespace trv
